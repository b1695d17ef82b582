// The built-in requesters over the headless driver and its answers, the answers file itself, and
// the clipboard.
#include <cstring>

#include "base/event_types.h"
#include "platform/host/backend_clipboard.h"
#include "platform/host/backend_requesters.h"
#include "platform/host/headless/headless.h"
#include "platform/host_test_util.h"

namespace requesters_test {

namespace {

// Runs each test on the headless driver. Answers parses a script and gives its lines to that
// driver, which uses them in order as dialogs are shown, so a dialog that asks again uses the next
// line. LastDialog takes away every recorded dialog and returns the newest one.
class Requesters : public HostTest {
protected:
    void SetUp() override { StartPlatform("headless"); }

    void Answers(const std::string& text) {
        std::vector<qzAnswerLine> lines;
        std::string message;
        // A script that fails to parse stops the test and shows the parser's message.
        ASSERT_TRUE(ParseAnswers(text, "answers", &lines, &message)) << message;
        HeadlessSetAnswers(lines, "answers");
    }

    qzHostDialog LastDialog() {
        std::vector<qzHostDialog> shown = HeadlessTakeDialogs();
        // When nothing was shown the result is a default-constructed dialog, so its fields compare
        // as empty.
        return shown.empty() ? qzHostDialog{} : shown.back();
    }
};

TEST(RequesterAnswers, FileIsCheckedForQuotesAndSkipsCommentsAndBlankLines) {
    std::vector<qzAnswerLine> lines;
    std::string message;
    EXPECT_TRUE(ParseAnswers("# first\n\n1\n\"two words\" x\n", "a.txt", &lines, &message));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].line, 4);
    EXPECT_EQ(lines[1].words, std::vector<std::string>({"two words", "x"}));
    lines.clear();
    EXPECT_FALSE(ParseAnswers("1\n\"open\n", "a.txt", &lines, &message));
    EXPECT_EQ(message, "a.txt:2: unterminated quote");
    EXPECT_TRUE(lines.empty());
}

// A lone "#RRGGBB" is a colour answer; every other line starting with "#" is a comment, skipped
// whatever it holds, and named when its "#" is followed directly by text, which may be an answer
// written by mistake.
TEST(RequesterAnswers, HashStartsACommentExceptForAColour) {
    std::vector<qzAnswerLine> lines;
    std::vector<std::string> warnings;
    std::string message;
    ASSERT_TRUE(ParseAnswers("#FF8000\n  #00ff80  \n# he said \"hi\n#\n#yes please\n#FF80\n#FF80001\n\"#1 fan\"\n",
                             "a.txt", &lines, &message, &warnings))
        << message;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].words, std::vector<std::string>({"#FF8000"}));
    EXPECT_EQ(lines[1].words, std::vector<std::string>({"#00ff80"}));
    EXPECT_EQ(lines[2].line, 8);
    EXPECT_EQ(lines[2].words, std::vector<std::string>({"#1 fan"}));
    EXPECT_EQ(warnings,
              std::vector<std::string>({
                  "a.txt:5: \"#yes\" is a comment and answers nothing (an answer starting with # goes in quotes)",
                  "a.txt:6: \"#FF80\" is a comment and answers nothing (an answer starting with # goes in quotes)",
                  "a.txt:7: \"#FF80001\" is a comment and answers nothing (an answer starting with # goes in "
                  "quotes)",
              }));
    qzHostDialog color;
    color.kind = QZ_HDLG_COLOR;
    qzHostDialogAnswer answer;
    std::string complaint;
    // The hex digits are read without regard to case: "#00ff80" gives 0x00FF80.
    AnswerDialog(color, lines[1], &answer, &complaint);
    EXPECT_EQ(answer.accepted, 1);
    EXPECT_EQ(answer.color, 0x00FF80);
}

TEST(RequesterAnswers, EachDialogReadsItsKindOfAnswer) {
    qzHostDialog message;
    message.kind = QZ_HDLG_MESSAGE;
    message.buttons = {"Yes", "No", "Cancel"};
    qzHostDialog list;
    list.kind = QZ_HDLG_LIST;
    list.items = {"red", "green"};
    qzHostDialog font;
    font.kind = QZ_HDLG_FONT;
    font.size = 12;
    qzHostDialog color;
    color.kind = QZ_HDLG_COLOR;
    qzHostDialog files;
    files.kind = QZ_HDLG_FILE;
    files.fileMode = QZ_HFILE_OPENSEVERAL;
    qzHostDialog text;
    text.kind = QZ_HDLG_TEXT;

    // For message dialogs, answers count buttons from 1 at the left and use 0 for the rightmost,
    // while answer.button is a zero-based index: with three buttons "0" gives 2. List answers are
    // zero-based indexes or an entry's text in any case; "2" is out of range for two entries. A
    // font needs a size after its family. A colour takes a "$" or "0x" prefix and at most six hex
    // digits.
    const struct {
        const qzHostDialog* dialog;
        std::string line;
        int32_t accepted;
        int32_t value;  // button, index, size or colour
        bool complaint;
    } rows[] = {
        {&message, "1", 1, 0, false},   // buttons count 1, 2, ... from the left
        {&message, "0", 1, 2, false},   // and 0 is the rightmost
        {&message, "no", 1, 1, false},  // or by their text
        {&message, "3", 0, -1, true},
        {&message, "cancel", 0, -1, false},
        {&list, "1", 1, 1, false},
        {&list, "RED", 1, 0, false},
        {&list, "2", 0, -1, true},
        {&list, "\"cancel\"", 0, -1, true},  // a quoted word is an entry's text
        {&font, "\"DejaVu Sans\" 20 bold", 1, 20, false},
        {&font, "Vera heavy", 0, 0, true},
        {&color, "$FF8000", 1, 0xFF8000, false},
        {&color, "0x0000ff", 1, 0xFF, false},
        {&color, "$1234567", 0, -1, true},
    };
    for (const auto& r : rows) {
        std::vector<qzAnswerLine> lines;
        std::string error;
        ASSERT_TRUE(ParseAnswers(r.line, "a", &lines, &error));
        qzHostDialogAnswer answer;
        std::string complaint;
        AnswerDialog(*r.dialog, lines[0], &answer, &complaint);
        EXPECT_EQ(answer.accepted, r.accepted) << r.line;
        EXPECT_EQ(!complaint.empty(), r.complaint) << r.line << ": " << complaint;
        // Picks the field that the row's value refers to; it is compared only for accepted rows.
        int32_t value = r.dialog == &message ? answer.button
                        : r.dialog == &list  ? answer.index
                        : r.dialog == &font  ? answer.size
                                             : answer.color;
        if (r.accepted) {
            EXPECT_EQ(value, r.value) << r.line;
        }
    }

    std::vector<qzAnswerLine> lines;
    std::string error;
    // A file dialog takes each word of the line as one path. A text dialog joins the words with
    // single spaces, so a quoted "cancel" is text and does not close the dialog.
    ASSERT_TRUE(ParseAnswers("/a/x.txt \"/b/y z.txt\"\n\"cancel\" and more", "a", &lines, &error));
    qzHostDialogAnswer answer;
    std::string complaint;
    AnswerDialog(files, lines[0], &answer, &complaint);
    EXPECT_EQ(answer.paths, std::vector<std::string>({"/a/x.txt", "/b/y z.txt"}));
    AnswerDialog(text, lines[1], &answer, &complaint);
    EXPECT_EQ(answer.accepted, 1);
    EXPECT_EQ(answer.text, "cancel and more");
}

TEST_F(Requesters, MessageBoxButtonsCountFromTheLeftAndTheRightmostIsZero) {
    // MacSystemRequest returns 1 for the leftmost button counting up, and 0 for the rightmost, so
    // "B" of A|B|C gives 2. Recognised standard sets in any case are shown with the catalog's
    // captions; an empty set shows one OK. A button with no text fails with ERR_WINDOW, sets the
    // result to 0 and shows no dialog.
    const struct {
        const char* buttons;
        const char* answer;
        int error;
        int result;
        std::vector<std::string> shown;
    } rows[] = {
        {"ok|CANCEL", "1", 0, 1, {"OK", "Cancel"}},  // standard sets take the catalog's captions
        {"OK|Cancel", "0", 0, 0, {"OK", "Cancel"}},
        {"Yes|No|Cancel", "2", 0, 2, {"Yes", "No", "Cancel"}},
        {"Yes|No|Cancel", "cancel", 0, 0, {"Yes", "No", "Cancel"}},  // closing gives 0
        {"", "0", 0, 0, {"OK"}},
        {"A|B|C", "1", 0, 1, {"A", "B", "C"}},
        {"A|B|C", "B", 0, 2, {"A", "B", "C"}},
        {"A|B|C", "0", 0, 0, {"A", "B", "C"}},
        {"A||C", "1", ERR_WINDOW, 0, {}},  // a button without text
    };
    for (const auto& r : rows) {
        Answers(r.answer);
        int result = -1;
        EXPECT_EQ(MacSystemRequest(nullptr, "T", "Body", r.buttons, QZ_REQICON_QUESTION, &result), r.error)
            << r.buttons;
        EXPECT_EQ(result, r.result) << r.buttons << " " << r.answer;
        EXPECT_EQ(LastDialog().buttons, r.shown) << r.buttons;
    }

    // 32 buttons are shown, 33 fail.
    std::string many = "b";
    // Builds 32 buttons named b.
    for (int i = 1; i < 32; i++) many += "|b";
    Answers("5");
    int result = -1;
    EXPECT_EQ(MacSystemRequest(nullptr, "T", "", many.c_str(), 0, &result), 0);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(MacSystemRequest(nullptr, "T", "", (many + "|b").c_str(), 0, &result), ERR_WINDOW);

    // Return presses the first button of one or two, Escape the second of two.
    Answers("1");
    // defaultButton and cancelButton are zero-based indexes into the buttons of the dialog.
    MacSystemRequest(nullptr, "T", "", "Go|Stop", 0, &result);
    qzHostDialog d = LastDialog();
    EXPECT_EQ(d.defaultButton, 0);
    EXPECT_EQ(d.cancelButton, 1);
    EXPECT_EQ(d.title, "T");
}

TEST_F(Requesters, FileRequesterPatternsModesAndResults) {
    // A wildcard pattern gives no suffixes. A list separated by "|" gives one suffix per item, and
    // a dot is added where the item has none.
    EXPECT_TRUE(PatternSuffixes("*").empty());
    EXPECT_TRUE(PatternSuffixes("#?").empty());
    EXPECT_TRUE(PatternSuffixes("*.txt").empty());
    EXPECT_EQ(PatternSuffixes("txt|.doc"), std::vector<std::string>({".txt", ".doc"}));

    // One line for each of the four file dialogs below: three files, a cancel, a file at the root,
    // and a quoted UTF-8 path.
    Answers("/data/a.png /data/b.png /data/c.png\ncancel\n/x.txt\n\"/new folder/caf\xC3\xA9.txt\"");
    qzBackendFileResult result;
    // The folder is returned with a trailing slash. The names follow each other, each ended by a
    // NUL: three names of 5 bytes plus a NUL make 18 bytes.
    ASSERT_EQ(MacFileRequest(nullptr, &result, "Open", "png", QZ_REQ_MULTISELECT, "/data", "b.png"), 0);
    qzHostDialog d = LastDialog();
    EXPECT_EQ(d.fileMode, QZ_HFILE_OPENSEVERAL);
    EXPECT_EQ(d.suffixes, std::vector<std::string>({".png"}));
    EXPECT_EQ(d.folder, "/data");
    EXPECT_EQ(d.file, "b.png");
    EXPECT_EQ(result.accepted, 1);
    EXPECT_EQ(result.folder, "/data/");
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.names, std::string("a.png\0b.png\0c.png\0", 18));

    ASSERT_EQ(MacFileRequest(nullptr, &result, "Open", "", QZ_REQ_NORMAL, "", ""), 0);
    EXPECT_EQ(result.accepted, 0);
    EXPECT_EQ(result.count, 0);

    // A file at the root; a save request shows no filter and proposes the name.
    ASSERT_EQ(MacFileRequest(nullptr, &result, "Open", "", QZ_REQ_NORMAL, "", ""), 0);
    EXPECT_EQ(result.folder, "/");
    EXPECT_EQ(result.names, std::string("x.txt\0", 6));
    // The proposed name is given in Latin-1 and shown in UTF-8. The chosen name comes back in
    // Latin-1, so "café.txt" plus its NUL is 9 bytes.
    ASSERT_EQ(MacFileRequest(nullptr, &result, "Save", "txt", QZ_REQ_SAVEMODE, "/tmp", "caf\xE9.txt"), 0);
    d = LastDialog();
    EXPECT_EQ(d.fileMode, QZ_HFILE_SAVE);
    EXPECT_TRUE(d.suffixes.empty());
    EXPECT_EQ(d.file, "caf\xC3\xA9.txt");  // names go to the file system as UTF-8
    EXPECT_EQ(result.folder, "/new folder/");
    EXPECT_EQ(result.names, std::string("caf\xE9.txt\0", 9));

    std::string path;
    int chosen = 0;
    // One line picks a folder and the next cancels, which gives chosen 0 and an empty path.
    Answers("/home/x\ncancel");
    EXPECT_EQ(MacPathRequest(nullptr, "Folder", "/start", &path, &chosen), 0);
    EXPECT_EQ(LastDialog().folder, "/start");
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(path, "/home/x");
    EXPECT_EQ(MacPathRequest(nullptr, "Folder", "", &path, &chosen), 0);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(path, "");
}

TEST_F(Requesters, StringRequesterChecksWhatIsAcceptedAndAsksAgain) {
    char buffer[QZ_STRING_REQUESTER_BUFFER];
    // A lone sign, or a sign and a point, counts as number text. Empty text, a second point, or a
    // minus after the first character does not.
    EXPECT_TRUE(MacIsNumberText("-", 1));
    EXPECT_TRUE(MacIsNumberText("-.", 2));
    EXPECT_TRUE(MacIsNumberText("12.5", 4));
    EXPECT_FALSE(MacIsNumberText("", 0));
    EXPECT_FALSE(MacIsNumberText("1.2.3", 5));
    EXPECT_FALSE(MacIsNumberText("1-2", 3));

    // Too long, then fitting.
    Answers("abcdefg\nxy");
    // With a limit of 5, the initial text is cut to "abcde". The first answer, seven characters,
    // is refused and the same dialog is shown again, and "xy" then fits.
    ASSERT_EQ(MacStringRequest(nullptr, buffer, "Name?", "abcdefgh", "T", QZ_INPUT_ALL, 5, 0), 0);
    std::vector<qzHostDialog> shown = HeadlessTakeDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].initial, "abcde");
    EXPECT_EQ(shown[1].initial, "abcde");
    EXPECT_STREQ(buffer, "xy");

    // Numbers only: "abc" starts as "0"; a second '.' is refused.
    Answers("1.2.3\n-4.5");
    // The last argument turns on password mode. An initial text that is not a number starts as
    // "0", and "1.2.3" is refused, so a second dialog takes "-4.5".
    ASSERT_EQ(MacStringRequest(nullptr, buffer, "", "abc", "T", QZ_INPUT_NUMERICAL, 0, 1), 0);
    shown = HeadlessTakeDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].initial, "0");
    EXPECT_EQ(shown[0].password, 1);
    EXPECT_STREQ(buffer, "-4.5");

    // Characters beyond Latin-1 become '?'; a cancel empties the buffer.
    Answers("\"\xC3\xA9\xE2\x82\xAC\"\ncancel");
    ASSERT_EQ(MacStringRequest(nullptr, buffer, "", "", "T", QZ_INPUT_ALL, 0, 0), 0);
    EXPECT_STREQ(buffer, "\xE9?");
    EXPECT_EQ(MacStringRequest(nullptr, buffer, "", "x", "T", QZ_INPUT_ALL, 0, 0), ERR_USERABORT);
    EXPECT_STREQ(buffer, "");

    // The buffer holds at most 1024 bytes of text.
    Answers(std::string(2000, 'q'));
    // Overlong text is cut to fit the buffer with its terminator, and the call still succeeds.
    ASSERT_EQ(MacStringRequest(nullptr, buffer, "", "", "T", QZ_INPUT_ALL, 0, 0), 0);
    EXPECT_EQ(std::strlen(buffer), QZ_STRING_REQUESTER_BUFFER - 1);
}

TEST_F(Requesters, ListFontAndColourRequesters) {
    int index = 7;
    Answers("1\ncancel");
    std::vector<std::string> items = {"red", "green", ""};
    // A preselect that is in range is shown as given, and an answer of "1" picks the second entry.
    // A preselect out of range is shown as -1, and the cancel answer gives index -1.
    ASSERT_EQ(MacListRequest(nullptr, "T", "Pick", items, 2, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(LastDialog().preselect, 2);
    ASSERT_EQ(MacListRequest(nullptr, "T", "Pick", items, 9, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(LastDialog().preselect, -1);

    qzBackendFontResult font;
    Answers("\"DejaVu Sans\" 14 bold underline\ncancel");
    // With no font name, the dialog shows Helvetica at 12, whatever size was passed. The chosen
    // font is returned with bold as weight 200 and with underline set.
    ASSERT_EQ(MacFontRequest(nullptr, "T", "", 30, &font), 0);
    qzHostDialog d = LastDialog();
    EXPECT_EQ(d.family, "Helvetica");
    EXPECT_EQ(d.size, 12);
    EXPECT_STREQ(font.name, "DejaVu Sans");
    EXPECT_EQ(font.size, 14);
    EXPECT_EQ(font.weight, 200);
    EXPECT_EQ(font.bold, 1);
    EXPECT_EQ(font.slant, 0);
    EXPECT_EQ(font.underline, 1);
    // Without a choice the font it started with.
    ASSERT_EQ(MacFontRequest(nullptr, "T", "Vera", 18, &font), 0);
    EXPECT_STREQ(font.name, "Vera");
    EXPECT_EQ(font.size, 18);
    EXPECT_EQ(font.weight, 80);
    EXPECT_EQ(font.underline, 0);

    int32_t color = 0;
    Answers("$102030\ncancel");
    // An initial colour of -1 is shown as 0, and the cancel on the next answer line returns -1.
    ASSERT_EQ(MacColorRequest(nullptr, "T", -1, &color), 0);
    EXPECT_EQ(LastDialog().color, 0);
    EXPECT_EQ(color, 0x102030);
    ASSERT_EQ(MacColorRequest(nullptr, "T", 0xABCDEF, &color), 0);
    EXPECT_EQ(LastDialog().color, 0xABCDEF);
    EXPECT_EQ(color, -1);
}

TEST_F(Requesters, ClipboardTextPicturesTypesAndTheChangeEvent) {
    // Engine text is Latin-1 and goes out as UTF-8, with the CR LF kept.
    EXPECT_EQ(ClipboardTextFromEngine("caf\xE9\r\n"), "caf\xC3\xA9\r\n");
    // A lone CR becomes LF; a CR LF pair stays one line end.
    EXPECT_EQ(ClipboardTextToEngine("a\rb\r\nc\r"), "a\nb\r\nc\n");
    // Characters with no Latin-1 byte become '?' on the way in.
    EXPECT_EQ(ClipboardTextToEngine("\xC3\xA9\xE2\x82\xAC"), "\xE9?");

    // Two windows are open, and only window 1 has a clipboard handler installed, so the change
    // event below goes to that window alone.
    qzHostWindow* handler = Open(1);
    Open(2);
    qzHostWindowSettings settings = handler->settings;
    settings.clipboardHandlerInstalled = 1;
    HostSetWindowSettings(handler, settings);

    int type = -1;
    ASSERT_EQ(MacPeekClipboard(&type), 0);
    EXPECT_EQ(type, QZ_CLIPBOARD_EMPTY);
    qzBackendClipboardData data;
    // The text holds a lone CR and a Latin-1 byte. It reads back with the CR turned into LF and
    // the byte unchanged.
    data.text = "one\rtwo \xE9";
    ASSERT_EQ(MacSetClipboard(QZ_CLIPBOARD_TEXT, data), 0);
    EXPECT_EQ(Hooks().posted, std::vector<PostedEvent>({{FakeDisplay(1), QZ_EVENT_CLIPBOARD, 0, 0, 0, {}}}));
    qzBackendClipboardData got;
    ASSERT_EQ(MacGetClipboard(&got, &type), 0);
    EXPECT_EQ(type, QZ_CLIPBOARD_TEXT);
    EXPECT_EQ(got.text, "one\ntwo \xE9");

    data = {};
    data.width = 3;
    data.height = 2;
    data.hasAlpha = 1;
    // The top byte of each pixel is alpha. Pixel 2 has alpha 0, so only its alpha is checked after
    // the round trip.
    data.pixels = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF123456, 0xFF654321, 0x40ABCDEF};
    ASSERT_EQ(MacSetClipboard(QZ_CLIPBOARD_IMAGE, data), 0);
    ASSERT_EQ(MacPeekClipboard(&type), 0);
    EXPECT_EQ(type, QZ_CLIPBOARD_IMAGE);
    ASSERT_EQ(MacGetClipboard(&got, &type), 0);
    EXPECT_EQ(got.width, 3);
    EXPECT_EQ(got.height, 2);
    EXPECT_EQ(got.hasAlpha, 1);
    // Fully transparent pixels keep no colour in PNG; the others come back as they went.
    EXPECT_EQ(got.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(got.pixels[1], 0x8000FF00u);
    EXPECT_EQ(got.pixels[2] >> 24, 0u);
    EXPECT_EQ(got.pixels[5], 0x40ABCDEFu);

    ASSERT_EQ(MacClearClipboard(), 0);
    ASSERT_EQ(MacPeekClipboard(&type), 0);
    EXPECT_EQ(type, QZ_CLIPBOARD_EMPTY);
    qzHostClipboard other;
    other.kind = QZ_HCLIP_UNKNOWN;
    // A write of unknown kind made straight to the driver must be reported as
    // QZ_CLIPBOARD_UNKNOWN.
    HostDriver()->clipboardWrite(other);
    ASSERT_EQ(MacGetClipboard(&got, &type), 0);
    EXPECT_EQ(type, QZ_CLIPBOARD_UNKNOWN);

    // An empty picture is refused and changes nothing.
    data = {};
    EXPECT_EQ(MacSetClipboard(QZ_CLIPBOARD_IMAGE, data), ERR_SAVEPNG);
    // Only text and image can be set; a sound gives ERR_CLIPWRITE.
    EXPECT_EQ(MacSetClipboard(QZ_CLIPBOARD_SOUND, data), ERR_CLIPWRITE);
}

}  // namespace

}  // namespace requesters_test
