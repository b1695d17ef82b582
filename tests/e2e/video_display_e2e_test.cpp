// End to end: videos on displays. A CDXL file written here shows four coloured quadrants; it plays
// partly or wholly off the display's edges, on a display whose scale changes while the video is
// paused, at position constants on a scaled display, and on a display whose window is made anew
// while the video plays or is paused. The
// window snapshots show which part of the frame lies where.
#include <string>
#include <vector>

#include "e2e/video_applet.h"

namespace video_display_e2e_test {

namespace {

using namespace videotest;

// The quadrants' palette words (0x0RGB): top left, top right, bottom left, bottom right.
constexpr uint32_t kWords[4] = {0xF00, 0x0F0, 0x00F, 0xFF0};
uint32_t QuadrantColour(int index) { return Rgb(kWords[index]); }
// The quadrant of a pixel of the frame.
int Quadrant(int x, int y) { return (x >= kWidth / 2 ? 1 : 0) | (y >= kHeight / 2 ? 2 : 0); }

// Two planes whose colour index at each pixel is its quadrant.
std::string QuadrantCdxl(int frames = kFrames) {
    std::string out;
    for (int f = 0; f < frames; ++f) {
        CdxlFrame frame;
        frame.palette.assign(kWords, kWords + 4);
        frame.index = Quadrant;
        AppendCdxlFrame(out, f, kChunk, frame);
    }
    return out;
}

// SetDisplayAttributes with one table of fields ("key value" pairs as assembler operands).
std::string SetAttributes(const std::vector<std::string>& fields) {
    std::string code = "    GETGLOBAL r0 \"setdisplayattributes\"\n    NEWTABLE r1 0 0\n";
    for (const std::string& f : fields) code += "    SETTABLE r1 " + f + "\n";
    return code + "    CALL r0 2 1\n" + Print("GetLastError", {});
}

class VideoDisplayE2E : public VideoApplet {
protected:
    void SetUp() override {
        Write("q.cdxl", QuadrantCdxl());
        Write("long.cdxl", QuadrantCdxl(2 * kFrames));
    }
    // Runs the body on display 2 (created with the extra fields) with video 1 open; what it
    // printed.
    std::string Play(const std::string& body, const std::vector<std::string>& displayFields = {}) {
        return RunApplet(Call("OpenVideo", {"1", "\"q.cdxl\""}) + body, "", displayFields);
    }
};

// The video at x, y (display pixels) shows the frame pixel (x - vx, y - vy), or the background
// where it does not reach: the part that lies off the left or top edge is cut from the frame, not
// moved onto the display.
TEST_F(VideoDisplayE2E, VideoPartlyOrWhollyOffTheEdgesShowsItsVisiblePart) {
    const struct { int x, y; } rows[] = {{-8, -4}, {-20, 6}, {40, 40}, {-40, 0}, {10, -30}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "at " << r.x << ", " << r.y);
        // Played to its end: the last frame stays.
        const std::string body = Call("PlayVideo", {"1", std::to_string(r.x), std::to_string(r.y)}) +
                                 Call("Wait", {"50"}) + Print("IsVideoPlaying", {"1"});
        EXPECT_EQ(Play(body), "0\n");
        const std::vector<uint32_t> pixels = Snapshot(64, 48);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        int wrong = 0;
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 64; x++) {
                const int fx = x - r.x, fy = y - r.y;
                const bool inside = fx >= 0 && fy >= 0 && fx < kWidth && fy < kHeight;
                const uint32_t want = inside ? QuadrantColour(Quadrant(fx, fy)) : kBackground;
                if (pixels[size_t(y) * 64 + size_t(x)] != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex
                                  << pixels[size_t(y) * 64 + size_t(x)] << " instead of " << want;
            }
        }
    }
}

// A paused video on a display that auto-scales: when the scaled size changes, the video takes its
// place and size at the new scale and its paused frame is drawn again there.
TEST_F(VideoDisplayE2E, RescaledDisplayPlacesTheVideoAndRedrawsItsPausedFrame) {
    const std::string body = Call("PlayVideo", {"1", "8", "8"}) + Call("Wait", {"5"}) + Call("PauseVideo", {"1"}) +
                             SetAttributes({"\"scalewidth\" 128", "\"scaleheight\" 96"}) + Call("Wait", {"5"}) +
                             Print("IsVideoPlaying", {"1"});
    EXPECT_EQ(Play(body, {"\"scalemode\" 1"}), "0\n0\n");
    const std::vector<uint32_t> pixels = Snapshot(128, 96);
    ASSERT_EQ(pixels.size(), 128u * 96u);
    const struct {
        int x, y;
        uint32_t want;
    } points[] = {
        {20, 20, QuadrantColour(0)}, {60, 20, QuadrantColour(1)}, {20, 44, QuadrantColour(2)},
        {76, 46, QuadrantColour(3)}, {79, 47, QuadrantColour(3)}, {17, 17, QuadrantColour(0)},
        {14, 20, kBackground},       {81, 30, kBackground},       {40, 49, kBackground},
        {100, 80, kBackground},
    };
    for (const auto& p : points)
        EXPECT_EQ(pixels[size_t(p.y) * 128 + size_t(p.x)], p.want)
            << std::hex << "at " << std::dec << p.x << ", " << p.y;
}

// A video placed by position constants on a display that auto-scales stands where the constants
// put it in the picture (64 x 48): at the bottom right corner, shown twice as large in the window.
TEST_F(VideoDisplayE2E, PositionConstantsPlaceTheVideoInThePicture) {
    const std::string body =
        Call("PlayVideo", {"1", "-80000", "-60000"}) + Call("Wait", {"50"}) + Print("IsVideoPlaying", {"1"});
    EXPECT_EQ(Play(body, {"\"scalemode\" 1", "\"scalewidth\" 128", "\"scaleheight\" 96"}), "0\n");
    const std::vector<uint32_t> pixels = Snapshot(128, 96);
    ASSERT_EQ(pixels.size(), 128u * 96u);
    const struct {
        int x, y;
        uint32_t want;
    } points[] = {
        {65, 65, QuadrantColour(0)},  {126, 65, QuadrantColour(1)}, {65, 94, QuadrantColour(2)},
        {127, 95, QuadrantColour(3)}, {62, 80, kBackground},        {100, 62, kBackground},
    };
    for (const auto& p : points)
        EXPECT_EQ(pixels[size_t(p.y) * 128 + size_t(p.x)], p.want)
            << std::hex << "at " << std::dec << p.x << ", " << p.y;
}

// On a display scaled by 1.5, a film covers the window pixels that show its picture pixels, as
// every scaled route of the picture samples it (window position i shows picture position
// floor(i * 64 / 96)): all of them, and none that shows a neighbouring picture pixel, at the film's
// own size and at a size set for it, also partly off the left edge.
TEST_F(VideoDisplayE2E, ScaledDisplayShowsTheFilmInTheWindowPixelsOfItsPicturePixels) {
    Write("solid.cdxl", SolidCdxl());
    const struct { int x, y, width, height; } rows[] = {{5, 3, kWidth, kHeight}, {7, 9, 21, 11}, {-3, 30, 25, 13}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << " x " << r.height << " at " << r.x << ", " << r.y);
        const std::string size =
            r.width == kWidth ? "" : Call("SetVideoSize", {"3", std::to_string(r.width), std::to_string(r.height)});
        // Paused at once, the film shows the frame the seek reads.
        const std::string body = Call("OpenVideo", {"3", "\"solid.cdxl\""}) + size +
                                 Call("PlayVideo", {"3", std::to_string(r.x), std::to_string(r.y)}) +
                                 Call("PauseVideo", {"3"}) + Call("SeekVideo", {"3", "0"}) + Call("Wait", {"1"}) +
                                 Print("IsVideoPlaying", {"3"});
        EXPECT_EQ(Play(body, {"\"scalemode\" 1", "\"scalewidth\" 96", "\"scaleheight\" 72"}), "0\n");
        PngImage window;
        window.pixels = Snapshot(96, 72);
        window.width = 96;
        window.height = 72;
        PngImage picture;
        picture.pixels.assign(64 * 48, kBackground);
        picture.width = 64;
        picture.height = 48;
        EXPECT_EQ(WindowDifferingFromCoveredPicture(window, picture, {r.x, r.y, r.width, r.height}, Colour(0)), 0);
    }
}

// A paused film shows the frame of the position it is sought to in the window at once: the window
// grabbed right after the seek, with no event passing between (the line hook is off), shows it.
TEST_F(VideoDisplayE2E, SeekWhilePausedShowsTheFrameInTheWindowAtOnce) {
    Write("solid.cdxl", SolidCdxl());
    const std::string body = Call("DisableLineHook", {}) + Call("OpenVideo", {"3", "\"solid.cdxl\""}) +
                             Call("PlayVideo", {"3", "8", "8"}) + Call("PauseVideo", {"3"}) +
                             Call("SeekVideo", {"3", "0"}) + Call("SaveSnapshot", {"\"seek.png\"", "0", "1"}) +
                             Print("GetLastError", {});
    EXPECT_EQ(Play(body, {"\"borderless\" 1"}), "0\n");
    std::vector<uint32_t> window = ReadPngPixels(dir.path + "/seek.png", 64, 48);
    ASSERT_EQ(window.size(), 64u * 48u);
    int wrong = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const uint32_t p = window[size_t(y) * 64 + size_t(x)] & 0xFFFFFF;
            const bool film = x >= 8 && y >= 8 && x < 8 + kWidth && y < 8 + kHeight;
            wrong += p != (film ? Colour(0) : kBackground);
        }
    EXPECT_EQ(wrong, 0);
}

// A film of two frames two seconds each, playing when its display is drawn whole again (shown
// again after a hide): the window shows the film's picture on show at once, not the display's
// picture under it until the next frame comes.
TEST_F(VideoDisplayE2E, WholeRefreshShowsThePlayingFilmsPictureOnShow) {
    Write("slow.cdxl", SolidCdxl(2, 1228800));
    // The window's snapshot is taken as the applet ends, right after the refresh.
    const std::string body = Call("OpenVideo", {"3", "\"slow.cdxl\""}) + Call("PlayVideo", {"3", "8", "8"}) +
                             Call("Wait", {"25"}) + Call("HideDisplay", {}) + Call("ShowDisplay", {}) +
                             Print("IsVideoPlaying", {"3"});
    EXPECT_EQ(Play(body), "1\n");
    const std::vector<uint32_t> window = Snapshot(64, 48);
    ASSERT_EQ(window.size(), 64u * 48u);
    int wrong = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const uint32_t p = window[size_t(y) * 64 + size_t(x)];
            const bool film = x >= 8 && y >= 8 && x < 8 + kWidth && y < 8 + kHeight;
            wrong += film ? p != Colour(0) && p != Colour(1) : p != kBackground;
        }
    EXPECT_EQ(wrong, 0);
}

// The script keeps the main thread busy for 150 ms without pumping events, so that a frame of the
// playing video waits for the main thread when the rectangle changes. Errors do not end these
// applets: when the timer cannot be started (memory ran out) the wait is skipped, as it would
// never end.
std::string BusyFor150Ms() {
    return Call("DisableLineHook", {}) + Call("StartTimer", {"9"}) + Call("GetLastError", {}, {}, 2) +
           "    EQ 0 r0 0\n    JMP busy\nspin:\n" + Call("GetTimer", {"9"}, {}, 2) +
           "    LT 1 r0 150\n    JMP spin\nbusy:\n";
}

// A video of one second moved or resized while it plays, while a frame for its old rectangle
// waits for the main thread: that frame is never drawn, so nothing of the video stays at its old
// place once it has played to its end at the new one.
TEST_F(VideoDisplayE2E, MovedOrResizedWhilePlayingLeavesNothingAtTheOldPlace) {
    const struct {
        const char* name;
        std::string change;
        std::vector<std::pair<int, int>> background, video;  // points and the quadrant's corner
    } rows[] = {
        {"moved", Call("SetVideoPosition", {"1", "30", "30"}), {{2, 2}, {20, 10}, {29, 15}}, {{31, 31}, {60, 44}}},
        {"resized", Call("SetVideoSize", {"1", "16", "8"}), {{20, 4}, {4, 12}, {31, 15}}, {{1, 1}, {15, 7}}},
        {"moved and resized",
         Call("SetVideoPosition", {"1", "40", "0"}) + Call("SetVideoSize", {"1", "20", "20"}),
         {{2, 2}, {30, 15}},
         {{41, 1}, {59, 19}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string body = Call("OpenVideo", {"1", "\"long.cdxl\""}) + Call("PlayVideo", {"1", "0", "0"}) +
                                 BusyFor150Ms() + r.change + Call("Wait", {"60"}) + Print("IsVideoPlaying", {"1"});
        EXPECT_EQ(Play(body), "0\n");
        const std::vector<uint32_t> pixels = Snapshot(64, 48);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        for (const auto& [x, y] : r.background)
            EXPECT_EQ(pixels[size_t(y) * 64 + size_t(x)], kBackground) << "at " << x << ", " << y;
        // The first point lies in the top left quadrant, the second in the bottom right one.
        for (size_t i = 0; i < r.video.size(); i++) {
            const auto [x, y] = r.video[i];
            EXPECT_EQ(pixels[size_t(y) * 64 + size_t(x)], QuadrantColour(i == 0 ? 0 : 3)) << "at " << x << ", " << y;
        }
    }
}

// The display's window is made anew (it loses its border) while the video plays or is paused:
// the video keeps its state and draws into the new window, a paused one at once. While a video is
// on the display, the display cannot be closed or double-buffered, and a point drawn where it plays
// stays under its picture.
TEST_F(VideoDisplayE2E, WindowMadeAnewKeepsTheVideoGoing) {
    const struct {
        const char* name;
        std::string before, after;
        std::string output;
    } rows[] = {
        {"playing", "", Print("IsVideoPlaying", {"1"}) + Call("Wait", {"50"}), "0\n1\n"},
        {"paused, then resumed", Call("PauseVideo", {"1"}),
         Print("IsVideoPlaying", {"1"}) + Refused("PauseVideo", {"1"}) + Call("ResumeVideo", {"1"}) +
             Print("IsVideoPlaying", {"1"}) + Call("Wait", {"50"}),
         "0\n0\n1451\n1\n"},
        {"paused", Call("PauseVideo", {"1"}), Call("Wait", {"10"}) + Print("IsVideoPlaying", {"1"}), "0\n0\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string body = Call("PlayVideo", {"1", "16", "16"}) + Call("Wait", {"5"}) + r.before +
                                 SetAttributes({"\"borderless\" 1"}) + r.after + Refused("CloseDisplay", {"2"}) +
                                 Refused("BeginDoubleBuffer", {}) + Call("Plot", {"20", "20", "16777215"}) +
                                 Call("Plot", {"20", "40", "16777215"});
        EXPECT_EQ(Play(body), r.output + "1455\n1455\n");
        const std::vector<uint32_t> pixels = Snapshot(64, 48);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        EXPECT_EQ(pixels[20 * 64 + 20], QuadrantColour(0));
        EXPECT_EQ(pixels[28 * 64 + 44], QuadrantColour(3));
        EXPECT_EQ(pixels[40 * 64 + 20], 0xFFFFFFu) << "a point drawn beside the video";
        EXPECT_EQ(pixels[40 * 64 + 21], kBackground);
    }
}

}  // namespace

// A letterboxed display (64 x 48 kept in proportion in 160 x 96: the picture at 128 x 96 between
// strips of 16) shows a video that crosses the picture's right edge up to that edge: the strip
// beside it stays black, whether the video plays (at 50, 30 in the picture, scaled) or is dumped
// frame by frame (at 110, 62 of the window's part that shows the picture, as the frames are).
TEST_F(VideoDisplayE2E, AVideoAcrossTheEdgeOfALetterboxedPictureLeavesTheStripBlack) {
    const struct {
        const char* name;
        std::string body;
    } rows[] = {
        {"played", Call("PlayVideo", {"1", "50", "30"}) + Call("Wait", {"50"}) + Print("IsVideoPlaying", {"1"})},
        {"dumped", Call("DumpVideo", {"1", "110", "62"}) + Print("GetLastError", {})},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            Play(row.body, {"\"scalemode\" 1", "\"scalewidth\" 160", "\"scaleheight\" 96", "\"keepproportions\" 1"}),
            "0\n")
            << row.name;
        const std::vector<uint32_t> pixels = Snapshot(160, 96);
        ASSERT_EQ(pixels.size(), 160u * 96u) << row.name;
        long video = 0, strip = 0;
        for (int y = 64; y < 76; y++) {
            for (int x = 128; x < 144; x++) video += pixels[size_t(y) * 160 + size_t(x)] != kBackground;
            for (int x = 144; x < 160; x++) strip += pixels[size_t(y) * 160 + size_t(x)] != 0;
        }
        EXPECT_EQ(video, 16 * 12) << row.name << ": the video up to the picture's edge";
        EXPECT_EQ(strip, 0) << row.name << ": the strip";
    }
}

}  // namespace video_display_e2e_test
