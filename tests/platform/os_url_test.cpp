// URLs and documents reach the desktop's opener as one argument each, never through a shell:
// a fake opener on PATH records what it got.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/error_codes.h"
#include "platform/os_process.h"
#include "platform/os_url.h"
#include "support/wait_until.h"

namespace os_url_test {

namespace {

class OpenerTest : public ::testing::Test {
protected:
    std::string dir, oldPath;

    void SetUp() override {
        char pattern[] = "/tmp/qzopenerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string opener = dir + "/xdg-open";
        // The script writes its argument count and then every argument, each followed by "|", to
        // args.tmp, and only then renames it to args; Recorded waits for args, so it never reads a
        // half-written file. One argument "u" gives "1|u|".
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << dir << "/args.tmp'\n"
                              << "mv '" << dir << "/args.tmp' '" << dir << "/args'\n";
        chmod(opener.c_str(), 0755);
        // getenv can return null, so an unset PATH becomes empty; TearDown puts this value back.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The temp directory goes first on PATH, so a lookup of xdg-open finds the fake script
        // before any real opener.
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // What the opener was called with: "count|arg|", once it has run.
    std::string Recorded() {
        std::string path = dir + "/args";
        // The opener may finish only after the call under test has returned, so the test polls for
        // the renamed file.
        qztest::WaitUntil([&] { return access(path.c_str(), F_OK) == 0; });
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        // Removing the record makes the next Recorded wait for a fresh run instead of returning
        // this one.
        std::remove(path.c_str());
        return s.str();
    }
};

TEST_F(OpenerTest, UrlIsOneArgumentAndNoShellText) {
    // The URL holds a space, $( ), backticks and both quote kinds; a count of 1 shows that the
    // space did not split it, and missing pwned files show that no shell ran the touch commands.
    std::string url = "http://example.org/a b?x=$(touch " + dir + "/pwned);`touch " + dir + "/pwned2`'\"";
    ASSERT_EQ(OsOpenURL(url.c_str()), 0);
    EXPECT_EQ(Recorded(), "1|" + url + "|");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/pwned2").c_str(), F_OK), 0);
    EXPECT_EQ(OsOpenURL(""), ERR_BADURL);
    EXPECT_EQ(OsOpenURL(nullptr), ERR_BADURL);
}

TEST_F(OpenerTest, DocumentsGoToTheOpener) {
    // A document name with a semicolon and spaces must also arrive as a single, unchanged
    // argument.
    std::string doc = dir + "/notes; rm -rf x.txt";
    std::ofstream(doc) << "text";
    ASSERT_EQ(OsExecute(doc.c_str(), nullptr, 0), 0);
    EXPECT_EQ(Recorded(), "1|" + doc + "|");
}

TEST_F(OpenerTest, MissingOpenerIsReported) {
    // With no opener on PATH the call must report ERR_BADURL, not success.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(OsOpenURL("http://example.org/"), ERR_BADURL);
}

}  // namespace

}  // namespace os_url_test
