// A font file's bytes given to the font engine: opened from memory by the system engine or
// by FreeType at a pixel size, then text measured, drawn into small bitmaps through clips and at
// places off them, scaled, and drawn through the text engine with emulated styles, an edge and a
// shadow into a window of its block, as text drawn onto the output is. Damaged fonts (outlines cut
// short, metrics of no size, hinting programs that run long) open or fail at once, in memory of
// what they hold; nothing reads outside the data or leaks.
//
// The first byte picks the engine and the pixel size, the second the style and the scale; the rest
// is the font file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_fuzz_util.h"
#include "gfx/bitmap.h"
#include "image_fuzz_util.h"
#include "text/font_engine.h"
#include "text/text_engine.h"

namespace {

const char kText[] = "Ag\xC5q Wj";
const char kUtf8[] = "T\xC3\x85h";

void Draw(qzFont* font, int style) {
    qzTextExtents e{};
    FontEngineTextExtent(font, kText, sizeof kText - 1, style, ENCODING_ISO8859_1, &e);
    FontEngineTextExtent(font, kUtf8, sizeof kUtf8 - 1, style, ENCODING_UTF8, &e);
    FontEngineGetKerning(font, "AV", 2, ENCODING_ISO8859_1);
    qzBitMap* colour = CreateBitMap(40, 23, 0, nullptr);
    qzBitMap* mask = CreateMaskBitMap(nullptr, 40, 23, 1, nullptr, 0);
    qzBitMap* alpha = CreateAlphaBitMap(40, 23, 1, nullptr, 0);
    const qzFontClip clip{3, 2, 30, 15};
    if (colour && mask && alpha) {
        FontEngineRenderText(font, colour, nullptr, -7, -5, kText, sizeof kText - 1, style, ENCODING_ISO8859_1, &clip,
                             0x80123456);
        FontEngineRenderText(font, nullptr, mask, 2, 1, kText, sizeof kText - 1, style, ENCODING_ISO8859_1, nullptr,
                             FONT_NO_COLOR);
        FontEngineRenderText(font, colour, alpha, -e.advance / 2, -font->baseline, kUtf8, sizeof kUtf8 - 1,
                             style | FONTSTYLE_ANTIALIAS, ENCODING_UTF8, nullptr, FONT_NO_COLOR);
    }
    DeleteBitMap(colour);
    DeleteMaskBitMap(mask);
    DeleteAlphaBitMap(alpha);
}

// The text engine's runs with the style bits on the font, placed, then a window of the block.
void DrawRuns(qzFont* font, uint32_t bits) {
    ResetFontStyleState();
    qzFontStyle style = *GetFontStyleState();
    style.font = font;
    style.style = bits;
    style.edgeSize = 2, style.shadowSize = 3;
    std::vector<qzTextRun> runs(2);
    const char* texts[2] = {kText, "qT"};
    for (int i = 0; i < 2; i++) {
        runs[i].text = texts[i];
        runs[i].length = std::string(texts[i]).size();
        runs[i].encoding = ENCODING_ISO8859_1;
        runs[i].x = 0;
        runs[i].y = i * font->height;
        runs[i].style = style;
        if (MeasureStyledText(runs[i].text, runs[i].length, ENCODING_ISO8859_1, &runs[i].extents, &style)) return;
    }
    qzTextBlock placed, part;
    if (DrawTextRuns(runs, 0, 0, TEXT_ALIGN_CENTER, 1, &placed)) return;
    if (PaintTextRuns(runs, placed, {placed.width / 3, placed.height / 4, 37, 29}, &part) == 0) FreeTextBlock(&part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fontfuzz::StartFontSystem();
    if (size < 3) return 0;
    imagefuzz::CapAllocations();
    static const int kSizes[8] = {1, 3, 9, 16, 24, 48, 100, 700};
    const int engine = data[0] & 1 ? FONTENGINE_INBUILT : FONTENGINE_NATIVE;
    const int pixels = kSizes[(data[0] >> 1) & 7];
    const int cache = (data[0] >> 4) & 1;
    const uint32_t styles = data[1] & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_UNDERLINED | FONTSTYLE_ANTIALIAS |
                                       FONTSTYLE_SHADOW | FONTSTYLE_EDGE);
    const bool scaled = data[1] & 0x80;
    imagefuzz::InputFile input(data + 2, size - 2, "fuzz.ttf");
    if (!input.Valid()) return 0;
    qzFont* font = nullptr;
    if (FontEngineOpen(input.Name().c_str(), pixels, engine, cache, 0, &font) != 0) return 0;
    Draw(font, static_cast<int>(styles) | FONTSTYLE_NORMAL);
    DrawRuns(font, styles | FONTSTYLE_NORMAL);
    if (scaled && font->scalable) {
        FontEngineSetScale(font, 2.5, 0.5);
        Draw(font, static_cast<int>(styles));
        FontEngineSetScale(font, 1.0, 1.0);
    }
    FontEngineClose(font);
    return 0;
}
