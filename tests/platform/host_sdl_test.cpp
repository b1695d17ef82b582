// The SDL2 driver for real: under SDL_VIDEODRIVER=dummy with events pushed into SDL's queue, and
// on an X server of its own (Xvfb) with xdotool typing and clicking into the window.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/event_types.h"
#include "platform/host/pointer.h"
#include "platform/host_test_util.h"
#include "platform/xvfb_server.h"
#include "support/wait_until.h"

namespace host_sdl_test {

extern char** environ;

namespace {

using Events = std::vector<PostedEvent>;

PostedEvent Posted(int32_t type, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
    // An expected post from window 1: Open(1) gives its window the display FakeDisplay(1), and no
    // drop bytes are set, so a drop event never equals one of these.
    return {FakeDisplay(1), type, p1, p2, p3, {}};
}

// Runs the SDL driver under SDL's dummy video driver, which opens no real window; events reach the
// driver only by being pushed into SDL's queue.
class HostSdl : public HostTest {
protected:
    void SetUp() override {
        // Set before the platform starts, so SDL's initialisation picks the dummy driver.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        StartPlatform("sdl");
    }
    void TearDown() override {
        // The platform stops first; the variable is removed afterwards so that later tests do not
        // inherit the dummy driver.
        HostTest::TearDown();
        unsetenv("SDL_VIDEODRIVER");
    }

    // SDL_PushEvent returns 1 when the event was queued; the ASSERT leaves only this helper, and
    // the test goes on.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    void PushKey(uint32_t windowId, bool down, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = 0) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        Push(e);
    }

    void PushText(uint32_t windowId, const char* text) {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        // Cut to the event's fixed buffer and always ended by a zero byte.
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        Push(e);
    }

    void PushWindow(uint32_t windowId, Uint8 event, int data1 = 0, int data2 = 0) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }

    void PushDrop(uint32_t windowId, Uint32 type, const char* file = nullptr) {
        SDL_Event e = {};
        e.type = type;
        e.drop.windowID = windowId;
        // A copy in SDL's own allocation, as SDL's drop events carry, rather than the caller's
        // string.
        e.drop.file = file ? SDL_strdup(file) : nullptr;
        Push(e);
    }
};

TEST_F(HostSdl, SdlEventsBecomeEngineEvents) {
    qzHostWindow* window = Open(1);
    ASSERT_NE(window, nullptr);
    uint32_t id = window->id;
    qzHostWindowSettings settings = window->settings;
    // With a drop handler marked as installed, the window's drops come out as a QZ_EVENT_DROPFILE
    // post, checked below.
    settings.dropHandlerInstalled = 1;
    HostSetWindowSettings(window, settings);

    // A character key: down, its text (converted to Latin-1), up.
    PushKey(id, true, SDLK_e, SDL_SCANCODE_E);
    // UTF-8 for é, which is 233 (0xE9) in Latin-1: the p3 of the first two expected key posts.
    PushText(id, "\xC3\xA9");
    PushKey(id, false, SDLK_e, SDL_SCANCODE_E);
    // A special key, a control combination and the keypad's Enter.
    PushKey(id, true, SDLK_F12, SDL_SCANCODE_F12);
    PushKey(id, false, SDLK_F12, SDL_SCANCODE_F12);
    PushKey(id, true, SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
    PushKey(id, false, SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
    PushKey(id, true, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
    // Buttons, wheel (also a flipped one), window changes.
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 3;
    e.button.y = 4;
    Push(e);
    // The same press again with another button: a middle press at the same 3,4.
    e.button.button = SDL_BUTTON_MIDDLE;
    Push(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = 2;
    Push(e);
    // The same y of 2 with the direction flipped reads as the other way: WHEELUP, then WHEELDOWN.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Push(e);
    PushWindow(id, SDL_WINDOWEVENT_MINIMIZED);
    PushWindow(id, SDL_WINDOWEVENT_RESTORED);
    PushWindow(id, SDL_WINDOWEVENT_FOCUS_LOST);
    // Two files dropped at once.
    PushDrop(id, SDL_DROPBEGIN);
    PushDrop(id, SDL_DROPFILE, "/tmp/one");
    PushDrop(id, SDL_DROPFILE, "/tmp/two");
    PushDrop(id, SDL_DROPCOMPLETE);
    Drain();

    Events expected = {
        Posted(QZ_EVENT_KEY, 1, 0, 233),    Posted(QZ_EVENT_KEY, 0, 0, 233), Posted(QZ_EVENT_KEY, 1, 0, 279),
        Posted(QZ_EVENT_KEY, 0, 0, 279),    Posted(QZ_EVENT_KEY, 1, 0, 274), Posted(QZ_EVENT_RIGHTMOUSE, 3, 4, 1),
        Posted(QZ_EVENT_MIDMOUSE, 3, 4, 1), Posted(QZ_EVENT_WHEELUP),        Posted(QZ_EVENT_WHEELDOWN),
        Posted(QZ_EVENT_HIDEWINDOW),        Posted(QZ_EVENT_SHOWWINDOW),     Posted(QZ_EVENT_INACTIVEWINDOW)};
    // The drop post is last and is compared on its own, since Posted() leaves data empty.
    ASSERT_EQ(Hooks().posted.size(), expected.size() + 1);
    Events drop(Hooks().posted.end() - 1, Hooks().posted.end());
    Hooks().posted.pop_back();
    EXPECT_EQ(Hooks().posted, expected);
    EXPECT_EQ(drop[0].type, QZ_EVENT_DROPFILE);
    // Each path ends in a zero byte and one more zero follows the last: 8 + 1 + 8 + 1 + 1 = 19
    // bytes.
    EXPECT_EQ(drop[0].data, std::string("/tmp/one\0/tmp/two\0\0", 19));
    EXPECT_EQ(Hooks().quit, 0);

    // The window's close box and the session's quit: close requests, and a quit.
    Hooks().posted.clear();
    PushWindow(id, SDL_WINDOWEVENT_CLOSE);
    e = {};
    e.type = SDL_QUIT;
    Push(e);
    // Drain returns the result of its last event pass, here 1 for the quit.
    EXPECT_EQ(Drain(), 1);
    EXPECT_EQ(Hooks().posted, Events({Posted(QZ_EVENT_CLOSEWINDOW), Posted(QZ_EVENT_CLOSEWINDOW)}));
}

// The SDL driver's wait, with wake-ups posted from four threads for 5000 passes.
TEST_F(HostSdl, NoWakeUpIsLostToThePoll) { ExpectEveryWaitEnds(5000); }

TEST_F(HostSdl, WakeUpReturnsTheWaitAndPointersDoNotFail) {
    // The wake-up comes 20 ms into the wait, from another thread; the wait must end long before 5
    // s.
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MacForceEventLoopIteration();
    });
    auto start = std::chrono::steady_clock::now();
    MacWaitEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    waker.join();
    int error = 0;
    // A wake-up alone posts nothing that quits.
    EXPECT_EQ(MacHandleEvents(nullptr, &error), 0);

    // The dummy video driver has no pointers: making and setting them still succeeds.
    qzHostWindow* window = Open(1);
    const uint32_t pixels[4] = {0xFFFFFFFF, 0, 0, 0xFF000000};
    qzHostCursor* pointer = nullptr;
    ASSERT_EQ(MacCreatePointer(pixels, 1, 1, &pointer, 2, 2), 0);
    MacSetPointer(window, pointer, QZ_POINTER_IMAGE);
    MacHidePointer(window);
    MacSetPointer(window, nullptr, QZ_POINTER_BUSY);
    ReleaseBackendPointer(pointer);
}

TEST(HostDriverChoice, EnvironmentChoosesTheDriver) {
    struct Case {
        const char* driver;   // QUARNELIX_DRIVER, null = unset
        const char* display;  // DISPLAY, null = unset
        const char* video;    // SDL_VIDEODRIVER, null = unset
        int fails;
        const char* chosen;
        const char* message;  // the start of the message, "" for none
    };
    // ":59999" names an X server that does not run; SDL may try only its X11 driver there.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0, "headless", ""},
        {"headless", ":59999", "x11", 0, "headless", ""},
        {"sdl", nullptr, "dummy", 0, "sdl", ""},
        {nullptr, ":59999", "x11", 0, "headless", "The window system cannot be reached (SDL: "},
        {"sdl", ":59999", "x11", 1, nullptr, "The window system cannot be reached (SDL: "},
        {"amiga", nullptr, nullptr, 1, nullptr, "QUARNELIX_DRIVER: unknown driver \"amiga\" (use sdl or headless)"},
    };
    // A Wayland display or an input script left in the environment would otherwise change the
    // choice or the start.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QUARNELIX_INPUT");
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // The fourth case falls back to headless without failing, but still reports why SDL could not
    // be used.
    for (const Case& c : cases) {
        put("QUARNELIX_DRIVER", c.driver);
        put("DISPLAY", c.display);
        put("SDL_VIDEODRIVER", c.video);
        std::string message;
        int error = MacInitPlatform(&message);
        EXPECT_EQ(error != 0, c.fails != 0) << message;
        // rfind at position 0 tests that the message starts with c.message; an empty prefix always
        // matches.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        if (c.chosen) {
            ASSERT_NE(HostDriver(), nullptr);
            EXPECT_STREQ(HostDriver()->name, c.chosen);
        } else {
            EXPECT_EQ(HostDriver(), nullptr);
        }
        // Stopped only after a start without error, the fallback to headless included.
        if (!error) MacShutdownPlatform();
    }
}

// The server outlives the platform: the fixture's TearDown stops the platform first.
class HostX11 : public HostTest {
protected:
    XServer server;
};

TEST_F(HostX11, XdotoolTypesAndClicksIntoTheWindow) {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (packages xvfb, xdotool)";
    // Its own X display, so nothing typed reaches another session.
    ASSERT_TRUE(server.Start());
    setenv("DISPLAY", server.display.c_str(), 1);
    // Without Wayland in the environment, SDL has only the X display to use.
    unsetenv("WAYLAND_DISPLAY");
    // No QUARNELIX_DRIVER: a display in the environment chooses the SDL driver.
    unsetenv("QUARNELIX_DRIVER");
    std::string message;
    ASSERT_EQ(MacInitPlatform(&message), 0) << message;
    started = true;
    ASSERT_STREQ(HostDriver()->name, "sdl");
    InstallCaptureHooks();

    qzHostWindowSpec spec;
    spec.display = FakeDisplay(1);
    spec.title = "qz-xvfb-window";
    spec.width = 200;
    spec.height = 150;
    qzHostWindow* window = nullptr;
    ASSERT_EQ(HostOpenWindow(&spec, &window), 0);
    // Event passes for about `ms` milliseconds, a millisecond apart, so SDL keeps reading the X
    // server while xdotool works.
    auto pump = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            int error = 0;
            MacHandleEvents(nullptr, &error);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Lets the window map and settle before xdotool searches for it by its title.
    pump(200);

    std::string command =
        "xdotool search --sync --name qz-xvfb-window windowfocus --sync %1 "
        "mousemove --sync --window %1 10 20 click 1 key a shift+b Escape";
    ASSERT_EQ(std::system(command.c_str()), 0);

    Events wanted = {Posted(QZ_EVENT_LEFTMOUSE, 10, 20, 1),     Posted(QZ_EVENT_LEFTMOUSE, 10, 20, 0),
                     Posted(QZ_EVENT_KEY, 1, 0, 'a'),           Posted(QZ_EVENT_KEY, 0, 0, 'a'),
                     Posted(QZ_EVENT_KEY, 1, 0, 'B'),           Posted(QZ_EVENT_KEY, 0, 0, 'B'),
                     Posted(QZ_EVENT_KEY, 1, 0, QZ_KEY_ESCAPE), Posted(QZ_EVENT_KEY, 0, 0, QZ_KEY_ESCAPE)};
    Events got;
    // Only left-button and key posts are kept, since focus and motion posts vary with the X
    // server; after 10 s without enough of them the comparison below reports what came.
    qztest::WaitUntil(
        [&] {
            pump(20);
            got.clear();
            for (const PostedEvent& e : Hooks().posted) {
                if (e.type == QZ_EVENT_LEFTMOUSE || e.type == QZ_EVENT_KEY) got.push_back(e);
            }
            // Each pass rebuilds got from every post so far, so a count reached late still
            // compares the whole sequence.
            return got.size() >= wanted.size();
        },
        std::chrono::seconds(10));
    EXPECT_EQ(got, wanted);
    // The key's release cleared its entry in the window's key state.
    EXPECT_EQ(window->keyState['a'], 0);

    // Escape quits once the option is on.
    MacSetQuitOption(nullptr, QZ_QUIT_ESCAPE, 1);
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    qztest::WaitUntil(
        [&] {
            pump(20);
            return Hooks().quit != 0;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(Hooks().quit, 1);
}

}  // namespace

}  // namespace host_sdl_test
