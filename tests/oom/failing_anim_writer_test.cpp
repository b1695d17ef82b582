// The GIF and AVI writers at each failing allocation, a std::bad_alloc unwinding through them
// included: a frame that fails is left out and the frames after it are still written, and every
// run leaves either no file (and no temporary one), when the writer could not be opened or
// finished, or a file of exactly the frames written; what the writers made is freed
// (LeakSanitizer checks what is left at exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/avi_writer.h"
#include "image/gif_reader.h"
#include "image/gif_writer.h"
#include "oom/alloc_faults.h"
#include "platform/file_test_util.h"
#include "platform/os_alloc.h"
#include "platform/vfs.h"

namespace failing_anim_writer_test {

namespace {

// The names in the folder, sorted.
std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + ";";
    return out;
}

// The frames: red, blue, red.
constexpr uint32_t kColours[] = {0xFF0000, 0x0000FF, 0xFF0000};

// What a run wrote: the frames that were written and whether the file was finished.
struct Written {
    std::vector<int> frames;
    bool finished = false;
};

// Writes the frames of the list (all of them when empty), going on past a frame that fails.
Written WriteGif(const std::string& file, std::vector<int> list = {0, 1, 2}) {
    Written done;
    qzGifWriter* writer = nullptr;
    if (BeginGifWriter(file.c_str(), 8, 4, 0, &writer)) return done;
    std::unique_ptr<qzGifWriter, void (*)(qzGifWriter*)> owner(writer, AbortGifWriter);
    const uint32_t palette[2] = {0xFF0000, 0x0000FF};
    for (int i : list) {
        const std::vector<uint8_t> pixels(32, kColours[i] == palette[0] ? 0 : 1);
        if (!WriteGifFrame(writer, pixels.data(), 8, 4, 10, palette, 2, -1, 1, 1)) done.frames.push_back(i);
    }
    done.finished = FinishGifWriter(owner.release()) == 0;
    return done;
}

Written WriteAvi(const std::string& file, std::vector<int> list = {0, 1, 2}) {
    Written done;
    qzAviWriter* writer = nullptr;
    if (OpenAviWriter(file.c_str(), 25, 8, 4, 90, "t.avi", kAviFirstPartLimit, &writer)) return done;
    std::unique_ptr<qzAviWriter, void (*)(qzAviWriter*)> owner(writer, AbortAviWriter);
    for (int i : list) {
        const std::vector<uint32_t> pixels(32, 0xFF000000u | kColours[i]);
        if (!WriteAviFrame(writer, pixels.data())) done.frames.push_back(i);
    }
    done.finished = FinishAviWriter(owner.release()) == 0;
    return done;
}

// The colour of each frame of a GIF, as the reader shows its first pixel.
std::vector<uint32_t> GifColours(const std::string& file) {
    std::vector<uint32_t> colours;
    int width = 0, height = 0, count = 0;
    qzVfsFile* f = VfsOpen(file.c_str(), QZ_VFS_READ, nullptr);
    qzGifReader* reader = f ? OpenGifAnim(f, &width, &height, &count, 0, 0, 1) : nullptr;
    for (int n = 0; reader && n < count; ++n) {
        int pen = 0;
        uint32_t* pixels = LoadGifAnimFrame(reader, n, &pen);
        colours.push_back(pixels ? pixels[0] & 0xFFFFFF : 1);
        OsFree(pixels);
    }
    if (reader) CloseGifAnim(reader);
    return colours;
}

}  // namespace

TEST(FailingAnimWriter, LeavesNoFileOrAFileOfTheFramesWritten) {
    const struct {
        const char* name;
        Written (*write)(const std::string&, std::vector<int>);
    } writers[] = {{"t.gif", WriteGif}, {"t.avi", WriteAvi}};
    for (const auto& w : writers) {
        filetest::TempDir dir;
        const std::string file = dir / w.name;
        const std::string clean = dir.path() + "/clean";
        std::filesystem::create_directory(clean);
        Written done;
        int partial = 0;  // runs that finished a file without the frame that failed
        const uint64_t count = ForEachFailingAllocation(
            [&] {
                done = Written{};
                try {
                    done = w.write(file, {0, 1, 2});
                } catch (const std::bad_alloc&) {
                }
            },
            [&](uint64_t n) {
                const std::string listing = Listing(dir.path());
                if (!done.finished) {
                    EXPECT_EQ(listing, "clean;") << w.name << " failing allocation " << n;
                    return;
                }
                ASSERT_EQ(listing, std::string("clean;") + w.name + ";") << w.name << " failing allocation " << n;
                if (done.frames.size() < 3) partial++;
                if (n == 0) {
                    EXPECT_EQ(done.frames, (std::vector<int>{0, 1, 2})) << w.name;
                }
                if (file.ends_with(".gif")) {
                    // An optimised frame may be written whole: the frames as shown are compared.
                    std::vector<uint32_t> expected;
                    for (int i : done.frames) expected.push_back(kColours[i]);
                    EXPECT_EQ(GifColours(file), expected) << w.name << " failing allocation " << n;
                } else {
                    const std::string again = clean + "/" + w.name;
                    ASSERT_TRUE(w.write(again, done.frames).finished);
                    EXPECT_EQ(filetest::ReadFile(file), filetest::ReadFile(again))
                        << w.name << " failing allocation " << n;
                    std::filesystem::remove(again);
                }
                std::filesystem::remove(file);
            });
        EXPECT_GT(count, 2u) << w.name;
        EXPECT_GT(partial, 0) << w.name;
    }
}

}  // namespace failing_anim_writer_test
