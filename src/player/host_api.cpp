// The host API block and the service tables that need more than one layer.
//
// Every slot of every table points at a service. A slot whose service the player does not offer
// is written `NotAvailable()` (it answers 0 or null, or nothing) or `AdapterNotAvailable()` (an
// adapter installer that answers ERR_SETADAPTER): this file is the one list of those slots, and a
// subsystem that brings the service replaces its slot's entry with the service.
#include "player/host_api.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "display/display_host_services.h"
#include "display/requesters.h"
#include "events/event_dispatch.h"
#include "events/event_pump.h"
#include "events/event_timers.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/frame_limit.h"
#include "gfx/image_cache.h"
#include "gfx/image_source.h"
#include "gfx/pixel_format.h"
#include "gfx/plugin_gfx_services.h"
#include "image/brush_host_services.h"
#include "libs/sound/sound.h"
#include "libs/system/system.h"
#include "platform/host_services.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/os_time.h"
#include "platform/plugin_loader.h"
#include "player/startup.h"
#include "runtime/applet_records.h"
#include "runtime/command_hooks.h"
#include "runtime/error_messages.h"
#include "runtime/host_vm.h"
#include "runtime/player_records.h"
#include "runtime/plugin_services.h"
#include "runtime/runtime.h"
#include "text/embedded_fonts.h"
#include "vector/vector_fonts.h"

namespace {

// A service the player does not offer, for a slot of any type: it answers `answer` (null for
// pointers, nothing for void).
template <int answer>
struct Unavailable {
    // Call ignores its arguments and has no state. The conversion operator below deduces R and A
    // from the slot being initialised, so one Unavailable value fits a table slot of any
    // signature.
    template <typename R, typename... A>
    static R Call(A...) {
        // if constexpr drops the unused branches at compile time, so a void or pointer return
        // never tries static_cast from an int. For example, Unavailable<ERR_SETADAPTER> in an int
        // slot yields ERR_SETADAPTER, and in a pointer slot it yields nullptr.
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return static_cast<R>(answer);
    }
    // The alias names a plain function-pointer type whose return and parameter types the
    // conversion operator can deduce.
    template <typename R, typename... A>
    using Function = R (*)(A...);
    // When an Unavailable initialises a member of type R(*)(A...), the compiler deduces R and A
    // from that member. It then converts through this operator to the matching Call instantiation.
    // Call captures nothing, so the result is an ordinary function pointer.
    template <typename R, typename... A>
    operator Function<R, A...>() const {
        return &Call<R, A...>;
    }
};
// Both factories are constexpr, so they can sit in the static table initialisers. NotAvailable
// answers 0, null or nothing.
constexpr Unavailable<0> NotAvailable() { return {}; }
// AdapterNotAvailable is meant for adapter-installer slots; in an int slot it answers
// ERR_SETADAPTER.
constexpr Unavailable<ERR_SETADAPTER> AdapterNotAvailable() { return {}; }

// ---- System table -----------------------------------------------------------------------------

int HostQueryAttrs(const qzTagItem* tags) {
    // The descriptor is looked up with a null argument and may itself be null. In that case the
    // text tags 26 to 30 answer an empty string.
    qzAppletDescriptor* applet = GetAppletDescriptor(nullptr);
    int handled = 0;
    // The list ends at the first zero tag. A null list handles nothing and returns 0.
    for (const qzTagItem* t = tags; t && t->tag; ++t) {
        const std::string* text = nullptr;
        switch (t->tag) {
        // For the output tags 25 and 35, value is the address of an int and is written only when
        // non-null.
        case 25:
            if (t->value) *reinterpret_cast<int*>(t->value) = 0;
            break;
        case 26: text = applet ? &applet->title : nullptr; break;
        case 27: text = applet ? &applet->version : nullptr; break;
        case 28: text = applet ? &applet->copyright : nullptr; break;
        case 29: text = applet ? &applet->author : nullptr; break;
        case 30: text = applet ? &applet->description : nullptr; break;
        // Tags 31 and 33 are setters. Their value is used directly as the callback depth, or as a
        // flag that disables the line hook when non-zero.
        case 31: SetRuntimeAttrs(nullptr, {{QZ_RTA_CALLBACKDEPTH, t->value}}); break;
        case 33: SetLineHookDisabled(t->value != 0); break;
        case 35:
            if (t->value) *reinterpret_cast<int*>(t->value) = GetFrameRateLimit();
            break;
        // An unknown tag continues the loop, skipping both the string write and the count. The
        // result is therefore the number of recognised tags only: a list of 26, 99, 35 returns 2.
        default: continue;
        }
        // For tags 26 to 30, value is a const char** output. The pointer written refers into the
        // descriptor's std::string, so it stays valid only while that string is left unchanged.
        if (t->tag >= 26 && t->tag <= 30 && t->value)
            *reinterpret_cast<const char**>(t->value) = text ? text->c_str() : "";
        ++handled;
    }
    return handled;
}

// A null text, a failed conversion or a failed allocation each return nullptr. Otherwise the
// caller receives an OsAlloc block holding the converted text.
char* HostConvertCharset(const char* text, int from, int to) {
    std::string out;
    if (!text || !ConvertCharset(text, from, to, &out)) return nullptr;
    char* copy = static_cast<char*>(OsAlloc(out.size() + 1, 0));
    // The copy takes size()+1 bytes, so the terminating null is included.
    if (copy) std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}

// A null buffer or a zero size returns 0 without calling FormatErrorText at all.
size_t HostFormatErrorText(int code, char* buffer, size_t size) {
    return buffer && size ? FormatErrorText(code, buffer, size) : 0;
}

// Plugin event types and events.
int HostRegisterEventType(const char* name, intptr_t fill) {
    // In the plain form the fill callback arrives as an intptr_t and is cast to the fill function
    // type. Mode is 0, the other callbacks are null and no stub is made.
    qzPluginEventCallbacks callbacks = {reinterpret_cast<qzEventFillFn>(fill), nullptr, nullptr, nullptr};
    return RegisterPluginEventType(name, 0, &callbacks, 0);
}

// Tags absent from the list leave mode at 0, stub at 0 and their callbacks null.
int HostRegisterEventTypeEx(const char* name, const qzTagItem* tags) {
    int32_t mode = 0, stub = 0;
    qzPluginEventCallbacks callbacks = {};
    // A repeated tag overwrites the earlier value, and unknown tags are ignored.
    for (const qzTagItem* t = tags; t && t->tag; ++t) {
        switch (t->tag) {
        case QZ_EVENTTYPETAG_MODE: mode = static_cast<int32_t>(t->value); break;
        case QZ_EVENTTYPETAG_FILL: callbacks.fill = reinterpret_cast<qzEventFillFn>(t->value); break;
        case QZ_EVENTTYPETAG_PUSH: callbacks.push = reinterpret_cast<qzEventPushFn>(t->value); break;
        case QZ_EVENTTYPETAG_AFTER: callbacks.after = reinterpret_cast<qzEventAfterFn>(t->value); break;
        case QZ_EVENTTYPETAG_FREEDATA: callbacks.freeData = reinterpret_cast<qzEventFreeFn>(t->value); break;
        // Any non-zero value is stored as 1.
        case QZ_EVENTTYPETAG_STUB: stub = t->value != 0; break;
        default: break;
        }
    }
    return RegisterPluginEventType(name, mode, &callbacks, stub);
}

// Posting always works on the main VM state, whereas HostTranslateAdapterEvent accepts a caller's
// state.
int HostPostEvent(int type, void* data) { return TranslateAdapterEvent(GetMainVmState(), type, data); }

int HostTranslateAdapterEvent(VmState* state, int type, void* data) {
    return TranslateAdapterEvent(state ? state : GetMainVmState(), type, data);
}

// A null state falls back to the main VM state. When there is none either, the call answers 0
// without running the loop.
int HostRunEventLoop(VmState* state, int wait) {
    if (!state) state = GetMainVmState();
    if (!state) return 0;
    return CheckEventsCore(state, wait ? 1 : 0, 1, nullptr);
}

// A false result from PumpEvents answers 0. Otherwise the call answers the error it reported, or
// ERR_USERABORT when it reported none. For example, a true result with error 0 gives
// ERR_USERABORT.
int HostPumpEvents(VmState* state, int flags) {
    if (!state) state = GetMainVmState();
    int error = 0;
    if (!PumpEvents(state, flags, &error)) return 0;
    return error ? error : ERR_USERABORT;
}

// The built-in back end waits without a time limit: until an event or the wake-up arrives.
int HostWaitEvents(VmState* state, int32_t) { return WaitForEvents(state ? state : GetMainVmState(), 1); }

// While shutting down, the timer is not fired and the call answers 0.
int HostRunTimer(VmState* state, void* handle) {
    if (IsShuttingDown()) return 0;
    if (!state) state = GetMainVmState();
    return state ? FireTimerById(state, handle) : 0;
}

// The call forwards to SetTimerAdapter unchanged.
int HostInstallTimerAdapter(qzPluginInfo* info, uint32_t flags) { return SetTimerAdapter(info, flags); }

// The services that can run out of memory answer their failure result instead (no exception may
// reach a plugin's frames); the others cannot throw.
qzSysBase sysTable = {
    CatchingOutOfMemory<HostQueryAttrs>(),
    CatchingOutOfMemory<AddUserErrorText, ERR_MEM>(),
    CatchingOutOfMemory<SetErrorArgString>(),
    SetErrorArgIndex,
    CatchingOutOfMemory<HostFormatErrorText>(),
    OsGetSysTime,
    OsSubTime,
    OsAddTime,
    OsCmpTime,
    OsDelay,
    FormatCurrentDate,
    HostAlloc,
    HostFree,
    CatchingOutOfMemory<HostAddPluginHook>(),
    CatchingOutOfMemory<HostRegisterEventType>(),
    CatchingOutOfMemory<HostPostEvent, ERR_MEM>(),
    CatchingOutOfMemory<HostPostAdapterInputEvent>(),
    CatchingOutOfMemory<HostRegisterObjectType>(),
    CatchingOutOfMemory<HostFreeObjectData>(),
    CatchingOutOfMemory<RegisterPluginFileType>(),
    CatchingOutOfMemory<HostRunEventLoop, ERR_MEM>(),
    CatchingOutOfMemory<AddCommandHook>(),
    CatchingOutOfMemory<RemoveCommandHook>(),
    CatchingOutOfMemory<HookCommand>(),
    SetCommandHookErrorHandler,
    GetCommandHookErrorHandler,
    SetCommandHookDisabled,
    CatchingOutOfMemory<HostTranslateAdapterEvent, ERR_MEM>(),
    CatchingOutOfMemory<HostPumpEvents, ERR_MEM>(),
    CatchingOutOfMemory<HostWaitEvents>(),
    CatchingOutOfMemory<OsAllocMutex>(),
    OsFreeMutex,
    OsLockMutex,
    OsUnlockMutex,
    CatchingOutOfMemory<HostSetPluginHookEnabled>(),
    CatchingOutOfMemory<HostRemovePluginHook>(),
    CatchingOutOfMemory<HostRegisterEventTypeEx>(),
    HostVPrintF,
    CatchingOutOfMemory<HostRunTimer, ERR_MEM>(),
    CatchingOutOfMemory<HostInstallTimerAdapter, ERR_MEM>(),
    RecordStartDate,
    CatchingOutOfMemory<HostConvertCharset>(),
    HostFree,
    CatchingOutOfMemory<HostRegisterPluginForCapability, ERR_MEM>(),
    CatchingOutOfMemory<HostUnregisterPluginForCapability>(),
    SetRecordTagValue,
};

// ---- Graphics table ---------------------------------------------------------------------------

uint32_t* HostLoadImage(const char* file, const qzTagItem*, int* width, int* height, int* alpha) {
    // The tag list is ignored. HostFreeImage releases pixel buffers with OsFree.
    return InbuiltLoadImagePixels(file, 1, width, height, alpha);
}

void HostFreeImage(uint32_t* pixels) { OsFree(pixels); }

// The brush services work for the running applet when a plugin passes no VM state.
void* HostLockBrush(VmState* state, const qzPluginObjectId* id, qzPluginLock* out) {
    // With a null state, this call and the next two work on the main VM state.
    return HostLockBrushBitMap(state ? state : GetMainVmState(), id, out);
}

uint32_t* HostBrushPixels(VmState* state, const qzPluginObjectId* id, int* width, int* height) {
    return HostGetBrushPixels(state ? state : GetMainVmState(), id, width, height);
}

int HostBrushFromPixels(VmState* state, qzPluginObjectId* id, const uint32_t* pixels, int width, int height,
                        int rowLength, const qzTagItem* tags) {
    return HostCreateBrushFromPixels(state ? state : GetMainVmState(), id, pixels, width, height, rowLength, tags);
}

// Aggregate initialisation is positional, so each entry must stay in the order of qzGfxBase's
// members. HostUnLockBitMap fills two slots.
qzGfxBase gfxTable = {
    CatchingOutOfMemory<InbuiltIsImage>(),
    CatchingOutOfMemory<HostLoadImage>(),
    HostFreeImage,
    CatchingOutOfMemory<InbuiltFreeImageHandle>(),
    CatchingOutOfMemory<HostLockBrush>(),
    CatchingOutOfMemory<HostUnLockBitMap>(),
    CatchingOutOfMemory<HostBrushPixels>(),
    HostFree,
    CatchingOutOfMemory<HostAddDisplayHook>(),
    CatchingOutOfMemory<HostRemoveDisplayHook>(),
    CatchingOutOfMemory<HostRefreshHookDisplay>(),
    CatchingOutOfMemory<HostResizeHookDisplay, ERR_MEM>(),
    CatchingOutOfMemory<HostBrushFromPixels, ERR_MEM>(),
    CatchingOutOfMemory<HostInstallDisplayAdapter, ERR_MEM>(),
    CatchingOutOfMemory<HostGetMonitors>(),
    HostFreeMonitors,
    CatchingOutOfMemory<HostLockBitMap>(),
    CatchingOutOfMemory<HostUnLockBitMap>(),
    HostFindDisplayByHandle,
    CatchingOutOfMemory<HostRefreshDisplayByHandle, ERR_MEM>(),
    CatchingOutOfMemory<HostGetDisplayHandle>(),
    CatchingOutOfMemory<HostCopyPixels>(),
    CatchingOutOfMemory<HostFillRect>(),
    CatchingOutOfMemory<HostFillRectRaw>(),
    CatchingOutOfMemory<HostDrawLine>(),
    CatchingOutOfMemory<HostReadBitMapPixels>(),
    QueryRawBitMapAttr,
    ConvertARGBToPixel,
    ConvertPixelToARGB,
    CatchingOutOfMemory<HostGetApplicationIcons>(),
    HostFreeApplicationIcons,
    HostGetAdapterDisplayAttrs,
};

// ---- Sound, requesters, fonts -----------------------------------------------------------------

qzAudioBase audioTable = {
    CatchingOutOfMemory<HostGetSampleData>(),
    HostFreeSampleData,
    CatchingOutOfMemory<HostInstallAudioAdapter, ERR_MEM>(),
};

// Installing a requester adapter answers ERR_MEM when memory runs out, like the other adapter
// installers.
qzRequesterBase requesterTable = {
    CatchingOutOfMemory<HostSystemRequest>(),
    CatchingOutOfMemory<HostFileRequest>(),
    CatchingOutOfMemory<HostPathRequest>(),
    CatchingOutOfMemory<HostInstallRequesterAdapter, ERR_MEM>(),
};

// Fonts: font files under a path, and the handles behind the vector-font ids of path buffers.
qzFontBase fontTable = {CatchingOutOfMemory<HostOpenFontFile>(), CatchingOutOfMemory<GetVectorFontHandle>()};

// The embedded TrueType faces, filled when the host API is installed (before any plugin loads).
qzInbuiltFonts inbuiltFonts = {{nullptr, nullptr, nullptr}, {0, 0, 0}};

// The block is filled positionally: two leading integers, then pointers. The tables come from this
// file's statics and from getters of other layers, and they keep that order.
qzHostApi hostApi = {
    6,
    0,
    GetHostCLibTable(),
    &sysTable,
    GetHostDosTable(),
    &gfxTable,
    &audioTable,
    &requesterTable,
    &fontTable,
    GetHostFtTable(),
    GetHostVmTable(),
    &inbuiltFonts,
    GetHostZTable(),
    GetHostJpegTable(),
    GetHostPluginTable(),
    GetHostEncodeTable(),
};

// These two functions are the image cache's reference hooks. They turn the cache's void* back into
// a qzImageSource to retain or free it.
void RetainCachedSource(void* object) { RetainImageSource(static_cast<qzImageSource*>(object)); }
void ReleaseCachedSource(void* object) { FreeImageSource(static_cast<qzImageSource*>(object)); }

}  // namespace

// The block is static, so the returned address stays the same for the life of the process.
qzHostApi* GetHostApi() { return &hostApi; }

// At most three embedded faces are copied. When fewer exist, the remaining entries keep null and
// 0.
void InstallHostApi() {
    int count = 0;
    const qzEmbeddedFace* faces = GetEmbeddedFaces(&count);
    // The fonts are filled before SetPluginHostApi, so a plugin reading inbuiltFonts through the
    // block finds them already set.
    for (int i = 0; i < 3 && i < count; i++) {
        inbuiltFonts.faces[i] = faces[i].data;
        inbuiltFonts.sizes[i] = faces[i].size;
    }
    SetPluginHostApi(&hostApi);
    SetVideoFromPixelsHook(CreateVideoBitMapFromPixels);
    SetImageCacheObjectRefs(RetainCachedSource, ReleaseCachedSource);
}

// The hooks are cleared in the reverse order of InstallHostApi. The C library table's
// openNameOverride is also cleared, while the font entries are left as they were.
void RemoveHostApi() {
    SetImageCacheObjectRefs(nullptr, nullptr);
    SetVideoFromPixelsHook(nullptr);
    SetPluginHostApi(nullptr);
    GetHostCLibTable()->openNameOverride = nullptr;
}
