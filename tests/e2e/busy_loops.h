// Endless loops of an applet that make no call but a generic for's iterator, one for each way a
// backward jump is taken: a plain jump, and each conditional instruction taking the jump that
// follows it. Only the line hook's pump, which the interpreter lets in at backward jumps, sees
// events, signals and quit requests while one runs.
#pragma once

#include <string>
#include <vector>

// A loop's kind and its assembler text (a piece of a main function that uses r10 to r18 only).
struct BusyLoop {
    const char* kind;
    std::string code;
};

inline std::vector<BusyLoop> BusyLoops() {
    // r10 counts up from 0 and r11 is -1; Max is the generic for's iterator, which never ends.
    const std::string start =
        "    LOADK r10 0\n    LOADK r11 -1\n    GETGLOBAL r12 \"max\"\n    LOADK r13 0\n"
        "    LOADK r14 0\nbusy:\n    ADD r10 r10 1\n";
    return {
        {"JMP", start + "    JMP busy\n"},
        {"EQ", start + "    EQ 0 r10 r11\n    JMP busy\n"},
        {"LT", start + "    LT 1 r11 r10\n    JMP busy\n"},
        {"LE", start + "    LE 1 r11 r10\n    JMP busy\n"},
        {"TEST", start + "    TEST r18 r10 1\n    JMP busy\n"},
        {"TFORLOOP", start + "    TFORLOOP r12 0 0\n    JMP busy\n"},
    };
}
