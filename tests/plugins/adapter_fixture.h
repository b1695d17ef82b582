// The test display adapter (tests/plugins/modules/dbadapter.c) as the player's display adapter:
// loaded as at start-up under a name of the test's choosing beside a VM with the given libraries,
// on the headless platform, and ended as shutdown ends them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/display_adapter.h"
#include "platform/host/event_loop.h"
#include "plugins/modules/dbadapter_log.h"
#include "plugins/plugin_fixture.h"

namespace plugintest {

struct AdapterSession {
    filetest::TempDir dir;
    qztest::Commands* vm = nullptr;
    DoubleBufferLog* log = nullptr;

    // The adapter under name (plus the plugin extension); the test fails when it is not installed.
    void Start(const std::string& name, std::initializer_list<const qzLibraryDescriptor*> libraries) {
        setenv("QUARNELIX_DRIVER", "headless", 1);
        std::string message;
        ASSERT_EQ(MacInitPlatform(&message), 0) << message;
        vm = new qztest::Commands{libraries};
        SetRuntimeAttrs(*vm, {{QZ_RTA_QUIET, 1}});
        InstallHostApi();
        const std::string copy = dir / (name + ".qzp");
        filetest::WriteFile(copy, filetest::ReadFile(Built("dbadapter")));
        qzPluginRecord* record = nullptr;
        SetPluginStartupPhase(1);
        ASSERT_EQ(LoadPluginFile(copy.c_str(), 0, &record), 0);
        EXPECT_EQ(qztest::RunAsCommand(*vm, {}, [&](VmState* s) { return InitPluginFeatures(s, record); }), 0);
        SetPluginStartupPhase(0);
        ASSERT_NE(GetDisplayAdapter(), nullptr);
        log = reinterpret_cast<DoubleBufferLog*>(record->handle->info->userData);
    }
    void Stop() {
        if (!vm) return;
        vm->CloseLibraries();
        FreeRuntime(*vm);
        delete vm;
        vm = nullptr;
        FreeAllPlugins();
        RemoveHostApi();
        MacShutdownPlatform();
    }
    ~AdapterSession() { Stop(); }
};

}  // namespace plugintest
