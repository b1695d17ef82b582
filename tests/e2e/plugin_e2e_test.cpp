// End to end: the real player with plugins beside it. It loads a library plugin and a file
// adapter from its folder, registers a "_" plugin without loading it until the REQUIREPLUGINS
// option requires it, reports a broken plugin file and goes on; the applet calls a plugin's command,
// reads a file through the adapter and lists the plugins.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/player_run.h"

namespace plugin_e2e_test {

namespace {

const char* kApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "pluginadd"
    LOADK r2 2
    LOADK r3 40
    CALL r1 3 2
    CALL r0 2 1
    GETGLOBAL r0 "openfile"
    LOADK r1 1
    LOADK r2 "mem:/hello.txt"
    CALL r0 3 1
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "readline"
    LOADK r2 1
    CALL r1 2 2
    CALL r0 2 1
    GETGLOBAL r0 "closefile"
    LOADK r1 1
    CALL r0 2 1
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "listitems"
    GETGLOBAL r2 "getplugins"
    CALL r2 1 2
    CALL r1 2 2
    GETGLOBAL r2 "haveplugin"
    LOADK r3 "extra"
    CALL r2 2 3
    CALL r0 4 1
    RETURN r0 1
.end
)";

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ofstream out(to, std::ios::binary);
    out << ReadAll(from);
    out.close();
    chmod(to.c_str(), mode);
}

// What a plugin writer sees from a script: the order the library's entry points were called in,
// the adapter that serves a file and a directory of the file adapter, and a platform file (the
// applet itself, named at @APPLET@), then LoadPlugin of a plugin too old whose module name is not
// its file name.
const char* kWriterApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "librarycalls"
    CALL r1 1 2
    CALL r0 2 1
    GETGLOBAL r0 "openfile"
    LOADK r1 1
    LOADK r2 "mem:/hello.txt"
    CALL r0 3 1
    GETGLOBAL r0 "opendirectory"
    LOADK r1 2
    LOADK r2 "mem:/dir"
    CALL r0 3 1
    GETGLOBAL r0 "openfile"
    LOADK r1 3
    LOADK r2 "@APPLET@"
    CALL r0 3 1
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "getattribute"
    LOADK r2 44
    LOADK r3 1
    LOADK r4 87
    CALL r1 4 2
    GETGLOBAL r2 "getattribute"
    LOADK r3 45
    LOADK r4 2
    LOADK r5 87
    CALL r2 4 2
    GETGLOBAL r3 "getattribute"
    LOADK r4 44
    LOADK r5 3
    LOADK r6 87
    CALL r3 4 2
    CALL r0 4 1
    GETGLOBAL r0 "loadplugin"
    LOADK r1 "renamed"
    NEWTABLE r2 0 0
    SETTABLE r2 "version" 1
    SETTABLE r2 "revision" 3
    CALL r0 3 1
    GETGLOBAL r0 "debugprint"
    LOADK r1 "not reached"
    CALL r0 2 1
    RETURN r0 1
.end
)";

// Calls the command of the example plugin of docs/plugins.md and prints its constant.
const char* kHelloApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "hellotwice"
    LOADK r2 21
    CALL r1 2 2
    GETGLOBAL r2 "getconstant"
    LOADK r3 "hello_answer"
    CALL r2 2 2
    CALL r0 3 1
    RETURN r0 1
.end
)";

// A sample loaded through a sound-stream plugin from the stream @NAME@ and saved through a sample
// saver plugin (tone.c), in the saver's format named by its constant; the output file goes to @OUT@. Error trapping is
// off for the save: a saver cannot tell a host service that ran out of memory from another failure, so under the
// allocation-failure sweep a failed save only records its code (the file tells).
const char* kToneApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "exitonerror"
    LOADK r1 0
    CALL r0 2 1
    GETGLOBAL r0 "loadsample"
    LOADK r1 1
    LOADK r2 "@NAME@"
    CALL r0 3 1
    GETGLOBAL r0 "savesample"
    LOADK r1 1
    LOADK r2 "@OUT@"
    GETGLOBAL r3 "getconstant"
    LOADK r4 "smpfmt_tonetext"
    CALL r3 2 2
    CALL r0 4 1
    RETURN r0 1
.end
)";

// The first C code block of a Markdown text.
// The C code blocks of a Markdown text, in order.
std::vector<std::string> CBlocks(const std::string& text) {
    const std::string open = "```c\n";
    std::vector<std::string> blocks;
    for (size_t start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
        start += open.size();
        const size_t end = text.find("```", start);
        if (end == std::string::npos) break;
        blocks.push_back(text.substr(start, end - start));
        start = end + 3;
    }
    return blocks;
}

}  // namespace

// The example plugin of docs/plugins.md, built as the document says with the C compiler against a
// folder that holds the public plugin header and nothing else, strict about warnings and ISO C; the
// player loads it from its folder and the script calls its command. The document's other examples
// and the test plugins, one or more of every kind, compile the same way.
TEST(PluginE2E, PluginsBuildWithTheCCompilerAgainstThePublicHeaderAlone) {
    const std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    char dirTemplate[] = "/tmp/qzpluginhe2eXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    ASSERT_EQ(mkdir((dir + "/include").c_str(), 0755), 0);
    const std::string source = QZ_SOURCE_DIR;
    CopyFile(source + "/src/platform/plugin_api.h", dir + "/include/plugin_api.h", 0644);
    const std::vector<std::string> examples = CBlocks(ReadAll(source + "/docs/plugins.md"));
    ASSERT_GE(examples.size(), 2u);
    std::ofstream(dir + "/hello.c") << examples[0];
    for (size_t i = 1; i < examples.size(); i++)
        std::ofstream(dir + "/example" + std::to_string(i) + ".c") << examples[i];
    const std::string cc = "cc -std=c11 -Wall -Wextra -pedantic -Werror -Iinclude $(pkg-config --cflags freetype2) ";
    int status;
    std::string output = CaptureOutput(
        "cd '" + dir + "' && " + cc + "-shared -fPIC -fvisibility=hidden -Wl,-z,defs hello.c -o hello.qzp 2>&1",
        &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    output = CaptureOutput("cd '" + dir + "' && cp -r '" + source +
                               "/tests/plugins/modules' . && for f in example*.c modules/*.c; do " + cc +
                               "-fsyntax-only \"$f\" || exit 1; done 2>&1",
                           &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    CopyFile(player, dir + "/qzplayer", 0755);
    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(kHelloApplet, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/hello.qza", bytes);
    output = CaptureOutput("'" + dir + "/qzplayer' -QUIET -DEBUGDEVICE stdout '" + dir + "/hello.qza' 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "42 42\n");
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The records a sound-stream plugin fills and a sample saver receives, through the player. A
// plugin that fills whatever it is asked for is asked for the frames it declares and no more.
TEST(PluginE2E, SampleThroughASoundStreamPluginAndASampleSaverPlugin) {
    const std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    char dirTemplate[] = "/tmp/qzplugintone2eXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    CopyFile(player, dir + "/qzplayer", 0755);
    CopyFile(BinaryDir() + "/test-plugins/tone.qzp", dir + "/tone.qzp", 0644);
    // 16-bit mono (format 4) of 2 bytes a frame at 8000 Hz, signed in host order.
    const struct {
        const char* name;
        const char* saved;
    } cases[] = {
        {"tone:64", "format 4 bytes 128 frames 64 channels 1 bits 16 rate 8000 flags 3\n0 100 200 300\n"},
        {"fill:6", "format 4 bytes 12 frames 6 channels 1 bits 16 rate 8000 flags 3\n0 100 200 300\n"},
    };
    for (const auto& c : cases) {
        std::string source = kToneApplet;
        source.replace(source.find("@OUT@"), 5, dir + "/out.txt");
        source.replace(source.find("@NAME@"), 6, c.name);
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(source, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/tone.qza", bytes);
        int status;
        std::string output =
            CaptureOutput("'" + dir + "/qzplayer' -QUIET -DEBUGDEVICE stdout '" + dir + "/tone.qza' 2>&1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << output;
        EXPECT_EQ(ReadAll(dir + "/out.txt"), c.saved) << c.name;
        std::remove((dir + "/out.txt").c_str());
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(PluginE2E, PlayerLoadsPluginsBesideItAndTheAppletUsesThem) {
    const std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    char dirTemplate[] = "/tmp/qzpluginse2eXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    // The player looks for plugins in its own folder: it runs from a copy beside them.
    CopyFile(player, dir + "/qzplayer", 0755);
    const std::string plugins = BinaryDir() + "/test-plugins/";
    CopyFile(plugins + "library.qzp", dir + "/library.qzp", 0644);
    CopyFile(plugins + "memfs.qzp", dir + "/memfs.qzp", 0644);
    CopyFile(plugins + "basic.qzp", dir + "/_extra.qzp", 0644);
    std::ofstream(dir + "/broken.qzp") << "not a plugin\n";

    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(kApplet, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/plugins.qza", bytes);

    std::string command =
        "'" + dir + "/qzplayer' -DEBUGDEVICE stdout -REQUIREPLUGINS extra '" + dir + "/plugins.qza' 2>&1";
    int status;
    std::string output = CaptureOutput(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The broken file is reported and loading goes on.
    EXPECT_NE(output.find("Loading plugin broken.qzp...failed\n(Reason: Cannot load plugin: "), std::string::npos)
        << output;
    EXPECT_NE(output.find("Loading plugin library.qzp...done\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Loading plugin memfs.qzp...done\n"), std::string::npos) << output;
    // The plugin that the option requires is loaded on demand, on a line of its own.
    EXPECT_NE(output.find("Loading applet plugins.qza...\nLoading plugin _extra.qzp...done\n"), std::string::npos)
        << output;
    // The applet's own lines.
    EXPECT_NE(("\n" + output).find("\n42\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Hello from memory\n3 1 1\n"), std::string::npos) << output;

    // Quiet, with every plugin skipped: the command is missing and the script stops there.
    command = "'" + dir + "/qzplayer' -QUIET -DEBUGDEVICE stdout -SKIPPLUGINS '*' '" + dir + "/plugins.qza' 2>&1";
    output = CaptureOutput(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A line of its own: the temporary folder's random name in the error may hold the digits.
    EXPECT_EQ(("\n" + output).find("\n42\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Loading"), std::string::npos) << output;
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(PluginE2E, LibraryCallOrderAdapterNamesAndTooOldPluginAsAPluginWriterSeesThem) {
    const std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    char dirTemplate[] = "/tmp/qzpluginwe2eXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    CopyFile(player, dir + "/qzplayer", 0755);
    const std::string plugins = BinaryDir() + "/test-plugins/";
    CopyFile(plugins + "library.qzp", dir + "/library.qzp", 0644);
    CopyFile(plugins + "memfs.qzp", dir + "/memfs.qzp", 0644);
    // Version 1.2, module name "Renamed Module"; registered only, loaded by LoadPlugin.
    CopyFile(plugins + "basic.qzp", dir + "/_renamed.qzp", 0644);

    std::string source = kWriterApplet;
    const std::string appletPath = dir + "/writer.qza";
    source.replace(source.find("@APPLET@"), 8, appletPath);
    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(source, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(appletPath, bytes);

    int status;
    std::string output =
        CaptureOutput("'" + dir + "/qzplayer' -QUIET -DEBUGDEVICE stdout '" + appletPath + "' 2>&1", &status);
    // Per library: SetCurrentLibrary, then GetBaseTable, GetCommands, GetConstants.
    EXPECT_NE(output.find("S0 B C K S1 B C K\n"), std::string::npos) << output;
    EXPECT_NE(output.find("memfs memfs inbuilt\n"), std::string::npos) << output;
    EXPECT_NE(output.find("This program requires renamed.qzp 1.3!"), std::string::npos) << output;
    EXPECT_EQ(output.find("Renamed Module"), std::string::npos) << output;
    EXPECT_EQ(output.find("not reached"), std::string::npos) << output;
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace plugin_e2e_test
