// Lines of assembler text that call a command with constant arguments, for the applets of the
// end-to-end tests (tools/asm/FORMAT.md).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

// One command call with constant arguments ("5", "\"text\"", "nil", or "{key=value,...}" for a
// table of constant fields) and, when options are given, a table of them ({"anchorx", "0.5"}: key
// and constant value) after the arguments; its first result dropped.
inline std::string Call(const std::string& command, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& options = {}) {
    std::string name = command;  // globals are looked up in lower case
    for (char& c : name) c = (char)std::tolower((unsigned char)c);
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    int r = 1;
    for (const std::string& a : args) {
        const std::string reg = "r" + std::to_string(r), next = "r" + std::to_string(r + 1);
        if (a == "nil") {
            code += "    LOADNIL " + reg + " " + reg + "\n";
        } else if (!a.empty() && a[0] == '{') {
            // Each field's value goes through the register after the table's, its key through the
            // one after that: an applet's constant pool outgrows what an operand can name.
            const std::string key = "r" + std::to_string(r + 2);
            code += "    NEWTABLE " + reg + " 0 0\n";
            std::string fields = a.substr(1, a.size() - 2);
            for (size_t at = 0; at < fields.size();) {
                size_t end = fields.find(',', at);
                if (end == std::string::npos) end = fields.size();
                const std::string field = fields.substr(at, end - at);
                const size_t eq = field.find('=');
                code += "    LOADK " + next + " " + field.substr(eq + 1) + "\n    LOADK " + key + " \"" +
                        field.substr(0, eq) + "\"\n    SETTABLE " + reg + " " + key + " " + next + "\n";
                at = end + 1;
            }
        } else {
            code += "    LOADK " + reg + " " + a + "\n";
        }
        r++;
    }
    if (!options.empty()) {
        code += "    NEWTABLE r" + std::to_string(r) + " 0 " + std::to_string(options.size()) + "\n";
        for (const auto& [key, value] : options)
            code += "    SETTABLE r" + std::to_string(r) + " \"" + key + "\" " + value + "\n";
        r++;
    }
    return code + "    CALL r0 " + std::to_string(r) + " 1\n";
}

// The words of a command line: separated by blanks, except inside quotes or braces.
inline std::vector<std::string> CallWords(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
        const char close = line[at] == '"' ? '"' : line[at] == '{' ? '}' : ' ';
        const size_t end = close == ' ' ? line.find(' ', at) : line.find(close, at + 1) + 1;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// One call written as a command line: "Box 10 10 20 20 255", "DisplayBrush 1 0 0 {insertpos=1}".
inline std::string CallLine(const std::string& line) {
    const std::vector<std::string> words = CallWords(line);
    return Call(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()));
}

// The lines of the three command lines that drive an asynchronous draw object, which the applet
// keeps in its global "fx" (registers 230 to 232 hold counts and values across the calls, and
// *label numbers the jump labels, so that each is new within the applet's function):
//     Async Command ...    the call of CallLine, keeping the object the command returns
//     Frames n             n frames of the object
//     Seek n               AsyncDrawFrame of the object with the frame number n
//     Finish               its frames until it ends; a frame that fails prints "frame error" and
//                          its code and ends the loop, and "never ends" is printed when it does
//                          not end within 2000 frames
//     FinishAsyncDraw      FinishAsyncDraw of the object
//     CancelAsyncDraw      CancelAsyncDraw of the object
// False (nothing added) for any other line.
inline bool AsyncDrawLines(const std::string& line, int* label, std::string* code) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    const auto next = [label] { return "L" + std::to_string((*label)++); };
    const auto print = [](const std::string& loadR2) {
        return "    GETGLOBAL r1 \"debugprint\"\n" + loadR2 + "    CALL r1 2 1\n";
    };
    const std::string frame = "    GETGLOBAL r0 \"asyncdrawframe\"\n    GETGLOBAL r1 \"fx\"\n";
    if (word == "Async") {
        std::string call = CallLine(rest);
        call.replace(call.rfind(" 1\n"), 3, " 2\n");  // the first result kept
        *code += call + "    SETGLOBAL r0 \"fx\"\n";
    } else if (word == "Frames") {
        const std::string loop = next();
        *code += "    LOADK r230 " + rest + "\n" + loop + ":\n" + frame +
                 "    CALL r0 2 1\n    SUB r230 r230 1\n    LT 1 0 r230\n    JMP " + loop + "\n";
    } else if (word == "Seek") {
        *code += frame + "    LOADK r2 " + rest + "\n    CALL r0 3 1\n";
    } else if (word == "Finish") {
        const std::string loop = next(), failed = next(), endless = next(), done = next();
        *code += "    LOADK r230 2000\n" + loop + ":\n" + frame +
                 "    CALL r0 2 2\n    MOVE r231 r0\n    GETGLOBAL r0 \"getlasterror\"\n    CALL r0 1 2\n"
                 "    EQ 0 r0 0\n    JMP " +
                 failed + "\n    TEST r231 r231 1\n    JMP " + done +
                 "\n    SUB r230 r230 1\n    LT 0 0 r230\n    JMP " + endless + "\n    JMP " + loop + "\n" + failed +
                 ":\n    MOVE r232 r0\n" + print("    LOADK r2 \"frame error\"\n") + print("    MOVE r2 r232\n") +
                 "    JMP " + done + "\n" + endless + ":\n" + print("    LOADK r2 \"never ends\"\n") + done + ":\n";
    } else if (word == "FinishAsyncDraw" || word == "CancelAsyncDraw") {
        std::string name = word;
        for (char& c : name) c = (char)std::tolower((unsigned char)c);
        *code += "    GETGLOBAL r0 \"" + name + "\"\n    GETGLOBAL r1 \"fx\"\n    CALL r0 2 1\n";
    } else {
        return false;
    }
    return true;
}

// Polygon(x, y, points, count, colour) with the points as a list built by a table constructor
// (at most 32 numbers: one SETLIST).
inline std::string PolygonCall(int x, int y, const std::vector<int>& points, const std::string& colour) {
    std::string code = "    GETGLOBAL r0 \"polygon\"\n    LOADK r1 " + std::to_string(x) + "\n    LOADK r2 " +
                       std::to_string(y) + "\n    NEWTABLE r3 " + std::to_string(points.size()) + " 0\n";
    for (size_t i = 0; i < points.size(); i++)
        code += "    LOADK r" + std::to_string(4 + i) + " " + std::to_string(points[i]) + "\n";
    code += "    SETLIST r3 " + std::to_string(points.size() - 1) + "\n";
    return code + "    LOADK r4 " + std::to_string(points.size() / 2) + "\n    LOADK r5 " + colour +
           "\n    CALL r0 6 1\n";
}

// Calls written one to a line as a script writes them, their results dropped, or printed (the
// first, with DebugPrint) for a line that starts with "=":
//     CreateDisplay 2 {width = 64, height = 48, layers = true}
//     TextOut 10 5 "Hello" {anchorx = 0.5}
//     = GetAttribute 21 2 0
// Each argument is a number (0x hexadecimal too), a "string" without blanks inside, nil, true,
// false, @name (a closure of the nested function name, which takes no upvalues), $name (the
// global name), or a table of keys with such values, written without nesting.
inline std::string ScriptCalls(const std::string& lines) {
    std::string code;
    size_t lineStart = 0;
    while (lineStart < lines.size()) {
        size_t lineEnd = lines.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = lines.size();
        const std::string line = lines.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // The words; a table is one word.
        std::vector<std::string> words;
        for (size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
            const char close = line[at] == '{' ? '}' : line[at] == '"' ? '"' : ' ';
            size_t end = close == ' ' ? line.find(' ', at) : line.find(close, at + 1) + 1;
            if (end == std::string::npos || end == 0) end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        const bool print = !words.empty() && words[0] == "=";
        if (print) words.erase(words.begin());
        if (words.empty()) continue;
        std::string name = words[0];
        for (char& c : name) c = (char)std::tolower((unsigned char)c);
        code += "    GETGLOBAL r0 \"" + name + "\"\n";
        // A value into register r, or as a constant operand.
        const auto load = [&code](const std::string& value, int r) {
            if (value == "nil")
                code += "    LOADNIL r" + std::to_string(r) + " r" + std::to_string(r) + "\n";
            else if (value == "true" || value == "false")
                code += "    LOADBOOL r" + std::to_string(r) + (value == "true" ? " 1 0\n" : " 0 0\n");
            else if (value[0] == '@')
                code += "    CLOSURE r" + std::to_string(r) + " " + value.substr(1) + "\n";
            else if (value[0] == '$')
                code += "    GETGLOBAL r" + std::to_string(r) + " \"" + value.substr(1) + "\"\n";
            else
                code += "    LOADK r" + std::to_string(r) + " " + value + "\n";
        };
        for (size_t w = 1; w < words.size(); w++) {
            const int r = (int)w;
            if (words[w][0] != '{') {
                load(words[w], r);
                continue;
            }
            code += "    NEWTABLE r" + std::to_string(r) + " 0 0\n";
            std::string fields = words[w].substr(1, words[w].size() - 2);
            for (char& c : fields)
                if (c == ',' || c == '=') c = ' ';
            std::vector<std::string> items;
            for (size_t at = fields.find_first_not_of(' '); at != std::string::npos;
                 at = fields.find_first_not_of(' ', at)) {
                const size_t end = std::min(fields.find(' ', at), fields.size());
                items.push_back(fields.substr(at, end - at));
                at = end;
            }
            for (size_t i = 0; i + 1 < items.size(); i += 2) {
                load(items[i + 1], 200);
                code += "    SETTABLE r" + std::to_string(r) + " \"" + items[i] + "\" r200\n";
            }
        }
        code += "    CALL r0 " + std::to_string(words.size()) + (print ? " 2\n" : " 1\n");
        if (print) code += "    GETGLOBAL r1 \"debugprint\"\n    MOVE r2 r0\n    CALL r1 2 1\n";
    }
    return code;
}
