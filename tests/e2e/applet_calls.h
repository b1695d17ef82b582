// Lines of assembler text that call a command with constant arguments, for the applets of the
// end-to-end tests (tools/asm/FORMAT.md).
#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

// One command call with constant arguments ("5", "\"text\"", "nil") and, when options are given,
// a table of them ({"anchorx", "0.5"}: key and constant value) after the arguments; its first
// result dropped.
inline std::string Call(const std::string& command, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& options = {}) {
    std::string name = command;  // globals are looked up in lower case
    for (char& c : name) c = (char)std::tolower((unsigned char)c);
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    int r = 1;
    for (const std::string& a : args) {
        if (a == "nil")
            code += "    LOADNIL r" + std::to_string(r) + " r" + std::to_string(r) + "\n";
        else
            code += "    LOADK r" + std::to_string(r) + " " + a + "\n";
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
