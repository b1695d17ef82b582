// The requests the player sends, recorded by the canned server and read back by Python's own
// http and email parsers (tests/net/servers/parse_request.py): the header block, escaping, Basic
// credentials (also across redirects and to proxies), posts, and multipart uploads with zero bytes
// and line ends in their data, with exact lengths.
#include "base/base64.h"
#include "base/error_codes.h"
#include "net/net_test_util.h"

namespace net_request_test {

namespace {

using namespace nettest;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The parser's lines for a recorded request.
std::vector<std::string> Parsed(const CannedServer& server, int connection) {
    std::string file = server.dir.File("request-" + std::to_string(connection) + ".bin");
    std::string command = "/usr/bin/python3 '" + ServerScript("parse_request.py") + "' '" + file + "'";
    std::vector<std::string> lines;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        while (fgets(buffer, sizeof buffer, p)) {
            std::string line = buffer;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        pclose(p);
    }
    return lines;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

const char* kOk = R"([["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"]])";

class NetRequestTest : public NetTest {
protected:
    CannedServer server;
    std::string authority;

    void Start(const std::vector<std::string>& connections) {
        std::string scenario = "[";
        for (size_t i = 0; i < connections.size(); i++) scenario += (i ? ",\n" : "") + connections[i];
        ASSERT_TRUE(server.Start(scenario + "]"));
        authority = "127.0.0.1:" + std::to_string(server.port);
    }
};

TEST_F(NetRequestTest, GetAndPostHeaderBlocks) {
    Start({kOk, kOk});
    ASSERT_EQ(vm.Take("DownloadFile", {"http://" + authority})[0], "ok");
    EXPECT_EQ(Parsed(server, 0), (std::vector<std::string>{
                                     "request GET / HTTP/1.1",
                                     "header TE: trailers",
                                     "header Connection: close, TE",
                                     "header Host: 127.0.0.1",
                                     "header User-Agent: Quarnelix 6.0",
                                     "body ",
                                 }));

    std::string post = std::string("a=1&b=\0\r\n", 9);
    Outcome r = Transfer("DownloadFile", "http://me:p%w@" + authority + "/a b/100%/\xc3\xa4?x=[1]",
                         {{"post", post},
                          {"posttype", "text/plain"},
                          {"useragent", "Tester/1.0"},
                          {"customheaders", "X-One: 1\r\nX-Two: 2\r\n"}});
    ASSERT_EQ(r.error, 0) << r.message;
    std::vector<std::string> lines = Parsed(server, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "request POST /a%20b/100%25/%c3%a4?x=%5b1%5d HTTP/1.1");
    EXPECT_EQ(
        Starting(lines, "header "),
        (std::vector<std::string>{"X-One: 1", "X-Two: 2", "TE: trailers", "Connection: close, TE", "Host: 127.0.0.1",
                                  "User-Agent: Tester/1.0", "Authorization: Basic " + Base64Encode("me:p%w", 6),
                                  "Content-Type: text/plain", "Content-Length: 9"}));
    EXPECT_EQ(Starting(lines, "credentials "), std::vector<std::string>{"me:p%w"});
    EXPECT_EQ(Starting(lines, "body "), std::vector<std::string>{Hex(post)});
}

TEST_F(NetRequestTest, MultipartUploadsWithExactLength) {
    Start({R"([["request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstored"]])"});
    TempDir files;
    std::string fileBytes = std::string("\0\r\n\r\n--\xff binary", 14);
    WriteFile(files.File("photo.jpg"), fileBytes);
    std::string plain = std::string("x\0y\r\nz", 6);
    Outcome r = Transfer(
        "UploadFile", "http://" + authority + "/upload",
        {{"formdata",
          Arg::List(
              {Arg::Table({{"name", "plain"}, {"data", plain}}),
               Arg::Table({{"name", "picture"}, {"file", files.File("photo.jpg")}}),
               Arg::Table(
                   {{"name", "note"}, {"data", "text"}, {"mimetype", "text/plain"}, {"filealias", "note.txt"}})})}},
        true);
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(r.values, (std::vector<std::string>{"stored", "6"}));
    std::vector<std::string> lines = Parsed(server, 0);
    EXPECT_EQ(Starting(lines, "part "),
              (std::vector<std::string>{"plain|-|-|" + Hex(plain),
                                        "picture|photo.jpg|application/octet-stream|" + Hex(fileBytes),
                                        "note|note.txt|text/plain|" + Hex("text")}));
    EXPECT_TRUE(Starting(lines, "defect ").empty());
    // The announced length is exactly the body that went out: the server read that many bytes
    // and the body ends with the closing delimiter.
    std::vector<std::string> length = Starting(lines, "header Content-Length: ");
    std::vector<std::string> body = Starting(lines, "body ");
    ASSERT_EQ(length.size(), 1u);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(std::to_string(body[0].size() / 2), length[0]);
    EXPECT_EQ(body[0].substr(body[0].size() - 8), Hex("--\r\n"));
    std::vector<std::string> type = Starting(lines, "header Content-Type: multipart/form-data; boundary=");
    ASSERT_EQ(type.size(), 1u);
    EXPECT_EQ(type[0].rfind("---------Quarnelix", 0), 0u);
    // Progress: the parts going out (action 0), then the answer (action 1).
    ASSERT_FALSE(CallbackCalls().empty());
    EXPECT_EQ(CallbackCalls().front().action, 0);
    EXPECT_EQ(CallbackCalls().front().total, std::stod(length[0]));
    EXPECT_EQ(CallbackCalls().back().action, 1);
    EXPECT_EQ(CallbackCalls().back().count, 6);
}

TEST_F(NetRequestTest, FormDataErrorsComeBeforeAnyConnection) {
    Start({});
    // A formdata list with one entry at the index.
    auto entry = [](int index, std::vector<std::pair<Arg, Arg>> fields) {
        return Arg::List({Arg::Table(std::move(fields))}, index);
    };
    struct Case {
        Arg formdata;
        int error;
        const char* message;
    } cases[] = {
        {entry(1, {{"name", "a"}, {"data", "x"}}), ERR_WRONGUSAGE, nullptr},
        {entry(0, {{"data", "x"}}), ERR_MISSINGFIELD, "Table field \"Name\" must be specified!"},
        {entry(0, {{"name", "a"}}), ERR_MISSINGFIELD, "Table field \"Data\" must be specified!"},
        {entry(0, {{"name", "a"}, {"data", ""}}), ERR_WRONGUSAGE, nullptr},
        {entry(0, {{"name", "a"}, {"data", 5}}), ERR_STRINGEXPECTED, nullptr},
        {entry(0, {{"name", "a"}, {"data", "x"}, {"mimetype", "text/plain"}}), ERR_MISSINGFIELD,
         "Table field \"FileAlias\" must be specified!"},
        {entry(0, {{"name", "a"}, {"data", "x"}, {"filealias", "x.txt"}}), ERR_MISSINGFIELD,
         "Table field \"MIMEType\" must be specified!"},
        {entry(0, {{"name", "a"}, {"file", "/no/such/missing.bin"}}), ERR_READFILE, "Cannot read file missing.bin !"},
        {Arg::List({"not a table"}), ERR_TABEXPECTED2, "Subtable expected in table \"formdata\"!"},
    };
    for (const Case& c : cases) {
        Outcome r = Transfer("UploadFile", "http://" + authority + "/upload", {{"formdata", c.formdata}});
        EXPECT_EQ(r.error, c.error) << r.message;
        if (c.message) {
            EXPECT_EQ(r.message, c.message);
        }
    }
    EXPECT_EQ(Transfer("UploadFile", "http://" + authority + "/", {{"data", "x"}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Transfer("UploadFile", "ftp://" + authority + "/", {{"data", "x"}, {"file", "/etc/hostname"}}).error,
              ERR_WRONGUSAGE);
    EXPECT_EQ(Transfer("DownloadFile", "http://" + authority + "/", {{"post", ""}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Transfer("DownloadFile", "http://" + authority + "/", {{"transfermode", 98}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Transfer("DownloadFile", "ftp://" + authority + "/", {{"proxy", "http://127.0.0.1/"}}).error,
              ERR_WRONGUSAGE);
}

// URL credentials follow a redirect on the same host and never go to another one; a proxy gets
// the whole URL without user information and a Host header without it.
TEST_F(NetRequestTest, CredentialsAcrossRedirectsAndProxies) {
    const char* toOtherHost =
        R"([["request"], ["send", "HTTP/1.1 302 Found\r\nLocation: http://localhost:{port}/next\r\n\r\n"]])";
    const char* toSameHost =
        R"([["request"], ["send", "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:{port}/b%20c\r\n\r\n"]])";
    Start({toOtherHost, kOk, toSameHost, kOk, kOk});
    std::string url = "http://me:pw@" + authority + "/start";
    EXPECT_EQ(vm.Take("DownloadFile", {url})[0], "ok");
    EXPECT_EQ(Starting(Parsed(server, 0), "credentials "), std::vector<std::string>{"me:pw"});
    EXPECT_TRUE(Starting(Parsed(server, 1), "credentials ").empty());
    EXPECT_EQ(Starting(Parsed(server, 1), "header Host: "), std::vector<std::string>{"localhost"});

    EXPECT_EQ(vm.Take("DownloadFile", {url})[0], "ok");
    std::vector<std::string> followed = Parsed(server, 3);
    EXPECT_EQ(Starting(followed, "credentials "), std::vector<std::string>{"me:pw"});
    // An escape in a redirect target stays as the server wrote it.
    EXPECT_EQ(followed[0], "request GET /b%20c HTTP/1.1");

    Outcome r =
        Transfer("DownloadFile", "http://user:secret@target.example:81/x y", {{"proxy", "http://" + authority}});
    ASSERT_EQ(r.error, 0) << r.message;
    std::vector<std::string> proxied = Parsed(server, 4);
    EXPECT_EQ(proxied[0], "request GET http://target.example:81/x%20y HTTP/1.1");
    EXPECT_EQ(Starting(proxied, "header Host: "), std::vector<std::string>{"target.example:81"});
    EXPECT_TRUE(Starting(proxied, "credentials ").empty());
}

}  // namespace

}  // namespace net_request_test
