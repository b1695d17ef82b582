// The sound library's commands: creating, loading, playing and querying samples, their errors,
// the library's hooks, editing (mix, copy, insert) and saving, with WAVE files checked by soxi and
// python's wave module.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/dos/dos.h"
#include "libs/memblock/memblock.h"
#include "libs/sound/sound.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_record.h"
#include "platform/os_time.h"
#include "runtime/runtime.h"
#include "sound_test_util.h"
#include "support/commands.h"
#include "support/headless_start.h"

namespace sound_lib_test {

namespace {

using namespace soundtest;
using qztest::Arg;
using qztest::N;
using qztest::S;
using qztest::V;
// Wraps qztest::Nil as an argument; passing it where a command takes an identifier makes the
// command pick its own, as the CreateSample, LoadSample and CopySample checks show by the handle
// or userdata they return.
Arg Nil() { return Arg(qztest::Nil{}); }

// Each test gets a fresh headless driver and a command runner over the dos, memblock and sound
// libraries. TearDown undoes SetUp in reverse: runner first, then the quiet attribute, manual
// audio and the driver.
struct SoundLib : ::testing::Test {
    TempDir dir;
    std::unique_ptr<qztest::Commands> vm;
    // Read in SetUp. SoundLibRealTime clears it in its constructor, which gtest runs before SetUp,
    // so that fixture starts the driver the other way.
    bool manual = true;

    void SetUp() override {
        ASSERT_TRUE(qztest::StartHeadlessDriver(manual));
        vm = std::make_unique<qztest::Commands>(
            std::initializer_list<const qzLibraryDescriptor*>{&qzDosLibrary, &qzMemblockLibrary, &qzSoundLibrary});
        SetRuntimeAttrs(*vm, {{QZ_RTA_QUIET, 1}});
    }
    void TearDown() override {
        // The runner is destroyed while the driver still runs; the driver is stopped last.
        vm.reset();
        // Quiet is set back to 0 with no runner, because the runner is already gone.
        SetRuntimeAttrs(nullptr, {{QZ_RTA_QUIET, 0}});
        HeadlessSetManualAudio(0);
        HostStopDriver();
    }

    // Gives "" on success, "ERR n" on failure, or a text for the returned values such as "1",
    // "table, 3" or "userdata".
    std::string Run(const std::string& command, const std::vector<Arg>& args = {}) { return vm->Run(command, args); }
    // Two floats per frame, so Render(4800) fills 9600 floats. The tests discard the output and
    // call this only to move playback along.
    std::vector<float> Render(int32_t frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        HeadlessRenderAudio(out.data(), frames);
        return out;
    }
    // Finds the sample by number alone; it gives nullptr once the sample is freed or was never
    // made.
    qzSample* Sample(int32_t id) { return FindSampleById(qzObjectId{id, nullptr}); }
    // The channels that play the sample.
    std::vector<const qzAudioChannel*> ChannelsOf(int32_t id) {
        std::vector<const qzAudioChannel*> out;
        qzSample* s = Sample(id);
        // When the sample is missing, the loop never runs and the list is empty.
        for (int32_t i = 0; s && i < GetSoundChannelCount(); i++) {
            const qzAudioChannel& c = GetSoundChannels()[i];
            // A channel counts only when it is not free and plays the very sound object this
            // sample holds.
            if (c.state.load() != QZ_CHANNEL_FREE && c.sound == s->sound) out.push_back(&c);
        }
        return out;
    }
    int FreeChannels() {
        int n = 0;
        // The comparison adds 1 for each free channel.
        for (int32_t i = 0; i < GetSoundChannelCount(); i++) n += GetSoundChannels()[i].state.load() == QZ_CHANNEL_FREE;
        return n;
    }
    // A sample of `frames` frames of value v (16-bit mono) under id.
    void Make(int32_t id, int32_t frames, int32_t v = 100, int32_t rate = 48000) {
        std::vector<Arg> values;
        // Every frame holds the same value, so Make(1, 48000) at the default rate is one second of
        // a constant.
        for (int32_t i = 0; i < frames; i++) values.push_back(N(v));
        // Format 1 is 16-bit mono (see the CreateSample rows), so v may range over the full 16-bit
        // span.
        ASSERT_EQ(Run("CreateSample", {id, Arg::List(values), rate, 1}), "");
    }
    // Calls the library's getAttr hook directly. Both numbers start at -99 so a test can tell
    // which fields were written. When the hook reports the tag or id unknown (returns 0), number
    // becomes -1000, which the tests use to mean "not answered".
    qzSoundAttrQuery Attr(uint32_t tag, int32_t id) {
        qzSoundAttrQuery q = {};
        q.id = qzObjectId{id, nullptr};
        q.number = -99;
        q.number2 = -99;
        int known = qzSoundLibrary.getAttr(*vm, tag, &q);
        if (!known) q.number = -1000;
        return q;
    }
};

TEST_F(SoundLib, CreateSampleSourcesAndErrors) {
    std::string raw = dir.File("raw.bin");
    // Eight bytes that the "file" rows read in sequence.
    WriteFile(raw, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    ASSERT_EQ(Run("OpenFile", {1, raw}), "");
    // Mode 1006 opens file 2 so that reading it fails with ERR 1142 in the "file written only"
    // row.
    ASSERT_EQ(Run("OpenFile", {2, dir.File("out.bin"), 1006}), "");
    // A six-byte block, so the "memory past the block" row, which needs 6 bytes from offset 2,
    // runs past its end.
    ASSERT_EQ(Run("AllocMem", {1, 6}), "");
    ASSERT_EQ(Run("Poke", {1, 0, 0x0102, 6}), "");  // a 16-bit value, big-endian

    // Row order matters: the file rows share file 1's read position. "file" reads bytes 01..04
    // little-endian as 0x0201, 0x0403; "file, swapped" gets the next four bytes as 0x0506, 0x0708;
    // "file too short" then finds nothing left (ERR 1009). In memory, swap turns the poked 01 02
    // into 0x0102, and offset 1 with format 0 reads 02 and then the block's zero bytes.
    const struct {
        const char* what;
        std::vector<Arg> args;
        std::string result;
        std::vector<int32_t> values;  // the sample's values afterwards
    } rows[] = {
        {"pcm mono 8-bit", {10, Arg::List({N(1), N(-128), N(127)}), 8000}, "", {1, -128, 127}},
        {"pcm stereo 16-bit", {10, Arg::List({N(-32768), N(32767)}), 8000, 3}, "", {-32768, 32767}},
        {"a value that is no number is 0", {10, Arg::List({N(5), S("x"), N(6)}), 8000}, "", {5, 0, 6}},
        {"frames given read that many values", {10, Arg::List({N(5)}), 8000, 0, 3}, "", {5, 0, 0}},
        {"stereo pcm of 5 values", {10, Arg::List({N(1), N(2), N(3), N(4), N(5)}), 8000, 2}, "ERR 1055", {}},
        {"no values", {10, Arg::Table({}), 8000}, "ERR 1055", {}},
        {"a value out of range", {10, Arg::List({N(128)}), 8000}, "ERR 1447", {}},
        {"a 16-bit value out of range", {10, Arg::List({N(-32769)}), 8000, 1}, "ERR 1447", {}},
        {"a rate of 255", {10, Arg::List({N(1)}), 255}, "ERR 1479", {}},
        {"an unknown format", {10, Arg::List({N(1)}), 8000, 4}, "ERR 1055", {}},
        {"negative frames", {10, Arg::List({N(1)}), 8000, 0, -1}, "ERR 1055", {}},
        {"file", {10, Arg::Table({{S("source"), S("file")}, {S("id"), N(1)}}), 8000, 1, 2}, "", {0x0201, 0x0403}},
        {"file, swapped",
         {10, Arg::Table({{S("source"), S("file")}, {S("id"), N(1)}, {S("swap"), N(1)}}), 8000, 1, 2},
         "",
         {0x0506, 0x0708}},
        {"file too short", {10, Arg::Table({{S("source"), S("file")}, {S("id"), N(1)}}), 8000, 1, 2}, "ERR 1009", {}},
        {"file written only",
         {10, Arg::Table({{S("source"), S("file")}, {S("id"), N(2)}}), 8000, 1, 2},
         "ERR 1142",
         {}},
        {"file without frames", {10, Arg::Table({{S("source"), S("file")}, {S("id"), N(1)}}), 8000}, "ERR 1055", {}},
        {"memory, swapped",
         {10, Arg::Table({{S("source"), S("memory")}, {S("id"), N(1)}, {S("swap"), N(1)}}), 8000, 1, 1},
         "",
         {0x0102}},
        {"memory at an offset",
         {10, Arg::Table({{S("source"), S("memory")}, {S("id"), N(1)}, {S("offset"), N(1)}}), 8000, 0, 5},
         "",
         {2, 0, 0, 0, 0}},
        {"memory past the block",
         {10, Arg::Table({{S("source"), S("memory")}, {S("id"), N(1)}, {S("offset"), N(2)}}), 8000, 1, 3},
         "ERR 1146",
         {}},
        {"an unknown source", {10, Arg::Table({{S("source"), S("tape")}}), 8000, 0, 1}, "ERR 1055", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The result is ignored: this fails when there is no sample 10, and it exists only so each
        // row starts without one.
        Run("FreeSample", {10});
        EXPECT_EQ(Run("CreateSample", r.args), r.result);
        if (!r.result.empty()) continue;
        qzSample* s = Sample(10);
        ASSERT_NE(s, nullptr);
        std::vector<int32_t> values;
        // Interleaved values, frames times channels, so a stereo frame yields two entries.
        for (uint32_t i = 0; i < s->sound->frames * s->sound->channels; i++)
            values.push_back(GetSoundSampleValue(s->sound, i));
        EXPECT_EQ(values, r.values);
        // A new sample starts at volume 64 and panning 128, and its pitch is the rate it was
        // created with.
        EXPECT_EQ(s->volume, 64);
        EXPECT_EQ(s->panning, 128);
        EXPECT_EQ(s->pitch, 8000);
    }
    // An automatic identifier gives a handle.
    EXPECT_EQ(vm->Call("CreateSample", {Nil(), Arg::List({N(1)}), 8000}), 0);
    EXPECT_EQ(VmType(*vm, -1), VM_TLIGHTUSERDATA);
}

TEST_F(SoundLib, LoadSampleAndItsQueries) {
    std::string path = dir.File("u8.wav");
    WriteFile(path,
              RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 11025, 8)) + RiffChunk("data", std::string("\xC8\x80\x00", 3))));
    ASSERT_EQ(Run("LoadSample", {1, path}), "");
    EXPECT_EQ(Run("GetSampleData", {1}), "table, 3");
    // GetSampleData leaves the table at -2 and the count at -1. Indexing is zero-based, and each
    // RawGetI pushes one value, so the table is at -3 for the second read.
    ASSERT_EQ(vm->Call("GetSampleData", {1}), 0);
    VmRawGetI(*vm, -2, 0);
    // 8-bit WAVE data is unsigned and is stored less 128: 200 − 128 = 72, and byte 0 gives −128.
    EXPECT_EQ(VmToNumber(*vm, -1), 72);  // unsigned 200
    VmRawGetI(*vm, -3, 2);
    EXPECT_EQ(VmToNumber(*vm, -1), -128);
    EXPECT_EQ(Run("IsSample", {path}), "1");
    EXPECT_EQ(Run("IsSample", {dir.File("none.wav")}), "0");
    EXPECT_EQ(Run("IsSound"), "1");
    EXPECT_EQ(Run("LoadSample", {2, dir.File("none.wav")}), "ERR 1045");
    // A loader named in the options is reported by selector 31, "native" here against "inbuilt" by
    // default.
    EXPECT_EQ(Run("LoadSample", {2, path, Arg::Table({{S("loader"), S("native")}})}), "");
    EXPECT_STREQ(Attr(31, 2).text, "native");

    EXPECT_EQ(Attr(7, 1).number, 0);                          // MONO8
    EXPECT_DOUBLE_EQ(Attr(8, 1).number, 3.0 / 11025 * 1000);  // 3 frames at 11025 Hz: 0.272... ms
    EXPECT_EQ(Attr(9, 1).number, 11025);
    EXPECT_EQ(Attr(24, 1).number, 3);
    EXPECT_EQ(Attr(30, 1).number, 0);
    EXPECT_STREQ(Attr(31, 1).text, "inbuilt");
    // Before playing, selector 16 gives -1 in both numbers, and selector 30 gives 0.
    qzSoundAttrQuery position = Attr(16, 1);
    EXPECT_EQ(position.number, -1);
    EXPECT_EQ(position.number2, -1);
    EXPECT_EQ(Attr(24, 5).number, -1000);  // no such sample
    EXPECT_EQ(Attr(6, 1).number, -1000);   // not a sound selector
    // 96000 frames at 48000 Hz: 96000 / 48000 × 1000 = 2000 ms for selector 8.
    Make(3, 96000);
    EXPECT_EQ(Attr(8, 3).number, 2000);
    ASSERT_EQ(Run("PlaySample", {3}), "");
    // Rendering advances the channel, after which selector 30 reads 1 and selector 16's second
    // number reads 0.
    Render(4800);
    EXPECT_EQ(Attr(30, 3).number, 1);
    EXPECT_EQ(Attr(16, 3).number2, 0);
    EXPECT_EQ(Run("IsSamplePlaying", {3}), "1");
    EXPECT_EQ(Run("StopSample", {3}), "");
    EXPECT_EQ(Run("IsSamplePlaying", {3}), "0");

    // ERR 1178 is an unknown sample number, while ERR 1041 is a pointer that is not a sample
    // handle.
    EXPECT_EQ(Run("FreeSample", {9}), "ERR 1178");
    EXPECT_EQ(Run("FreeSample", {Arg::Pointer(this)}), "ERR 1041");
    // Names are case-insensitive; SetMasterVolume takes anything and does nothing.
    EXPECT_EQ(Run("playsample", {1}), "");
    EXPECT_EQ(Run("SetMasterVolume", {S("any"), N(1), Nil()}), "");
}

// A sound file of a rate the player does not play is refused when it is loaded, whichever decoder
// reads it, and leaves neither a sample nor a music (such a sample had a pitch of -1 and a duration
// of 0, and failed only when it played).
TEST_F(SoundLib, SoundFilesOfARateThePlayerDoesNotPlayAreRefusedWhenLoaded) {
    // Twelve bytes of PCM. Each file below wraps them with a rate header: the largest 32-bit rate,
    // a VHDR built from 0, and 1000000 Hz at 24 bits.
    const std::string pcm(12, '\x10');
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"max.wav", RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 0xFFFFFFFF, 16)) + RiffChunk("data", pcm))},
        {"zero.8svx", IffForm("8SVX", Vhdr(0) + IffChunk("BODY", pcm))},
        // 24-bit: the system decoder's.
        {"fast24.wav", RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 1000000, 24)) + RiffChunk("data", pcm))},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.File(f.name);
        WriteFile(path, f.bytes);
        // Both loaders give ERR 1357 and leave no object under number 1, and IsSample also answers
        // 0 for the file.
        EXPECT_EQ(Run("LoadSample", {1, path}), "ERR 1357");
        EXPECT_EQ(Sample(1), nullptr);
        EXPECT_EQ(Run("OpenMusic", {1, path}), "ERR 1357");
        EXPECT_EQ(FindMusicById(qzObjectId{1, nullptr}), nullptr);
        EXPECT_EQ(Run("IsSample", {path}), "0");
    }
}

// Without sound a sample is loaded all the same, with its data and settings, and the commands that
// would play it or wait for it do nothing: the sound output stays closed.
TEST_F(SoundLib, NoSoundLoadsSamplesThatPlayNothing) {
    // Selector 2 set to 1 turns sound off; IsSound then answers 0.
    qzSoundLibrary.setAttr(*vm, 2, 1);
    std::string path = dir.File("s.wav");
    WriteFile(path, RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 11025, 8)) + RiffChunk("data", "ab")));
    EXPECT_EQ(Run("LoadSample", {1, path}), "");
    // An automatic number still yields a handle while sound is off.
    EXPECT_EQ(Run("LoadSample", {Nil(), path}), "userdata");
    ASSERT_NE(Sample(1), nullptr);
    EXPECT_EQ(Sample(1)->pitch, 11025);
    EXPECT_EQ(Attr(24, 1).number, 2);
    EXPECT_EQ(Run("IsSound"), "0");
    for (const char* name : {"PlaySample", "WaitSampleEnd", "StopSample", "IsSamplePlaying"})
        EXPECT_EQ(Run(name, {1}), std::string(name) == "IsSamplePlaying" ? "0" : "") << name;
    EXPECT_EQ(Run("SetVolume", {1, 32}), "");
    // Settings are still stored on the sample without sound.
    EXPECT_EQ(Sample(1)->volume, 32);
    EXPECT_EQ(Run("FreeSample", {1}), "");
    EXPECT_EQ(Sample(1), nullptr);
    EXPECT_FALSE(AreSoundChannelsOpen());
}

TEST_F(SoundLib, NoSoundMusicCommandsDoNothing) {
    qzSoundLibrary.setAttr(*vm, 2, 1);
    std::string path = dir.File("m.wav");
    WriteFile(path, RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 11025, 8)) + RiffChunk("data", "ab")));
    EXPECT_EQ(Run("OpenMusic", {1, path}), "");
    // No music was made: the commands that name it do nothing rather than fail to find it.
    for (const char* name : {"PlayMusic", "IsMusicPlaying", "FlushMusicBuffer", "CloseMusic"})
        EXPECT_EQ(Run(name, {1}), "") << name;
    EXPECT_EQ(Run("SetMusicVolume", {1, 30}), "");
    EXPECT_EQ(Run("SeekMusic", {1, 10}), "");
    // The position queries give no value at all, not a stand-in one.
    for (const char* name : {"GetPatternPosition", "GetSongPosition"}) EXPECT_EQ(Run(name), "") << name;
    EXPECT_FALSE(AreSoundChannelsOpen());
}

TEST_F(SoundLib, PlaySampleGroupsAndOptions) {
    Make(1, 48000);
    Make(3, 48000);
    // Arguments come as pairs of sample and pass count, and the last count may be left out: sample
    // 1 plays 2 passes and sample 3 plays 1.
    ASSERT_EQ(Run("PlaySample", {1, 2, 3}), "");
    ASSERT_EQ(ChannelsOf(1).size(), 1u);
    EXPECT_EQ(ChannelsOf(1)[0]->passes, 2);
    ASSERT_EQ(ChannelsOf(3).size(), 1u);
    EXPECT_EQ(ChannelsOf(3)[0]->passes, 1);
    EXPECT_EQ(ChannelsOf(3)[0]->state.load(), QZ_CHANNEL_SAMPLE);
    // Stopping both samples frees their channels for the rows below.
    Run("StopSample", {1});
    Run("StopSample", {3});

    const struct {
        const char* what;
        std::vector<Arg> args;
        std::string result;
        int32_t passes, volume, pan, pitch, lastPassMs;
    } rows[] = {
        {"five groups", {1, 1, 1, 1, 1, 1, 1, 1, 1}, "ERR 1055", 0, 0, 0, 0, 0},
        {"a time of 0", {1, Arg::Table({{S("time"), N(0)}})}, "ERR 1055", 0, 0, 0, 0, 0},
        {"a pitch below 256", {1, Arg::Table({{S("pitch"), N(255)}})}, "ERR 1479", 0, 0, 0, 0, 0},
        {"an unknown sample", {1, 1, 7}, "ERR 1178", 0, 0, 0, 0, 0},
        {"a time", {1, Arg::Table({{S("time"), N(2500)}})}, "", 3, 64, 128, 48000, 500},
        {"times cancel a time",
         {1, Arg::Table({{S("time"), N(2500)}, {S("times"), N(4)}})},
         "",
         4,
         64,
         128,
         48000,
         1000},
        {"volume, panning and pitch",
         {1, Arg::Table({{S("volume"), N(99)}, {S("panning"), N(-90000)}, {S("pitch"), N(24000)}})},
         "",
         1,
         64,
         0,
         24000,
         2000},
        {"panning beyond the right",
         {1, Arg::Table({{S("panning"), N(300)}, {S("volume"), N(-3)}})},
         "",
         1,
         0,
         255,
         48000,
         1000},
        {"panning below the left", {1, Arg::Table({{S("panning"), N(-5)}})}, "", 1, 64, 0, 48000, 1000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Run("PlaySample", r.args), r.result);
        std::vector<const qzAudioChannel*> channels = ChannelsOf(1);
        if (!r.result.empty()) {
            EXPECT_TRUE(channels.empty());
            continue;
        }
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0]->passes, r.passes);
        EXPECT_EQ(channels[0]->volume, r.volume);
        EXPECT_EQ(channels[0]->pan, r.pan);
        EXPECT_EQ(channels[0]->pitch, r.pitch);
        EXPECT_EQ(channels[0]->lastPassMs, r.lastPassMs);
        // Stopping after each row keeps ChannelsOf(1) down to the one channel the next row starts.
        Run("StopSample", {1});
    }
}

TEST_F(SoundLib, APlaySampleThatFailsLeavesNoGroupStarted) {
    Make(1, 48000);
    Make(2, 48000);
    // Seven plays leave exactly one free channel.
    for (int i = 0; i < 7; i++) ASSERT_EQ(Run("PlaySample", {1}), "");
    EXPECT_EQ(FreeChannels(), 1);
    // The first group takes the last channel, the second finds none: the first is let go again.
    EXPECT_EQ(Run("PlaySample", {2, 1, 2, 1}), "ERR 1289");
    // The channel the first group took is free again, and nothing of sample 2 plays.
    EXPECT_EQ(FreeChannels(), 1);
    EXPECT_TRUE(ChannelsOf(2).empty());
    // The channel left free is still usable after the failure.
    EXPECT_EQ(Run("PlaySample", {2}), "");
    EXPECT_EQ(FreeChannels(), 0);
}

TEST_F(SoundLib, SettingsOfAPlayingSample) {
    Make(1, 48000);
    ASSERT_EQ(Run("PlaySample", {1}), "");
    ASSERT_EQ(Run("PlaySample", {1}), "");
    // "50%" takes half of the full 64, which is 32; 80 is clamped to 64.
    EXPECT_EQ(Run("SetVolume", {1, S("50%")}), "");
    EXPECT_EQ(Sample(1)->volume, 32);
    EXPECT_EQ(Run("SetVolume", {1, 80}), "");
    EXPECT_EQ(Sample(1)->volume, 64);
    EXPECT_EQ(Run("SetPanning", {1, -90000}), "");
    EXPECT_EQ(Run("SetPitch", {1, 255}), "ERR 1479");
    EXPECT_EQ(Run("SetPitch", {1, 22050}), "");
    // Channels come in channel order. Panning and pitch reached only the first of the two, while
    // the second keeps 128 and 48000; the sample's own pitch is updated.
    std::vector<const qzAudioChannel*> channels = ChannelsOf(1);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0]->pan, 0);
    EXPECT_EQ(channels[0]->pitch, 22050);
    EXPECT_EQ(channels[1]->pan, 128);
    EXPECT_EQ(channels[1]->pitch, 48000);
    EXPECT_EQ(Sample(1)->pitch, 22050);
}

TEST_F(SoundLib, HookSelectors) {
    const qzLibraryDescriptor& lib = qzSoundLibrary;
    // setAttr returns 1 when it accepts a selector. Selectors 12, 13, 18 and 23 hook events 6, 5,
    // 7 and 8, value 0 unhooks, and selector 4 is refused with 0.
    EXPECT_EQ(lib.setAttr(*vm, 12, 1), 1);
    EXPECT_TRUE(IsSoundEventHooked(6));
    EXPECT_EQ(lib.setAttr(*vm, 13, 1), 1);
    EXPECT_TRUE(IsSoundEventHooked(5));
    EXPECT_EQ(lib.setAttr(*vm, 18, 1), 1);
    EXPECT_TRUE(IsSoundEventHooked(7));
    EXPECT_EQ(lib.setAttr(*vm, 23, 1), 1);
    EXPECT_TRUE(IsSoundEventHooked(8));
    EXPECT_EQ(lib.setAttr(*vm, 13, 0), 1);
    EXPECT_FALSE(IsSoundEventHooked(5));
    EXPECT_EQ(lib.setAttr(*vm, 3, 30), 1);
    EXPECT_EQ(lib.setAttr(*vm, 4, 1), 0);
}

TEST_F(SoundLib, MixSample) {
    ASSERT_EQ(Run("CreateSample", {1, Arg::List({N(10), N(-20), N(127)}), 8000}), "");
    // Sample 1 is 8-bit mono (10, −20, 127); sample 2 is 16-bit mono at full scale.
    ASSERT_EQ(Run("CreateSample", {2, Arg::List({N(32767), N(32767)}), 8000, 1}), "");
    const struct {
        const char* what;
        std::vector<Arg> args;
        std::string result;
        std::vector<int32_t> values;
    } rows[] = {
        {"an 8-bit input into 16 bits doubles", {9, 3, 8000, 1, 1, Arg::Table({})}, "", {2560, -5120, 32512}},
        {"two full-scale inputs clip", {9, 2, 8000, 1, 2, Arg::Table({}), 2, Arg::Table({})}, "", {32767, 32767}},
        {"into 8-bit stereo", {9, 1, 8000, 2, 1, Arg::Table({})}, "", {10, 10}},
        {"half the pitch repeats each frame",
         {9, 4, 8000, 1, 1, Arg::Table({{S("pitch"), N(4000)}})},
         "",
         {2560, 2560, -5120, -5120}},
        {"offset, threshold and length",
         {9, 4, 8000, 0, 1, Arg::Table({{S("offset"), N(1)}, {S("threshold"), N(1)}, {S("length"), N(2)}})},
         "",
         {0, -20, 127, 0}},
        {"without loop the input ends", {9, 5, 8000, 0, 1, Arg::Table({{S("loop"), N(0)}})}, "", {10, -20, 127, 0, 0}},
        {"with loop it wraps", {9, 5, 8000, 0, 1, Arg::Table({})}, "", {10, -20, 127, 10, -20}},
        {"scale", {9, 1, 8000, 0, 1, Arg::Table({{S("scale"), N(0.5)}})}, "", {5}},
        {"too few arguments", {9, 1, 8000, 0, 1}, "ERR 1014", {}},
        {"an odd number of inputs", {9, 1, 8000, 0, 1, Arg::Table({}), 2}, "ERR 1055", {}},
        {"a pitch below 1", {9, 1, 8000, 0, 1, Arg::Table({{S("pitch"), N(0.5)}})}, "ERR 1055", {}},
        {"a negative offset", {9, 1, 8000, 0, 1, Arg::Table({{S("offset"), N(-1)}})}, "ERR 1447", {}},
        {"a rate below 256", {9, 1, 100, 0, 1, Arg::Table({})}, "ERR 1479", {}},
        {"an unknown format", {9, 1, 8000, 7, 1, Arg::Table({})}, "ERR 1055", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Ignored result; it only clears number 9 for the row.
        Run("FreeSample", {9});
        EXPECT_EQ(Run("MixSample", r.args), r.result);
        if (!r.result.empty()) continue;
        qzSample* s = Sample(9);
        ASSERT_NE(s, nullptr);
        std::vector<int32_t> values;
        for (uint32_t i = 0; i < s->sound->frames * s->sound->channels; i++)
            values.push_back(GetSoundSampleValue(s->sound, i));
        EXPECT_EQ(values, r.values);
    }
    // The new sample may take the number of one of its inputs.
    EXPECT_EQ(Run("MixSample", {1, 2, 8000, 0, 1, Arg::Table({})}), "");
    ASSERT_NE(Sample(1), nullptr);
    EXPECT_EQ(Sample(1)->sound->frames, 2u);
    EXPECT_EQ(GetSoundSampleValue(Sample(1)->sound, 1), -20);
}

TEST_F(SoundLib, CopySample) {
    // 10 frames of 16-bit mono, so 20 bytes at 22050 Hz.
    Make(1, 10, 7, 22050);
    Run("SetVolume", {1, 20});
    Run("SetPanning", {1, 3});
    // A copy onto its own number is refused.
    EXPECT_EQ(Run("CopySample", {1, 1}), "ERR 1055");
    ASSERT_EQ(Run("CopySample", {1, 2}), "");
    qzSample* copy = Sample(2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->volume, 20);
    EXPECT_EQ(copy->panning, 3);
    EXPECT_EQ(copy->pitch, 22050);
    EXPECT_EQ(copy->size, 20u);
    // The copy has its own buffer and carries over volume, panning and pitch.
    EXPECT_NE(copy->sound->data, Sample(1)->sound->data);
    EXPECT_EQ(GetSoundSampleValue(copy->sound, 9), 7);
    EXPECT_EQ(vm->Call("CopySample", {1, Nil()}), 0);
    EXPECT_EQ(VmType(*vm, -1), VM_TLIGHTUSERDATA);
}

TEST_F(SoundLib, InsertSample) {
    ASSERT_EQ(Run("CreateSample", {1, Arg::List({N(1), N(2), N(3)}), 8000}), "");
    ASSERT_EQ(Run("CreateSample", {2, Arg::List({N(100), N(200)}), 8000, 1}), "");
    auto values = [&](int32_t id) {
        std::vector<int32_t> out;
        const qzSound* s = Sample(id)->sound;
        for (uint32_t i = 0; i < s->frames * s->channels; i++) out.push_back(GetSoundSampleValue(s, i));
        return out;
    };
    // Inserting a sample into itself is refused.
    EXPECT_EQ(Run("InsertSample", {1, 1, 0}), "ERR 1055");
    EXPECT_EQ(Run("InsertSample", {1, 2, 1}), "");
    // The 8-bit 1, 2, 3 become 256, 512, 768 to match the 16-bit target, and go in before frame 1;
    // 5 frames × 2 bytes = 10.
    EXPECT_EQ(values(2), (std::vector<int32_t>{100, 256, 512, 768, 200}));
    EXPECT_EQ(Sample(2)->size, 10u);
    // Beyond the end appends; more frames than the source has are the source's frame count, and
    // the range from the start loops.
    EXPECT_EQ(Run("InsertSample", {1, 2, 99, 4, Arg::Table({{S("start"), N(1)}})}), "");
    // Frame 99 lies past the 5 frames, so the data goes at the end. Four frames shrink to the
    // source's 3, and the range starting at 1 (2, 3) wraps: 512, 768, 512.
    EXPECT_EQ(values(2), (std::vector<int32_t>{100, 256, 512, 768, 200, 512, 768, 512}));
    // End 4 lies past the source's 3 frames, and the target keeps its 8 frames.
    EXPECT_EQ(Run("InsertSample", {1, 2, 0, 2, Arg::Table({{S("end"), N(4)}})}), "ERR 1447");
    EXPECT_EQ(Sample(2)->sound->frames, 8u);
    // A playing target cannot change.
    ASSERT_EQ(Run("PlaySample", {2}), "");
    // ERR 1475 once sample 2 is playing.
    EXPECT_EQ(Run("InsertSample", {1, 2, 0}), "ERR 1475");
}

TEST_F(SoundLib, SaveSampleWritesWave) {
    ASSERT_EQ(
        Run("CreateSample", {1, Arg::List({N(-128), N(0), N(1), N(127), N(-1), N(5), N(6), N(7), N(8), N(9)}), 11025}),
        "");
    std::string path = dir.File("s.wav");
    ASSERT_EQ(Run("SaveSample", {1, path}), "");
    std::string bytes = ReadFile(path);
    // A 44-byte header plus 12 more bytes: the 10 data bytes and two zero bytes.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // The RIFF size covers everything after its first 8 bytes: 56 − 8 = 48. The data chunk reports
    // 10.
    EXPECT_EQ(le32(4), 48u);
    EXPECT_EQ(le32(40), 10u);
    // 8-bit WAVE is unsigned, so −128, 0, 1 and 127 are written as 0x00, 0x80, 0x81 and 0xFF.
    EXPECT_EQ(bytes.substr(44, 4), std::string("\x00\x80\x81\xFF", 4));
    EXPECT_EQ(bytes.substr(54, 2), std::string(2, '\0'));
    // soxi -r, -c and -b give rate, channels and bits per sample, one per line.
    auto soxi = [](const std::string& file) {
        return Output("soxi -r '" + file + "'") + Output("soxi -c '" + file + "'") + Output("soxi -b '" + file + "'");
    };
    EXPECT_EQ(soxi(path), "11025\n1\n8\n");
    EXPECT_EQ(libtest::Python("import wave,sys\nw=wave.open(sys.argv[1])\nprint(w.getnchannels(), w.getsampwidth(), "
                              "w.getframerate(), w.getnframes(), list(w.readframes(3)))\n",
                              "'" + path + "'"),
              "1 1 11025 10 [0, 128, 129]\n");

    // 16-bit stereo at the sample's pitch, read back as it was.
    ASSERT_EQ(Run("CreateSample", {2, Arg::List({N(-32768), N(32767), N(258), N(-2)}), 8000, 3}), "");
    ASSERT_EQ(Run("SetPitch", {2, 22050}), "");
    std::string stereo = dir.File("st.wav");
    // The file's rate comes from the sample's pitch (22050), not its creation rate (8000).
    ASSERT_EQ(Run("SaveSample", {2, stereo}), "");
    EXPECT_EQ(soxi(stereo), "22050\n2\n16\n");
    EXPECT_EQ(FfmpegS16(stereo, 2), (std::vector<int16_t>{-32768, 32767, 258, -2}));
    ASSERT_EQ(Run("LoadSample", {3, stereo}), "");
    EXPECT_EQ(Sample(3)->sound->frames, 2u);
    // 2 frames × 2 channels × 2 bytes = 8 bytes, identical after the save and reload.
    EXPECT_EQ(std::memcmp(Sample(3)->sound->data, Sample(2)->sound->data, 8), 0);

    // An extra argument of 77 is refused with ERR 1490.
    EXPECT_EQ(Run("SaveSample", {1, path, 77}), "ERR 1490");
    // A missing directory fails the write with ERR 1052.
    EXPECT_EQ(Run("SaveSample", {1, dir.File("no/such/dir/x.wav")}), "ERR 1052");
}

struct SoundLibRealTime : SoundLib {
    // Runs before SetUp, so the driver starts with manual off.
    SoundLibRealTime() { manual = false; }
};

TEST_F(SoundLibRealTime, WaitSampleEndReturnsWhenTheSampleHasPlayed) {
    Make(1, 2400);  // 50 ms at 48000 Hz
    ASSERT_EQ(Run("PlaySample", {1}), "");
    uint64_t before = OsMonotonicMicros();
    ASSERT_EQ(Run("WaitSampleEnd", {1}), "");
    uint64_t waited = OsMonotonicMicros() - before;
    // The floor of 40 ms sits just below the 50 ms played; 3 s bounds a wait that never returns.
    EXPECT_GE(waited, 40000u);
    EXPECT_LT(waited, 3000000u);
    EXPECT_EQ(Run("IsSamplePlaying", {1}), "0");
}

}  // namespace

}  // namespace sound_lib_test
