// Every effect type ends on exactly its target picture: a brush brought onto a display, a layer
// shown, hidden and removed, and a layer with a border and a shadow, over tables of area sizes and
// speeds. The effects run through the driver in this process, every frame drawn, on displays
// shared by all cases.
#include <string>
#include <vector>

#include "display/layer_list.h"
#include "fx/fx_fixture.h"
#include "gfx/frame_limit.h"
#include "image/brush.h"
#include "libs/brush/brush_lib.h"
#include "libs/draw/draw.h"
#include "libs/transitionfx/effect_driver.h"
#include "libs/transitionfx/transitionfx_lib.h"
#include "support/manual_clock.h"

namespace fx_end_picture_test {

constexpr int32_t kSlow = QZ_EFFECT_SLOWSPEED, kNormal = QZ_EFFECT_NORMALSPEED, kFast = QZ_EFFECT_FASTSPEED;
constexpr int32_t kAllSpeeds[] = {-7, 1, kSlow, kNormal, kFast, 40, 100000};

// An area size and the speeds it runs at.
struct Grid {
    int32_t width, height;
    std::vector<int32_t> speeds;
};
// Small areas, where a large step overshoots whole edges and bands, at every speed.
const std::vector<Grid> kSmall = {
    {1, 1, {std::begin(kAllSpeeds), std::end(kAllSpeeds)}},
    {7, 3, {std::begin(kAllSpeeds), std::end(kAllSpeeds)}},
    {20, 10, {std::begin(kAllSpeeds), std::end(kAllSpeeds)}},
    {40, 10, {-7, 1, kNormal, kFast, 40, 100000}},
};
// A large odd-sized area at the speed of fewest frames, onto the display only: its frames cost
// most.
const Grid kLarge = {641, 479, {100000}};
// A decorated layer costs a whole redraw a frame: fewer sizes and speeds.
const std::vector<Grid> kDecorated = {
    {1, 1, {kNormal}},
    {7, 3, {kFast, 100000}},
    {20, 10, {kNormal}},
    {40, 10, {100000}},
};

// Types whose speed counts frames, a larger one slower: they take the fast constant where a grid
// asks for its largest speed.
struct TypeRange {
    int32_t first, last;
};
constexpr TypeRange kSpeedCountsFrames[] = {{134, 137}};
int32_t SpeedFor(int32_t type, int32_t speed) {
    for (const TypeRange& r : kSpeedCountsFrames)
        if (type >= r.first && type <= r.last && speed == 100000) return kFast;
    return speed;
}

// Where the area lies on a display: off the corner so that the edges around it are checked too.
constexpr int32_t kAreaX = 3, kAreaY = 2;

class EndPictureTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary, &qzDrawLibrary,   &qzTransitionFXLibrary};
        // No frame waits, and the effect's clock stands still: every frame is drawn, none dropped.
        SetFrameRateLimit(100000000);
        clock = new ManualClock;
    }
    void TearDown() override {
        delete clock;
        SetFrameRateLimit(60);
        FxTest::TearDown();
    }

    // A display with room around the area (the border and shadow, the scroll types' way in).
    void OpenFor(const Grid& g, bool layers) {
        OpenScreen(g.width + 2 * kAreaX + 8, g.height + 2 * kAreaY + 8, layers);
    }

    qzEffectContext Template(int32_t mode, int32_t type, int32_t speed) {
        qzEffectContext t = {};
        t.vm = *vm;
        t.mode = mode;
        t.type = type;
        t.object = {1, nullptr};
        t.speed = SpeedFor(type, speed);
        t.parameter = QZ_EFFECT_RANDOMPARAMETER;
        t.options.undoLevel = 1;
        t.hide = mode == QZ_EFFECT_HIDELAYER || mode == QZ_EFFECT_REMOVELAYER;
        return t;
    }

    // The scroll types move the picture some pixels a frame and refuse other negative speeds; the
    // random type may pick one of them.
    static bool Refused(int32_t type, int32_t speed) {
        return IsScrollEffect(type) && speed < 1 && speed != kSlow && speed != kNormal && speed != kFast;
    }
    // Runs the effect; false when it is refused (as it must be) or fails.
    bool Run(qzEffectContext t) {
        const int error = RunEffect(&t);
        if (Refused(t.type, t.speed) || (RunsAsRandomEffect(t.type) && Refused(47, t.speed) && error)) {
            EXPECT_EQ(error, ERR_WRONGUSAGE);
            return false;
        }
        EXPECT_EQ(error, 0) << "type " << t.type << " speed " << t.speed;
        return error == 0;
    }

    // The window's pixels, read straight from its frame.
    std::vector<uint32_t> Shown() {
        const qzHostWindow* w = Window(screen);
        std::vector<uint32_t> pixels(w->frame.pixels.begin(), w->frame.pixels.end());
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // The window as it shows the background alone, or with the pattern over the area.
    std::vector<uint32_t> Expected(const Grid& g, bool withPattern) {
        const qzHostWindow* w = Window(screen);
        std::vector<uint32_t> pixels(size_t(w->frame.width) * w->frame.height, kBackground);
        for (int32_t y = 0; withPattern && y < g.height; y++)
            for (int32_t x = 0; x < g.width; x++)
                pixels[size_t(y + kAreaY) * w->frame.width + x + kAreaX] = PatternColour(x, y, 1);
        return pixels;
    }
    // Notes a case whose window differs from `expected`, with the first pixel that differs.
    void Check(const char* what, const Grid& g, int32_t type, int32_t speed, const std::vector<uint32_t>& expected) {
        const qzHostWindow* w = Window(screen);
        const size_t n = size_t(w->frame.width) * w->frame.height;
        for (size_t i = 0; i < n && i < expected.size(); i++) {
            const uint32_t shown = w->frame.pixels[i] & 0xFFFFFF;
            if (shown == expected[i]) continue;
            char text[160];
            snprintf(text, sizeof text, "\n%s %dx%d type %d speed %d: at %d,%d shown %06X, expected %06X", what,
                     g.width, g.height, type, speed, int(i % w->frame.width), int(i / w->frame.width), shown,
                     expected[i]);
            failures += text;
            return;
        }
    }

    void Refresh() { RefreshArea(*vm, CurrentBGPic(), 0, 0, CurrentBGPic()->width, CurrentBGPic()->height); }
    // Every layer of the current picture gone, the window showing the background.
    void ClearLayers() {
        FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        Refresh();
    }
    // The pattern layer over the area, hidden or shown, with a border and a shadow when asked.
    void AddPatternLayer(const Grid& g, bool hidden, bool decorated) {
        qzLayerTags tags;
        InitLayerTags(&tags);
        if (decorated) {
            tags.border.border = 1;
            tags.border.bordersize = 2;
            tags.shadow.shadow = 1;
            tags.shadow.shadowsize = 3;
            tags.shadow.shadowradius = 0;
        }
        FxTest::AddPatternLayer(kAreaX, kAreaY, g.width, g.height, hidden, nullptr, &tags);
        Refresh();
    }

    // Every type at each speed of the rows: a layer shown by the effect, then hidden by it, then
    // shown again at once and removed by it. The window must show what the layer shows without
    // an effect, then the background.
    void ShowHideRemove(const std::vector<Grid>& rows, bool decorated) {
        for (const Grid& g : rows) {
            OpenFor(g, true);
            const std::vector<uint32_t> background = Expected(g, false);
            AddPatternLayer(g, false, decorated);
            const std::vector<uint32_t> shown = decorated ? Shown() : Expected(g, true);
            ClearLayers();
            for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) {
                for (int32_t speed : g.speeds) {
                    AddPatternLayer(g, true, decorated);
                    if (Run(Template(QZ_EFFECT_SHOWLAYER, type, speed))) Check("shown", g, type, speed, shown);
                    qzLayer* layer = GetLayerByPosition(CurrentBGPic(), 1);
                    ASSERT_NE(layer, nullptr);
                    if (layer->hidden) {
                        layer->hidden = 0;
                        Refresh();
                    }
                    if (Run(Template(QZ_EFFECT_HIDELAYER, type, speed))) {
                        Check("hidden", g, type, speed, background);
                        ASSERT_EQ(CountLayers(CurrentBGPic()), 1);
                    }
                    GetLayerByPosition(CurrentBGPic(), 1)->hidden = 0;
                    Refresh();
                    if (Run(Template(QZ_EFFECT_REMOVELAYER, type, speed))) {
                        Check("removed", g, type, speed, background);
                        EXPECT_EQ(CountLayers(CurrentBGPic()), 0);
                    }
                    ClearLayers();
                }
            }
        }
    }

    ManualClock* clock = nullptr;
    std::string failures;  // one line per case that ended on another picture
};

TEST_F(EndPictureTest, BrushOntoTheDisplay) {
    std::vector<Grid> rows = kSmall;
    rows.push_back(kLarge);
    for (const Grid& g : rows) {
        OpenFor(g, false);
        qzBrush* brush = nullptr;
        ASSERT_EQ(AddBrush({1, nullptr}, 0, g.width, g.height, 0, 0, nullptr, Pattern(g.width, g.height), -1, nullptr,
                           nullptr, nullptr, &brush),
                  0);
        const std::vector<uint32_t> target = Expected(g, true);
        for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) {
            for (int32_t speed : g.speeds) {
                vm->Ok("Cls", {kBackground});
                qzEffectContext t = Template(QZ_EFFECT_BRUSH, type, speed);
                t.x = kAreaX;
                t.y = kAreaY;
                if (Run(t)) Check("brush", g, type, speed, target);
            }
        }
        vm->Ok("FreeBrush", {1});
    }
    EXPECT_EQ(failures, "");
}

TEST_F(EndPictureTest, LayerShownHiddenAndRemoved) {
    ShowHideRemove(kSmall, false);
    EXPECT_EQ(failures, "");
}

TEST_F(EndPictureTest, LayerWithBorderAndShadow) {
    ShowHideRemove(kDecorated, true);
    EXPECT_EQ(failures, "");
}

}  // namespace fx_end_picture_test
