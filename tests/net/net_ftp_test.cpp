// Passive FTP against a real server (pyftpdlib) on loopback: binary and ASCII downloads into
// memory and files, uploads from data and from files, and the server's refusals.
#include <sys/stat.h>

#include <fstream>

#include "base/error_codes.h"
#include "net/net_connection.h"
#include "net/net_state.h"
#include "net/net_test_util.h"
#include "support/special_files.h"

namespace net_ftp_test {

namespace {

using namespace nettest;

class NetFtpTest : public NetTest {
protected:
    FtpServer ftp;
    void SetUp() override { ASSERT_TRUE(ftp.Start()); }
};

TEST_F(NetFtpTest, Downloads) {
    std::string binary;
    for (int i = 0; i < 50000; i++) binary += static_cast<char>(i * 7 + (i >> 8));
    WriteFile(ftp.root.File("data.bin"), binary);
    WriteFile(ftp.root.File("lines.txt"), "one\ntwo\n");

    Outcome r = vm.Take("DownloadFile", {ftp.Url("", "/data.bin"), Nil{}, Callback()});
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_TRUE(r[0] == binary);
    EXPECT_EQ(r[1], "50000");
    ASSERT_FALSE(CallbackCalls().empty());
    EXPECT_EQ(CallbackCalls().back().count, 50000);
    EXPECT_EQ(CallbackCalls().back().action, 0);

    // ";type=a" asks for ASCII mode, in which the server sends CR LF line ends.
    EXPECT_EQ(vm.Take("DownloadFile", {ftp.Url("user:secret@", "/lines.txt;type=a")})[0], "one\r\ntwo\r\n");
    EXPECT_EQ(Transfer("DownloadFile", ftp.Url("", "/lines.txt"), {{"transfermode", 97}})[0], "one\r\ntwo\r\n");

    TempDir out;
    r = Transfer("DownloadFile", ftp.Url("", "/data.bin"), {{"file", out.File("copy.bin")}});
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(r.values, (std::vector<std::string>{"", "50000"}));
    EXPECT_TRUE(ReadFile(out.File("copy.bin")) == binary);

    Outcome missing = vm.Take("DownloadFile", {ftp.Url("", "/nothere.txt")});
    EXPECT_EQ(missing.error, ERR_FILENOTFOUND);
    EXPECT_EQ(missing.message, "File /nothere.txt not found on this server!");
    EXPECT_EQ(vm.Take("DownloadFile", {ftp.Url("user:wrong@", "/data.bin")}).error, ERR_FTPAUTH);
}

TEST_F(NetFtpTest, Uploads) {
    std::string payload = std::string("up\0loaded\r\n", 11);
    Outcome r = Transfer("UploadFile", ftp.Url("user:secret@", "/from-data.bin"), {{"data", payload}});
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(ReadFile(ftp.root.File("from-data.bin")), payload);

    TempDir source;
    std::string big(300000, 'b');
    big[7] = '\0';
    WriteFile(source.File("big.bin"), big);
    r = Transfer("UploadFile", ftp.Url("user:secret@", "/from-file.bin"), {{"file", source.File("big.bin")}}, true);
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_TRUE(ReadFile(ftp.root.File("from-file.bin")) == big);
    ASSERT_FALSE(CallbackCalls().empty());
    EXPECT_EQ(CallbackCalls().back().count, 300000);
    EXPECT_EQ(CallbackCalls().back().total, 300000);

    Outcome denied = Transfer("UploadFile", ftp.Url("reader:secret@", "/no.bin"), {{"data", "x"}});
    EXPECT_EQ(denied.error, ERR_UPLOADFORBIDDEN);
    EXPECT_EQ(denied.message, "No permission to upload file to /no.bin!");
    EXPECT_EQ(Transfer("UploadFile", ftp.Url("user:secret@", "/x"), {{"file", source.File("none")}}).error,
              ERR_READFILE);
}

// A file is sent to a read that gives nothing: a pipe whose writer gives the data, and a file that
// grows while it is sent. A form upload, which announces the length of its file first, refuses a
// pipe before it connects, and the pipe stays what it is.
TEST_F(NetFtpTest, UploadsSendPipesAndGrowingFilesToTheirEnd) {
    TempDir source;
    const std::string big(300000, 'b'), fifo = source.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        qztest::PipePeer writer(fifo, qztest::Peer::kWriter, big);
        Outcome r = Transfer("UploadFile", ftp.Url("user:secret@", "/from-pipe.bin"), {{"file", fifo}});
        ASSERT_EQ(r.error, 0) << r.message;
    }
    EXPECT_TRUE(ReadFile(ftp.root.File("from-pipe.bin")) == big);

    WriteFile(source.File("grows.bin"), big);
    bool grown = false;
    CallbackAction() = [&](VmState*) {
        if (!std::exchange(grown, true))
            std::ofstream(source.File("grows.bin"), std::ios::binary | std::ios::app) << std::string(5000, 'g');
    };
    Outcome r =
        Transfer("UploadFile", ftp.Url("user:secret@", "/grown.bin"), {{"file", source.File("grows.bin")}}, true);
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_TRUE(grown);
    EXPECT_TRUE(ReadFile(ftp.root.File("grown.bin")) == big + std::string(5000, 'g'));

    r = Transfer("UploadFile", "http://127.0.0.1:1/upload",
                 {{"formdata", Arg::List({Arg::Table({{"name", "pipe"}, {"file", fifo}})})}});
    EXPECT_EQ(r.error, ERR_FILESIZE);
    struct stat st;
    EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// Script code that runs in the event pump while the file moves (a display adapter's event pass
// may fire the script's timers) and closes the control connection ends a download and an upload
// at once, with the error of the final reply that cannot come.
TEST_F(NetFtpTest, ControlConnectionClosedInThePumpEndsTheTransferAtOnce) {
    WriteFile(ftp.root.File("data.bin"), std::string(200000, 'd'));
    static bool closed;
    static int pumpsAfterClose;
    SetNetEventPump([](VmState* state, int*) {
        // The control connection is the first entry, the data connection the second, which names
        // the control connection as its peer once the file moves.
        qzConnection* control = reinterpret_cast<qzConnection*>(*NetConnectionList());
        if (closed) {
            pumpsAfterClose++;
        } else if (control && control->header.next &&
                   reinterpret_cast<qzConnection*>(control->header.next)->progressPeer == control) {
            RemoveConnectionNode(state, control);
            closed = true;
        }
        return 0;
    });
    for (bool upload : {false, true}) {
        closed = false;
        pumpsAfterClose = 0;
        Outcome r =
            upload ? Transfer("UploadFile", ftp.Url("user:secret@", "/up.bin"), {{"data", std::string(200000, 'u')}})
                   : vm.Take("DownloadFile", {ftp.Url("", "/data.bin")});
        EXPECT_TRUE(closed) << upload;
        EXPECT_EQ(r.error, ERR_RECVCLOSED) << upload << " " << r.message;
        EXPECT_EQ(pumpsAfterClose, 0) << upload;
        EXPECT_EQ(*NetConnectionList(), nullptr) << upload;
    }
    SetNetEventPump(nullptr);
}

}  // namespace

}  // namespace net_ftp_test
