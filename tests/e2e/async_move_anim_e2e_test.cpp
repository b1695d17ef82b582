// End to end: what a script may change while an asynchronous move (MoveLayer, MoveBrush,
// MoveTextObject, MoveAnim, MoveSprite) or an asynchronous PlayAnim runs. Each row starts one
// such draw object on a display of its own, draws two of its frames, makes the change, and draws
// the object's frames to its end. The change must give the row's error (the first command of the
// change that fails), the frames after it theirs (0 when the object ran to its end), and the window
// must then show what the row's reference shows: the plain commands that leave the same picture,
// run on a closed display that opens after them. SaveSnapshot of the display must equal
// SaveSnapshot of the reference's. Rows run on an unscaled display, one auto-scaled 2x and one
// that scales its layers 2x (rows with layers only).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace async_move_anim_e2e_test {

namespace {

constexpr int kW = 64, kH = 48;
constexpr uint32_t kBackground = 0x102030;

std::string N(long long v) { return std::to_string(v); }

// The objects of a row. "#n" stands for the row's own number n of an object, so that what a row
// frees or draws into is not the next row's: brush #1 (red, a yellow square at its top left),
// brush #2 (green), anim #1 (three frames: blue, magenta, cyan), anim #2 (one green frame), text
// object #1, sprite #1 (brush #1) and picture #1 (grey).
const char* const kObjects =
    "SetFillStyle 1\n"
    "SetFont \"Bitstream Vera Sans\" 12\n"
    "SetFontColor 0xFF8000\n"
    "CreateBrush #1 16 16 0xFF0000\n"
    "SelectBrush #1\n"
    "Box 0 0 6 6 0xFFFF00\n"
    "EndSelect\n"
    "CreateBrush #2 16 16 0x00FF00\n"
    "CreateBrush #3 48 16 0x0000FF\n"
    "SelectBrush #3\n"
    "Box 16 0 16 16 0xFF00FF\n"
    "Box 32 0 16 16 0x00FFFF\n"
    "EndSelect\n"
    "CreateAnim #1 #3 16 16 3 3\n"
    "CreateAnim #2 #2 16 16 1 1\n"
    "CreateTextObject #1 \"Hg\"\n"
    "CreateSprite #1 3 #1\n"
    "CreateBGPic #1 64 48 0x808080\n";

// An asynchronous draw object: how it starts (its command returns the object) and the plain
// commands that leave the picture it shows at its end (END). A move goes from 0, 16 to 40, 16 at
// 4 pixels a frame (it is at 8, 16 after two frames); an anim plays its three frames once.
struct Kind {
    const char* name;
    bool layers;
    const char* start;
    const char* end;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"MoveLayer", true, "DisplayBrush #1 0 16\nMoveLayer 1 0 16 40 16 {speed=4,async=true}",
         "DisplayBrush #1 40 16"},
        {"MoveBrush, layers on", true, "MoveBrush #1 0 16 40 16 {speed=4,async=true}", "DisplayBrush #1 40 16"},
        {"MoveBrush, layers off", false, "MoveBrush #1 0 16 40 16 {speed=4,async=true}", "DisplayBrush #1 40 16"},
        {"MoveTextObject, layers on", true, "MoveTextObject #1 0 16 40 16 {speed=4,async=true}",
         "DisplayTextObject #1 40 16"},
        {"MoveAnim, layers on", true, "MoveAnim #1 0 16 40 16 {speed=4,animspeed=-2,async=true}",
         "DisplayAnimFrame #1 40 16 2"},
        {"MoveAnim, layers off", false, "MoveAnim #1 0 16 40 16 {speed=4,animspeed=-2,async=true}",
         "DisplayAnimFrame #1 40 16 2"},
        {"MoveSprite", false, "MoveSprite #1 0 16 40 16 {speed=4,async=true}", "DisplaySprite #1 40 16"},
        {"PlayAnim, layers on", true, "PlayAnim #1 24 16 {speed=-2,async=true}", "DisplayAnimFrame #1 24 16 3"},
        {"PlayAnim, layers off", false, "PlayAnim #1 24 16 {speed=-2,async=true}", "DisplayAnimFrame #1 24 16 3"},
        {"ShowLayerFX", true, "DisplayBrush #1 16 8\nHideLayer 1\nShowLayerFX 1 {type=30,async=true}",
         "DisplayBrush #1 16 8"},
    };
    return kinds;
}

const Kind& KindNamed(const std::string& name) {
    for (const Kind& k : Kinds())
        if (name == k.name) return k;
    ADD_FAILURE() << "no kind " << name;
    return Kinds()[0];
}

// A change made after the object's second frame: its commands (one to a line), the error of the
// first that fails, the error that ends the frames after it (0: they ran to the end) and the
// reference, in which END stands for the kind's plain commands.
struct Row {
    const char* kind;
    const char* change;
    int error;
    int frames;
    const char* reference;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // Nothing changed: the object's end.
        {"MoveLayer", "", 0, 0, "END"},
        {"MoveBrush, layers on", "", 0, 0, "END"},
        {"MoveBrush, layers off", "", 0, 0, "END"},
        {"MoveTextObject, layers on", "", 0, 0, "END"},
        {"MoveAnim, layers on", "", 0, 0, "END"},
        {"MoveAnim, layers off", "", 0, 0, "END"},
        {"MoveSprite", "", 0, 0, "END"},
        {"PlayAnim, layers on", "", 0, 0, "END"},
        {"PlayAnim, layers off", "", 0, 0, "END"},
        // The layer an object draws into cannot be removed, in any way.
        {"MoveLayer", "RemoveLayer 1", 1372, 0, "END"},
        {"MoveLayer", "FreeLayers", 1372, 0, "END"},
        {"MoveLayer", "Cls", 1372, 0, "END"},
        {"MoveLayer", "Undo 3 #1", 1372, 0, "END"},
        {"MoveBrush, layers on", "RemoveLayer 1", 1372, 0, "END"},
        {"MoveBrush, layers on", "FreeLayers", 1372, 0, "END"},
        {"MoveTextObject, layers on", "RemoveLayer 1", 1372, 0, "END"},
        {"MoveAnim, layers on", "Cls", 1372, 0, "END"},
        {"PlayAnim, layers on", "RemoveLayer 1", 1372, 0, "END"},
        {"PlayAnim, layers on", "FreeLayers", 1372, 0, "END"},
        {"PlayAnim, layers on", "Cls", 1372, 0, "END"},
        {"PlayAnim, layers on", "Undo 4 #1", 1372, 0, "END"},
        // Another layer goes; the object's layer takes another place in the list.
        {"MoveLayer", "DisplayBrush #2 30 4\nRemoveLayer 2", 0, 0, "END"},
        {"MoveLayer", "DisplayBrush #2 30 4\nSwapLayers 1 2", 0, 0, "END\nDisplayBrush #2 30 4\nSwapLayers 1 2"},
        {"PlayAnim, layers on", "DisplayBrush #2 30 4\nSwapLayers 1 2", 0, 0,
         "END\nDisplayBrush #2 30 4\nSwapLayers 1 2"},
        {"PlayAnim, layers on", "DisplayBrush #2 20 20 {insertpos=1}", 0, 0, "DisplayBrush #2 20 20\nEND"},
        // An effect on the layer is refused.
        {"MoveLayer", "HideLayerFX 1 {type=1,speed=8}", 1371, 0, "END"},
        {"MoveBrush, layers on", "ShowLayerFX 1 {type=1,speed=8}", 1371, 0, "END"},
        {"PlayAnim, layers on", "HideLayerFX 1 {type=1,speed=8}", 1371, 0, "END"},
        // Layers cannot be switched while an object draws.
        {"MoveLayer", "DisableLayers", 1329, 0, "END"},
        {"MoveBrush, layers off", "EnableLayers", 1329, 0, "END"},
        {"PlayAnim, layers off", "EnableLayers", 1329, 0, "END"},
        // The layer restyled, scaled or drawn into goes on moving, or playing, as it now looks.
        {"MoveLayer", "ScaleLayer 1 32 24", 0, 0, "END\nScaleLayer 1 32 24"},
        {"MoveLayer", "SetLayerStyle 1 {rotate=30}", 0, 0, "END\nSetLayerStyle 1 {rotate=30}"},
        {"MoveLayer", "SetLayerTransparency 1 128", 0, 0, "END\nSetLayerTransparency 1 128"},
        {"MoveLayer", "SelectLayer 1\nBox 8 8 8 8 0x0000FF\nEndSelect", 0, 0,
         "END\nSelectLayer 1\nBox 8 8 8 8 0x0000FF\nEndSelect"},
        {"MoveLayer", "SelectBrush #1\nBox 8 8 8 8 0x0000FF\nEndSelect", 0, 0,
         "END\nSelectBrush #1\nBox 8 8 8 8 0x0000FF\nEndSelect"},
        {"MoveAnim, layers on", "ScaleLayer 1 32 24", 0, 0, "END\nScaleLayer 1 32 24"},
        {"PlayAnim, layers on", "ScaleLayer 1 32 24", 0, 0, "END\nScaleLayer 1 32 24"},
        {"PlayAnim, layers on", "SetLayerStyle 1 {rotate=30}", 0, 0, "END\nSetLayerStyle 1 {rotate=30}"},
        {"MoveTextObject, layers on", "SetLayerStyle 1 {rotate=30}", 0, 0, "END\nSetLayerStyle 1 {rotate=30}"},
        {"PlayAnim, layers on", "ModifyLayerFrames 1 1", 0, 0, "END"},
        // A layer drawn from parameters is not given pixels of its own while an object moves it.
        {"MoveTextObject, layers on", "SelectLayer 1", 1404, 0, "END"},
        // The layer given another object in its place: a move ends where it is; a playback steps
        // the layer that took the place, and fails at a frame that the new anim lacks.
        {"MoveLayer", "SetLayerStyle 1 {id=#2}", 0, 0, "DisplayBrush #2 8 16"},
        {"PlayAnim, layers on", "SetLayerStyle 1 {id=#2}", 0, 1094, "DisplayAnimFrame #2 24 16 1"},
        // Drawing on the display beside the object's path.
        {"MoveLayer", "Box 4 36 16 8 0x00FF00", 0, 0, "END\nBox 4 36 16 8 0x00FF00"},
        {"MoveBrush, layers off", "Box 4 36 16 8 0x00FF00", 0, 0, "END\nBox 4 36 16 8 0x00FF00"},
        {"MoveSprite", "Box 4 36 16 8 0x00FF00", 0, 0, "END\nBox 4 36 16 8 0x00FF00"},
        {"PlayAnim, layers off", "Box 4 36 16 8 0x00FF00", 0, 0, "END\nBox 4 36 16 8 0x00FF00"},
        // Cls without layers clears the display under the object, which goes on over the picture.
        {"MoveBrush, layers off", "Cls", 0, 0, "END"},
        {"MoveSprite", "Cls", 0, 0, "END"},
        {"PlayAnim, layers off", "Cls", 0, 0, "END"},
        // The object the draw object holds cannot be freed or changed; one a layer only shows can.
        {"MoveBrush, layers on", "FreeBrush #1", 1314, 0, "END"},
        {"MoveBrush, layers off", "FreeBrush #1", 1314, 0, "END"},
        {"MoveLayer", "FreeBrush #1", 0, 0, "END\nFreeBrush #1"},
        {"MoveAnim, layers on", "FreeAnim #1", 1314, 0, "END"},
        {"PlayAnim, layers on", "FreeAnim #1", 1314, 0, "END"},
        {"PlayAnim, layers off", "FreeAnim #1", 1314, 0, "END"},
        {"MoveSprite", "FreeSprite #1", 1314, 0, "END"},
        {"MoveTextObject, layers on", "FreeTextObject #1", 1314, 0, "END"},
        {"MoveSprite", "RemoveSprite #1", 1314, 0, "END"},
        // A clip region set on the display while the object moves.
        {"MoveBrush, layers off", "CreateClipRegion #1 14 0 0 48 48\nSetClipRegion #1", 0, 0,
         "CreateClipRegion #1 14 0 0 48 48\nSetClipRegion #1\nEND"},
        {"MoveLayer", "CreateClipRegion #1 14 0 0 48 48\nSetClipRegion #1", 0, 0,
         "END\nCreateClipRegion #1 14 0 0 48 48\nSetClipRegion #1"},
        // A new size of the display.
        {"MoveLayer", "ChangeDisplaySize 80 60", 0, 0, "END\nChangeDisplaySize 80 60"},
        {"MoveBrush, layers off", "ChangeDisplaySize 80 60", 0, 0, "ChangeDisplaySize 80 60\nEND"},
        {"PlayAnim, layers on", "ChangeDisplaySize 80 60", 0, 0, "END\nChangeDisplaySize 80 60"},
        {"PlayAnim, layers off", "ChangeDisplaySize 80 60", 0, 0, "ChangeDisplaySize 80 60\nEND"},
        // New scales of the display.
        {"MoveLayer", "SetDisplayAttributes {scalemode=2,scalewidth=96,scaleheight=72}", 0, 0,
         "END\nSetDisplayAttributes {scalemode=2,scalewidth=96,scaleheight=72}"},
        {"MoveLayer", "SetDisplayAttributes {scalewidth=64,scaleheight=48}", 0, 0,
         "END\nSetDisplayAttributes {scalewidth=64,scaleheight=48}"},
        {"MoveAnim, layers on", "SetDisplayAttributes {scalewidth=64,scaleheight=48}", 0, 0,
         "END\nSetDisplayAttributes {scalewidth=64,scaleheight=48}"},
        {"PlayAnim, layers on", "SetDisplayAttributes {scalemode=2,scalewidth=96,scaleheight=72}", 0, 0,
         "END\nSetDisplayAttributes {scalemode=2,scalewidth=96,scaleheight=72}"},
        {"PlayAnim, layers on", "SetDisplayAttributes {scalewidth=64,scaleheight=48}", 0, 0,
         "END\nSetDisplayAttributes {scalewidth=64,scaleheight=48}"},
        {"MoveBrush, layers off", "SetDisplayAttributes {scalemode=1,scalewidth=96,scaleheight=72}", 0, 0,
         "SetDisplayAttributes {scalemode=1,scalewidth=96,scaleheight=72}\nEND"},
        // Frames drawn while a picture or a brush is the output: a picture selected in layers mode
        // takes them, one selected for its pixels counts as a brush.
        {"MoveLayer", "SelectBGPic nil 2\nFrame\nFrame\nEndSelect", 0, 0, "END"},
        {"MoveBrush, layers on", "SelectBGPic nil 2\nFrame\nFrame\nEndSelect", 0, 0, "END"},
        {"PlayAnim, layers on", "SelectBGPic nil 2\nFrame\nEndSelect", 0, 0, "END"},
        {"MoveBrush, layers off", "SelectBGPic #1 0\nFrame\nEndSelect", 1082, 0, "END"},
        {"MoveBrush, layers off", "SelectBrush #2\nFrame\nEndSelect", 1082, 0, "END"},
        {"PlayAnim, layers off", "SelectBrush #2\nFrame\nEndSelect", 1082, 0, "END"},
        // A picture that the display does not show selected in layers mode: the frames change the
        // shown picture, whose window shows them at once.
        {"PlayAnim, layers on", "SelectBGPic #1 2\nFrame\nEndSelect", 0, 0, "END"},
        {"MoveLayer", "SelectBGPic #1 2\nFrame\nFrame\nEndSelect", 0, 0, "END"},
        {"MoveAnim, layers on", "SelectBGPic #1 2\nFrame\nFrame\nEndSelect", 0, 0, "END"},
        // A selected anim refuses the frames and a refresh block as an anim.
        {"PlayAnim, layers on", "SelectAnim #2 1\nFrame\nEndSelect", 1339, 0, "END"},
        {"MoveBrush, layers off", "SelectAnim #2 1\nFrame\nEndSelect", 1339, 0, "END"},
        {"PlayAnim, layers off", "SelectAnim #2 1\nBeginRefresh 1\nEndSelect", 1339, 0, "END"},
        // Another display current: the frames are refused; the object is finished or cancelled
        // there as it stands, and its display keeps what it drew.
        {"PlayAnim, layers on",
         "CreateDisplay #9 {width=32,height=32}\nOpenDisplay #9\nSelectDisplay #9\nFrame\nSelectDisplay $D\n"
         "FreeDisplay #9",
         1379, 0, "END"},
        {"MoveLayer",
         "CreateDisplay #9 {width=32,height=32}\nOpenDisplay #9\nSelectDisplay #9\nFinish\nSelectDisplay $D\n"
         "FreeDisplay #9",
         0, 1041, "DisplayBrush #1 8 16"},
        {"PlayAnim, layers on",
         "CreateDisplay #9 {width=32,height=32}\nOpenDisplay #9\nSelectDisplay #9\nCancel\nSelectDisplay $D\n"
         "FreeDisplay #9",
         0, 1041, "DisplayAnimFrame #1 24 16 2"},
        {"MoveBrush, layers off",
         "CreateDisplay #9 {width=32,height=32}\nOpenDisplay #9\nSelectDisplay #9\nFinish\nSelectDisplay $D\n"
         "FreeDisplay #9",
         0, 1041, "DisplayBrush #1 8 16"},
        // Double buffering leaves its own frame on the display (black, as nothing was drawn); a move
        // without layers goes on over the snapshot of the display it took as it began, which comes
        // back where the object passes.
        {"MoveBrush, layers off", "BeginDoubleBuffer\nFrame\nEndDoubleBuffer", 1229, 0,
         "BeginDoubleBuffer\nEndDoubleBuffer\nBox 8 16 48 16 0x102030\nEND"},
        // The object drawn as the output.
        {"MoveBrush, layers on", "SelectBrush #1\nBox 8 8 8 8 0x0000FF\nEndSelect", 1314, 0, "END"},
        {"MoveAnim, layers off", "SelectAnim #1 1\nBox 8 8 8 8 0x0000FF\nEndSelect", 1314, 0, "END"},
        {"PlayAnim, layers on", "SelectAnim #1 3\nBox 8 8 8 8 0x0000FF\nEndSelect", 1314, 0, "END"},
        // The layer hidden while it moves or plays stays hidden.
        {"MoveLayer", "HideLayer 1", 0, 0, "END\nHideLayer 1"},
        {"PlayAnim, layers on", "HideLayer 1", 0, 0, "END\nHideLayer 1"},
        {"MoveAnim, layers on", "HideLayer 1", 0, 0, "END\nHideLayer 1"},
        // A move has no numbered frames to ask for.
        {"MoveLayer", "Frame 2", 1094, 0, "END"},
        // Another picture on the display ends every object.
        {"MoveLayer", "DisplayBGPic #1", 0, 1041, "DisplayBGPic #1"},
        {"PlayAnim, layers off", "DisplayBGPic #1", 0, 1041, "DisplayBGPic #1"},
    };
    return rows;
}

// Frames asked for by number. After the object's first frame each step runs: "Frame n" asks for
// frame n, "Frame" for the next one, any other line is a command. A frame step prints its answer
// (1 True, 0 False, or its error) and the object's current frame then (ATTRCURFRAME, or the error
// of asking once the object is gone). The window and the picture must then be the reference's:
// plain commands, or START (the kind's start) and its frames drawn one by one.
struct NumberedRow {
    const char* kind;
    const char* steps;
    const char* answers;  // of each frame step, "; " between steps
    const char* reference;
};

const std::vector<NumberedRow>& NumberedRows() {
    static const std::vector<NumberedRow> rows = {
        // The next frame (or frame 0) is drawn as a plain frame is; the current one is not drawn again.
        {"PlayAnim, layers on", "Frame 2\nFrame 2", "0 2; 0 2", "DisplayAnimFrame #1 24 16 2"},
        {"PlayAnim, layers on", "Frame 0", "0 2", "DisplayAnimFrame #1 24 16 2"},
        // Any other frame is skipped to. The last one finishes the playback, which ends at the next
        // frame asked for that is 0 or beyond the count; one beyond it before is refused.
        {"PlayAnim, layers on", "Frame 3", "1 3", "DisplayAnimFrame #1 24 16 3"},
        {"PlayAnim, layers on", "Frame 3\nFrame 1\nFrame", "1 3; 0 1; 0 2", "DisplayAnimFrame #1 24 16 2"},
        {"PlayAnim, layers on", "Frame 3\nFrame 0", "1 3; 1 1041", "DisplayAnimFrame #1 24 16 3"},
        {"PlayAnim, layers on", "Frame 3\nFrame 4", "1 3; 1 1041", "DisplayAnimFrame #1 24 16 3"},
        {"PlayAnim, layers on", "Frame 4", "1094 1", "DisplayAnimFrame #1 24 16 1"},
        // Asked for while a picture is selected in layers mode, the frame shows when the select
        // ends; a layer the script hid stays hidden.
        {"PlayAnim, layers on", "SelectBGPic nil 2\nFrame 3\nEndSelect", "1 3", "DisplayAnimFrame #1 24 16 3"},
        {"PlayAnim, layers on", "HideLayer 1\nFrame 3", "1 3", "DisplayAnimFrame #1 24 16 3\nHideLayer 1"},
        // An effect skipped to a frame shows what its frames drawn one by one leave.
        {"ShowLayerFX", "Frame 4", "0 4", "START\nFrame\nFrame\nFrame\nFrame"},
        {"ShowLayerFX", "Frame 3\nFrame 2", "0 3; 0 2", "START\nFrame\nFrame"},
        // A move has no numbered frames: frame 0 is its current one, which is not drawn again.
        {"MoveLayer", "Frame 0", "0 0", "DisplayBrush #1 4 16"},
    };
    return rows;
}

// A scale of the display: its mode (0 none, 1 auto, 2 layer) and how many window pixels a picture
// pixel takes.
struct Scale {
    const char* name;
    int mode;
    int factor;
};

// The row's commands with its object numbers (#n is 100 * (row + 1) + n), its display ($D) and, for
// END, the kind's commands.
std::string Expand(const std::string& lines, const Kind& kind, int row) {
    std::string out;
    for (size_t at = 0; at < lines.size();) {
        if (lines.compare(at, 2, "$D") == 0) {
            out += N(10 + 2 * row);
            at += 2;
        } else if (lines.compare(at, 3, "END") == 0) {
            out += Expand(kind.end, kind, row);
            at += 3;
        } else if (lines[at] == '#') {
            size_t used = 0;
            const int n = std::stoi(lines.substr(at + 1), &used);
            out += N(100 * (row + 1) + n);
            at += 1 + used;
        } else {
            out += lines[at++];
        }
    }
    return out;
}

// DebugPrint(tag, GetLastError()).
std::string PrintError(const std::string& tag) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + tag +
           "\"\n    GETGLOBAL r2 \"getlasterror\"\n    CALL r2 1 2\n    CALL r0 3 1\n";
}

// One frame of the object in r240, or (frame given) its frame of that number.
std::string Frame(const std::string& frame = "") {
    return "    GETGLOBAL r0 \"asyncdrawframe\"\n    MOVE r1 r240\n" +
           (frame.empty() ? "    CALL r0 2 2\n" : "    LOADK r2 " + frame + "\n    CALL r0 3 2\n");
}

// FinishAsyncDraw or CancelAsyncDraw of the object in r240.
std::string End(const std::string& command) {
    return "    GETGLOBAL r0 \"" + command + "\"\n    MOVE r1 r240\n    CALL r0 2 1\n";
}

// Each line, followed by the tag and the error it left. "Frame" draws one frame of the object,
// "Frame n" asks for its frame n; "Finish" and "Cancel" end it with FinishAsyncDraw or
// CancelAsyncDraw.
std::string Lines(const std::string& lines, const std::string& tag) {
    std::string code;
    std::istringstream list(lines);
    for (std::string line; std::getline(list, line);) {
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        code += line == "Frame"                ? Frame()
                : line.rfind("Frame ", 0) == 0 ? Frame(line.substr(6))
                : line == "Finish"             ? End("finishasyncdraw")
                : line == "Cancel"             ? End("cancelasyncdraw")
                                               : ScriptCalls(line);
        code += PrintError(tag);
    }
    return code;
}

// The object started: its command's result kept in r240.
std::string Start(const std::string& lines) {
    std::string code = ScriptCalls(lines);
    const size_t call = code.rfind("    CALL r0 ");
    const size_t end = code.find('\n', call);
    code.replace(end - 1, 1, "2");  // one result
    return code + "    MOVE r240 r0\n";
}

// Frames until the object says it is done, at most 200; then "F <row>" and the error of the frame
// that failed (0 when none did, -1 when the object did not end).
std::string Frames(int row) {
    const std::string l = "F" + N(row), tag = "\"F " + N(row) + "\"";
    return "    LOADK r242 0\n" + l + "loop:\n" + Frame() +
           "    MOVE r241 r0\n"
           "    GETGLOBAL r0 \"getlasterror\"\n"
           "    CALL r0 1 2\n"
           "    EQ 1 r0 0\n"  // an error ends the frames
           "    JMP +1\n"
           "    JMP " +
           l +
           "failed\n"
           "    TEST r241 r241 0\n"  // so does the object's end
           "    JMP +1\n"
           "    JMP " +
           l +
           "done\n"
           "    ADD r242 r242 1\n"
           "    LT 1 r242 200\n"
           "    JMP " +
           l +
           "loop\n"
           "    LOADK r0 -1\n" +
           l +
           "failed:\n"
           "    GETGLOBAL r1 \"debugprint\"\n"
           "    LOADK r2 " +
           tag +
           "\n"
           "    MOVE r3 r0\n"
           "    CALL r1 3 1\n"
           "    JMP " +
           l + "end\n" + l +
           "done:\n"
           "    GETGLOBAL r1 \"debugprint\"\n"
           "    LOADK r2 " +
           tag +
           "\n"
           "    LOADK r3 0\n"
           "    CALL r1 3 1\n" +
           l + "end:\n";
}

// CreateDisplay id {...} for the row's kind at the scale.
std::string MakeDisplay(const Kind& kind, const Scale& scale, int id) {
    std::string table = "{width=" + N(kW) + ",height=" + N(kH) + ",color=" + N(kBackground) + ",borderless=true" +
                        (kind.layers ? ",layers=true" : "");
    if (scale.mode)
        table += ",scalemode=" + N(scale.mode) + ",scalewidth=" + N(kW * scale.factor) +
                 ",scaleheight=" + N(kH * scale.factor);
    return "CreateDisplay " + N(id) + " " + table + "}\n";
}

// "S <display>" as the commands for that display begin.
std::string Begin(int display) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"S\"\n    LOADK r2 " + N(display) + "\n    CALL r0 3 1\n";
}

// The applet: per row, a function of its own (each has its own constants) that runs the row on
// its display (10 + 2 * row) and the reference on the next; the displays of the row before are
// freed once the row's own is current. The change prints "E <row>" and the error of each of its
// lines, the frames after it "F <row>"; everything else prints "R <row>" and its error. An object
// that did not end (its frames failed) is cancelled, so that its display can go.
std::string Applet(const Scale& scale, const std::vector<size_t>& rows) {
    std::string functions, calls = ScriptCalls("ExitOnError 0");
    std::string used;
    for (size_t r : rows) {
        std::string code;
        const Row& row = Rows()[r];
        const Kind& kind = KindNamed(row.kind);
        const int path = 10 + 2 * (int)r, reference = path + 1;
        const std::string others = "R " + N(r);
        code += Begin(path) +
                Lines(MakeDisplay(kind, scale, path) + "OpenDisplay " + N(path) + "\n" + used +
                          Expand(kObjects, kind, (int)r),
                      others) +
                Start(Expand(kind.start, kind, (int)r)) + PrintError(others) + Frame() + Frame() +
                Lines(Expand(row.change, kind, (int)r), "E " + N(r)) + Frames((int)r) + End("cancelasyncdraw") +
                Lines("SaveSnapshot \"d" + N(path) + ".png\" 1 1\nCloseDisplay " + N(path), others);
        code += Begin(reference) +
                Lines(MakeDisplay(kind, scale, reference) + "SelectDisplay " + N(reference) + "\n" +
                          Expand(kObjects, kind, 1000 + (int)r) + Expand(row.reference, kind, 1000 + (int)r) +
                          "\nOpenDisplay " + N(reference) + "\nSaveSnapshot \"d" + N(reference) +
                          ".png\" 1 1\nCloseDisplay " + N(reference),
                      others);
        used = "FreeDisplay " + N(path) + "\nFreeDisplay " + N(reference) + "\n";
        functions += ".function row" + N(r) + "\n" + code + "    RETURN r0 1\n.end\n";
        calls += "    CLOSURE r0 row" + N(r) + "\n    CALL r0 1 1\n";
    }
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@async.qzs\"\n  .line 1\n" + functions + calls +
           "    RETURN r0 1\n.end\n";
}

// A frame step of the object in r240 and "A <row>", its answer, its error, the object's current
// frame and the error of asking for it.
std::string NumberedFrame(const std::string& frame, int row) {
    return Frame(frame) +
           "    MOVE r243 r0\n"
           "    GETGLOBAL r0 \"getlasterror\"\n"
           "    CALL r0 1 2\n"
           "    MOVE r244 r0\n"
           "    GETGLOBAL r0 \"getattribute\"\n"
           "    LOADK r1 37\n"  // ASYNCDRAW
           "    MOVE r2 r240\n"
           "    LOADK r3 12\n"  // ATTRCURFRAME
           "    CALL r0 4 2\n"
           "    MOVE r245 r0\n"
           "    GETGLOBAL r0 \"getlasterror\"\n"
           "    CALL r0 1 2\n"
           "    MOVE r246 r0\n"
           "    GETGLOBAL r0 \"debugprint\"\n"
           "    LOADK r1 \"A " +
           N(row) +
           "\"\n"
           "    MOVE r2 r243\n"
           "    MOVE r3 r244\n"
           "    MOVE r4 r245\n"
           "    MOVE r5 r246\n"
           "    CALL r0 6 1\n";
}

// The steps of a numbered row (frame steps print their answers, commands their errors under tag),
// or of its reference (START starts the kind's object).
std::string NumberedLines(const std::string& lines, const Kind& kind, int row, int objects, const std::string& tag) {
    std::string code;
    std::istringstream list(lines);
    for (std::string line; std::getline(list, line);) {
        if (line == "START")
            code += Start(Expand(kind.start, kind, objects)) + PrintError(tag);
        else if (line == "Frame" || line.rfind("Frame ", 0) == 0)
            code += NumberedFrame(line == "Frame" ? "" : line.substr(6), row);
        else
            code += Lines(line, tag);
    }
    return code;
}

// The applet of the numbered rows: per row, its display (10 + 2 * row) opened, the object started
// and its first frame drawn, the steps, then the window and the picture saved ("w<display>.png",
// "p<display>.png") before the object goes; then the reference on the next display, its frame
// steps printed under "B <row>".
std::string NumberedApplet(const Scale& scale) {
    std::string functions, calls = ScriptCalls("ExitOnError 0");
    std::string used;
    for (size_t r = 0; r < NumberedRows().size(); r++) {
        const NumberedRow& row = NumberedRows()[r];
        const Kind& kind = KindNamed(row.kind);
        const int path = 10 + 2 * (int)r, reference = path + 1;
        const std::string others = "R " + N(r), save = "SaveSnapshot \"w%d.png\" 0 1\nSaveSnapshot \"p%d.png\" 1 1";
        const auto saved = [&](int display) {
            std::string text = save;
            for (size_t at; (at = text.find("%d")) != std::string::npos;) text.replace(at, 2, N(display));
            return text;
        };
        std::string code = Begin(path) +
                           Lines(MakeDisplay(kind, scale, path) + "OpenDisplay " + N(path) + "\n" + used +
                                     Expand(kObjects, kind, (int)r),
                                 others) +
                           Start(Expand(kind.start, kind, (int)r)) + PrintError(others) + Frame() + PrintError(others) +
                           NumberedLines(row.steps, kind, (int)r, (int)r, others) + Lines(saved(path), others) +
                           End("cancelasyncdraw") + Lines("CloseDisplay " + N(path), others);
        // The reference's frame steps print under their own tag.
        std::string steps =
            NumberedLines(Expand(row.reference, kind, 1000 + (int)r), kind, (int)r, 1000 + (int)r, others);
        for (size_t at; (at = steps.find("\"A " + N(r) + "\"")) != std::string::npos;)
            steps.replace(at, 3 + N(r).size(), "\"B " + N(r));
        code += Begin(reference) +
                Lines(MakeDisplay(kind, scale, reference) + "OpenDisplay " + N(reference) + "\n" +
                          Expand(kObjects, kind, 1000 + (int)r),
                      others) +
                steps + Lines(saved(reference), others) +
                (std::string(row.reference).find("START") != std::string::npos ? End("cancelasyncdraw") : "") +
                Lines("CloseDisplay " + N(reference), others);
        used = "FreeDisplay " + N(path) + "\nFreeDisplay " + N(reference) + "\n";
        functions += ".function row" + N(r) + "\n" + code + "    RETURN r0 1\n.end\n";
        calls += "    CLOSURE r0 row" + N(r) + "\n    CALL r0 1 1\n";
    }
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@numbered.qzs\"\n  .line 1\n" + functions +
           calls + "    RETURN r0 1\n.end\n";
}

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour);
    return text;
}

// How got differs from want, in the words of a report; "" when it does not.
std::string Differs(const PngImage& got, const PngImage& want) {
    if (got.pixels.empty()) return "missing";
    if (want.pixels.empty()) return "nothing to compare with";
    if (got.width != want.width || got.height != want.height)
        return N(got.width) + " x " + N(got.height) + " instead of " + N(want.width) + " x " + N(want.height);
    long count = 0;
    std::string first;
    for (int y = 0; y < got.height; y++)
        for (int x = 0; x < got.width; x++)
            if (got.At(x, y) != want.At(x, y) && count++ == 0)
                first =
                    "first at (" + N(x) + ", " + N(y) + "): " + Hex(got.At(x, y)) + " instead of " + Hex(want.At(x, y));
    return count ? N(count) + " pixels differ, " + first : "";
}

// What the applet printed after the tag: the first non-zero number, else 0; "none" when nothing.
std::string Printed(const std::string& printed, const std::string& tag) {
    std::string value = "none";
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        const std::string number = line.substr(tag.size() + 1);
        if (value == "none" || value == "0") value = number;
    }
    return value;
}

class AsyncMoveAnimE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzasyncXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Assembles the applet and plays it headless in dir; what it printed.
    std::string Play(const std::string& text);
    void Check(const Scale& scale);
    void CheckNumbered(const Scale& scale);

    std::string dir;
};

std::string AsyncMoveAnimE2E::Play(const std::string& text) {
    std::string error;
    const std::vector<uint8_t> bytes = QzAssemble(text, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/async.qza", bytes);
    int status = 0;
    const std::string printed = CaptureOutput("cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" +
                                                  dir + "' " + PlayerTimeout() + "'" + BinaryDir() +
                                                  "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout async.qza 2>&1",
                                              &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    return printed;
}

// Lines as one, "; " between them.
std::string OneLine(std::string lines) {
    for (size_t at; (at = lines.find('\n')) != std::string::npos;) lines.replace(at, 1, "; ");
    return lines;
}

void AsyncMoveAnimE2E::Check(const Scale& scale) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < Rows().size(); r++)
        if (scale.mode != 2 || KindNamed(Rows()[r].kind).layers) rows.push_back(r);
    const std::string printed = Play(Applet(scale, rows));
    std::string wrong;
    for (size_t r : rows) {
        const Row& row = Rows()[r];
        const int path = 10 + 2 * (int)r, reference = path + 1;
        const std::string change = OneLine(*row.change ? row.change : "nothing changed");
        const std::string name = std::string(row.kind) + ", " + change + " at scale " + scale.name + ": ";
        if (printed.find("S " + N(reference) + "\n") == std::string::npos) {
            wrong += name + "did not run\n";
            continue;
        }
        const std::string others = Printed(printed, "R " + N(r));
        if (others != "0") wrong += name + "a command besides the change left error " + others + "\n";
        const std::string changed = Printed(printed, "E " + N(r)), frames = Printed(printed, "F " + N(r));
        if ((*row.change && changed != N(row.error)) || frames != N(row.frames))
            wrong += name + "error " + changed + ", frames " + frames + " instead of " + N(row.error) + ", " +
                     N(row.frames) + "\n";
        const std::string window =
            Differs(ReadPng(dir + "/display-" + N(path) + ".png"), ReadPng(dir + "/display-" + N(reference) + ".png"));
        if (!window.empty()) wrong += name + "the window against the reference's: " + window + "\n";
        const std::string picture =
            Differs(ReadPng(dir + "/d" + N(path) + ".png"), ReadPng(dir + "/d" + N(reference) + ".png"));
        if (!picture.empty()) wrong += name + "SaveSnapshot against the reference's: " + picture + "\n";
    }
    EXPECT_EQ(wrong, "");
}

// The answers of a numbered row's frame steps as the applet printed them under tag: "answer
// current" per step, each the error where there was one.
std::string Answers(const std::string& printed, const std::string& tag) {
    std::string answers;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag + " ", 0) != 0) continue;
        std::istringstream words(line.substr(tag.size() + 1));
        std::string answer, error, current, currentError;
        words >> answer >> error >> current >> currentError;
        answers += (answers.empty() ? "" : "; ") + (error != "0" ? error : answer) + " " +
                   (currentError != "0" ? currentError : current);
    }
    return answers;
}

void AsyncMoveAnimE2E::CheckNumbered(const Scale& scale) {
    const std::string printed = Play(NumberedApplet(scale));
    std::string wrong;
    for (size_t r = 0; r < NumberedRows().size(); r++) {
        const NumberedRow& row = NumberedRows()[r];
        const int path = 10 + 2 * (int)r, reference = path + 1;
        const std::string name = std::string(row.kind) + ", " + OneLine(row.steps) + " at scale " + scale.name + ": ";
        if (printed.find("S " + N(reference) + "\n") == std::string::npos) {
            wrong += name + "did not run\n";
            continue;
        }
        const std::string others = Printed(printed, "R " + N(r));
        if (others != "0") wrong += name + "a command besides the frames left error " + others + "\n";
        const std::string answers = Answers(printed, "A " + N(r));
        if (answers != row.answers) wrong += name + "answered " + answers + " instead of " + row.answers + "\n";
        for (const char* what : {"w", "p"}) {
            const std::string differs = Differs(ReadPng(dir + "/" + what + N(path) + ".png"),
                                                ReadPng(dir + "/" + what + N(reference) + ".png"));
            if (!differs.empty())
                wrong += name + (*what == 'w' ? "the window" : "the picture") + " against the reference's: " + differs +
                         "\n";
        }
    }
    EXPECT_EQ(wrong, "");
}

TEST_F(AsyncMoveAnimE2E, Unscaled) { Check({"none", 0, 1}); }
TEST_F(AsyncMoveAnimE2E, AutoScaled2x) { Check({"auto 2x", 1, 2}); }
TEST_F(AsyncMoveAnimE2E, LayerScaled2x) { Check({"layer 2x", 2, 2}); }
TEST_F(AsyncMoveAnimE2E, FramesByNumber) {
    for (const Scale& scale : {Scale{"none", 0, 1}, Scale{"auto 2x", 1, 2}, Scale{"layer 2x", 2, 2}})
        CheckNumbered(scale);
}

}  // namespace

}  // namespace async_move_anim_e2e_test
