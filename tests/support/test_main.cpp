// The main function of every test binary: GoogleTest with a listener that fails a test which
// leaves a seam changed. Each seam's installed table is read before the test and again after it
// (the fixture's teardown included): a test that installs a table or a row puts back what was
// there before it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display_parts.h"
#include "display/layer_kinds.h"
#include "display/object_types.h"
#include "events/event_sources.h"
#include "fx/effect_types.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/draw_modes.h"
#include "gfx/image_cache.h"
#include "gfx/image_source.h"
#include "image/anim_link.h"
#include "image/draw_options.h"
#include "image/output_select.h"
#include "layers/layer_hooks.h"
#include "media/sound/sound_events.h"
#include "net/net_state.h"
#include "platform/display_adapter.h"
#include "platform/host/event_loop.h"
#include "platform/os_timer.h"
#include "platform/plugin_loader.h"
#include "platform/vfs.h"
#include "runtime/event_queue.h"
#include "vector/shape_render.h"
#include "vm/vm_runtime_link.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A table of function pointers, or a pointer, as its bytes (neither has padding).
template <typename T>
void Append(Bytes* out, const T& table) {
    // The assertion rejects any type whose size is not a whole number of pointers, so each value
    // appended is a pointer or a table laid out as pointers, e.g. 16 bytes for two function
    // pointers on a 64-bit target.
    static_assert(sizeof(T) % sizeof(void*) == 0);
    // The value's raw bytes are copied, so two snapshots compare equal only when every pointer in
    // them is the same.
    const auto* p = reinterpret_cast<const unsigned char*>(&table);
    out->insert(out->end(), p, p + sizeof(T));
}

template <typename T>
Bytes Of(const T& table) {
    Bytes b;
    Append(&b, table);
    return b;
}

// One watched seam: its name goes into the failure message, and read returns the seam's current
// state as bytes.
struct Seam {
    const char* name;
    Bytes (*read)();
};

// The order here fixes the indices of the listener's snapshots, which are matched against this
// array position by position.
const Seam kSeams[] = {
    {"AttachDisplayPart",
     [] {
         Bytes b;
         // Each attached part adds one pointer, so a different count or a different order of the
         // same parts both count as a change.
         for (const qzDisplayPart* part : AttachedDisplayParts()) Append(&b, part);
         return b;
     }},
    {"SetLayerSystemHooks", [] { return Of(LayerSystemHooks()); }},
    {"SetHostHooks", [] { return Of(HostHooks()); }},
    {"SetDisplayAdapter", [] { return Of(GetDisplayAdapter()); }},
    {"OsSetTimerHooks", [] { return Of(OsTimerHooks()); }},
    {"SetDisplayAttrQuery", [] { return Of(GetDisplayAttrQuery()); }},
    {"SetDrawTagDefaultsHooks", [] { return Of(GetDrawTagDefaultsHooks()); }},
    {"SetDrawTagLayerLookup", [] { return Of(GetDrawTagLayerLookup()); }},
    {"SetSelectLayerRasterizer", [] { return Of(GetSelectLayerRasterizer()); }},
    {"SetEventQueueHooks", [] { return Of(GetEventQueueHooks()); }},
    {"SetVideoFromPixelsHook", [] { return Of(GetVideoFromPixelsHook()); }},
    {"SetImageCacheObjectRefs",
     [] {
         // The getter fills both out-parameters; the two pointers are joined into one snapshot so
         // either one changing is caught.
         qzImageObjectRefFn retain, release;
         GetImageCacheObjectRefs(&retain, &release);
         Bytes b = Of(retain);
         Append(&b, release);
         return b;
     }},
    {"SetInbuiltImageLoader",
     [] {
         qzInbuiltImageLoadFn load;
         qzInbuiltImagePixelsFn pixels;
         qzInbuiltImageFreeFn free;
         GetInbuiltImageLoader(&load, &pixels, &free);
         Bytes b = Of(load);
         Append(&b, pixels);
         Append(&b, free);
         return b;
     }},
    {"SetNetEventPump", [] { return Of(GetNetEventPump()); }},
    {"SetPluginHostApi", [] { return Of(GetPluginHostApi()); }},
    {"SetPluginActivationHooks",
     [] {
         qzPluginActivateFn activate;
         qzPluginDeactivateFn deactivate;
         GetPluginActivationHooks(&activate, &deactivate);
         Bytes b = Of(activate);
         Append(&b, deactivate);
         return b;
     }},
    {"VfsSetActivateHook", [] { return Of(VfsGetActivateHook()); }},
    {"SetShapeOutlineRenderer", [] { return Of(GetShapeOutlineRenderer()); }},
    {"SetAnimLinks", [] { return Of(AnimLinks()); }},
    {"SetMusicDataFinder", [] { return Of(GetMusicDataFinder()); }},
    {"SetScrollEffectRoutines", [] { return Of(GetScrollEffectRoutines()); }},
    {"effect family routines",
     [] {
         Bytes b;
         // Every effect type from 0 up to QZ_EFFECT_TYPE_COUNT - 1 adds its routine table in
         // order.
         for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) Append(&b, GetEffectFamilyRoutines(type));
         return b;
     }},
    {"SetLayerKindOps",
     [] {
         Bytes b;
         // Of the 256 candidates, only types that IsLayerType accepts are read; the others add no
         // bytes.
         for (int32_t type = 0; type < 256; type++)
             if (IsLayerType(type)) Append(&b, LayerKindOps(type));
         return b;
     }},
    {"SetObjectTypeOps",
     [] {
         Bytes b;
         // All 256 object types are read with no filter, so a row installed for any of them shows.
         for (int32_t type = 0; type < 256; type++) Append(&b, ObjectTypeOps(type));
         return b;
     }},
    {"vmRuntime",
     [] {
         Bytes b;
         // Only these seven members are compared; a change to any other member of vmRuntime is not
         // caught.
         Append(&b, vmRuntime.signalError);
         Append(&b, vmRuntime.recordErrorContext);
         Append(&b, vmRuntime.userErrorHandlerInstalled);
         Append(&b, vmRuntime.callUserErrorHandler);
         Append(&b, vmRuntime.callCommandHook);
         Append(&b, vmRuntime.consolePrint);
         Append(&b, vmRuntime.getLastErrorFunction);
         return b;
     }},
};

class SeamListener : public testing::EmptyTestEventListener {
    // One snapshot per entry of kSeams, at the same index.
    std::vector<Bytes> before_;

    void OnTestStart(const testing::TestInfo&) override {
        // Without the clear, snapshots would pile up across tests and before_[i] would keep the
        // first test's state.
        before_.clear();
        for (const Seam& seam : kSeams) before_.push_back(seam.read());
    }
    // A failure added here counts for the test that just ended.
    void OnTestEnd(const testing::TestInfo&) override {
        // Vector equality checks length and every byte, so a table that grew or shrank also fails.
        for (size_t i = 0; i < std::size(kSeams); i++)
            if (kSeams[i].read() != before_[i])
                ADD_FAILURE() << "The test left the table of " << kSeams[i].name << " changed";
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the appended listener and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new SeamListener);
    // A failure added by the listener makes the test fail, so a changed seam also gives a nonzero
    // exit code.
    return RUN_ALL_TESTS();
}
