/*
 * Gives this platform's hooks fixed answers, so start-up and loading go ahead and message ports
 * always fail, and prints plugin output to standard output.
 */
#include "platform/host/platform_hooks.h"

#include <cstdio>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "platform/host/host.h"
#include "platform/host/window_events.h"

int OsInitPlatform() { return 0; }

void OsPlatformCheckpoint() {}

intptr_t OsCallNothing(...) { return 0; }

// Every window of the display forgets its held input, not only the first.
void OsResetInputState(qzDisplay* display) {
    for (qzHostWindow* w = HostFirstWindow(); w; w = w->next)
        if (w->display == display) ForgetWindowInput(w);
}

int MacStartupHook() { return 0; }

int PrePluginHook() { return 0; }

int LoadProgressAborted() { return 0; }

int OpenStartupDisplaysQuery() { return 1; }

void ShutdownHook() {}

void MacDisplayHook(qzDisplay*) {}

int MacOpenStartupHook() { return 0; }

int MacDisplayQueryHook(qzDisplay*) { return 0; }

int MacCheckDisplayGeometry(qzDisplay*, int32_t, int32_t) { return 1; }

int MacUpdateClipboardWatch(qzDisplay*) { return 0; }

int MacCreatePort(const char*) { return ERR_CREATEPORT; }

int MacSendMessage(const char* port, const char*) {
    // A null port name becomes an empty error argument.
    SetErrorArgString(port ? port : "");
    return ERR_FINDPORT;
}

char* PollPortMessage() { return nullptr; }

int HostVprintf(const char* format, va_list args) {
    int n = std::vprintf(format, args);
    // Flushed at once so plugin output appears even when stdout is buffered.
    std::fflush(stdout);
    return n;
}
