// A display-adapter plugin as the graphics core's display adapter.
#include "platform/plugin_display_adapter.h"

#include "base/pixel_format_codes.h"
#include "platform/display_adapter.h"

namespace {

// The single record published through SetDisplayAdapter. Each install resets and refills it, so
// only one plugin at a time can act as the adapter.
qzDisplayAdapter adapter;
// The flags given at install. GetPluginDisplayAdapterFlags reports them only while a plugin-backed
// adapter is active.
uint32_t installFlags = 0;

// Goes through the active adapter rather than this plugin's own block, so it yields 0 whenever the
// active adapter has no plugin.
uint32_t PluginVideoCaps(uint32_t mask) { return QueryDisplayAdapterCaps(mask); }

// The plugin usually installs itself from InitPlugin, before its entry points are resolved: each
// call reads the entry point from the information block when it is made.
const qzPluginInfo* Plugin() { return adapter.plugin; }

// Each thunk calls its entry point only if it is set; otherwise it returns nullptr or 0, or does
// nothing. A plugin may therefore leave any of these entry points empty.
void* AllocBitMapThunk(int kind, int width, int height, int clear, const qzTagItem* tags) {
    return Plugin()->AllocBitMap ? Plugin()->AllocBitMap(kind, width, height, clear, tags) : nullptr;
}
void FreeBitMapThunk(void* handle) {
    if (Plugin()->FreeBitMap) Plugin()->FreeBitMap(handle);
}
intptr_t LockBitMapThunk(void* handle, int readOnly, intptr_t* out, const qzTagItem* tags) {
    return Plugin()->LockBitMap ? Plugin()->LockBitMap(handle, readOnly, out, tags) : 0;
}
void UnLockBitMapThunk(intptr_t lock) {
    if (Plugin()->UnLockBitMap) Plugin()->UnLockBitMap(lock);
}
intptr_t GetBitMapAttrThunk(void* handle, int attr, const qzTagItem* tags) {
    return Plugin()->GetBitMapAttr ? Plugin()->GetBitMapAttr(handle, attr, tags) : 0;
}
void* AllocVideoBitMapThunk(int width, int height, uint32_t flags, int32_t* prepared, const qzTagItem* tags) {
    return Plugin()->AllocVideoBitMap ? Plugin()->AllocVideoBitMap(width, height, flags, prepared, tags) : nullptr;
}
void FreeVideoBitMapThunk(void* handle) {
    if (Plugin()->FreeVideoBitMap) Plugin()->FreeVideoBitMap(handle);
}
intptr_t DoVideoBitMapMethodThunk(void* handle, int method, intptr_t argument) {
    return Plugin()->DoVideoBitMapMethod ? Plugin()->DoVideoBitMapMethod(handle, method, argument) : 0;
}

// The drawing primitives in the plugin's call forms: a trailing reserved word of 0, and for
// WritePixel the channel flag as its last argument.
int BltBitMapThunk(void* source, void* destination, const qzBlitRect* block, uint32_t flags) {
    return Plugin()->BltBitMap ? Plugin()->BltBitMap(source, destination, block, flags, 0) : 0;
}
int RectFillThunk(void* handle, int x, int y, int width, int height, uint32_t colour, uint32_t flags) {
    return Plugin()->RectFill ? Plugin()->RectFill(handle, x, y, width, height, colour, flags, 0) : 0;
}
// flag4 is passed as an unsigned value after the reserved 0 word.
int WritePixelThunk(void* handle, int x, int y, uint32_t colour, uint32_t flags, int flag4) {
    return Plugin()->WritePixel ? Plugin()->WritePixel(handle, x, y, colour, flags, 0, static_cast<uint32_t>(flag4))
                                : 0;
}
int LineThunk(void* handle, int x1, int y1, int x2, int y2, uint32_t colour, uint32_t flags) {
    return Plugin()->Line ? Plugin()->Line(handle, x1, y1, x2, y2, colour, flags, 0) : 0;
}

}  // namespace

// The adapter is withdrawn, rebuilt from defaults, filled and then published again. The pixel
// format is always ARGB32, whatever the plugin draws in.
void UsePluginAsDisplayAdapter(const qzPluginInfo* info, uint32_t flags) {
    // The previous record is no longer handed out before it is filled again.
    SetDisplayAdapter(nullptr);
    // Value-initialising clears every entry that is not assigned below, including any left by a
    // previous plugin.
    adapter = qzDisplayAdapter();
    adapter.flags = info->displayFlags;
    adapter.pixelFormat = PIXFMT_ARGB32;
    adapter.drawCaps = info->drawCaps;
    adapter.AllocBitMap = AllocBitMapThunk;
    adapter.FreeBitMap = FreeBitMapThunk;
    adapter.LockBitMap = LockBitMapThunk;
    adapter.UnLockBitMap = UnLockBitMapThunk;
    adapter.GetBitMapAttr = GetBitMapAttrThunk;
    adapter.AllocVideoBitMap = AllocVideoBitMapThunk;
    adapter.FreeVideoBitMap = FreeVideoBitMapThunk;
    adapter.DoVideoBitMapMethod = DoVideoBitMapMethodThunk;
    adapter.QueryVideoCaps = PluginVideoCaps;
    adapter.BltBitMap = BltBitMapThunk;
    adapter.RectFill = RectFillThunk;
    adapter.WritePixel = WritePixelThunk;
    adapter.Line = LineThunk;
    adapter.plugin = info;
    installFlags = flags;
    // Publishing comes last, so the adapter is handed out only once every entry and the plugin
    // pointer are in place.
    SetDisplayAdapter(&adapter);
}

uint32_t GetPluginDisplayAdapterFlags() {
    const qzDisplayAdapter* active = GetDisplayAdapter();
    return active && active->plugin ? installFlags : 0;
}

// Only a plugin-backed adapter is withdrawn; any other active adapter stays. The install flags are
// zeroed in both cases.
void ClearPluginDisplayAdapter() {
    const qzDisplayAdapter* active = GetDisplayAdapter();
    if (active && active->plugin) SetDisplayAdapter(nullptr);
    installFlags = 0;
}

// Matches by pointer identity of the information block, so clearing for one plugin leaves another
// plugin's adapter alone.
void ClearPluginDisplayAdapterOf(const qzPluginInfo* info) {
    const qzDisplayAdapter* active = GetDisplayAdapter();
    if (active && active->plugin == info) ClearPluginDisplayAdapter();
}

// Maps the plugin's feature and flag bits onto capability bits and keeps only those in mask. For
// example, displayFeatures 3 and displayFlags 16 give 4|16|8 = 28; with a mask of 12 the result is
// 12.
uint32_t QueryDisplayAdapterCaps(uint32_t mask) {
    const qzDisplayAdapter* active = GetDisplayAdapter();
    if (!active || !active->plugin) return 0;
    const qzPluginInfo* info = active->plugin;
    uint32_t caps = 0;
    if (info->displayFeatures & 1) caps |= 4;
    if (info->displayFeatures & 2) caps |= 16;
    if (info->displayFeatures & 4) caps |= 64;
    if (info->displayFeatures & 8) caps |= 128;
    if (info->displayFlags & 16) caps |= 8;
    if (info->displayFlags & 2) caps |= 32;
    return caps & mask;
}
