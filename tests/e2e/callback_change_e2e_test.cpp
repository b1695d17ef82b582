// End to end: every command that calls back into the script, with a callback that closes, frees
// or replaces what the command works on (its files, its music, its display, its table, its
// connection), changes the current directory or ends the script; and commands that pump events while they work,
// with the script's timer run inside the pump by a timer adapter doing the same. The command ends
// with the error of the object that went, or cleanly, without a sanitizer report and without
// leaving a half-made file.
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

// The working folder of each run: two files to patch with, a larger one, a tree to copy and one to delete, a
// folder to change to, an empty destination folder, a short sound and a long one.
void MakeFixture(const std::string& dir) {
    nettest::WriteFile(dir + "/src.bin", std::string(140000, 'a'));
    nettest::WriteFile(dir + "/patch.bin", std::string(70000, 'b'));
    nettest::WriteFile(dir + "/big.bin", std::string(300000, 'g'));
    for (const char* d : {"/dirA", "/dirB", "/sub", "/out"}) mkdir((dir + d).c_str(), 0755);
    nettest::WriteFile(dir + "/dirA/x", std::string(40000, 'x'));
    nettest::WriteFile(dir + "/dirA/y", "y");
    nettest::WriteFile(dir + "/dirB/1", "1");
    nettest::WriteFile(dir + "/dirB/2", "2");
    for (const auto& [name, seconds] : {std::pair{"tone", "0.2"}, std::pair{"long", "3"}}) {
        const std::string sox =
            "sox -n -r 48000 -c 1 -b 16 '" + dir + "/" + name + ".wav' synth " + seconds + " sine 440 2>/dev/null";
        ASSERT_EQ(std::system(sox.c_str()), 0);
    }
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

// The places a row's text names: "{url}" the HTTP server, "{port}" its port, "{upload}" the
// server that takes an upload, "{ftp}" the FTP server with a user who may write, "{patched}" the
// folder of ApplyPatch's output.
using Places = std::vector<std::pair<std::string, std::string>>;

// The applet lines of a row's text: command lines (ScriptCalls), lines that start with "!" as
// assembler instructions, and in a callback "Once " and a command line, which runs at its first
// call only (the callback's argument, a table, marks it done).
std::string Lines(std::string text, const Places& places) {
    for (const auto& [name, value] : places) text = Replace(text, name, value);
    std::string code;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('!', 0) == 0) {
            code += "    " + line.substr(1) + "\n";
        } else if (line.rfind("Once ", 0) == 0) {
            code += "    GETGLOBAL r1 \"once\"\n    TEST r1 r1 1\n    JMP once\n    SETGLOBAL r0 \"once\"\n" +
                    ScriptCalls(line.substr(5)) + "once:\n";
        } else {
            code += ScriptCalls(line);
        }
    }
    return code;
}

std::string Applet(const Row& row, const Places& places) {
    const auto lines = [&](const char* text) { return Lines(text, places); };
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n" + lines(row.setup) + lines("ExitOnError 0") +
           lines(row.call) + lines("= GetLastError") + "    RETURN r0 1\n.function cb\n  .params 1\n" +
           lines(row.callback) + "    LOADK r0 0\n    RETURN r0 2\n.end\n.end\n";
}

// Setup lines that name the bytes of "big.bin" (more than an upload reads at once) as a virtual
// file held only by its name, the global "vname", which is also the file of the upload form "form".
constexpr const char* kVirtualSource =
    "!GETGLOBAL r1 \"definevirtualfilefromstring\"\n!GETGLOBAL r2 \"filetostring\"\n!LOADK r3 \"big.bin\"\n"
    "!CALL r2 2 2\n!LOADK r3 \"v.bin\"\n!CALL r1 3 2\n!SETGLOBAL r1 \"vname\"\n!GETGLOBAL r2 \"form\"\n"
    "!GETTABLE r2 r2 \"formdata\"\n!GETTABLE r2 r2 0\n!SETTABLE r2 \"file\" r1\n!LOADNIL r2 r3";

// Setup that opens "calls" in the patch folder as file 5, into which a callback writes a byte
// per call.
constexpr const char* kCallCount = "OpenFile 5 \"{patched}/calls\" 1006";

// A progress callback that closes the control connection once the count reaches the total.
constexpr const char* kCloseControlAtLastPiece =
    "!GETTABLE r1 r0 \"count\"\n!GETTABLE r2 r0 \"total\"\n!EQ 0 r1 r2\n!JMP notlast\nCloseClient 0\n!notlast:";

// A callback that changes the current directory moves neither the temporary nor the destination
// names of a copy or a download: both are resolved before the callback runs.
const Row kRows[] = {
    // Patches: the three handles, closed, replaced, and the current directory changed.
    {"PatchSourceClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 1", "1179\n", "+patched/p.bin:1401"},
    {"PatchPatchClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 2", "1179\n", "+patched/p.bin:1401"},
    {"PatchDestinationClosed", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "CloseFile 3", "1179\n", "+patched/p.bin:1401"},
    {"PatchDestinationReplaced",
     "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006", "ApplyPatch 1 2 3 @cb",
     "Once OpenFile 3 \"{patched}/q.bin\" 1006", "0\n", "+patched/p.bin:1401 +patched/q.bin:138599"},
    {"PatchDirectoryChanged", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "ChangeDirectory \"sub\"", "0\n", "+patched/p.bin:140000"},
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
    // An options table whose metatable would answer absent fields with a function that frees the
    // object the command looked up: options are read without calling back into the script.
    {"OptionsFreeBrush",
     "CreateBrush 1 64 64\n!NEWTABLE r1 0 0\n!SETGLOBAL r1 \"opts\"\n!NEWTABLE r1 0 0\n!CLOSURE r2 cb\n"
     "!SETTABLE r1 \"__index\" r2\n!SETGLOBAL r1 \"meta\"\nSetMetaTable $opts $meta",
     "DisplayBrush 1 0 0 $opts", "FreeBrush 1", "0\n", ""},
    // Script-fed music: the handler closes or replaces the music it is asked to fill while
    // CreateMusic, PlayMusic or FlushMusicBuffer starts it. The music that replaced it starts as the
    // command asks: played for ever, the tone (0.2 s) still plays half a second later.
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
     "PlayMusic 1 0\nWait 25\n= IsMusicPlaying 1", "OpenMusic 1 \"tone.wav\"", "1\n0\n", ""},
    // Network: a download whose progress callback changes the current directory, and a receive
    // whose packet callback closes its connection.
    {"DownloadDirectoryChanged", "", "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb",
     "ChangeDirectory \"sub\"", "0\n", "+work/out/dl.bin"},
    {"ReceiveConnectionClosed",
     "OpenConnection 1 \"127.0.0.1\" {port}\nSendData 1 \"GET\\x20/data.bin\\x20HTTP/1.0\\r\\n\\r\\n\"",
     "ReceiveData 1 0 true @cb", "CloseConnection 1", "0\n", ""},
    // Transfers whose progress callback closes the transfer's own connection (entry 0 of the
    // connection list is the first it opened, the control connection; entry 1 an FTP data
    // connection), another connection, or frees what the transfer reads or writes. The transfer
    // ends right after that callback: with 1410 when it was sending on the closed connection,
    // else with 1423 (a receive, or an FTP transfer whose control connection went, so that its
    // final reply cannot come). The control rows count the callback's calls in "calls"; the
    // LastPiece rows close at the callback of the last piece sent (a 3-byte upload is one piece),
    // after which the transfer would have gone on to read the reply.
    {"DownloadConnectionClosed", "", "DownloadFile \"{url}/data.bin\" {} @cb", "CloseClient 0", "1423\n", ""},
    {"DownloadFileConnectionClosed", "", "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb", "CloseClient 0",
     "1423\n", ""},
    {"DownloadOtherClosed", "OpenConnection 1 \"127.0.0.1\" {port}",
     "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb", "Once CloseConnection 1", "0\n", "+work/out/dl.bin"},
    {"DownloadFolderDeleted", "", "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb", "DeleteFile \"out\"",
     "1052\n", "-work/out"},
    {"UploadConnectionClosed", "", "UploadFile \"{upload}/up\" $form @cb", "CloseClient 0", "1410\n", ""},
    {"UploadSourceFreed", kVirtualSource, "UploadFile \"{upload}/up\" $form @cb",
     "UndefineVirtualStringFile $vname\nCollectGarbage", "0\n", ""},
    {"FtpDownloadDataClosed", "", "DownloadFile \"{ftp}/data.bin\" {} @cb", "CloseClient 1", "1423\n", ""},
    {"FtpDownloadFileDataClosed", "", "DownloadFile \"{ftp}/data.bin\" {file=\"out/dl.bin\"} @cb", "CloseClient 1",
     "1423\n", ""},
    {"FtpDownloadControlClosed", kCallCount, "DownloadFile \"{ftp}/data.bin\" {file=\"out/dl.bin\"} @cb",
     "CloseClient 0\nWriteChr 5 99", "1423\n", "+patched/calls:1"},
    {"FtpUploadDataClosed", "", "UploadFile \"{ftp}/up.bin\" {file=\"src.bin\"} @cb", "CloseClient 1", "1410\n", ""},
    {"FtpUploadControlClosed", kCallCount, "UploadFile \"{ftp}/up.bin\" {file=\"src.bin\"} @cb",
     "CloseClient 0\nWriteChr 5 99", "1423\n", "+patched/calls:1"},
    {"UploadLastPieceConnectionClosed", "", "UploadFile \"{upload}/up\" $form @cb", kCloseControlAtLastPiece, "1410\n",
     ""},
    {"FtpUploadLastPieceDataClosed", "", "UploadFile \"{ftp}/up.bin\" {data=\"abc\"} @cb", "CloseClient 1", "1410\n",
     ""},
    {"FtpUploadSourceFreed", kVirtualSource, "UploadFile \"{ftp}/up.bin\" {file=$vname} @cb",
     "UndefineVirtualStringFile $vname\nCollectGarbage", "0\n", ""},
    // A receive of the script's own on the download's connection, inside the download's progress
    // callback: it gets a byte of the body (the download then ends short, closed) without running
    // the download's progress callback with its own arguments.
    {"DownloadReceiveOnOwnConnection", "", "DownloadFile \"{url}/data.bin\" {} @cb",
     "!GETGLOBAL r1 \"getobjects\"\n!LOADK r2 54\n!CALL r1 2 2\n!GETTABLE r1 r1 0\n"
     "!SETGLOBAL r1 \"conn\"\nOnce = ReceiveData $conn 1 1",
     "d\n1423\n", ""},
    // A progress callback whose first call raises an error (it calls a function that is not
    // there): the download goes on, and ends with that error although later calls return 0.
    {"DownloadCallbackErrorKept", "", "DownloadFile \"{url}/data.bin\" {} @cb",
     "!GETGLOBAL r1 \"once\"\n!TEST r1 r1 1\n!JMP raised\n!SETGLOBAL r0 \"once\"\n!GETGLOBAL r1 \"nosuch\"\n"
     "!CALL r1 1 1\n!raised:",
     "1133\n", ""},
    {"CopySourceFreed", kVirtualSource, "CopyFile $vname \"out\" nil @cb",
     "UndefineVirtualStringFile $vname\nCollectGarbage", "0\n", "+work/out/v.bin"},
    // A callback that ends the script: the command stops at the callback, whose script ends with it
    // (nothing more is printed). A patch keeps what it wrote before the call, a copy or a download
    // leaves no half-made file.
    {"PatchEnded", "OpenFile 1 \"src.bin\"\nOpenFile 2 \"patch.bin\"\nOpenFile 3 \"{patched}/p.bin\" 1006",
     "ApplyPatch 1 2 3 @cb", "End", "", "+patched/p.bin:1401"},
    {"CopyEnded", "", "CopyFile \"big.bin\" \"out\" nil @cb", "End", "", ""},
    {"DeleteEnded", "", "DeleteFile \"dirB\" @cb", "End", "", ""},
    {"DownloadEnded", "", "DownloadFile \"{url}/data.bin\" {file=\"out/dl.bin\"} @cb", "End", "", ""},
    {"UploadEnded", kCallCount, "UploadFile \"{ftp}/up.bin\" {file=\"src.bin\"} @cb", "WriteChr 5 99\nEnd", "",
     "+patched/calls:1"},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Plays the row and checks what it printed and changed. Pumped: the player runs beside the test
// display adapter loaded as "timer", the timer adapter, which runs the script's timers whenever the
// player pumps events, on a clock of its pumps; the setup ends with an interval 1 of one frame that
// runs the callback (which then clears it) inside the first pump after it, the command's. The line
// hook, which pumps between the script's lines as time passes, is off, so that no pump comes
// before the command's or inside the callback. The applet prints at the end that the callback ran.
// The adapter is loaded under the name given ("timerdrop" does not hand on a timer's error).
void PlayRow(const Row& row, bool pumped, const char* adapter = "timer") {
    std::string player = BinaryDir() + "/bin/qzplayer";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    nettest::TempDir players;
    Row played = row;
    std::string setup = "DisableLineHook\n" + std::string(row.setup) + "\nSetInterval 1 @cb 20";
    std::string callback = std::string(row.callback) + "\nClearInterval 1\n!LOADK r1 \"ran\"\n!SETGLOBAL r1 \"ran\"";
    std::string printed = row.printed;
    if (pumped) {
        int copied = -1;
        CaptureOutput("cp '" + player + "' '" + players.File("qzplayer") + "' && cp '" + BinaryDir() +
                          "/test-plugins/drawadapter.qzp' '" + players.File(std::string(adapter) + ".qzp") + "'",
                      &copied);
        ASSERT_EQ(copied, 0);
        player = players.File("qzplayer");
        played.setup = setup.c_str();
        played.callback = callback.c_str();
        printed += "ran\n";
    }
    // The servers a row names.
    const std::string rowText = std::string(row.setup) + row.call + row.callback;
    const auto names = [&](const char* place) { return rowText.find(place) != std::string::npos; };
    nettest::PythonHttpServer http;
    nettest::CannedServer upload;
    nettest::FtpServer ftp;
    if (names("{url}") || names("{port}")) {
        ASSERT_TRUE(http.Start());
        nettest::WriteFile(http.root.File("data.bin"), std::string(100000, 'd'));
    }
    if (names("{upload}")) {
        ASSERT_TRUE(upload.Start(R"([[["drain"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"]]])", true));
    }
    if (names("{ftp}")) {
        ASSERT_TRUE(ftp.Start());
        nettest::WriteFile(ftp.root.File("data.bin"), std::string(100000, 'd'));
    }
    nettest::TempDir dir;
    // The player works in the applet's folder. A patch is written through a handle the applet
    // opened, which keeps what was written before a failure, so it goes to a folder of its own
    // that the invocation does not name: the allocation-failure sweep judges only those it names.
    // Its files are listed with their sizes.
    nettest::TempDir patched;
    const std::string work = dir.File("work");
    mkdir(work.c_str(), 0755);
    MakeFixture(work);
    const auto entries = [&] {
        std::set<std::string> all = Entries(dir.path);
        for (const std::string& e : Entries(patched.path)) {
            struct stat st {};
            stat(patched.File(e).c_str(), &st);
            all.insert("patched/" + e + ":" + std::to_string(st.st_size));
        }
        return all;
    };

    std::string text = Applet(played, {{"{url}", http.Url("")},
                                       {"{port}", std::to_string(http.port)},
                                       {"{upload}", upload.Url("")},
                                       {"{ftp}", ftp.Url("user:secret@", "")},
                                       {"{patched}", patched.path}});
    // The order function and callbacks of the table rows reach the table as the global "t"; the
    // music rows' first handler feeds nothing; "CloseClient n" closes entry n of the connection
    // list as it was at its first call (a transfer's own connections among them); an upload's form data is the global
    // "form", whose one entry sends "src.bin".
    text.insert(text.find(".function main\n") + 15,
                "    NEWTABLE r0 0 0\n    SETGLOBAL r0 \"t\"\n    CLOSURE r0 closeclient\n"
                "    SETGLOBAL r0 \"closeclient\"\n    NEWTABLE r0 0 0\n    NEWTABLE r1 0 0\n    NEWTABLE r2 0 0\n"
                "    SETTABLE r2 \"name\" \"f\"\n    SETTABLE r2 \"file\" \"src.bin\"\n    SETTABLE r1 0 r2\n"
                "    SETTABLE r0 \"formdata\" r1\n    SETGLOBAL r0 \"form\"\n");
    text.insert(
        text.rfind(".end\n"),
        ".function nothing\n  .params 1\n    RETURN r0 1\n.end\n"
        ".function closeclient\n  .params 1\n    GETGLOBAL r1 \"clients\"\n    TEST r1 r1 1\n    JMP listed\n"
        "    GETGLOBAL r1 \"getobjects\"\n    LOADK r2 54\n    CALL r1 2 2\n    SETGLOBAL r1 \"clients\"\n"
        "listed:\n    GETTABLE r1 r1 r0\n    GETGLOBAL r2 \"closeconnection\"\n    MOVE r3 r1\n    CALL r2 2 1\n"
        "    RETURN r0 1\n.end\n");
    if (pumped) text.insert(text.find("    RETURN r0 1\n.function cb\n"), ScriptCalls("DebugPrint $ran"));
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
    EXPECT_EQ(output, printed) << nettest::ReadFile(dir.File("stderr"));
    EXPECT_EQ(Changes(before, entries()), row.changes);
}

class CallbackChangeE2E : public ::testing::TestWithParam<Row> {};

TEST_P(CallbackChangeE2E, CommandEndsWithTheErrorOfWhatWentOrCleanly) { PlayRow(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Rows, CallbackChangeE2E, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Commands that pump events while they work, with script code that runs in a pump: a timer
// adapter's interval, which closes, frees or replaces what the command works on.
const Row kPumpRows[] = {
    {"WaitSampleEndFreed", "LoadSample 1 \"long.wav\"\nPlaySample 1", "WaitSampleEnd 1", "FreeSample 1", "0\n", ""},
    {"MoveBrushLayerRemoved", "EnableLayers\nCreateBrush 1 16 16 0xFF0000", "MoveBrush 1 0 0 40 0 {speed=1}",
     "RemoveLayer 1", "0\n", ""},
    {"MoveBrushPictureLeft", "EnableLayers\nCreateBGPic 2 640 480 0x00FF00\nCreateBrush 1 16 16 0xFF0000",
     "MoveBrush 1 0 0 40 0 {speed=1}", "DisplayBGPic 2\nFreeBGPic 1", "0\n", ""},
    {"MoveBrushDisplayFreed",
     "CreateBrush 1 16 16 0xFF0000\nCreateDisplay 2 {width=100,height=100}\nOpenDisplay 2\nSelectDisplay 2",
     "MoveBrush 1 0 0 80 0 {speed=1}", "SelectDisplay 1\nFreeDisplay 2", "0\n", ""},
    {"PlayAnimLayerRemoved", "EnableLayers\nCreateBrush 3 48 16 0x0000FF\nCreateAnim 1 3 16 16 3 3",
     "PlayAnim 1 0 0 {speed=5,times=4}", "RemoveLayer 1", "0\n", ""},
    {"PlayAnimLayerReplaced",
     "EnableLayers\nCreateBrush 3 48 16 0x0000FF\nCreateAnim 1 3 16 16 3 3\nCreateAnim 2 3 16 16 1 1",
     "PlayAnim 1 0 0 {speed=5,times=4}", "SetLayerStyle 1 {id=2}", "1094\n", ""},
    {"PlayAnimPictureLeft",
     "EnableLayers\nCreateBGPic 2 640 480 0x00FF00\nCreateBrush 3 48 16 0x0000FF\nCreateAnim 1 3 16 16 3 3",
     "PlayAnim 1 0 0 {speed=5,times=4}", "DisplayBGPic 2\nFreeBGPic 1", "0\n", ""},
    {"PlayAnimDisplayFreed",
     "CreateBrush 3 48 16 0x0000FF\nCreateAnim 1 3 16 16 3 3\nCreateDisplay 2 {width=100,height=100}\nOpenDisplay "
     "2\nSelectDisplay 2",
     "PlayAnim 1 0 0 {speed=5,times=4}", "SelectDisplay 1\nFreeDisplay 2", "0\n", ""},
    {"ShowLayerFXLayerRemoved", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", "RemoveLayer 1", "0\n", ""},
    {"ShowLayerFXLayersFreed", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", "FreeLayers", "0\n", ""},
    {"ShowLayerFXLayersDisabled", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", "DisableLayers", "0\n", ""},
    {"ShowLayerFXPictureLeft",
     "EnableLayers\nCreateBGPic 2 640 480 0x00FF00\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", "DisplayBGPic 2\nFreeBGPic 1", "0\n", ""},
    {"ShowLayerFXLayerReplaced",
     "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nCreateBrush 2 32 32 0xFF\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", "SetLayerStyle 1 {id=2}", "0\n", ""},
    {"ShowLayerFXEmulatedLayerRemoved",
     "EnableLayers\nCreateBGPic 2 640 480 0x00FF00\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=10,speed=1,bgpicemu=1,bgpic=2}", "RemoveLayer 1", "0\n", ""},
    {"ShowLayerFXScrollLayerRemoved", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=48,speed=1}", "RemoveLayer 1", "0\n", ""},
    {"ShowLayerFXScrollLayerReplaced",
     "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nCreateBrush 2 32 32 0xFF\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=48,speed=10}", "SetLayerStyle 1 {id=2}", "0\n", ""},
    {"HideLayerFXLayerRemoved", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0",
     "HideLayerFX 1 {type=30,speed=1}", "RemoveLayer 1", "0\n", ""},
    {"HideLayerFXPictureShownNoLonger",
     "EnableLayers\nCreateBGPic 2 640 480 0x00FF00\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0",
     "HideLayerFX 1 {type=30,speed=1}", "DisplayBGPic 2", "0\n", ""},
    {"RemoveLayerFXLayerRemoved", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0",
     "RemoveLayerFX 1 {type=30,speed=1}", "RemoveLayer 1", "0\n", ""},
    {"RemoveLayerFXLayerReplaced",
     "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nCreateBrush 2 32 32 0xFF\nDisplayBrush 1 0 0",
     "RemoveLayerFX 1 {type=30,speed=1}", "SetLayerStyle 1 {id=2}", "0\n", ""},
    {"DisplayBrushFXLayersFreed", "EnableLayers\nCreateBrush 1 64 64 0xFF0000",
     "DisplayBrushFX 1 0 0 {type=30,speed=1}", "FreeLayers", "0\n", ""},
    {"DisplayBrushFXBrushFreed", "CreateBrush 1 64 64 0xFF0000", "DisplayBrushFX 1 0 0 {type=30,speed=1}",
     "FreeBrush 1", "0\n", ""},
    {"DisplayBrushFXDisplayFreed",
     "CreateBrush 1 64 64 0xFF0000\nCreateDisplay 2 {width=100,height=100}\nOpenDisplay 2\nSelectDisplay 2",
     "DisplayBrushFX 1 0 0 {type=30,speed=1}", "SelectDisplay 1\nFreeDisplay 2", "0\n", ""},
    {"DisplayBGPicPartFXLayersFreed", "EnableLayers\nCreateBGPic 2 640 480 0x00FF00",
     "DisplayBGPicPartFX 2 0 0 64 64 {type=30,speed=1}", "FreeLayers", "0\n", ""},
    {"DisplayTransitionFXPictureFreed", "CreateBGPic 2 640 480 0x00FF00\nCreateBGPic 3 640 480 0xFF",
     "DisplayTransitionFX 2 {type=30,speed=1}", "DisplayBGPic 3\nFreeBGPic 2", "0\n", ""},
};

class PumpChangeE2E : public ::testing::TestWithParam<Row> {};

TEST_P(PumpChangeE2E, CommandEndsWithTheErrorOfWhatWentOrCleanly) { PlayRow(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Rows, PumpChangeE2E, ::testing::ValuesIn(kPumpRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Commands that pump events, with a timer run in the pump whose script code raises an error (it
// calls a function that does not exist, 1133) after it noted that it ran: the command ends with
// that error, also when the timer adapter does not hand it on.
constexpr const char* kRaise =
    "!LOADK r1 \"ran\"\n!SETGLOBAL r1 \"ran\"\n!GETGLOBAL r1 \"nosuchfunction\"\n!CALL r1 1 1";
const Row kPumpRaiseRows[] = {
    {"PlayAnim", "CreateBrush 3 48 16 0x0000FF\nCreateAnim 1 3 16 16 3 3", "PlayAnim 1 0 0 {speed=5,times=4}", kRaise,
     "1133\n", ""},
    {"MoveBrush", "CreateBrush 1 16 16 0xFF0000", "MoveBrush 1 0 0 40 0 {speed=1}", kRaise, "1133\n", ""},
    {"ShowLayerFX", "EnableLayers\nCreateBrush 1 64 64 0xFF0000\nDisplayBrush 1 0 0 {hidden=1}",
     "ShowLayerFX 1 {type=30,speed=1}", kRaise, "1133\n", ""},
    {"WaitSampleEnd", "LoadSample 1 \"long.wav\"\nPlaySample 1", "WaitSampleEnd 1", kRaise, "1133\n", ""},
};

class PumpRaiseE2E : public ::testing::TestWithParam<Row> {};

TEST_P(PumpRaiseE2E, CommandEndsWithTheErrorOfTheScriptItPumped) { PlayRow(GetParam(), true); }

TEST_P(PumpRaiseE2E, CommandEndsWithTheErrorTheAdapterDidNotHandOn) { PlayRow(GetParam(), true, "timerdrop"); }

INSTANTIATE_TEST_SUITE_P(Rows, PumpRaiseE2E, ::testing::ValuesIn(kPumpRaiseRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace callback_change_e2e_test
