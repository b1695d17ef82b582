// Running out of memory at each allocation of operations that write files or make error reports:
// the operation fails with ERR_MEM (or succeeds), and leaves no file half-written or replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "image/image_out_file.h"
#include "image/image_save.h"
#include "libs/dos/dos.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_events.h"
#include "oom/alloc_faults.h"
#include "platform/audio_graph.h"
#include "platform/catalog.h"
#include "platform/file_test_util.h"
#include "platform/host_test_util.h"
#include "platform/os_dir.h"
#include "platform/os_env.h"
#include "platform/os_file.h"
#include "platform/vfs.h"
#include "runtime/error_messages.h"
#include "support/commands.h"
#include "support/lang_scope.h"

namespace failing_allocation_test {

namespace {

using filetest::ReadFile;
using filetest::TempDir;
using filetest::WriteFile;

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(FailingAllocation, CopyReplacesTheTargetWholeOrNotAtAll) {
    TempDir dir;
    const std::string source = dir / "source.txt", target = dir / "target.txt";
    WriteFile(source, "the new contents\n");
    WriteFile(target, "the old contents\n");
    const std::set<std::string> names = Names(dir.path());
    int result = 0;
    uint64_t count = ForEachFailingAllocation(
        [&] {
            try {
                result = VfsCopyFile(source.c_str(), nullptr, target.c_str(), nullptr);
            } catch (const std::bad_alloc&) {
                result = ERR_MEM;
            }
        },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM) << n << ": " << result;
            EXPECT_EQ(ReadFile(target), result == 0 ? "the new contents\n" : "the old contents\n") << n;
            EXPECT_EQ(Names(dir.path()), names) << n;
            WriteFile(target, "the old contents\n");
        });
    EXPECT_GT(count, 3u);
}

// StringToFile writes beside the file and renames: memory running out at the rename, or
// anywhere before it, leaves the old file and no temporary one.
TEST(FailingAllocation, StringToFileReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const std::string target = dir / "target.txt";
    WriteFile(target, "the old contents\n");
    const std::set<std::string> names = Names(dir.path());
    qztest::Commands vm{&qzDosLibrary};
    int result = 0;
    uint64_t count = ForEachFailingAllocation(
        [&] {
            try {
                result = vm.CallErr("StringToFile", {"the new contents\n", target});
            } catch (const std::bad_alloc&) {
                result = -1;  // in the harness, before or after the command
            }
        },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1) << n << ": " << result;
            const std::string now = ReadFile(target);
            EXPECT_TRUE(now == "the old contents\n" || (result != ERR_MEM && now == "the new contents\n")) << n;
            EXPECT_EQ(Names(dir.path()), names) << n;
            WriteFile(target, "the old contents\n");
        });
    EXPECT_GT(count, 3u);
}

// GetTempFileName creates a file that the dos library deletes when it closes: whichever
// allocation fails, a file the command made is registered for that or gone again.
TEST(FailingAllocation, TemporaryFilesAreRegisteredOrGone) {
    TempDir dir;
    const std::string before = OsGetTempDir();
    OsSetTempDir(dir.path().c_str());
    {
        qztest::Commands vm{&qzDosLibrary};
        uint64_t count = ForEachFailingAllocation(
            [&] {
                try {
                    vm.Call("GetTempFileName");
                } catch (const std::bad_alloc&) {
                    // in the harness, before or after the command
                }
            },
            [&](uint64_t) {});
        EXPECT_GT(count, 1u);
        EXPECT_FALSE(Names(dir.path()).empty());
        vm.CloseLibraries();
    }
    OsSetTempDir(before.c_str());
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(FailingAllocation, OpeningForWritingLeavesTheFileAloneWhenItFails) {
    TempDir dir;
    const std::string path = dir / "kept.txt";
    WriteFile(path, "kept\n");
    qzVfsFile* file = nullptr;
    bool failed = false;
    ForEachFailingAllocation(
        [&] {
            try {
                file = VfsOpen(path.c_str(), QZ_VFS_WRITE, nullptr);
            } catch (const std::bad_alloc&) {
                file = nullptr;
            }
            failed = !file;
        },
        [&](uint64_t n) {
            if (failed) {
                EXPECT_EQ(ReadFile(path), "kept\n") << n;
            }
            VfsClose(file);
            WriteFile(path, "kept\n");
        });
}

// A file written under a temporary name goes when its writer gives up, also when no allocation
// succeeds any more (a name with Latin-1 letters needs converting for the file system).
TEST(FailingAllocation, TemporaryFileGoesWhenNothingCanBeAllocated) {
    TempDir dir;
    const std::string names[] = {dir / "plain.bmp", dir / "caf\xe9.bmp"};
    // Each makes the file and gives it up with the allocations failing.
    const std::function<void(const std::string&)> owners[] = {
        [](const std::string& name) {
            auto temp = std::make_unique<qzFileRemover>();
            std::string finalName;
            ASSERT_TRUE(OsCreateSiblingTempFile(name.c_str(), &temp->name, &finalName));
            AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
            temp.reset();
        },
        [](const std::string& name) {
            qzImageOutFile out;
            ASSERT_EQ(OpenImageOutFile(name.c_str(), &out), 0);
            AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
            AbortImageOutFile(&out);
        },
        [](const std::string& name) {
            auto out = std::make_unique<qzImageOutFile>();
            ASSERT_EQ(OpenImageOutFile(name.c_str(), out.get()), 0);
            AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
            out.reset();
        },
    };
    for (const std::string& name : names) {
        for (const auto& owner : owners) {
            owner(name);
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{}) << name;
        }
    }
}

// A saved image replaces its file whole or not at all, whichever allocation of the writer fails.
TEST(FailingAllocation, SavedImageReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const std::string target = dir / "picture.png";
    WriteFile(target, "the old picture\n");
    const std::set<std::string> names = Names(dir.path());
    qzBitMap* bitmap = CreateBitMap(4, 3, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    int result = 0;
    std::string whole;
    uint64_t count = ForEachFailingAllocation(
        [&] {
            try {
                result =
                    SaveBitMapAsImage(IMGFMT_PNG, bitmap, 4, 3, target.c_str(), nullptr, -1, nullptr, 90, 256, 0, 0);
            } catch (const std::bad_alloc&) {
                result = ERR_MEM;
            }
        },
        [&](uint64_t n) {
            const std::string now = ReadFile(target);
            if (n == 0) {
                ASSERT_EQ(result, 0);
                whole = now;
            } else {
                EXPECT_TRUE(result == 0 || result == ERR_MEM) << n << ": " << result;
                EXPECT_EQ(now, result == 0 ? whole : "the old picture\n") << n;
            }
            EXPECT_EQ(Names(dir.path()), names) << n;
            WriteFile(target, "the old picture\n");
        });
    EXPECT_GT(count, 3u);
    DeleteBitMap(bitmap);
}

// Opening a window or the sound output fails cleanly at each of its allocations (LeakSanitizer
// checks the rest).
class FailingWindowOpen : public HostTest {
protected:
    void SetUp() override { StartPlatform("headless"); }
};

TEST_F(FailingWindowOpen, OpensWholeOrReportsOutOfMemory) {
    qzHostWindowSpec spec;
    spec.display = FakeDisplay(1);
    spec.scriptId = 1;
    spec.title = "a title too long to be kept inside the string itself";
    spec.width = 8;
    spec.height = 4;
    spec.shape.assign(32, 255);
    spec.settings.dragRegions = {{0, 0, 8, 2}};
    int result = 0;
    qzHostWindow* window = nullptr;
    int opened = 0;
    ForEachFailingAllocation(
        [&] {
            try {
                result = HostOpenWindow(&spec, &window);
            } catch (const std::bad_alloc&) {
                result = ERR_MEM;
            }
        },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM) << n << ": " << result;
            EXPECT_EQ(window != nullptr, result == 0) << n;
            opened += result == 0;
            HostCloseWindow(window);
            window = nullptr;
        });
    EXPECT_GE(opened, 1);
}

// The sound output opens whole or reports running out of memory, and a failed open leaves
// nothing open: the next open succeeds (LeakSanitizer checks the buses). So do the sound channels
// over it, which the sound commands start: a failure there that is not reported as memory switches
// sound off for the rest of the run.
using FailingSoundOpen = FailingWindowOpen;

TEST_F(FailingSoundOpen, OpensWholeOrReportsOutOfMemory) {
    std::string message;
    message.reserve(256);
    const struct {
        const char* what;
        std::function<int()> open;
        std::function<bool()> isOpen;
        std::function<void()> close;
    } rows[] = {
        {"graph", [&] { return AudioGraphOpen(4, &message); }, AudioGraphIsOpen, AudioGraphClose},
        {"channels", [] { return InitSoundChannels(4, 0); }, AreSoundChannelsOpen, FreeSoundChannels},
    };
    for (const auto& r : rows) {
        int result = 0;
        int opened = 0;
        ForEachFailingAllocation(
            [&] {
                try {
                    result = r.open();
                } catch (const std::bad_alloc&) {
                    result = ERR_MEM;
                }
            },
            [&](uint64_t n) {
                EXPECT_TRUE(result == 0 || result == ERR_MEM) << r.what << " " << n << ": " << result << " " << message;
                EXPECT_EQ(r.isOpen(), result == 0) << r.what << " " << n;
                opened += result == 0;
                r.close();
                EXPECT_EQ(r.open(), 0) << r.what << " " << n << ": " << message;
                r.close();
            });
        EXPECT_GE(opened, 1) << r.what;
    }
}

// The player's catalog for the user's language is read whole or memory running out is reported:
// the player never goes on silently in the built-in language.
TEST(FailingAllocation, PlayerCatalogIsReadOrOutOfMemoryIsReported) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Catalogs/german");
    WriteFile(dir / "Catalogs/german/Quarnelix.catalog", "Speicher voll!\n");
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    LangScope lang("de_DE.UTF-8");
    int result = 0;
    uint64_t count = ForEachFailingAllocation(
        [&] {
            try {
                result = OpenPlayerCatalog();
            } catch (const std::bad_alloc&) {
                result = -1;  // while making a path, mapped to ERR_MEM by the player's start-up
            }
        },
        [&](uint64_t n) {
            EXPECT_TRUE(result == 0 || result == ERR_MEM || result == -1) << n << ": " << result;
            if (result == 0) {
                EXPECT_STREQ(GetPlayerCatalogString(0, "Out of memory!"), "Speicher voll!") << n;
            }
            ClosePlayerCatalog();
        });
    std::filesystem::current_path(here);
    EXPECT_GT(count, 2u);
}

// Error reports are made when memory has run out, mostly to say just that: their texts need none.
TEST(FailingAllocation, ErrorTextsNeedNoMemory) {
    const struct {
        int code;
        const char* arg;
        const char* text;
    } cases[] = {
        {ERR_MEM, "", "Out of memory!"},
        {ERR_READFILE, "/some/folder/missing.txt", "Cannot read file missing.txt !"},
        {ERR_ERRORCALLED, "the applet's own words", "the applet's own words"},
    };
    for (const auto& c : cases) {
        SetErrorArgString(c.arg);
        char text[QZ_ERROR_TEXT_SIZE];
        EXPECT_EQ(CountAllocations([&] { FormatErrorText(c.code, text, sizeof text); }), 0u) << c.code;
        EXPECT_STREQ(text, c.text);
    }
    ClearErrorArg();
}

// A sound's end event that arrives while memory runs out still reaches the script: an applet that
// waits for it would wait for ever. Events keep their order, and the records that carry them when
// nothing can be allocated serve again once taken off.
TEST(FailingAllocation, SoundEndEventsArriveWhenMemoryRunsOut) {
    ASSERT_EQ(InitSoundEventMutex(), 0);
    auto pop = [] {
        int32_t code = 0, time = 0, starts = 0;
        qzObjectId object = {0, nullptr};
        return PopSoundEvent(&code, &object, &time, &starts)
                   ? std::to_string(code) + ":" + std::to_string(object.number)
                   : std::string("none");
    };
    PushSoundEvent(QZ_SOUNDEVENT_SAMPLEEND, {1, nullptr}, 10, 1, 5, 0);
    {
        AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
        PushSoundEvent(QZ_SOUNDEVENT_MUSICEND, {2, nullptr}, 0, 0, 0, 0);
        PushSoundEvent(QZ_SOUNDEVENT_VIDEOEND, {3, nullptr}, 0, 0, 0, 0);
    }
    PushSoundEvent(QZ_SOUNDEVENT_SAMPLELOOP, {4, nullptr}, 10, 2, 0, 0);
    std::string order;
    for (int i = 0; i < 5; i++) order += pop() + " ";
    EXPECT_EQ(order, "5:1 7:2 8:3 6:4 none ");

    int arrived = 0;
    {
        AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
        for (int i = 0; i < 1000; i++) {
            PushSoundEvent(QZ_SOUNDEVENT_MUSICEND, {i, nullptr}, 0, 0, 0, 0);
            arrived += pop() == "7:" + std::to_string(i);
        }
    }
    EXPECT_EQ(arrived, 1000);
    FreeSoundEventsAtExit();
}

}  // namespace

}  // namespace failing_allocation_test
