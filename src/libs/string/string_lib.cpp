// The string command library (see string_lib.h). FormatStr and the pattern commands live in
// string_format.cpp and string_pattern.cpp, the number conversions in string_number.cpp.
#include "libs/string/string_lib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/charset.h"
#include "base/crc32.h"
#include "base/error_codes.h"
#include "base/md5.h"
#include "base/number_literal.h"
#include "libs/math/math_lib.h"
#include "libs/string/eval.h"
#include "libs/string/string_format.h"
#include "libs/string/string_number.h"
#include "libs/string/string_pattern.h"
#include "libs/string/text_search.h"
#include "runtime/arg_check.h"
#include "runtime/error_messages.h"
#include "runtime/object_registry.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

// The length from VmCheckString is used for the view, so zero bytes inside the string are kept.
std::string_view StringArg(VmState* state, int index) {
    size_t length = 0;
    const char* s = VmCheckString(state, index, &length);
    return std::string_view(s, length);
}

namespace {

// It returns 1, the number of values pushed, so handlers can end with "return Push(...)".
int Push(VmState* state, std::string_view s) {
    VmPushLString(state, s.data(), s.size());
    return 1;
}

int PushNumber(VmState* state, double n) {
    VmPushNumber(state, n);
    return 1;
}

// The optional "case" argument: 1 (case-sensitive) unless given as 0.
bool CaseArg(VmState* state, int index) { return VmOptNumber(state, index, 1) != 0; }

// ---------------------------------------------------------------------------------------------
// Substrings

int StrAddStr(VmState* state) {
    std::string_view a = StringArg(state, 1);
    std::string_view b = StringArg(state, 2);
    // The total is checked before any copy is made.
    if (a.size() + b.size() > QZ_MAX_STRING_LENGTH) return ERR_MEM;
    std::string out(a);
    out.append(b);
    return Push(state, out);
}

int StrStrLen(VmState* state) { return PushNumber(state, static_cast<double>(StringArg(state, 1).size())); }

// substr clamps an n longer than the string to the whole string.
int StrLeftStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t n = VmCheckInteger(state, 2);
    if (n <= 0) return Push(state, "");
    return Push(state, s.substr(0, static_cast<size_t>(n)));
}

// An n that is at least the length gives the whole string.
int StrRightStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t n = VmCheckInteger(state, 2);
    if (n <= 0) return Push(state, "");
    if (static_cast<size_t>(n) >= s.size()) return Push(state, s);
    return Push(state, s.substr(s.size() - static_cast<size_t>(n)));
}

// pos is 0-based, and substr clamps a len that runs past the end. Example: "hello", 1, 3 gives
// "ell".
int StrMidStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t pos = VmCheckInteger(state, 2);
    int32_t len = VmCheckInteger(state, 3);
    // A position before the string has no bytes to give; refuse it rather than guess.
    if (pos < 0) return ERR_WRONGUSAGE;
    if (len <= 0 || static_cast<size_t>(pos) >= s.size()) return Push(state, "");
    return Push(state, s.substr(static_cast<size_t>(pos), static_cast<size_t>(len)));
}

// This keeps all but the last n bytes. Example: "hello", 2 gives "hel"; an n that is at least the
// length gives "".
int StrUnleftStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t n = VmCheckInteger(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    if (static_cast<size_t>(n) >= s.size()) return Push(state, "");
    return Push(state, s.substr(0, s.size() - static_cast<size_t>(n)));
}

// This keeps all but the first n bytes. Example: "hello", 2 gives "llo".
int StrUnrightStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t n = VmCheckInteger(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    if (static_cast<size_t>(n) >= s.size()) return Push(state, "");
    return Push(state, s.substr(static_cast<size_t>(n)));
}

// This removes len bytes starting at the 0-based pos, clamped to the end. Example: "hello", 1, 10
// gives "h".
int StrUnmidStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t pos = VmCheckInteger(state, 2);
    int32_t len = VmCheckInteger(state, 3);
    if (pos < 0 || len < 0) return ERR_WRONGUSAGE;
    // Nothing lies at or beyond the end, so nothing is removed there.
    if (len == 0 || static_cast<size_t>(pos) >= s.size()) return Push(state, s);
    size_t from = static_cast<size_t>(pos);
    // count is clamped so that from + count never passes the end.
    size_t count = std::min(static_cast<size_t>(len), s.size() - from);
    std::string out(s.substr(0, from));
    out.append(s.substr(from + count));
    return Push(state, out);
}

// With the fourth argument nonzero, ins replaces bytes from pos instead of pushing them back. A
// pos past the end appends. Example: "abcdef", "XY", 2 gives "abXYcdef", or "abXYef" when
// overwriting. An empty s gives ins whatever pos is.
int StrInsertStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    std::string_view ins = StringArg(state, 2);
    int32_t pos = VmCheckInteger(state, 3);
    bool overwrite = VmOptNumber(state, 4, 0) != 0;
    if (pos < 0) return ERR_WRONGUSAGE;
    if (s.empty()) return Push(state, ins);
    if (ins.empty()) return Push(state, s);
    if (s.size() + ins.size() > QZ_MAX_STRING_LENGTH) return ERR_MEM;
    size_t at = std::min(static_cast<size_t>(pos), s.size());
    std::string out(s.substr(0, at));
    out.append(ins);
    if (!overwrite)
        out.append(s.substr(at));
    else if (at + ins.size() < s.size())
        out.append(s.substr(at + ins.size()));
    return Push(state, out);
}

int StrRepeatStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    int32_t n = VmCheckInteger(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Nothing to repeat: answer at once instead of looping up to 2^31 times.
    if (s.empty() || n == 0) return Push(state, "");
    // The product is computed in 64 bits so that a count near 2^31 times a long string cannot wrap
    // before the check.
    if (static_cast<uint64_t>(s.size()) * static_cast<uint64_t>(n) > QZ_MAX_STRING_LENGTH) return ERR_MEM;
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) out.append(s);
    return Push(state, out);
}

// ---------------------------------------------------------------------------------------------
// Searching and replacing

// Reads FindStr's and CountStr's arguments. Returns 0 and sets *empty when the search cannot find
// anything (empty texts or a start at or past the end), or ERR_WRONGUSAGE for a negative start.
int SearchArgs(VmState* state, std::string_view* s, std::string_view* sub, bool* caseSensitive, size_t* start,
               bool* empty) {
    VmCheckArgCount(state, 2, 4, 0, 0);
    *s = StringArg(state, 1);
    *sub = StringArg(state, 2);
    *caseSensitive = CaseArg(state, 3);
    int32_t from = VmOptInteger(state, 4, 0);
    // The start offset is 0-based.
    if (from < 0) return ERR_WRONGUSAGE;
    *start = static_cast<size_t>(from);
    *empty = s->empty() || sub->empty() || *start >= s->size();
    return 0;
}

int StrFindStr(VmState* state) {
    std::string_view s, sub;
    bool caseSensitive, empty;
    size_t start;
    if (int code = SearchArgs(state, &s, &sub, &caseSensitive, &start, &empty)) return code;
    // An empty search reports -1, which is also the answer for a text that is not found.
    if (empty) return PushNumber(state, -1);
    qzTextSearch search = PrepareTextSearch(sub, caseSensitive);
    size_t at = FindText(search, s, start);
    return PushNumber(state, at == std::string_view::npos ? -1.0 : static_cast<double>(at));
}

int StrCountStr(VmState* state) {
    std::string_view s, sub;
    bool caseSensitive, empty;
    size_t start;
    if (int code = SearchArgs(state, &s, &sub, &caseSensitive, &start, &empty)) return code;
    if (empty) return PushNumber(state, 0);
    qzTextSearch search = PrepareTextSearch(sub, caseSensitive);
    // A null callback only counts the occurrences.
    double count = static_cast<double>(ForEachText(search, s, start, nullptr, nullptr));
    return PushNumber(state, count);
}

// The result of ReplaceStr being filled: the bytes of the subject up to each occurrence, then
// the replacement.
struct qzReplaceFill {
    // These fields hold the subject and search data, shared by every ReplaceOne call of one fill.
    std::string_view subject;
    // findLength is the number of subject bytes each occurrence removes.
    size_t findLength;
    std::string_view replace;
    // put is the next write position in the result buffer.
    char* put;
    size_t done;  // the subject's bytes before this are in the result
};

// This runs once per occurrence at offset at. It copies the subject bytes between the end of the
// previous occurrence and at, then the replacement.
void ReplaceOne(void* data, size_t at) {
    auto* f = static_cast<qzReplaceFill*>(data);
    std::memcpy(f->put, f->subject.data() + f->done, at - f->done);
    f->put += at - f->done;
    std::memcpy(f->put, f->replace.data(), f->replace.size());
    f->put += f->replace.size();
    f->done = at + f->findLength;
}

int StrReplaceStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    std::string_view find = StringArg(state, 2);
    std::string_view replace = StringArg(state, 3);
    bool caseSensitive = CaseArg(state, 4);
    int32_t from = VmOptInteger(state, 5, 0);
    if (from < 0) return ERR_WRONGUSAGE;
    // An empty find text leaves the string unchanged.
    if (find.empty()) return Push(state, s);
    // The start is clamped to the length, and the bytes before it are copied untouched.
    size_t start = std::min(static_cast<size_t>(from), s.size());
    qzTextSearch search = PrepareTextSearch(find, caseSensitive);
    // One pass counts the occurrences, which sizes the result; a second fills it.
    size_t count = ForEachText(search, s, start, nullptr, nullptr);
    if (count == 0) return Push(state, s);
    // Example: "aXbX" with "X" replaced by "YY" has count 2, so the size is 4 - 2 + 4 = 6, for
    // "aYYbYY". The buffer has no spare room, so both passes must report the same occurrences.
    uint64_t size = static_cast<uint64_t>(s.size()) - static_cast<uint64_t>(count) * find.size() +
                    static_cast<uint64_t>(count) * replace.size();
    if (size > QZ_MAX_STRING_LENGTH) return ERR_MEM;
    std::unique_ptr<char[]> out(new char[size]);
    // done starts at start, so the first gap copied by ReplaceOne begins there.
    qzReplaceFill fill{s, find.size(), replace, out.get(), start};
    std::memcpy(fill.put, s.data(), start);
    fill.put += start;
    ForEachText(search, s, start, ReplaceOne, &fill);
    // This copies the tail after the last occurrence.
    std::memcpy(fill.put, s.data() + fill.done, s.size() - fill.done);
    return Push(state, std::string_view(out.get(), static_cast<size_t>(size)));
}

// ---------------------------------------------------------------------------------------------
// Case, trimming, splitting and byte arrays

int ConvertCase(VmState* state, const std::array<unsigned char, 256>& table) {
    // Exactly one argument is required, and each byte is mapped through the 256-entry table.
    std::string out(StringArg(VmCheckArgCount(state, 1, 1, 0, 0), 1));
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return Push(state, out);
}
int StrLowerStr(VmState* state) { return ConvertCase(state, qzLowerCaseTable); }
int StrUpperStr(VmState* state) { return ConvertCase(state, qzUpperCaseTable); }

int StrTrimStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    std::string_view ch = StringArg(state, 2);
    // side 0 trims leading copies of the byte, and any other number trims trailing ones. Only one
    // side is trimmed per call. Example: "xxaxx", "x", 0 gives "axx".
    double side = VmCheckNumber(state, 3);
    if (ch.size() != 1) return ERR_WRONGUSAGE;
    if (side == 0) {
        size_t i = 0;
        while (i < s.size() && s[i] == ch[0]) i++;
        return Push(state, s.substr(i));
    }
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ch[0]) n--;
    return Push(state, s.substr(0, n));
}

// There is one more piece than there are separators. So "a,,b" gives three pieces with an empty
// middle one, and "" gives one empty piece. The table is indexed from 0, and the piece count is
// returned as a second value.
int StrSplitStr(VmState* state) {
    std::string_view s = StringArg(state, 1);
    std::string_view sep = StringArg(state, 2);
    if (sep.size() != 1) return ERR_WRONGUSAGE;
    size_t pieces = 1;
    // The search length shrinks as p advances, and p++ steps past the separator just found.
    for (const char* p = s.data(); (p = static_cast<const char*>(memchr(p, sep[0], s.size() - (p - s.data())))); p++)
        pieces++;
    if (pieces > 0x7FFFFFFF) return ERR_MEM;
    VmCreateTable(state, static_cast<int>(pieces), 0);
    size_t begin = 0;
    int index = 0;
    for (;;) {
        const void* p = memchr(s.data() + begin, sep[0], s.size() - begin);
        size_t end = p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
        VmPushLString(state, s.data() + begin, end - begin);
        VmRawSetI(state, -2, index++);
        if (!p) break;
        begin = end + 1;
    }
    // index now equals the number of pieces stored.
    VmPushNumber(state, index);
    return 2;
}

// The bytes are stored from index 0, followed by a 0 at index n, which ArrayToStr takes as the
// end. A zero byte inside s therefore also ends the text when it is converted back.
int StrStrToArray(VmState* state) {
    std::string_view s = StringArg(state, 1);
    if (s.size() >= 0x7FFFFFFF) return ERR_MEM;
    int n = static_cast<int>(s.size());
    VmCreateTable(state, n, 0);
    for (int i = 0; i < n; i++) {
        VmPushNumber(state, static_cast<unsigned char>(s[static_cast<size_t>(i)]));
        VmRawSetI(state, -2, i);
    }
    VmPushNumber(state, 0);
    VmRawSetI(state, -2, n);
    return 1;
}

// Entries are read from index 0 until one is not a number or gives byte 0. The loop bound caps the
// length.
int StrArrayToStr(VmState* state) {
    VmCheckTable(state, 1);
    std::string out;
    for (int i = 0; i < 0x7FFFFFFF; i++) {
        VmRawGetI(state, 1, i);
        bool isNumber = VmType(state, -1) == VM_TNUMBER;
        unsigned char byte = isNumber ? static_cast<unsigned char>(VmNumberToInteger(VmToNumber(state, -1))) : 0;
        VmPop(state, 1);
        if (!byte) break;
        out.push_back(static_cast<char>(byte));
    }
    return Push(state, out);
}

int StrChr(VmState* state) {
    int32_t code = VmCheckInteger(state, 1);
    if (code < 0 || code > 255) return ERR_WRONGUSAGE;
    // Code 0 gives "", in line with ArrayToStr, where a 0 ends the text.
    if (code == 0) return Push(state, "");
    char c = static_cast<char>(code);
    return Push(state, std::string_view(&c, 1));
}

int StrAsc(VmState* state) {
    std::string_view s = StringArg(state, 1);
    // An empty string gives 0.
    return PushNumber(state, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

// ---------------------------------------------------------------------------------------------
// Numbers and text

int StrHexStr(VmState* state) { return Push(state, HexText(VmCheckNumber(state, 1))); }

int StrBinStr(VmState* state) {
    double x = VmCheckNumber(state, 1);
    int bits = MathWidthBits(VmOptInteger(state, 2, QZ_WIDTH_INTEGER));
    return Push(state, BinText(x, bits));
}

int StrPadNum(VmState* state) {
    int32_t n = VmCheckInteger(state, 1);
    int32_t length = VmCheckInteger(state, 2);
    // The length must be at least 1.
    if (n < 0 || length < 1) return ERR_WRONGUSAGE;
    return Push(state, PaddedNumber(n, length));
}

int StrStrStr(VmState* state) {
    double x = VmCheckNumber(state, 1);
    // Two decimals are used by default.
    int32_t decimals = VmOptInteger(state, 2, 2);
    return Push(state, DecimalText(x, decimals));
}

int StrVal(VmState* state) {
    const char* text = VmCheckString(state, 1);
    int consumed = 0, error = 0;
    double value = ParseNumberLiteral(text, &consumed, &error);
    // On any parse error both the value and the consumed count are 0.
    if (error) value = consumed = 0;
    VmPushNumber(state, value);
    VmPushNumber(state, consumed);
    return 2;
}

int StrToNumber(VmState* state) {
    // A light userdata gives its address as a number, which is the reverse of ToUserData.
    if (VmType(state, 1) == VM_TLIGHTUSERDATA)
        return PushNumber(state, static_cast<double>(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1))));
    int32_t base = VmOptInteger(state, 2, 10);
    // In base 10 the argument is used only when VmIsNumber accepts it; otherwise the result is 0.
    // Other bases parse the text.
    if (base == 10) return PushNumber(state, VmIsNumber(state, 1) ? VmToNumber(state, 1) : 0);
    if (base < 2 || base > 36) return ERR_WRONGUSAGE;
    return PushNumber(state, ParseUnsignedInBase(StringArg(state, 1), base));
}

int StrToString(VmState* state) {
    // A "__tostring" metamethod result takes precedence over the built-in texts.
    if (VmCallMeta(state, 1, "__tostring")) return 1;
    const char* format = nullptr;
    switch (VmType(state, 1)) {
    case VM_TNIL: return Push(state, "Nil");
    case VM_TBOOLEAN: return Push(state, VmToBoolean(state, 1) ? "true" : "false");
    case VM_TNUMBER:
    case VM_TSTRING:
        // A copy is converted, so argument 1 itself keeps its type.
        VmPushValue(state, 1);
        VmToString(state, -1);  // a number becomes its text in place
        return 1;
    case VM_TTABLE: format = "Table: %p"; break;
    case VM_TFUNCTION: format = "Function: %p"; break;
    case VM_TTHREAD: format = "Thread: %p"; break;
    default: format = "UserData: %p"; break;
    }
    char buffer[64];
    // n is the length written, which fits in the 64-byte buffer for these short labels.
    int n = snprintf(buffer, sizeof buffer, format, VmToPointer(state, 1));
    return Push(state, std::string_view(buffer, static_cast<size_t>(n)));
}

int StrToUserData(VmState* state) {
    // The integer is cut to 32 bits before it becomes an address.
    uint32_t address = static_cast<uint32_t>(VmCheckInteger(state, 1));
    VmPushLightUserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Expressions and digests

// Reads the "variables" array of Eval's options table at index options. Returns 0 or an error
// code; the stack is left as it was.
int ReadEvalVariables(VmState* state, int options, std::vector<qzEvalVariable>* variables) {
    // top is saved so that every exit can restore the stack.
    int top = VmGetTop(state);
    PushTableField(state, options, "variables");
    int list = VmGetTop(state);
    int code = 0;
    if (VmType(state, list) == VM_TNIL) {
        VmSetTop(state, top);
        return 0;
    }
    if (VmType(state, list) != VM_TTABLE) {
        SetErrorArgString("variables");
        VmSetTop(state, top);
        return ERR_TABEXPECTED2;
    }
    // First every name is checked, then the values are read.
    for (int pass = 0; pass < 2 && !code; pass++) {
        for (int i = 0; !code; i++) {
            VmRawGetI(state, list, i);
            int entry = VmGetTop(state);
            if (VmType(state, entry) == VM_TNIL) break;
            if (VmType(state, entry) != VM_TTABLE) {
                SetErrorArgString("variables");
                code = ERR_TABEXPECTED2;
                break;
            }
            if (pass == 0) {
                PushTableField(state, entry, "name");
                if (VmType(state, -1) != VM_TSTRING)
                    code = ERR_WRONGUSAGE;
                else
                    code = EvalCheckVariableName(std::string_view(VmToString(state, -1), VmStrLen(state, -1)));
            } else {
                PushTableField(state, entry, "name");
                std::string name(VmToString(state, -1), VmStrLen(state, -1));
                PushTableField(state, entry, "value");
                double value = VmCheckNumberNamed(state, VmGetTop(state), "value");
                variables->push_back({std::move(name), value});
            }
            // This drops the entry and the fields pushed for it in this round.
            VmSetTop(state, entry - 1);
        }
    }
    VmSetTop(state, top);
    return code;
}

int StrEval(VmState* state) {
    std::string_view text = StringArg(state, 1);
    std::vector<qzEvalVariable> variables;
    // The options table is optional, but when it is given it must be a table.
    if (VmGetTop(state) >= 2) {
        VmCheckTable(state, 2);
        if (int code = ReadEvalVariables(state, 2, &variables)) return code;
    }
    double result = 0;
    // On an error nothing is pushed and the code is returned.
    if (int code = EvalExpression(text, variables.data(), variables.size(), &result)) return code;
    return PushNumber(state, result);
}

int StrMD5Str(VmState* state) {
    std::string_view s = StringArg(state, 1);
    // Empty input is refused.
    if (s.empty()) return ERR_WRONGUSAGE;
    return Push(state, Md5Hex(s.data(), s.size()));
}

int StrCRC32Str(VmState* state) {
    std::string_view s = StringArg(state, 1);
    if (s.empty()) return ERR_WRONGUSAGE;
    return PushNumber(state, Crc32(s.data(), s.size()));
}

int StrBase64Str(VmState* state) {
    std::string_view s = StringArg(state, 1);
    bool decode = VmCheckNumber(state, 2) != 0;
    // Encoding yields 4 bytes for every 3, so capping the input at three quarters of the limit
    // keeps the output within about QZ_MAX_STRING_LENGTH.
    if (!decode && s.size() > QZ_MAX_STRING_LENGTH / 4 * 3) return ERR_MEM;
    return Push(state, decode ? Base64DecodeLenient(s.data(), s.size()) : Base64Encode(s.data(), s.size()));
}

// Each row names a command and its handler, and the null row ends the list. Rows that give no
// counts leave those fields zero.
const qzCommandRow stringCommands[] = {
    {"AddStr", StrAddStr, 2, 2},
    {"ArrayToStr", StrArrayToStr, 1, 1},
    {"Asc", StrAsc, 1, 1},
    {"Base64Str", StrBase64Str, 2, 2},
    {"BinStr", StrBinStr, 1, 2},
    {"Chr", StrChr, 1, 1},
    {"CountStr", StrCountStr},
    {"CRC32Str", StrCRC32Str, 1, 1},
    {"Eval", StrEval, 1, 2},
    {"FindStr", StrFindStr},
    {"FormatStr", StrFormatStr, 1, 0},
    {"HexStr", StrHexStr, 1, 1},
    {"InsertStr", StrInsertStr, 3, 4},
    {"LeftStr", StrLeftStr, 2, 2},
    {"LowerStr", StrLowerStr},
    {"MD5Str", StrMD5Str, 1, 1},
    {"MidStr", StrMidStr, 3, 3},
    {"PadNum", StrPadNum, 2, 2},
    {"PatternFindStr", StrPatternFindStr, 2, 2},
    {"PatternFindStrDirect", StrPatternFindStrDirect},
    {"PatternFindStrShort", StrPatternFindStrShort},
    {"PatternReplaceStr", StrPatternReplaceStr, 3, 4},
    {"RepeatStr", StrRepeatStr, 2, 2},
    {"ReplaceStr", StrReplaceStr, 3, 5},
    {"RightStr", StrRightStr, 2, 2},
    {"SplitStr", StrSplitStr, 2, 2},
    {"StrLen", StrStrLen, 1, 1},
    {"StrStr", StrStrStr, 1, 2},
    {"StrToArray", StrStrToArray, 1, 1},
    {"ToNumber", StrToNumber, 1, 2},
    {"ToString", StrToString, 1, 1},
    {"ToUserData", StrToUserData, 1, 1},
    {"TrimStr", StrTrimStr, 3, 3},
    {"UnleftStr", StrUnleftStr, 2, 2},
    {"UnmidStr", StrUnmidStr, 3, 3},
    {"UnrightStr", StrUnrightStr, 2, 2},
    {"UpperStr", StrUpperStr},
    {"Val", StrVal, 1, 1},
    {nullptr, nullptr},
};

}  // namespace

// The unnamed fields of the descriptor are value-initialized.
const qzLibraryDescriptor qzStringLibrary = {
    .name = "string",
    .commands = stringCommands,
};
