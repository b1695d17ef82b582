// Commands of the dos, sound and system libraries at each failing allocation: whatever a command
// holds while it works (an open file, a directory lock, a sound record, a pixel block, a
// registered string) is freed or handed over on every way out, the VM's out-of-memory error and a
// std::bad_alloc unwinding through it included (LeakSanitizer checks what is left at exit).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "libs/brush/brush_lib.h"
#include "libs/dos/dos.h"
#include "libs/sound/sound.h"
#include "libs/system/system.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_source.h"
#include "oom/alloc_faults.h"
#include "platform/chunk_memory.h"
#include "platform/file_test_util.h"
#include "platform/host/headless/headless.h"
#include "platform/host/host.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "runtime/runtime.h"
#include "support/commands.h"
#include "support/headless_start.h"
#include "vm/vm.h"

namespace failing_library_command_test {

namespace {

using filetest::TempDir;
using filetest::WriteFile;
using qztest::Arg;

class FailingLibraryCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qztest::StartHeadlessDriver(true)); }
    void TearDown() override {
        SetRuntimeAttrs(nullptr, {{QZ_RTA_QUIET, 0}});
        HeadlessSetManualAudio(0);
        HostStopDriver();
    }
};

// A command that may answer ERR_MEM; a std::bad_alloc thrown in the harness before or after the
// command counts as -1.
int CallCatching(qztest::Commands& vm, const std::string& command, const std::vector<Arg>& args) {
    try {
        return vm.CallErr(command, args);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

TEST_F(FailingLibraryCommand, WhatACommandHoldsIsFreedWhenMemoryRunsOut) {
    TempDir dir;
    const std::string file = dir / "lines.txt";
    WriteFile(file, "one\ntwo\nthree\n");
    // Larger than the block FileToString reads, so that the string grows while the file is open.
    const std::string big = dir / "big.txt";
    WriteFile(big, std::string(40000, 'x'));
    const std::string tree = dir / "tree";
    std::filesystem::create_directories(tree + "/inner");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "inner/d.txt"}) WriteFile(tree + "/" + name, name);
    const std::string copy = dir / "copy";

    qztest::Commands vm{&qzDosLibrary, &qzSystemLibrary, &qzBrushLibrary};
    SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 1}});
    vm.Ok("CreateBrush", {1, 4, 3, 0xFF8000});

    const struct {
        std::string command;
        std::vector<Arg> args;
    } rows[] = {
        {"FileLines", {file}},                                    // the file, until its iterator owns it
        {"FileToString", {big}},                                  // the file, while the string is built
        {"ReadDirectory", {tree, Arg::List({}), Arg::List({})}},  // the lock, while names are listed
        {"CopyFile", {tree, copy}},                               // the locks of the tree walk
        {"SetClipboard", {2, 1}},                                 // the pixels of brush 1, as a picture
    };
    for (const auto& row : rows) {
        // The arguments are made once: pushing them again could run out of memory outside any
        // protected call.
        std::vector<Arg> args;
        for (const Arg& arg : row.args) {
            arg.PushOnto(vm);
            args.push_back(qztest::V(VmGetTop(vm)));
        }
        ASSERT_EQ(vm.CallErr(row.command, args), 0) << row.command;
        int result = 0;
        uint64_t count = ForEachFailingAllocation([&] { result = CallCatching(vm, row.command, args); },
                                                  [&](uint64_t n) {
                                                      EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1)
                                                          << row.command << ", allocation " << n << ": " << result;
                                                  });
        EXPECT_GT(count, 0u) << row.command;
        VmSetTop(vm, 0);
    }
}

// CopySample copies the sound and then the sample's object data, one registry reference per entry.
// Every run starts from a new VM in the same state, so that the same allocation grows the
// registry in each; the copied sound and the entries copied so far go when it fails.
TEST_F(FailingLibraryCommand, ACopiedSampleIsFreedWhenCopyingItsObjectDataFails) {
    std::unique_ptr<qztest::Commands> vm;
    auto prepare = [&] {
        vm.reset();
        vm = std::make_unique<qztest::Commands>(
            std::initializer_list<const qzLibraryDescriptor*>{&qzDosLibrary, &qzSoundLibrary, &qzSystemLibrary});
        SetRuntimeAttrs(*vm, {{QZ_RTA_QUIET, 1}});
        vm->Ok("CreateSample", {1, Arg::List({1, 2, 3, 4, 5, 6}), 8000});
        for (int i = 0; i < 40; i++) vm->Ok("SetObjectData", {QZ_TYPE_SAMPLE, 1, "key" + std::to_string(i), i});
    };
    prepare();
    const std::string command = "CopySample";
    const std::vector<Arg> args = {1, 2};
    int result = 0;
    uint64_t count = ForEachFailingAllocation([&] { result = CallCatching(*vm, command, args); },
                                              [&](uint64_t n) {
                                                  EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1)
                                                      << "allocation " << n << ": " << result;
                                                  prepare();
                                              });
    EXPECT_GT(count, 40u);
    vm.reset();
}

// The pitch of the one channel that plays, 0 with none.
int32_t PlayingPitch() {
    for (int32_t i = 0; i < GetSoundChannelCount(); i++)
        if (GetSoundChannels()[i].state.load() != QZ_CHANNEL_FREE) return GetSoundChannels()[i].pitch;
    return 0;
}

// A new pitch for a playing sample needs a new rate converter: the channel plays at the new pitch
// when the command succeeds, and memory running out for the converter is the command's error.
TEST_F(FailingLibraryCommand, APlayingSamplesPitchChangesOrTheCommandRunsOutOfMemory) {
    qztest::Commands vm{&qzSoundLibrary};
    SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 1}});
    vm.Ok("CreateSample", {1, Arg::List(std::vector<Arg>(4800, Arg(100))), 48000});
    vm.Ok("PlaySample", {1});
    ASSERT_EQ(PlayingPitch(), 48000);
    // Every run asks for a pitch other than the one playing; the arguments are made beforehand.
    const std::string command = "SetPitch";
    const std::vector<Arg> toLow = {1, 22050}, toHigh = {1, 44100};
    int32_t pitch = 22050;
    int result = 0;
    uint64_t count = ForEachFailingAllocation(
        [&] {
            pitch = pitch == 22050 ? 44100 : 22050;
            result = CallCatching(vm, command, pitch == 22050 ? toLow : toHigh);
        },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1) << "allocation " << n << ": " << result;
            if (result == 0) {
                EXPECT_EQ(PlayingPitch(), pitch) << "allocation " << n;
            }
        });
    EXPECT_GT(count, 1u);
    vm.Ok("StopSample", {1});
}

// The frames a script-fed stream's queue holds that were not read.
uint64_t QueuedFrames(qzSoundSource* source) {
    qzCustomStream* custom = &source->custom;
    uint64_t frames = 0;
    OsLockMutex(custom->mutex);
    for (qzDoubleNode* n = custom->queue.front.next; n != &custom->queue.back; n = n->next) {
        const qzStreamBuffer* b = reinterpret_cast<const qzStreamBuffer*>(n);
        if (!b->consumed && b->data) frames += b->frames - b->readPosition;
    }
    OsUnlockMutex(custom->mutex);
    return frames;
}

// A music whose start runs out of memory stays where it was: the start decodes its first second
// or two before it makes the refill thread and the rate converter, and a start that failed then
// had moved a music on by what it decoded (the next start played from there), and had taken a
// script-fed stream's first frames out of its queue for good.
TEST_F(FailingLibraryCommand, AMusicWhoseStartFailsStaysAtItsStart) {
    TempDir dir;
    const std::string path = dir / "ramp.wav";
    std::string data;
    for (uint32_t f = 0; f < 3 * 22050; f++) {
        const uint16_t v = static_cast<uint16_t>(100 + f % 20000);
        data.push_back(static_cast<char>(v & 0xFF));
        data.push_back(static_cast<char>(v >> 8));
    }
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(22050) + le32(44100) +
                            std::string("\x02\x00\x10\x00", 4);
    WriteFile(path, "RIFF" + le32(uint32_t(4 + fmt.size() + 8 + data.size())) + "WAVE" + fmt + "data" +
                        le32(uint32_t(data.size())) + data);
    qztest::Commands vm{&qzSoundLibrary};
    SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 1}});
    HeadlessSetManualAudio(1);
    vm.Ok("OpenMusic", {1, path});
    const qzSoundSource* music = static_cast<const qzSoundSource*>(FindMusicById(qzObjectId{1, nullptr})->object);
    const std::string command = "PlayMusic";
    const std::vector<Arg> args = {1};
    int result = 0, failed = 0;
    ForEachFailingAllocation([&] { result = CallCatching(vm, command, args); },
                             [&](uint64_t n) {
                                 if (result == 0) {
                                     vm.Ok("StopMusic", {1});
                                     return;
                                 }
                                 failed++;
                                 EXPECT_EQ(music->position, 0u) << "allocation " << n;
                             });
    EXPECT_GT(failed, 0);
    vm.Ok("CloseMusic", {1});

    // Three seconds fed, in one buffer; a start that succeeds is paused, which gives back what
    // was decoded and not heard.
    qzSoundSource* stream = nullptr;
    int32_t kind = 0;
    ASSERT_EQ(CreateCustomStream(nullptr, 22050, QZ_SOUNDFMT_S16_MONO, &kind, &stream), 0);
    auto* node = static_cast<qzStreamBuffer*>(OsAlloc(sizeof(qzStreamBuffer) + data.size(), 1));
    ASSERT_NE(node, nullptr);
    std::memcpy(node + 1, data.data(), data.size());
    node->data = reinterpret_cast<unsigned char*>(node + 1);
    node->bytes = static_cast<uint32_t>(data.size());
    node->frames = 3 * 22050;
    QueueCustomStreamBuffer(&stream->custom, node, false);
    failed = 0;
    ForEachFailingAllocation(
        [&] {
            try {
                result = PlayMusicOnChannel(QZ_MUSIC_SOURCE, stream, qzObjectId{2, nullptr}, 1, 1, 64, nullptr);
            } catch (const std::bad_alloc&) {
                result = -1;
            }
        },
        [&](uint64_t n) {
            if (result == 0) {
                int32_t pass = 0;
                uint32_t position = 0;
                StopMusicOnChannel(QZ_MUSIC_SOURCE, stream, 1, &pass, &position);
            } else {
                failed++;
            }
            EXPECT_EQ(QueuedFrames(stream), 3u * 22050) << "allocation " << n << ": " << result;
            EXPECT_EQ(stream->position, 0u) << "allocation " << n;
        });
    EXPECT_GT(failed, 0);
    CloseSoundSource(stream);
}

// Whether a registry entry holds the string at address.
bool RegistryHolds(VmState* state, const void* address) {
    bool found = false;
    VmPushNil(state);
    while (VmNext(state, VM_REGISTRYINDEX)) {
        if (VmType(state, -1) == VM_TSTRING && VmToString(state, -1) == address) found = true;
        VmPop(state, 1);
    }
    return found;
}

// A string named as a virtual file is registered and referenced while its name is defined, at
// the latest until the dos library closes: a failing definition leaves neither the registration
// nor the reference that keeps the string alive. Every run starts from a new VM.
TEST_F(FailingLibraryCommand, AFailedStringFileDefinitionKeepsNothing) {
    std::unique_ptr<qztest::Commands> vm;
    const void* address = nullptr;
    size_t length = 0;
    auto prepare = [&] {
        vm.reset();
        vm = std::make_unique<qztest::Commands>(std::initializer_list<const qzLibraryDescriptor*>{&qzDosLibrary});
        VmPushString(*vm, "the contents of a virtual file");
        address = VmToString(*vm, 1);
        length = VmStrLen(*vm, 1);
        VmPushString(*vm, "f.txt");
    };
    prepare();
    const std::string command = "DefineVirtualFileFromString";
    const std::vector<Arg> args = {qztest::V(1), qztest::V(2)};
    int result = 0;
    uint64_t count = ForEachFailingAllocation(
        [&] { result = CallCatching(*vm, command, args); },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1) << "allocation " << n << ": " << result;
            vm->CloseLibraries();
            EXPECT_EQ(FindChunkMemory(reinterpret_cast<uintptr_t>(address), length), nullptr) << "allocation " << n;
            EXPECT_FALSE(RegistryHolds(*vm, address)) << "allocation " << n;
            prepare();
        });
    EXPECT_GT(count, 1u);
    vm.reset();
}

}  // namespace

}  // namespace failing_library_command_test
