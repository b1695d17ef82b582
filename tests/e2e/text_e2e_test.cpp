// End to end: line input in a headless display driven by an input script. InKeyStr takes only
// the characters its type allows, at most the maximum length, BACKSPACE takes the last one back,
// RETURN ends the input; the entered text is returned and printed once at the cursor. Fonts that
// fontconfig finds by their full name in a folder of the test's own: damaged ones, cut short from
// the system's files, and text far larger than the display it is drawn on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace text_e2e_test {

namespace {

// Opens display 2, reads up to three digits and prints what came back.
const char* kInKeyApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@inkey.qzs"
  .line 1
    GETGLOBAL r0 "createdisplay"
    LOADK r1 2
    NEWTABLE r2 0 3
    SETTABLE r2 "title" "qz-inkey"
    SETTABLE r2 "width" 200
    SETTABLE r2 "height" 100
    CALL r0 3 1
    GETGLOBAL r0 "opendisplay"
    LOADK r1 2
    CALL r0 2 1
  .line 2
    GETGLOBAL r0 "inkeystr"
    LOADK r1 3
    LOADK r2 3
    CALL r0 3 2
    GETGLOBAL r1 "debugprint"
    LOADK r2 "got "
    MOVE r3 r0
    CONCAT r2 r2 r3
    CALL r1 2 1
    RETURN r0 1
.end
)";

class TextE2E : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/qztexte2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
};

TEST_F(TextE2E, InKeyStrFollowsItsTypeLengthAndBackspace) {
    if (access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(kInKeyApplet, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    const std::string applet = dir + "/applet.qza";
    WriteBytes(applet, bytes);
    const std::string script = dir + "/input.txt";
    // Keys for a display whose window is not open yet are dropped: the script waits until the
    // window is open (late on a loaded machine), then leaves the applet time to ask for input.
    const std::string write =
        "printf '0 @2 waitwindow\\n+300 @2 key 1\\n+40 @2 key a\\n+40 @2 key 2\\n+40 @2 key 3\\n+40 @2 key 4\\n"
        "+40 @2 key backspace\\n+40 @2 key 9\\n+40 @2 key return\\n' > '" +
        script + "'";
    ASSERT_EQ(std::system(write.c_str()), 0);
    const std::string command = "QUARNELIX_DRIVER=headless QUARNELIX_INPUT='" + script + "' " + PlayerTimeout() + "'" +
                                BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout '" + applet + "' 2>&1";
    int status = 0;
    const std::string output = CaptureOutput(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "got 129\n");
}

// One command call with constant arguments (numbers, "strings"); with print, its first result is
// printed on a line of its own.
std::string Command(const std::string& name, const std::vector<std::string>& args, bool print = false) {
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    for (size_t i = 0; i < args.size(); i++) code += "    LOADK r" + std::to_string(i + 1) + " " + args[i] + "\n";
    code += "    CALL r0 " + std::to_string(args.size() + 1) + (print ? " 2\n" : " 1\n");
    if (print) code += "    GETGLOBAL r1 \"debugprint\"\n    MOVE r2 r0\n    CALL r1 2 1\n";
    return code;
}

// Display n of the size, opened.
std::string OpenDisplay(int n, int width, int height) {
    return "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 " + std::to_string(n) +
           "\n    NEWTABLE r2 0 2\n    SETTABLE r2 \"width\" " + std::to_string(width) +
           "\n    SETTABLE r2 \"height\" " + std::to_string(height) + "\n    CALL r0 3 1\n" +
           Command("opendisplay", {std::to_string(n)});
}

// A folder of fonts that fontconfig alone lists to the player (the test's fonts.conf), each
// written by a shell command; what the applet of the calls prints, run headless with snapshots.
class FontE2E : public TextE2E {
protected:
    std::string Run(const std::string& fontCommands, const std::string& calls) {
        const std::string conf = dir + "/fonts.conf";
        const std::string write =
            "mkdir -p '" + dir + "/fonts' && cd '" + dir + "/fonts' && " + fontCommands +
            " && printf '<?xml version=\"1.0\"?>\\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir>"
            "</fontconfig>\\n' '" +
            dir + "/fonts' '" + dir + "/cache' > '" + conf + "'";
        EXPECT_EQ(std::system(write.c_str()), 0);
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(
            ".applet\n.function main\n  .source \"@fonts.qzs\"\n  .line 1\n" + calls + "    RETURN r0 1\n.end\n",
            &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/fonts.qza", bytes);
        int status = 0;
        const std::string output =
            CaptureOutput("cd '" + dir + "' && FONTCONFIG_FILE='" + conf +
                              "' QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + PlayerTimeout() +
                              "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout fonts.qza 2>&1",
                          &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
};

// Fonts cut short inside their outlines: the capital "A" loads without a height at any size. Each
// is sized by its own ascent and descent (800 and 200 of 1000 units: 25 pixels at 24 points),
// not grown point by point to the largest size there is; its text and text objects are as small as
// that, and drawing them costs no more.
TEST_F(FontE2E, FontsWhoseCapitalHasNoHeightAreSizedByTheirOwnMetrics) {
    if (access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    const std::string free = "/usr/share/fonts/truetype/freefont/";
    const struct {
        const char* file;
        int bytes;
        const char* name;
    } fonts[] = {{"FreeSerifItalic.ttf", 325244, "FreeSerifItalic Regular"},
                 {"FreeSans.ttf", 105136, "FreeSans Regular"},
                 {"FreeMono.ttf", 45153, "FreeMono Regular"}};
    std::string cut = "true", calls = OpenDisplay(2, 320, 100);
    const std::string fox = "\"The quick brown fox\"";
    for (const auto& f : fonts) {
        cut += " && head -c " + std::to_string(f.bytes) + " " + free + f.file + " > " + f.file;
        calls += Command("setfont", {"\"" + std::string(f.name) + "\"", "24"}) +
                 Command("textheight", {"\"T\""}, true) + Command("textwidth", {"\"T\""}, true) +
                 Command("createtextobject", {"5", fox}) + Command("getattribute", {"8", "5", "0"}, true) +
                 Command("getattribute", {"8", "5", "1"}, true) + Command("textout", {"0", "0", fox}) +
                 Command("freetextobject", {"5"});
    }
    const std::string out = Run(cut, calls);
    std::istringstream lines(out);
    for (const auto& f : fonts) {
        int height = 0, width = 0, objectWidth = 0, objectHeight = 0;
        ASSERT_TRUE(lines >> height >> width >> objectWidth >> objectHeight) << out;
        EXPECT_EQ(height, 25) << f.name;
        EXPECT_GT(width, 0) << f.name;
        EXPECT_LE(width, 24) << f.name;
        EXPECT_LE(objectWidth, 19 * 24) << f.name;
        EXPECT_EQ(objectHeight, height + 1) << f.name;  // a line and the row below it
    }
}

// Text thousands of pixels tall and wide, of which the display shows a corner: drawn, by the
// plain route and the general one, as that corner shows the same text's first letter drawn whole
// (sixty letters make a block of more pixels than one bitmap may hold; one letter does not).
TEST_F(FontE2E, TextFarLargerThanTheDisplayShowsWhereItFalls) {
    if (access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    const std::string many(60, 'W');
    std::string calls = Command("setfont", {"\"Bitstream Vera Sans\"", "4000"});
    const std::string texts[] = {"W", many, "[color=$FFFFFF]W", "[color=$FFFFFF]" + many};
    for (int d = 0; d < 4; d++)
        calls += OpenDisplay(d + 2, 160, 90) + Command("textout", {"-300", "-780", "\"" + texts[d] + "\""});
    const std::string out =
        Run("cp /usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf .", calls + Command("debugprint", {"\"done\""}));
    EXPECT_EQ(out, "done\n");
    const std::vector<uint32_t> whole = ReadPngPixels(dir + "/display-2.png", 160, 90);
    ASSERT_FALSE(whole.empty());
    int ink = 0;
    for (uint32_t p : whole) ink += p == 0xFFFFFF;
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, 160 * 90);
    for (int d = 1; d < 4; d++)
        EXPECT_EQ(ReadPngPixels(dir + "/display-" + std::to_string(d + 2) + ".png", 160, 90), whole) << texts[d];
}

}  // namespace

}  // namespace text_e2e_test
