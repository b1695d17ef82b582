// The effect driver with stand-in routines: the end picture after synchronous and
// asynchronous effects in every mode it finds objects for, asynchronous effects stepped to the
// end, sought and cancelled, the refusals before an effect starts, and frames dropped on the real
// clock when drawing is slow.
#include <string>
#include <vector>

#include "display/layer_list.h"
#include "display/safe_blt.h"
#include "fx/fx_fixture.h"
#include "gfx/frame_limit.h"
#include "image/output_select.h"
#include "layers/layer_hooks.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/graphics/graphics.h"
#include "libs/text/text_lib.h"
#include "libs/transitionfx/effect_driver.h"
#include "platform/os_time.h"

namespace effect_driver_test {

// A frame-rendered stand-in: the picture of frame n shows n step sizes of columns from the left;
// each drawing costs `drawMillis` of real time.
int drawMillis = 0;
int draws = 0;

void DrawColumns(qzEffectContext* c, int32_t frames) {
    int64_t columns = int64_t(frames) * c->speed;
    if (columns > c->width) columns = c->width;
    if (c->viaLayer && c->layer) {
        // From scratch: what is not yet shown is erased from the layer.
        qzLayerState* st = c->layer->display;
        EffectBlit({.src = c->image,
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = c->width,
                    .srcHeight = c->height,
                    .dst = st->own.bitmap,
                    .dstMask = st->own.mask,
                    .dstAlpha = st->own.alpha,
                    .dx = 0,
                    .dy = 0,
                    .dstWidth = c->width,
                    .dstHeight = c->height,
                    .w = c->width,
                    .h = c->height,
                    .flags = EFFECTBLIT_ERASE | EFFECTBLIT_NOPRESENT},
                   c);
    } else if (c->oldImage) {
        SafeBlt(c->vm, {.src = c->oldImage,
                        .sx = 0,
                        .sy = 0,
                        .dx = c->x,
                        .dy = c->y,
                        .width = c->width,
                        .height = c->height,
                        .srcWidth = c->width,
                        .srcHeight = c->height,
                        .dstWidth = c->screenWidth,
                        .dstHeight = c->screenHeight,
                        .flags = c->bltFlags});
    }
    CopyEffectBand(c, 0, 0, int32_t(columns), c->height);
    draws++;
    if (drawMillis) OsDelay(drawMillis);
}

int RenderedSetUp(qzEffectContext* c) {
    c->speed = GetEffectStepSize(c->speed, c->width, 70, 30, 200);
    c->total = GetEffectStepCount(c->width, c->speed, 1);
    return AllocEffectState(c, 1);
}
int RenderedNext(qzEffectContext* c, int32_t* done) {
    ShowEffectLayer(c);
    DrawColumns(c, c->current + 1);
    if (c->current + 1 >= c->total) *done = 1;
    EndEffectFrame(c);
    return 0;
}
int RenderedRender(qzEffectContext* c) {
    DrawColumns(c, c->current);
    return 0;
}
const qzEffectRoutines kRendered = {RenderedSetUp, RenderedNext, RenderedRender, nullptr};

// A wipe whose set-up fails, and one whose third frame fails.
int FailSetUp(qzEffectContext*) { return ERR_BITMAP; }
const qzEffectRoutines kFailingSetUp = {FailSetUp, FxTest::WipeNext, nullptr, nullptr};
int FailThirdFrame(qzEffectContext* c, int32_t* done) {
    if (c->current == 2) return ERR_ALLOCMASK;
    return FxTest::WipeNext(c, done);
}
const qzEffectRoutines kFailingFrame = {FxTest::WipeSetUp, FailThirdFrame, nullptr, nullptr};

// A wipe that, on its second frame, makes the display (and its picture) larger.
qztest::Commands* resizer = nullptr;
int ResizingNext(qzEffectContext* c, int32_t* done) {
    if (c->current == 1 && resizer) {
        resizer->Ok("ChangeDisplaySize", {80, 60});
        resizer = nullptr;
    }
    return FxTest::WipeNext(c, done);
}
const qzEffectRoutines kResizing = {FxTest::WipeSetUp, ResizingNext, nullptr, nullptr};

class EffectDriverTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary,   &qzSystemLibrary, &qzLayersLibrary,
                                  &qzTextLibrary,     &qzDisplayLibrary, &qzBrushLibrary,  &qzBGPicLibrary};
        SetFrameRateLimit(1000);
        OverrideEffectRoutines(0, &kWipe);
        OverrideEffectRoutines(55, &kRendered);
        drawMillis = 0;
        draws = 0;
    }
    void TearDown() override {
        OverrideEffectRoutines(0, nullptr);
        OverrideEffectRoutines(55, nullptr);
        SetFrameRateLimit(60);
        FxTest::TearDown();
    }

    qzEffectContext Template(int32_t mode, int32_t type, qzObjectId object, int32_t speed = 9) {
        qzEffectContext t = {};
        t.vm = *vm;
        t.mode = mode;
        t.type = type;
        t.object = object;
        t.speed = speed;
        t.parameter = -1;
        t.options.undoLevel = 1;
        t.options.bgpicX = t.options.bgpicY = 99999;
        t.hide = mode == QZ_EFFECT_HIDELAYER || mode == QZ_EFFECT_REMOVELAYER;
        return t;
    }
    // A layer of a pattern at x, y, on top of the current picture; hidden when asked.
    qzLayer* PatternLayer(int32_t x, int32_t y, int32_t width, int32_t height, bool hidden, uint32_t seed = 1) {
        qzLayer* layer = nullptr;
        EXPECT_EQ(AddLayerForObject(*vm,
                                    {.type = QZ_LAYER_BRUSH,
                                     .id = {int32_t(seed), nullptr},
                                     .x = x,
                                     .y = y,
                                     .width = width,
                                     .height = height,
                                     .bitmap = Pattern(width, height, seed),
                                     .flags = hidden ? uint32_t(QZ_ADDLAYER_HIDDEN) : 0u},
                                    &layer),
                  0);
        if (!hidden) RefreshArea(*vm, CurrentBGPic(), x, y, width, height);
        return layer;
    }
    struct BitMapHolder {
        qzBitMap* bitmap;
        ~BitMapHolder() { DeleteBitMap(bitmap); }
    };
    // Every layer of the current picture gone, the display showing the background again.
    void ClearLayers() {
        FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, CurrentBGPic()->width, CurrentBGPic()->height);
    }
};

TEST_F(EffectDriverTest, LayerModesEndOnTheTargetPicture) {
    // Show through the display (a plain, uncovered layer), show through the layer (a layer above
    // it, or asked for), hide and remove; an incremental and a frame-rendered type each.
    const struct {
        int32_t mode;
        int32_t type;
        bool coverAbove;  // a hidden layer above overlaps it: the effect draws into the layer
        int forceLayer;
        int expectLayers;  // layers left
    } kCases[] = {
        {QZ_EFFECT_SHOWLAYER, 0, false, 0, 1},  {QZ_EFFECT_SHOWLAYER, 0, true, 0, 2},
        {QZ_EFFECT_SHOWLAYER, 55, false, 0, 1}, {QZ_EFFECT_SHOWLAYER, 55, false, 1, 1},
        {QZ_EFFECT_HIDELAYER, 0, false, 0, 1},  {QZ_EFFECT_HIDELAYER, 0, false, 1, 1},
        {QZ_EFFECT_HIDELAYER, 55, false, 0, 1}, {QZ_EFFECT_REMOVELAYER, 0, false, 0, 0},
        {QZ_EFFECT_REMOVELAYER, 0, true, 1, 1},
    };
    OpenScreen(64, 48, true);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << c.type << " cover " << c.coverAbove
                                        << " force " << c.forceLayer);
        ClearLayers();
        const bool hide = c.mode != QZ_EFFECT_SHOWLAYER;
        qzLayer* layer = PatternLayer(10, 6, 30, 20, !hide);
        if (c.coverAbove) PatternLayer(35, 20, 8, 8, true, 2);
        qzEffectContext t = Template(c.mode, c.type, {1, nullptr});
        t.options.realtimeLayers = c.forceLayer;
        ASSERT_EQ(RunEffect(&t), 0);
        EXPECT_EQ(t.run.repeat, 0);
        EXPECT_EQ(CountLayers(CurrentBGPic()), c.expectLayers);
        BitMapHolder picture{Pattern(30, 20)};
        EXPECT_EQ(hide ? ScreenShowsBackground() : ScreenShows(picture.bitmap, 10, 6), "");
        if (c.expectLayers > 0) {
            layer = GetLayerByPosition(CurrentBGPic(), 1);
            EXPECT_EQ(layer->hidden, hide ? 1 : 0);
            // The layer has its own bitmaps back, and a redraw shows what the effect showed.
            ASSERT_NE(layer->display->own.bitmap, nullptr);
            EXPECT_EQ(layer->display->own.mask, nullptr);
            RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
            EXPECT_EQ(hide ? ScreenShowsBackground() : ScreenShows(picture.bitmap, 10, 6), "");
        }
    }
}

TEST_F(EffectDriverTest, PictureBrushAndTypeResolution) {
    OpenScreen(64, 48, false);
    // A new picture through the effect: the display shows it and draws on it afterwards.
    qzBGPic* pic = nullptr;
    ASSERT_EQ(CreateBlankBGPic({7, nullptr}, 64, 48, 0x00FF00, &pic), 0);
    {
        qzEffectContext t = Template(QZ_EFFECT_BGPIC, 55, {7, nullptr});
        ASSERT_EQ(RunEffect(&t), 0);
        EXPECT_EQ(CurrentDisplay()->bgpic, pic);
        EXPECT_EQ(pic->locked, 0);
        EXPECT_EQ(Pixel(1, 0, 0), 0x00FF00u);
        EXPECT_EQ(Pixel(1, 63, 47), 0x00FF00u);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        EXPECT_EQ(Pixel(1, 63, 47), 0x00FF00u);
    }
    // A brush with layers off: its own bitmaps at the position; a layer-unsafe type runs as type 0
    // (whose routine is the wipe here), and 113 as a random layer-safe type.
    vm->Ok("CreateBrush", {3, 12, 10, 0xFF0000});
    OverrideEffectRoutines(74, &kFailingSetUp);
    for (int32_t type : {0, 74}) {
        qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, {3, nullptr});
        t.x = 5;
        t.y = 7;
        ASSERT_EQ(RunEffect(&t), 0) << type;
        EXPECT_EQ(Pixel(1, 5, 7), 0xFF0000u);
        EXPECT_EQ(Pixel(1, 16, 16), 0xFF0000u);
        EXPECT_EQ(Pixel(1, 17, 16), 0x00FF00u);
        EXPECT_EQ(Pixel(1, 16, 17), 0x00FF00u);
    }
    for (int t = 0; t < QZ_EFFECT_TYPE_COUNT; t++) OverrideEffectRoutines(t, &kWipe);
    for (int32_t type : {113, int(QZ_EFFECT_RANDOM)}) {
        qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, {3, nullptr});
        t.x = 30;
        EXPECT_EQ(RunEffect(&t), 0) << type;
        EXPECT_EQ(Pixel(1, 30, 0), 0xFF0000u);
    }
    for (int t = 0; t < QZ_EFFECT_TYPE_COUNT; t++) OverrideEffectRoutines(t, nullptr);
    OverrideEffectRoutines(0, &kWipe);
    OverrideEffectRoutines(55, &kRendered);
    // A type without a routine (while one is left), or beyond the last, is refused.
    std::vector<int32_t> refused = {141, -3};
    for (int t = 0; t < QZ_EFFECT_TYPE_COUNT; t++) {
        if (!GetEffectFamilyRoutines(t) && !RunsAsRandomEffect(t)) {
            refused.push_back(t);
            break;
        }
    }
    for (int32_t type : refused) {
        qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, {3, nullptr});
        EXPECT_EQ(RunEffect(&t), ERR_WRONGUSAGE) << type;
    }
}

// A new picture moves the window only where the command gives a position, and one that another
// display shows is refused with the old picture left on display.
TEST_F(EffectDriverTest, NewPictureTakesTheGivenPositionOnly) {
    OpenScreen(64, 48, false);
    qzDisplay* d = CurrentDisplay();
    qzBGPic* pictures[3] = {};
    for (int32_t id = 7; id <= 9; id++)
        ASSERT_EQ(CreateBlankBGPic({id, nullptr}, 64, 48, 0x00FF00, &pictures[id - 7]), 0);
    const int32_t x = d->x, y = d->y;
    {
        qzEffectContext t = Template(QZ_EFFECT_BGPIC, 0, {7, nullptr});
        ASSERT_EQ(RunEffect(&t), 0);
        EXPECT_EQ(d->bgpic, pictures[0]);
        EXPECT_EQ(d->x, x);
        EXPECT_EQ(d->y, y);
    }
    {
        qzEffectContext t = Template(QZ_EFFECT_BGPIC, 0, {8, nullptr});
        t.options.bgpicX = x + 30;
        ASSERT_EQ(RunEffect(&t), 0);
        EXPECT_EQ(d->bgpic, pictures[1]);
        EXPECT_EQ(d->x, x + 30);
        EXPECT_EQ(d->y, y);
    }
    OpenScreen(64, 48, false);
    vm->Ok("DisplayBGPic", {9});
    vm->Ok("SelectDisplay", {1});
    ASSERT_EQ(CurrentDisplay(), d);
    qzEffectContext t = Template(QZ_EFFECT_BGPIC, 0, {9, nullptr});
    EXPECT_EQ(RunEffect(&t), ERR_MULTIBGPIC);
    EXPECT_EQ(d->bgpic, pictures[1]);
}

TEST_F(EffectDriverTest, BrushWithLayersOnBecomesALayer) {
    OpenScreen(64, 48, true);
    vm->Ok("CreateBrush", {3, 12, 10, 0xFF0000});
    for (int32_t type : {0, 55}) {
        qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, {3, nullptr});
        t.x = 20;
        t.y = 4;
        ASSERT_EQ(RunEffect(&t), 0);
    }
    ASSERT_EQ(CountLayers(CurrentBGPic()), 2);
    EXPECT_EQ(Pixel(1, 20, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 31, 13), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 32, 13), kBackground);
    RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    EXPECT_EQ(Pixel(1, 31, 13), 0xFF0000u);
}

TEST_F(EffectDriverTest, PicturePartWithLayersOffAndOn) {
    qzBGPic* pic = nullptr;
    ASSERT_EQ(CreateBlankBGPic({7, nullptr}, 40, 30, 0x00FF00, &pic), 0);
    BitMapHolder pattern{Pattern(40, 30)};
    CopyBitmapRect(pattern.bitmap, 0, 0, pic->bitmap, 0, 0, 40, 30);
    BitMapHolder part{Pattern(10, 8)};
    CopyBitmapRect(pattern.bitmap, 4, 6, part.bitmap, 0, 0, 10, 8);
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers);
        OpenScreen(64, 48, layers);
        for (int32_t type : {0, 55}) {
            qzEffectContext t = Template(QZ_EFFECT_BGPICPART, type, {7, nullptr}, 3);
            t.options.sourceX = 4;
            t.options.sourceY = 6;
            t.x = 20;
            t.y = 15;
            t.width = 10;
            t.height = 8;
            ASSERT_EQ(RunEffect(&t), 0) << type;
            EXPECT_EQ(ScreenShows(part.bitmap, 20, 15), "") << type;
            EXPECT_EQ(pic->locked, 0);
        }
        EXPECT_EQ(CountLayers(CurrentBGPic()), layers ? 2 : 0);
    }
}

TEST_F(EffectDriverTest, ResizedPictureAbandonsAndRepeats) {
    OpenScreen(64, 48, true);
    PatternLayer(10, 6, 30, 20, true);
    OverrideEffectRoutines(28, &kResizing);
    resizer = vm;
    qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 28, {1, nullptr}, 3);
    ASSERT_EQ(RunEffect(&t), 0);
    EXPECT_EQ(t.run.repeat, 1);
    EXPECT_EQ(CurrentBGPic()->width, 80);
    // The handler runs it again, at the new size, to the end.
    ASSERT_EQ(RunEffect(&t), 0);
    EXPECT_EQ(t.run.repeat, 0);
    BitMapHolder picture{Pattern(30, 20)};
    EXPECT_EQ(ScreenShows(picture.bitmap, 10, 6), "");
    OverrideEffectRoutines(28, nullptr);
}

TEST_F(EffectDriverTest, ScaledDisplay) {
    // The picture of 64 x 48 shown at twice its size: every drawing reaches the window scaled.
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers);
        screen++;
        OpenCurrent(screen, qztest::Arg::Table({{"width", 64},
                                                {"height", 48},
                                                {"layers", layers},
                                                {"color", double(kBackground)},
                                                {"scalemode", 1},
                                                {"scalewidth", 128},
                                                {"scaleheight", 96}}));
        ASSERT_NE(CurrentDisplay()->autoScale, 0);
        ASSERT_EQ(Window(screen)->frame.width, 128);
        vm->Ok("CreateBrush", {3 + int(layers), 12, 10, 0xFF0000});
        if (layers) PatternLayer(30, 20, 20, 16, true);
        for (int32_t type : {0, 55}) {
            qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, {3 + int(layers), nullptr});
            t.x = 4;
            t.y = 6;
            ASSERT_EQ(RunEffect(&t), 0);
        }
        if (layers) {
            qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
            ASSERT_EQ(RunEffect(&t), 0);
        }
        auto shown = [&](int32_t x, int32_t y) { return Pixel(screen, 2 * x + 1, 2 * y + 1); };
        EXPECT_EQ(shown(4, 6), 0xFF0000u);
        EXPECT_EQ(shown(15, 15), 0xFF0000u);
        EXPECT_EQ(shown(16, 15), kBackground);
        EXPECT_EQ(shown(3, 6), kBackground);
        if (layers) {
            EXPECT_EQ(shown(30, 20), PatternColour(0, 0, 1));
            EXPECT_EQ(shown(49, 35), PatternColour(19, 15, 1));
            EXPECT_EQ(shown(50, 35), kBackground);
        }
    }
}

// What a transition to a new picture works on, as its set-up sees it: the area, the new picture
// and the screen before it, each of the size the display's buffers hold the picture at.
struct SeenSizes {
    int32_t area[2], image[2], oldScreen[2];
} seen;
int RecordingSetUp(qzEffectContext* c) {
    seen = {{c->width, c->height},
            {c->image ? c->image->width : 0, c->image ? c->image->height : 0},
            {c->oldImage ? c->oldImage->width : 0, c->oldImage ? c->oldImage->height : 0}};
    return FxTest::WipeSetUp(c);
}
const qzEffectRoutines kRecording = {RecordingSetUp, FxTest::WipeNext, nullptr, nullptr};

// A display that scales its layers holds a new picture at its scaled size: a transition to it
// works on the whole of that size (the old screen and the new picture alike), not on the
// picture's own size in the top left corner of the window.
TEST_F(EffectDriverTest, NewPictureOnALayerScaledDisplayIsTheWholeWindow) {
    // Opening gates need the old screen: the recording stands in for them.
    OverrideEffectRoutines(74, &kRecording);
    screen = 1;
    OpenCurrent(screen, qztest::Arg::Table({{"width", 64},
                                            {"height", 48},
                                            {"color", double(kBackground)},
                                            {"scalemode", 2},
                                            {"scalewidth", 128},
                                            {"scaleheight", 96}}));
    ASSERT_EQ(Window(screen)->frame.width, 128);
    qzBGPic* picture = nullptr;
    ASSERT_EQ(CreateBlankBGPic({7, nullptr}, 64, 48, 0x00FF00, &picture), 0);
    qzEffectContext t = Template(QZ_EFFECT_BGPIC, 74, {7, nullptr});
    seen = {};
    ASSERT_EQ(RunEffect(&t), 0);
    EXPECT_EQ(CurrentDisplay()->bgpic, picture);
    EXPECT_EQ(std::vector<int32_t>(seen.area, seen.area + 2), (std::vector<int32_t>{128, 96}));
    EXPECT_EQ(std::vector<int32_t>(seen.image, seen.image + 2), (std::vector<int32_t>{128, 96}));
    EXPECT_EQ(std::vector<int32_t>(seen.oldScreen, seen.oldScreen + 2), (std::vector<int32_t>{128, 96}));
    EXPECT_EQ(Pixel(screen, 127, 95), 0x00FF00u);
    OverrideEffectRoutines(74, nullptr);
}

TEST_F(EffectDriverTest, DoubleBufferingEndsFirst) {
    OpenScreen(64, 48, false);
    vm->Ok("CreateBrush", {3, 12, 10, 0xFF0000});
    vm->Ok("BeginDoubleBuffer");
    ASSERT_NE(CurrentDisplay()->doubleBuffer, 0);
    qzEffectContext t = Template(QZ_EFFECT_BRUSH, 0, {3, nullptr});
    ASSERT_EQ(RunEffect(&t), 0);
    EXPECT_EQ(CurrentDisplay()->doubleBuffer, 0);
    EXPECT_EQ(Pixel(screen, 0, 0), 0xFF0000u);
    // The back bitmap starts black and nothing else was drawn into it: ending double buffering
    // shows it.
    EXPECT_EQ(Pixel(screen, 12, 0), 0x000000u);
}

TEST_F(EffectDriverTest, TextObjectLikeItsOwnDisplay) {
    // The text object through an effect ends as DisplayTextObject draws it, with layers off and on.
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers);
        OpenScreen(96, 40, layers);
        const int32_t reference = screen;
        vm->Ok("CreateTextObject", {1 + 2 * int(layers), "Effect Ag"});
        vm->Ok("DisplayTextObject", {1 + 2 * int(layers), 6, 8});
        OpenScreen(96, 40, layers);
        vm->Ok("CreateTextObject", {2 + 2 * int(layers), "Effect Ag"});
        qzEffectContext t = Template(QZ_EFFECT_TEXTOBJECT, 0, {2 + 2 * int(layers), nullptr}, 2);
        t.x = 6;
        t.y = 8;
        ASSERT_EQ(RunEffect(&t), 0);
        int differences = 0, inked = 0;
        for (int32_t y = 0; y < 40; y++) {
            for (int32_t x = 0; x < 96; x++) {
                differences += Pixel(screen, x, y) != Pixel(reference, x, y);
                inked += Pixel(screen, x, y) != kBackground;
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_GT(inked, 20);
        EXPECT_EQ(CountLayers(CurrentBGPic()), layers ? 1 : 0);
    }
}

TEST_F(EffectDriverTest, RefusalsLeaveTheLayerAsItWas) {
    OpenScreen(64, 48, false);
    {
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
        EXPECT_EQ(RunEffect(&t), ERR_NOLAYERS);
    }
    vm->Ok("CloseDisplay", {1});
    OpenCurrent(2, qztest::Arg::Table({{"width", 64}, {"height", 48}, {"layers", true}}));
    qzLayer* layer = PatternLayer(10, 6, 30, 20, true);
    qzBitMap* own = layer->display->own.bitmap;
    OverrideEffectRoutines(28, &kFailingSetUp);
    OverrideEffectRoutines(29, &kFailingFrame);
    const struct {
        int32_t position, type, forceLayer;
        int error;
    } kCases[] = {
        {2, 0, 0, ERR_LAYERRANGE}, {0, 0, 0, ERR_LAYERRANGE}, {1, 28, 0, ERR_BITMAP},
        {1, 28, 1, ERR_BITMAP},    {1, 29, 0, ERR_ALLOCMASK}, {1, 29, 1, ERR_ALLOCMASK},
    };
    for (const auto& c : kCases) {
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, c.type, {c.position, nullptr}, 5);
        t.options.realtimeLayers = c.forceLayer;
        EXPECT_EQ(RunEffect(&t), c.error) << c.type << " " << c.forceLayer;
        EXPECT_EQ(layer->hidden, 1);
        EXPECT_EQ(layer->display->own.bitmap, own);
        EXPECT_EQ(layer->display->own.mask, nullptr);
    }
    // The screen does not keep the frames of the failed effects.
    const uint32_t background = Pixel(2, 0, 0);
    for (int32_t y = 6; y < 26; y += 5)
        for (int32_t x = 10; x < 40; x += 5) EXPECT_EQ(Pixel(2, x, y), background) << x << "," << y;
    OverrideEffectRoutines(28, nullptr);
    OverrideEffectRoutines(29, nullptr);
}

TEST_F(EffectDriverTest, AsyncEffectFollowsNewContentAtTheSameFraction) {
    OpenScreen(80, 48, true);
    qzLayer* layer = PatternLayer(10, 6, 30, 20, true);
    qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
    t.run.async = 1;
    ASSERT_EQ(RunEffect(&t), 1);
    void* handle = VmToUserdata(*vm, -1);
    EXPECT_EQ(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle)}), 0);
    EXPECT_EQ(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle)}), 0);
    // Half of the 4 frames are drawn; the layer gets content twice as wide: 7 frames of 9
    // columns, and the effect goes on from frame 4 (36 columns).
    BitMapHolder wide{Pattern(60, 20, 3)};
    qzBitMap* content = CreateBitMap(60, 20, 0, nullptr);
    CopyBitmapRect(wide.bitmap, 0, 0, content, 0, 0, 60, 20);
    ASSERT_EQ(SetLayerContentSize(*vm, layer, nullptr, 10, 6, 60, 20, content, nullptr, nullptr, 0, 0), 0);
    qzAsyncDraw* object = nullptr;
    ASSERT_EQ(FindAsyncDraw({0, handle}, &object), 0);
    int32_t frames = 0, current = 0;
    object->event(ADEVENT_FRAMECOUNT, reinterpret_cast<intptr_t>(&frames), object->userData);
    object->event(ADEVENT_CURFRAME, reinterpret_cast<intptr_t>(&current), object->userData);
    EXPECT_EQ(frames, 7);
    EXPECT_EQ(current, 4);
    RefreshArea(*vm, CurrentBGPic(), 0, 0, 80, 48);
    EXPECT_EQ(Pixel(screen, 10 + 35, 10), PatternColour(35, 4, 3));
    EXPECT_EQ(Pixel(screen, 10 + 36, 10), kBackground);
    std::vector<double> answers;
    for (int i = 0; i < 10; i++) {
        answers.push_back(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle)}));
        if (answers.back() == 1) break;
    }
    EXPECT_EQ(answers, (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(ScreenShows(wide.bitmap, 10, 6), "");
    EXPECT_EQ(layer->display->own.bitmap, content);
}

TEST_F(EffectDriverTest, EmulatedPictureAnsweredAndScaledWithTheLayers) {
    // A picture of 64 x 48 whose layers the display scales to 128 x 96.
    screen++;
    OpenCurrent(screen, qztest::Arg::Table({{"width", 64},
                                            {"height", 48},
                                            {"layers", 1},
                                            {"color", double(kBackground)},
                                            {"scalemode", 2},
                                            {"scalewidth", 128},
                                            {"scaleheight", 96}}));
    qzDisplay* d = CurrentDisplay();
    ASSERT_NE(d->layerScale, 0);
    const double scaleX = d->scaleX, scaleY = d->scaleY;
    PatternLayer(10, 6, 30, 20, true);
    qzBGPic* emu = nullptr;
    ASSERT_EQ(CreateBlankBGPic({7, nullptr}, 32, 24, 0x00FF00, &emu), 0);
    const struct {
        bool emulated;
        void* answer;
    } rows[] = {{false, nullptr}, {true, emu}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.emulated);
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
        t.run.async = 1;
        if (row.emulated) {
            t.emu.on = 1;
            t.emu.picture = emu;
        }
        ASSERT_EQ(RunEffect(&t), 1);
        void* handle = VmToUserdata(*vm, -1);
        qzAsyncDraw* object = nullptr;
        ASSERT_EQ(FindAsyncDraw({0, handle}, &object), 0);
        void* answer = nullptr;
        object->event(ADEVENT_EMUBGPIC, reinterpret_cast<intptr_t>(&answer), object->userData);
        EXPECT_EQ(answer, row.answer);
        vm->Ok("CancelAsyncDraw", {qztest::Arg::Pointer(handle)});
    }
    // The emulated picture is at the display's scaled size; the display keeps its own factors.
    EXPECT_EQ(emu->width, 128);
    EXPECT_EQ(emu->height, 96);
    EXPECT_EQ(d->scaleX, scaleX);
    EXPECT_EQ(d->scaleY, scaleY);
}

TEST_F(EffectDriverTest, OutputSelections) {
    OpenScreen(64, 48, true);
    PatternLayer(10, 6, 30, 20, true);
    vm->Ok("CreateBrush", {3, 12, 10, 0xFF0000});
    vm->Ok("CreateBrush", {4, 12, 10, 0x0000FF});
    qzBGPic* pic = nullptr;
    ASSERT_EQ(CreateBlankBGPic({7, nullptr}, 64, 48, 0x00FF00, &pic), 0);
    vm->Ok("SelectBrush", {3});
    {
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
        EXPECT_EQ(RunEffect(&t), ERR_SELECTBRUSH);
        qzEffectContext u = Template(QZ_EFFECT_BRUSH, 0, {4, nullptr});
        EXPECT_EQ(RunEffect(&u), ERR_SELECTBRUSH);
        EXPECT_EQ(CurrentDisplay()->outputKind, QZ_OUTPUT_BITMAP);
        // Showing the selected brush itself ends the selection first.
        qzEffectContext v = Template(QZ_EFFECT_BRUSH, 0, {3, nullptr});
        EXPECT_EQ(RunEffect(&v), 0);
        EXPECT_EQ(CurrentDisplay()->outputKind, QZ_OUTPUT_DISPLAY);
        EXPECT_EQ(Pixel(1, 0, 0), 0xFF0000u);
    }
    vm->Ok("SelectBGPic", {7});
    {
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, 0, {1, nullptr});
        EXPECT_EQ(RunEffect(&t), ERR_SELECTBG);
        EXPECT_EQ(GetLayerByPosition(CurrentDisplay()->bgpic, 1)->hidden, 1);
    }
    vm->Ok("EndSelect");
}

// A brush selected while double buffering: double buffering has to end first.
TEST_F(EffectDriverTest, BrushSelectedWhileDoubleBuffering) {
    OpenScreen(64, 48, false);
    vm->Ok("CreateBrush", {3, 12, 10, 0xFF0000});
    vm->Ok("CreateBrush", {4, 12, 10, 0x0000FF});
    vm->Ok("BeginDoubleBuffer");
    vm->Ok("SelectBrush", {3});
    qzEffectContext t = Template(QZ_EFFECT_BRUSH, 0, {4, nullptr});
    EXPECT_EQ(RunEffect(&t), ERR_ENDDOUBLEBUFFER);
    vm->Ok("EndSelect");
    vm->Ok("EndDoubleBuffer");
}

TEST_F(EffectDriverTest, AsyncEffectSteppedSoughtAndCancelled) {
    OpenScreen(64, 48, true);
    BitMapHolder picture{Pattern(30, 20)};
    for (int32_t type : {0, 55}) {
        SCOPED_TRACE(type);
        FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        qzLayer* layer = PatternLayer(10, 6, 30, 20, true);
        // Stepped to the end: 30 / 9 -> 4 frames, then the call that ends the object.
        qzEffectContext t = Template(QZ_EFFECT_SHOWLAYER, type, {1, nullptr});
        t.run.async = 1;
        ASSERT_EQ(RunEffect(&t), 1);
        void* handle = nullptr;
        VmState* state = *vm;
        handle = VmToUserdata(state, -1);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(LayerUsedByAsyncDraw(layer), 1);
        {
            qzEffectContext again = Template(QZ_EFFECT_SHOWLAYER, type, {1, nullptr});
            EXPECT_EQ(RunEffect(&again), ERR_ALREADYASYNC);
        }
        std::vector<double> answers;
        for (int i = 0; i < 10; i++) {
            answers.push_back(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle)}));
            if (answers.back() == 1) break;
        }
        EXPECT_EQ(answers, (std::vector<double>{0, 0, 0, 0, 1}));
        EXPECT_EQ(ScreenShows(picture.bitmap, 10, 6), "");
        EXPECT_EQ(layer->hidden, 0);
        EXPECT_EQ(LayerUsedByAsyncDraw(layer), 0);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        EXPECT_EQ(ScreenShows(picture.bitmap, 10, 6), "");

        // Sought to frame 2 of 4, then cancelled: the layer is hidden again.
        layer->hidden = 1;
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        qzEffectContext u = Template(QZ_EFFECT_SHOWLAYER, type, {1, nullptr});
        u.run.async = 1;
        ASSERT_EQ(RunEffect(&u), 1);
        handle = VmToUserdata(state, -1);
        EXPECT_EQ(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle), 2}), 0);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        EXPECT_EQ(Pixel(1, 10 + 17, 10), PatternColour(17, 4, 1));
        EXPECT_EQ(Pixel(1, 10 + 18, 10), kBackground);
        vm->Ok("CancelAsyncDraw", {qztest::Arg::Pointer(handle)});
        EXPECT_EQ(layer->hidden, 1);
        EXPECT_EQ(layer->display->own.mask, nullptr);
        EXPECT_EQ(ScreenShowsBackground(), "");
    }
}

// An asynchronous hide effect sought back to an earlier frame draws its frames anew from the
// whole object, which keeps its transparent pixels: the window shows the background through them,
// and what the frames to that one show (but for the puzzle, whose pieces come in a random order).
// Every type that draws each frame upon the one before, over a layer with a mask and over one with
// an alpha channel.
TEST_F(EffectDriverTest, HiddenObjectSoughtBackShowsWhatItsFramesShow) {
    OverrideEffectRoutines(0, nullptr);
    OpenScreen(64, 48, true);
    std::vector<int32_t> types;
    for (int32_t t = 0; t < QZ_EFFECT_TYPE_COUNT; t++)
        if (GetEffectFamilyRoutines(t) && IsEffectLayerSafe(t) && !IsEffectFrameRendered(t) && !IsScrollEffect(t))
            types.push_back(t);
    EXPECT_EQ(types.size(), 64u);
    for (const bool alpha : {false, true})
        for (const int32_t type : types) {
            SCOPED_TRACE(std::string(alpha ? "alpha channel, type " : "mask, type ") + std::to_string(type));
            // Frames 1 to 3 then back to 2, or frames 1 and 2: the window of each.
            std::vector<uint32_t> shown[2];
            for (const int sought : {1, 0}) {
                ClearLayers();
                qzBitMap* mask = nullptr;
                if (!alpha) {
                    mask = CreateMaskBitMap(nullptr, 30, 20, 1, nullptr, 0);
                    FillMaskRect(mask, 0, 0, 30, 20, MASKINVISIBLE);
                    FillMaskRect(mask, 4, 3, 20, 12, MASKVISIBLE);
                }
                ASSERT_NE(AddPatternLayer(10, 6, 30, 20, false, mask, nullptr, alpha ? AlphaAcross(30, 20) : nullptr),
                          nullptr);
                RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
                qzEffectContext t = Template(QZ_EFFECT_HIDELAYER, type, {1, nullptr}, QZ_EFFECT_NORMALSPEED);
                t.parameter = 4;  // stripes of one width in both runs
                t.run.async = 1;
                ASSERT_EQ(RunEffect(&t), 1);
                void* handle = VmToUserdata(*vm, -1);
                VmPop(*vm, 1);
                for (int i = 0; i < 2 + sought; i++)
                    ASSERT_EQ(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle)}), 0);
                if (sought) {
                    ASSERT_EQ(vm->CallNum("AsyncDrawFrame", {qztest::Arg::Pointer(handle), 2}), 0);
                }
                RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
                shown[sought] = Screen();
                // Where the object is transparent the window shows what lies under it.
                for (int32_t y = 0; y < 20; y++)
                    for (int32_t x = 0; x < 30; x++) {
                        const bool transparent = alpha ? x == 0 : x < 4 || y < 3 || x >= 24 || y >= 15;
                        if (transparent) {
                            ASSERT_EQ(Pixel(screen, 10 + x, 6 + y), kBackground) << x << "," << y;
                        }
                    }
                vm->Ok("CancelAsyncDraw", {qztest::Arg::Pointer(handle)});
            }
            // The puzzle's pieces come in a random order, drawn again by the seek.
            if (type != 82) {
                EXPECT_TRUE(shown[1] == shown[0]);
            }
        }
}

TEST_F(EffectDriverTest, SlowFramesAreDroppedNotStretched) {
    // 20 frames at 60 frames a second take a third of a second; each drawing here takes 100 ms,
    // so drawing every frame would take two seconds.
    SetFrameRateLimit(60);
    OpenScreen(64, 48, false);
    vm->Ok("CreateBrush", {3, 40, 10, 0xFF0000});
    drawMillis = 100;
    qzEffectContext t = Template(QZ_EFFECT_BRUSH, 55, {3, nullptr}, 2);
    const uint64_t start = OsMonotonicMicros();
    ASSERT_EQ(RunEffect(&t), 0);
    const uint64_t elapsed = OsMonotonicMicros() - start;
    EXPECT_LT(draws, 10);
    EXPECT_LT(elapsed, 1200000u);
    EXPECT_EQ(Pixel(1, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 39, 9), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 40, 9), kBackground);
}

}  // namespace effect_driver_test
