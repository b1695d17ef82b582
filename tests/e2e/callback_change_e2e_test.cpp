// End to end: every command that calls back into the script, with a callback that closes, frees
// or replaces what the command works on (its files, its music, its display, its table, its
// connection) or changes the current directory. The command ends with the error of the object
// that went, or cleanly, without a sanitizer report and without leaving a half-made file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "net/net_test_util.h"

namespace callback_change_e2e_test {

namespace {

// One command with one callback. The applet runs the setup lines, then the call with error
// trapping off (ScriptCalls lines; @cb is the callback, which runs its body lines and returns 0),
// and prints the code that GetLastError gives.
struct Row {
    const char* name;
    const char* setup;
    const char* call;
    const char* callback;
    const char* printed;
    // The entries the run added (+) and removed (-), in name order: "work" holds the applet and the
    // files below, "patched" what ApplyPatch writes.
    const char* changes;
};

// The working folder of each run: two files to patch with, a tree to copy and one to delete, a
// folder to change to, an empty destination folder and a short sound.
void MakeFixture(const std::string& dir) {
    nettest::WriteFile(dir + "/src.bin", std::string(140000, 'a'));
    nettest::WriteFile(dir + "/patch.bin", std::string(70000, 'b'));
    for (const char* d : {"/dirA", "/dirB", "/sub", "/out"}) mkdir((dir + d).c_str(), 0755);
    nettest::WriteFile(dir + "/dirA/x", std::string(40000, 'x'));
    nettest::WriteFile(dir + "/dirA/y", "y");
    nettest::WriteFile(dir + "/dirB/1", "1");
    nettest::WriteFile(dir + "/dirB/2", "2");
    const std::string sox = "sox -n -r 48000 -c 1 -b 16 '" + dir + "/tone.wav' synth 0.2 sine 440 2>/dev/null";
    ASSERT_EQ(std::system(sox.c_str()), 0);
}

// The entries below dir, one relative path a line, in name order.
std::set<std::string> Entries(const std::string& dir) {
    int status = 0;
    std::istringstream lines(CaptureOutput("cd '" + dir + "' && find . -mindepth 1 -printf '%P\\n'", &status));
    std::set<std::string> entries;
    for (std::string line; std::getline(lines, line);) entries.insert(line);
    return entries;
}

std::string Changes(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> all = before;
    all.insert(after.begin(), after.end());
    std::string changes;
    for (const std::string& e : all) {
        const bool was = before.count(e) != 0, is = after.count(e) != 0;
        if (was != is) changes += (changes.empty() ? "" : " ") + std::string(is ? "+" : "-") + e;
    }
    return changes;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string Applet(const Row& row, const std::string& url, int port, const std::string& patched) {
    const auto lines = [&](const char* text) {
        return ScriptCalls(
            Replace(Replace(Replace(text, "{url}", url), "{port}", std::to_string(port)), "{patched}", patched));
    };
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n" + lines(row.setup) + lines("ExitOnError 0") +
           lines(row.call) + lines("= GetLastError") + "    RETURN r0 1\n.function cb\n  .params 1\n" +
           lines(row.callback) + "    LOADK r0 0\n    RETURN r0 2\n.end\n.end\n";
}

// A callback that changes the current directory moves neither the temporary nor the destination
// names of a copy or a download: both are resolved before the callback runs.
const Row kRows[] = {
    // Patches: the three handles, closed, replaced, and the current directory changed.
    {"PatchSourceClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 1", "1179\n", "+patched/p.bin"},
    {"PatchPatchClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 2", "1179\n", "+patched/p.bin"},
    {"PatchDestinationClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 3", "1179\n", "+patched/p.bin"},
    {"PatchDestinationReplaced",
     "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006", "ApplyPatch 1 2 3 @cb",
     "OpenFile 3 \"{patched}/q.bin\" 1006", "0\n", "+patched/p.bin +patched/q.bin"},
    {"PatchDirectoryChanged", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "ChangeDirectory \"sub\"", "0\n", "+patched/p.bin"},
    // Copies and deletions of trees.
    {"CopyDirectoryChanged", "", "CopyFile \"dirA\" \"out\" nil @cb", "ChangeDirectory \"sub\"", "0\n",
     "+work/out/x +work/out/y"},
    {"CopyDestinationDeleted", "", "CopyFile \"dirA\" \"out\" nil @cb", "DeleteFile \"out\"", "1005\n", "-work/out"},
    {"CopySourceDeleted", "", "CopyFile \"dirA\" \"out\" nil @cb", "DeleteFile \"dirA\"", "1045\n",
     "-work/dirA -work/dirA/x -work/dirA/y +work/out/x"},
    {"DeleteDirectoryChanged", "", "DeleteFile \"dirB\" @cb", "ChangeDirectory \"sub\"", "0\n",
     "-work/dirB -work/dirB/1 -work/dirB/2"},
    {"DeleteTreeDeleted", "", "DeleteFile \"dirB\" @cb", "DeleteFile \"dirB\"", "1143\n",
     "-work/dirB -work/dirB/1 -work/dirB/2"},
    // Table commands whose table changes under their order function or callback.
    {"SortTableEmptied", "InsertItem $t 3\nInsertItem $t 1\nInsertItem $t 2\nInsertItem $t 5\nInsertItem $t 4",
     "Sort $t @cb", "RemoveItem $t", "0\n", ""},
    {"ForEachTableGrown", "InsertItem $t 3\nInsertItem $t 1", "ForEach $t @cb", "InsertItem $t 9", "0\n", ""},
    // A handler that runs inside a wait, and text output whose text conversion the script replaced.
    {"WaitEventDisplayClosed", "SetInterval 1 @cb 10", "WaitEvent", "CloseDisplay 1", "0\n", ""},
    // Script-fed music: the handler closes or replaces the music it is asked to fill while
    // CreateMusic, PlayMusic or FlushMusicBuffer starts it.
    {"CreateMusicClosed", "InstallEventHandler {fillmusicbuffer=@cb}", "CreateMusic 1 48000 1", "CloseMusic 1", "0\n",
     ""},
    {"PlayMusicClosed",
     "InstallEventHandler {fillmusicbuffer=@nothing}\nCreateMusic 1 48000 1\nPlayMusic 1\nStopMusic 1\n"
     "InstallEventHandler {fillmusicbuffer=@cb}",
     "PlayMusic 1", "CloseMusic 1", "1231\n", ""},
    {"FlushMusicClosed",
     "InstallEventHandler {fillmusicbuffer=@nothing}\nCreateMusic 1 48000 1\nPlayMusic 1\n"
     "InstallEventHandler {fillmusicbuffer=@cb}",
     "FlushMusicBuffer 1", "CloseMusic 1", "1231\n", ""},
    {"PlayMusicReplaced",
     "InstallEventHandler {fillmusicbuffer=@nothing}\nCreateMusic 1 48000 1\nPlayMusic 1\nStopMusic 1\n"
     "InstallEventHandler {fillmusicbuffer=@cb}",
     "PlayMusic 1", "OpenMusic 1 \"tone.wav\"", "0\n", ""},
    // Network: a download whose progress callback changes the current directory, and a receive
    // whose packet callback closes its connection.
    {"DownloadDirectoryChanged", "", "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb",
     "ChangeDirectory \"sub\"", "0\n", "+work/out/dl.bin"},
    {"ReceiveConnectionClosed",
     "OpenConnection 1 \"127.0.0.1\" {port}\nSendData 1 \"GET\\x20/data.bin\\x20HTTP/1.0\\r\\n\\r\\n\"",
     "ReceiveData 1 0 true @cb", "CloseConnection 1", "0\n", ""},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CallbackChangeE2E : public ::testing::TestWithParam<Row> {};

TEST_P(CallbackChangeE2E, CommandEndsWithTheErrorOfWhatWentOrCleanly) {
    const Row& row = GetParam();
    const std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    nettest::PythonHttpServer server;
    ASSERT_TRUE(server.Start());
    nettest::WriteFile(server.root.File("data.bin"), std::string(100000, 'd'));
    nettest::TempDir dir;
    // The player works in the applet's folder. A patch is written through a handle the applet
    // opened, which keeps what was written before a failure, so it goes to a folder of its own
    // that the invocation does not name: the allocation-failure sweep judges only those it names.
    nettest::TempDir patched;
    const std::string work = dir.File("work");
    mkdir(work.c_str(), 0755);
    MakeFixture(work);
    const auto entries = [&] {
        std::set<std::string> all = Entries(dir.path);
        for (const std::string& e : Entries(patched.path)) all.insert("patched/" + e);
        return all;
    };

    std::string text = Applet(row, server.Url(""), server.port, patched.path);
    // The order function and callbacks of the table rows reach the table as the global "t"; the
    // music rows' first handler feeds nothing.
    text.insert(text.find(".function main\n") + 15, "    NEWTABLE r0 0 0\n    SETGLOBAL r0 \"t\"\n");
    text.insert(text.rfind(".end\n"), ".function nothing\n  .params 1\n    RETURN r0 1\n.end\n");
    std::string error;
    const std::vector<uint8_t> bytes = QzAssemble(text, &error);
    ASSERT_FALSE(bytes.empty()) << error << "\n" << text;
    const std::string applet = work + "/a.qza";
    WriteBytes(applet, bytes);
    nettest::WriteFile(dir.File("stderr"), "");
    const std::set<std::string> before = entries();
    int status = -1;
    const std::string output =
        CaptureOutput("env -u QUARNELIX_INPUT QUARNELIX_DRIVER=headless " + PlayerTimeout() + "'" + player +
                          "' -QUIET -DEBUGDEVICE stdout '" + applet + "' 2>'" + dir.File("stderr") + "'",
                      &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << nettest::ReadFile(dir.File("stderr"));
    EXPECT_EQ(output, row.printed) << nettest::ReadFile(dir.File("stderr"));
    EXPECT_EQ(Changes(before, entries()), row.changes);
}

INSTANTIATE_TEST_SUITE_P(Rows, CallbackChangeE2E, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace callback_change_e2e_test
