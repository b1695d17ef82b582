// The `bgpic` library's descriptor: its command table and the display parts it attaches.
#include "libs/bgpic/bgpic_lib.h"

#include "display/display_parts.h"
#include "display/picture.h"
#include "image/output_select.h"
#include "vm/vm_aux.h"

namespace {

// Each row pairs a script name with its handler and two counts. These match the lowest and highest
// argument the handler reads, for example CreateBGPic 3 to 4 and CopyBGPic 2 to 2.
// CreateRainbowBGPic shares the gradient handler, and the null row ends the table.
const qzCommandRow kBGPicCommands[] = {
    {"DisplayBGPic", BGPicDisplayBGPic, 1, 2},
    {"ScaleBGPic", BGPicScaleBGPic, 3, 4},
    {"CreateGradientBGPic", BGPicCreateGradientBGPic, 4, 8},
    {"CreateRainbowBGPic", BGPicCreateGradientBGPic, 4, 8},
    {"CreateTexturedBGPic", BGPicCreateTexturedBGPic, 2, 6},
    {"BrushToBGPic", BGPicBrushToBGPic, 2, 2},
    {"BGPicToBrush", BGPicBGPicToBrush, 2, 2},
    {"CreateBGPic", BGPicCreateBGPic, 3, 4},
    {"FreeBGPic", BGPicFreeBGPic, 1, 1},
    {"LoadBGPic", BGPicLoadBGPic, 2, 4},
    {"SelectBGPic", BGPicSelectBGPic, 1, 3},
    {"EndSelect", BGPicEndSelect, 0, 0},
    {"CopyBGPic", BGPicCopyBGPic, 2, 2},
    {nullptr, nullptr},
};

// Layers that show a picture keep their own copy when the picture changes.
const qzDisplayPart kPictureCopiesPart = {
    .name = "picture copies",
    .order = 0,
    .pictureModify = DetachPictureFromLayers,
};

// Open attaches both display parts, and reset detaches the same two, so each attach has a matching
// detach.
int OpenBGPicLibrary(VmState*) {
    AttachDisplayPart(&kPictureCopiesPart);
    AttachDisplayPart(&kOutputSelectPart);
    return 0;
}

void ResetBGPicLibrary() {
    DetachDisplayPart(&kPictureCopiesPart);
    DetachDisplayPart(&kOutputSelectPart);
}

}  // namespace

// The descriptor has no constants and no cleanups; the library's whole state lies in the two parts
// attached by open.
const qzLibraryDescriptor qzBGPicLibrary = {
    .name = "bgpic",
    .commands = kBGPicCommands,
    .constants = nullptr,
    .open = OpenBGPicLibrary,
    .cleanups = {},
    .reset = ResetBGPicLibrary,
};
