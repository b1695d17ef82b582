// End to end: applets that use sound the way demos do (films with sound, a music, a stream the
// script feeds, a module, samples through every sample command, a requester while a sample
// plays) run to their end with the same printed output with sound, with -NOSOUND, with a
// headless audio device that does not open (QUARNELIX_AUDIO_DEVICE=none) and under the SDL
// driver whose audio driver does not exist. Only the sound differs: heard with sound, silence
// without. A film's pictures play without sound to the film's end, its position advancing; a
// sample loaded without sound keeps its data and settings for every command that reads, changes,
// copies and saves it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/module_test_util.h"
#include "media/sound_test_util.h"

namespace sound_modes_e2e_test {

namespace {

using videotest::Call;
using videotest::Print;

// Waits in steps of 20 ms, at most 8 s, while the first result of the call passes the test (a
// comparison of r0 whose next instruction is skipped when it fails).
std::string WaitWhile(const std::string& command, const std::vector<std::string>& args, const std::string& test) {
    static int label = 0;
    const std::string again = "again" + std::to_string(++label), done = "done" + std::to_string(label);
    return "    LOADK r10 0\n" + again + ":\n" + Call("Wait", {"1"}) + "    ADD r10 r10 1\n    LT 0 r10 400\n    JMP " +
           done + "\n" + Call(command, args, {}, 2) + "    " + test + "\n    JMP " + again + "\n" + done + ":\n";
}

// Prints "advanced" when film 1's position has reached ms, else "stuck".
std::string PrintReached(int ms) {
    static int label = 0;
    const std::string low = "low" + std::to_string(++label), out = "out" + std::to_string(label);
    return Call("GetAttribute", {"50", "1", "18"}, {}, 2) + "    LT 1 r0 " + std::to_string(ms) + "\n    JMP " + low +
           "\n    LOADK r3 \"advanced\"\n    JMP " + out + "\n" + low + ":\n    LOADK r3 \"stuck\"\n" + out +
           ":\n    GETGLOBAL r1 \"debugprint\"\n    MOVE r2 r3\n    CALL r1 2 1\n";
}

// Prints a sample's frame count and pitch.
std::string PrintSample(const std::string& id) {
    return Print("GetAttribute", {"2", id, "11"}) + Print("GetAttribute", {"2", id, "15"});
}

// One applet of the table: what it does and prints in every mode.
struct Applet {
    const char* id;  // the test's name
    const char* name;
    std::string body;
    std::string printed;
    bool sdl;             // also run under the SDL driver (a requester would open SDL's message box)
    int x = -1, y = -1;   // a point of the display whose colour is checked headless
    uint32_t colour = 0;  // what it shows there at the end
    int tolerance = 0;    // per channel
};

// Film 1 played past 200 ms, paused, its volume changed, sought to 300 ms while paused and
// resumed, then played to its end: it plays no more, and its position passed 400 ms.
std::string FilmBody(const char* file) {
    return Call("OpenVideo", {"1", std::string("\"") + file + "\""}) + Call("PlayVideo", {"1", "0", "0"}) +
           WaitWhile("GetAttribute", {"50", "1", "18"}, "LT 1 r0 200") + Call("PauseVideo", {"1"}) +
           Call("SetVideoVolume", {"1", "32"}) + Call("SeekVideo", {"1", "300"}) + Call("ResumeVideo", {"1"}) +
           WaitWhile("IsVideoPlaying", {"1"}, "EQ 1 r0 1") + Print("IsVideoPlaying", {"1"}) + PrintReached(400);
}

// Every sample command on a sample of 1600 frames at 8000 Hz: played, waited for, stopped, its
// settings changed, its data read, copied, saved and loaded again, inserted into, mixed, made from
// values, played in groups, freed; and one loaded under a handle.
const std::string kSampleBody =
    Call("LoadSample", {"1", "\"s.wav\""}) + PrintSample("1") + Call("PlaySample", {"1"}) +
    Call("WaitSampleEnd", {"1"}) + Print("IsSamplePlaying", {"1"}) + Call("SetVolume", {"1", "\"50%\""}) +
    Call("SetPitch", {"1", "16000"}) + Call("SetPanning", {"1", "0"}) + Call("PlaySample", {"1"}, {{"times", "2"}}) +
    Call("StopSample", {"1"}) + Print("IsSamplePlaying", {"1"}) + PrintSample("1") +
    Call("GetSampleData", {"1"}, {}, 3) +
    "    GETGLOBAL r3 \"debugprint\"\n    GETTABLE r4 r0 800\n    MOVE r5 r1\n"
    "    CALL r3 3 1\n" +
    Call("CopySample", {"1", "2"}) + PrintSample("2") + Call("SaveSample", {"2", "\"saved.wav\""}) +
    Print("IsSample", {"\"saved.wav\""}) + Call("LoadSample", {"3", "\"saved.wav\""}) + PrintSample("3") +
    Call("InsertSample", {"1", "3", "0"}) + PrintSample("3") +
    Call("MixSample", {"4", "400", "8000", "1", "1"}, {{"scale", "1"}}) + PrintSample("4") +
    "    GETGLOBAL r0 \"createsample\"\n    LOADK r1 5\n    NEWTABLE r2 0 0\n    SETTABLE r2 0 0\n"
    "    SETTABLE r2 1 60\n    SETTABLE r2 2 -60\n    SETTABLE r2 3 0\n    LOADK r3 8000\n    CALL r0 4 1\n" +
    PrintSample("5") + Call("PlaySample", {"5", "3", "4"}, {{"volume", "32"}}) + Call("WaitSampleEnd", {"5"}) +
    Call("WaitSampleEnd", {"4"}) +
    "    GETGLOBAL r0 \"loadsample\"\n    LOADNIL r1 r1\n    LOADK r2 \"s.wav\"\n    CALL r0 3 2\n"
    "    MOVE r11 r0\n    GETGLOBAL r0 \"playsample\"\n    MOVE r1 r11\n    CALL r0 2 1\n"
    "    GETGLOBAL r0 \"stopsample\"\n    MOVE r1 r11\n    CALL r0 2 1\n"
    "    GETGLOBAL r0 \"freesample\"\n    MOVE r1 r11\n    CALL r0 2 1\n" +
    Call("FreeSample", {"1"}) + Call("FreeSample", {"2"}) + Call("FreeSample", {"3"}) + Call("FreeSample", {"4"}) +
    Call("FreeSample", {"5"});

// The films show their last frame at the end: the mp4's colour as its decoder gives it back, the
// CDXL's exactly.
const std::vector<Applet>& Applets() {
    static const std::vector<Applet> applets = {
        {"FilmMp4", "film with sound (H.264 and AAC)", FilmBody("film.mp4"), "0\nadvanced\n", true, 32, 24, 0xC03020,
         24},
        {"FilmCdxl", "CDXL film with sound", FilmBody("film.cdxl"), "0\nadvanced\n", true, 8, 8, videotest::Colour(9),
         0},
        {"Music", "music",
         Call("OpenMusic", {"1", "\"m.wav\""}) + Call("SetMusicVolume", {"1", "48"}) + Call("PlayMusic", {"1"}) +
             WaitWhile("IsMusicPlaying", {"1"}, "EQ 1 r0 1") + Call("CloseMusic", {"1"}),
         "", true},
        {"Stream", "stream fed by the script",
         // The handler feeds what it is asked for from sample 1, looped:
         // FillMusicBuffer(message.id, "sample", message.samples, {id = 1, loop = True}).
         "    GETGLOBAL r0 \"installeventhandler\"\n    NEWTABLE r1 0 1\n    CLOSURE r2 fill\n"
         "    SETTABLE r1 \"fillmusicbuffer\" r2\n    CALL r0 2 1\n"
         "  .function fill\n    .params 1\n"
         "    GETGLOBAL r1 \"fillmusicbuffer\"\n    GETTABLE r2 r0 \"id\"\n    LOADK r3 \"sample\"\n"
         "    GETTABLE r4 r0 \"samples\"\n    NEWTABLE r5 0 2\n    SETTABLE r5 \"id\" 1\n    LOADBOOL r6 1 0\n"
         "    SETTABLE r5 \"loop\" r6\n    CALL r1 5 1\n    RETURN r0 1\n  .end\n" +
             Call("LoadSample", {"1", "\"s.wav\""}) + Call("CreateMusic", {"3", "8000", "1"}) +
             Call("PlayMusic", {"3"}) + Call("Wait", {"10"}) + Call("FlushMusicBuffer", {"3"}) + Call("Wait", {"5"}) +
             Call("StopMusic", {"3"}) + Call("CloseMusic", {"3"}) + Call("FreeSample", {"1"}),
         "", true},
        {"Module", "module",
         Call("LoadModule", {"1", "\"m.mod\""}) + Call("PlayModule", {"1"}) + Call("WaitPatternPosition", {"2"}) +
             Call("PauseModule", {"1"}) + Call("ResumeModule", {"1"}) + Call("StopModule", {"1"}) +
             Call("FreeModule", {"1"}),
         "", true},
        {"Samples", "samples", kSampleBody,
         // Frames and pitch loaded; not playing after its end and after a stop; 16000 Hz set; the
         // value at 800 and the frame count; the copy; saved; loaded again; 1600 inserted; mixed
         // (400 frames); made from 4 values.
         "1600\n8000\n0\n0\n1600\n16000\n0 1600\n1600\n16000\n1\n1600\n16000\n3200\n16000\n400\n8000\n4\n8000\n", true},
        {"Requester", "requester over a playing sample",
         Call("LoadSample", {"1", "\"s.wav\""}) + Call("PlaySample", {"1"}, {{"times", "5"}}) +
             Print("SystemRequest", {"\"Ask\"", "\"Go on?\"", "\"Yes|No\""}) + Call("Wait", {"5"}) +
             Call("StopSample", {"1"}) + Call("FreeSample", {"1"}),
         "Ask: Go on?\n1\n", false},
    };
    return applets;
}

// How the player runs: the environment and the options it gets, and whether it has sound.
struct Mode {
    const char* name;
    std::string environment;
    std::string options;
    bool sound;
    bool headless;
};

const Mode kModes[] = {
    {"with sound", "QUARNELIX_DRIVER=headless", "", true, true},
    {"-NOSOUND", "QUARNELIX_DRIVER=headless", "-NOSOUND", false, true},
    {"no audio device", "QUARNELIX_DRIVER=headless QUARNELIX_AUDIO_DEVICE=none", "", false, true},
    {"SDL without its audio driver", "QUARNELIX_DRIVER=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=qz_no_such_driver", "",
     false, false},
};

class SoundModesE2E : public ::testing::TestWithParam<size_t> {
protected:
    libtest::TempDir dir;

    void SetUp() override {
        // The films, the music and the sample, made by ffmpeg; the CDXL film and the module
        // written here.
        const std::string encode =
            "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=64x48:d=1:r=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "
            "film.mp4 && "
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=330:sample_rate=44100:duration=0.5 m.wav && "
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=500:sample_rate=8000:duration=0.2 "
            "-c:a pcm_s16le s.wav";
        int status = 0;
        const std::string made = CaptureOutput("cd '" + dir.path + "' && " + encode + " 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
        Write("film.cdxl", videotest::SolidCdxl(videotest::kFrames, videotest::kChunk, 400));
        moduletest::Song song;
        moduletest::Sample level;
        level.data.assign(256, 64);
        level.loopStart = 0;
        level.loopLength = 256;
        song.samples.push_back(level);
        song.At(0, 0, 0) = {428, 1, 0, 0};
        const std::vector<unsigned char> mod = song.Bytes();
        Write("m.mod", std::string(mod.begin(), mod.end()));
        Write("answers.txt", "Yes\n");
    }

    void Write(const std::string& name, const std::string& bytes) {
        WriteBytes(dir.path + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    // Runs the body on display 2 (64 x 48) in the mode, its snapshot and its sound captured in a
    // folder of the mode's own; what it printed.
    std::string Run(const std::string& body, const Mode& mode, const std::string& out) {
        const std::string text =
            ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@modes.qzs\"\n  .line 1\n"
            "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    NEWTABLE r2 0 0\n"
            "    SETTABLE r2 \"width\" 64\n    SETTABLE r2 \"height\" 48\n    SETTABLE r2 \"color\" 2113632\n"
            "    CALL r0 3 1\n" +
            Call("OpenDisplay", {"2"}) + body + "    RETURN r0 1\n.end\n";
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir.path + "/modes.qza", bytes);
        EXPECT_EQ(mkdir(out.c_str(), 0700), 0);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir.path +
                "' && env -u QUARNELIX_INPUT -u DISPLAY -u WAYLAND_DISPLAY QUARNELIX_ANSWERS=answers.txt " +
                mode.environment + " QUARNELIX_SNAPSHOT_DIR='" + out + "' QUARNELIX_AUDIO_CAPTURE='" + out +
                "/sound.wav' " + PlayerTimeout() + "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout " +
                mode.options + " modes.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
};

TEST_P(SoundModesE2E, RunsToItsEndAlikeWithAndWithoutSound) {
    const Applet& applet = Applets()[GetParam()];
    SCOPED_TRACE(applet.name);
    for (const Mode& mode : kModes) {
        if (!mode.headless && !applet.sdl) continue;
        SCOPED_TRACE(mode.name);
        const std::string out = dir.path + "/" + std::to_string(&mode - kModes);
        EXPECT_EQ(Run(applet.body, mode, out), applet.printed);
        if (!mode.headless) continue;
        // The sound heard with sound; an empty capture without.
        const soundtest::Capture c = soundtest::ReadFloatWave(out + "/sound.wav");
        EXPECT_EQ(c.rate, 48000u);
        if (mode.sound)
            EXPECT_LT(soundtest::Onset(c), c.Frames()) << "no sound heard";
        else
            EXPECT_EQ(c.Frames(), 0u);
        if (applet.x < 0) continue;
        const std::vector<uint32_t> pixels = ReadPngPixels(out + "/display-2.png", 64, 48);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        const uint32_t shown = pixels[applet.y * 64 + applet.x] & 0xFFFFFF;
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(shown >> shift & 0xFF), int(applet.colour >> shift & 0xFF), applet.tolerance)
                << std::hex << "the film's last frame shows " << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Applets, SoundModesE2E, ::testing::Range<size_t>(0, Applets().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Applets()[info.param].id);
                         });

}  // namespace

}  // namespace sound_modes_e2e_test
