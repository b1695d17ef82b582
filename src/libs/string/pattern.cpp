// Pattern matching engine (see pattern.h).
#include "libs/string/pattern.h"

#include <cstring>

#include "base/charset.h"
#include "base/error_codes.h"
#include "runtime/runtime.h"

namespace {

// A backtracking search over a long subject can take minutes: every this many attempts it looks
// whether the player was asked to quit (Ctrl+C, a signal, a close request from another thread).
constexpr int kQuitCheckAttempts = 4096;

// All the recursive calls of one search share this state. srcInit, srcEnd and patEnd bound the
// subject and the pattern. level is the number of captures opened so far and also the index of the
// next free slot. depth is how deeply Match is nested. Each capture slot holds a start and a
// length, where the length may instead be one of the special capture lengths.
struct qzMatchState {
    const unsigned char* srcInit;
    const unsigned char* srcEnd;
    const unsigned char* patEnd;
    int level;
    int depth;
    int error;           // first error met; stops every further attempt
    int untilQuitCheck;  // attempts left before the quit flag is looked at again
    struct {
        const unsigned char* init;
        ptrdiff_t len;
    } capture[PATTERN_MAXCAPTURES];
};

// Only the earliest error code is kept, so a later failure on the way out cannot hide the cause.
// It returns null so that any position-returning function can end with "return Fail(...)".
const unsigned char* Fail(qzMatchState* ms, int code) {
    if (!ms->error) ms->error = code;
    return nullptr;
}

// "%a" and "%w" follow the player's Latin-1 letter table. Control characters, digits, lower and
// upper case, punctuation, white space and hexadecimal digits are those of the "C" locale, which
// the player never changes: ASCII only, so no byte from 128 up is in these classes.
bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(int c) { return c >= 'a' && c <= 'z'; }

// cl is the byte after "%". It is folded through the lower-case table, so "%D" is looked up as "d"
// and then complemented below. A byte that names no class, such as "%." or "%%", matches only
// itself. Example: c = '7', cl = 'D' gives res = true, so the result is false.
bool MatchClass(int c, int cl) {
    bool res;
    switch (qzLowerCaseTable[cl]) {
    case 'a': res = IsAlphaChar(c); break;
    case 'c': res = c < 32 || c == 127; break;
    case 'd': res = c >= '0' && c <= '9'; break;
    case 'l': res = IsLower(c); break;
    // Punctuation is printable, non-space ASCII that is neither a digit nor a letter. OR-ing with
    // 32 folds upper-case letters onto lower case for the letter test.
    case 'p': res = c > 32 && c < 127 && !((c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z')); break;
    case 's': res = c == ' ' || (c >= '\t' && c <= '\r'); break;
    case 'u': res = IsUpper(c); break;
    case 'w': res = IsAlnumChar(c); break;
    case 'x': res = (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'f'); break;
    case 'z': res = c == 0; break;
    default: return cl == c;
    }
    // The upper-case class letter gives the complement (only ASCII letters name classes).
    return (cl >= 'A' && cl <= 'Z') ? !res : res;
}

// Position just behind the single-character class at p, or null (with the error set).
const unsigned char* ClassEnd(qzMatchState* ms, const unsigned char* p) {
    // An escaped item needs a byte after the "%". The result skips both bytes.
    int c = *p++;
    if (c == '%') {
        if (p >= ms->patEnd) return Fail(ms, ERR_MALFORMPAT1);
        return p + 1;
    }
    // A leading "^" is skipped before the loop. Because the loop consumes a byte before it tests
    // for "]", "[]]" is a set holding "]" and "[^]]" is its complement. An escape skips its next
    // byte, so "%]" does not end the set.
    if (c == '[') {
        if (p < ms->patEnd && *p == '^') p++;
        // The first byte of the set is a member even when it is "]".
        do {
            if (p >= ms->patEnd) return Fail(ms, ERR_MALFORMPAT2);
            c = *p++;
            if (c == '%' && p < ms->patEnd) p++;
        } while (p >= ms->patEnd || *p != ']');
        return p + 1;
    }
    // A plain byte or "." is exactly one byte long.
    return p;
}

// Set membership: p is the "[", ec the closing "]".
bool MatchBracketClass(int c, const unsigned char* p, const unsigned char* ec) {
    // sig is the answer on a hit, and a leading "^" inverts it.
    bool sig = true;
    if (p[1] == '^') {
        sig = false;
        p++;
    }
    // The pre-increment steps past "[" (or the "^") and stops before the closing "]".
    while (++p < ec) {
        if (*p == '%') {
            p++;
            if (MatchClass(c, *p)) return sig;
        } else if (p + 2 < ec && p[1] == '-') {
            if (*p <= c && c <= p[2]) return sig;
            p += 2;
        } else if (*p == c) {
            return sig;
        }
    }
    return !sig;
}

// ep is ClassEnd's result, so for a set ep - 1 is its "]". At the end of the subject the result is
// false, which is where quantifier runs stop.
bool SingleMatch(const qzMatchState* ms, const unsigned char* s, const unsigned char* p, const unsigned char* ep) {
    if (s >= ms->srcEnd) return false;
    int c = *s;
    switch (*p) {
    case '.': return true;
    case '%': return MatchClass(c, p[1]);
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return *p == c;
    }
}

const unsigned char* Match(qzMatchState* ms, const unsigned char* s, const unsigned char* p);

// p points at the two delimiter bytes after "%b". The subject must start with the opener, and
// depth counts nesting. For "%b()" on "(a(b))c" the result points at "c". The closer is tested
// first, so with equal delimiters, as in "%b''", the match ends at the next quote.
const unsigned char* MatchBalance(qzMatchState* ms, const unsigned char* s, const unsigned char* p) {
    if (p + 1 >= ms->patEnd) return Fail(ms, ERR_UNBALANCEDPAT);
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    int open = *p, close = p[1];
    int depth = 1;
    while (++s < ms->srcEnd) {
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            depth++;
        }
    }
    // Running out of subject before the closer is a plain mismatch, not an error.
    return nullptr;
}

// This is the greedy match. It first counts how many bytes the item matches in a row. Then it
// tries the rest of the pattern, which starts after the quantifier at ep, from the longest run
// down to zero. For "a*b" on "aaab", i reaches 3, and "b" matches at s + 3 on the first try.
const unsigned char* MaxExpand(qzMatchState* ms, const unsigned char* s, const unsigned char* p,
                               const unsigned char* ep) {
    ptrdiff_t i = 0;
    while (SingleMatch(ms, s + i, p, ep)) i++;
    // Longest run first, then shorter ones.
    for (; i >= 0; i--) {
        if (const unsigned char* res = Match(ms, s + i, ep + 1)) return res;
        // Stopping on an error keeps a failed attempt from being repeated for every shorter run.
        if (ms->error) return nullptr;
    }
    return nullptr;
}

// This is the lazy match. It tries the rest of the pattern first, and takes one more byte only
// when the rest fails and the item matches that byte.
const unsigned char* MinExpand(qzMatchState* ms, const unsigned char* s, const unsigned char* p,
                               const unsigned char* ep) {
    for (;;) {
        if (const unsigned char* res = Match(ms, s, ep + 1)) return res;
        if (ms->error) return nullptr;
        if (!SingleMatch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

// what is PATTERN_CAP_UNFINISHED for "(" and PATTERN_CAP_POSITION for "()". The rest of the
// pattern is matched while the capture is open. On failure level drops back, so a backtracked
// branch leaves no capture behind.
const unsigned char* StartCapture(qzMatchState* ms, const unsigned char* s, const unsigned char* p, ptrdiff_t what) {
    if (ms->level >= PATTERN_MAXCAPTURES) return Fail(ms, ERR_TOOMANYCAPTURES);
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const unsigned char* res = Match(ms, s, p);
    if (!res) ms->level--;
    return res;
}

// The scan closes the most recently opened capture that is still unfinished. Position captures
// carry a different length, so they are passed over. On failure the capture is reopened so that
// another branch can close it elsewhere.
const unsigned char* EndCapture(qzMatchState* ms, const unsigned char* s, const unsigned char* p) {
    int l = -1;
    for (int i = ms->level - 1; i >= 0; i--)
        if (ms->capture[i].len == PATTERN_CAP_UNFINISHED) {
            l = i;
            break;
        }
    if (l < 0) return Fail(ms, ERR_INVPATCAP);
    ms->capture[l].len = s - ms->capture[l].init;
    const unsigned char* res = Match(ms, s, p);
    if (!res) ms->capture[l].len = PATTERN_CAP_UNFINISHED;
    return res;
}

// digit is the byte after "%", so "%1" is slot 0. "%0" gives -1 and fails with ERR_INVCAPIDX. So
// does a reference to a capture that is still open, as in "(a%1)".
const unsigned char* MatchCapture(qzMatchState* ms, const unsigned char* s, int digit) {
    int l = digit - '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == PATTERN_CAP_UNFINISHED) return Fail(ms, ERR_INVCAPIDX);
    ptrdiff_t len = ms->capture[l].len;
    // A position capture has no text to compare with.
    if (len < 0) return nullptr;
    // The length check comes first, so memcmp never reads past srcEnd.
    if (ms->srcEnd - s >= len && std::memcmp(ms->capture[l].init, s, (size_t)len) == 0) return s + len;
    return nullptr;
}

// The loop handles items that need no choice in place and recurses through Match only where
// backtracking may be needed: captures and quantifiers. It returns the end of the match in the
// subject, or null.
const unsigned char* DoMatch(qzMatchState* ms, const unsigned char* s, const unsigned char* p) {
    for (;;) {
        // When the pattern is used up, everything consumed so far is the match.
        if (p >= ms->patEnd) return s;
        switch (*p) {
        case '(':
            if (p + 1 < ms->patEnd && p[1] == ')') return StartCapture(ms, s, p + 2, PATTERN_CAP_POSITION);
            return StartCapture(ms, s, p + 1, PATTERN_CAP_UNFINISHED);
        case ')': return EndCapture(ms, s, p + 1);
        case '$':
            // "$" anchors only as the last byte of the pattern. Anywhere else it falls through as
            // a literal byte.
            if (p + 1 == ms->patEnd) return s == ms->srcEnd ? s : nullptr;
            break;
        case '%':
            if (p + 1 >= ms->patEnd) break;  // ClassEnd reports the dangling "%"
            if (p[1] == 'b') {
                s = MatchBalance(ms, s, p + 2);
                if (!s) return nullptr;
                // This skips "%b" and its two delimiters, whose presence MatchBalance has just
                // checked.
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= ms->patEnd || *p != '[') return Fail(ms, ERR_MISSINGOPBRACK);
                const unsigned char* ep = ClassEnd(ms, p);
                if (!ep) return nullptr;
                // A frontier matches, without consuming anything, where the previous byte is
                // outside the set and the current one is inside it. The subject's start and end
                // count as byte 0. Example: "%f[%a]" on "1 ab" matches at offset 2.
                int previous = s == ms->srcInit ? 0 : s[-1];
                int current = s < ms->srcEnd ? *s : 0;
                if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1)) return nullptr;
                p = ep;
                continue;
            }
            // This branch includes "0", which MatchCapture rejects.
            if (p[1] >= '0' && p[1] <= '9') {
                s = MatchCapture(ms, s, p[1]);
                if (!s) return nullptr;
                p += 2;
                continue;
            }
            break;
        default: break;
        }
        // A single-character class, perhaps followed by a quantifier.
        const unsigned char* ep = ClassEnd(ms, p);
        if (!ep) return nullptr;
        // quantifier is 0 when the pattern ends right after the item.
        int quantifier = ep < ms->patEnd ? *ep : 0;
        if (!SingleMatch(ms, s, p, ep)) {
            // These three quantifiers allow the item to be absent, so it is skipped. "+" needs at
            // least one byte, so it falls through to a mismatch.
            if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
                p = ep + 1;
                continue;
            }
            return nullptr;
        }
        switch (quantifier) {
        case '?': {
            // "?" tries the rest with the byte taken first, then without it.
            if (const unsigned char* res = Match(ms, s + 1, ep + 1)) return res;
            if (ms->error) return nullptr;
            p = ep + 1;
            continue;
        }
        // "+" has already consumed its first byte here, so what remains behaves like "*".
        case '+': return MaxExpand(ms, s + 1, p, ep);
        case '*': return MaxExpand(ms, s, p, ep);
        case '-': return MinExpand(ms, s, p, ep);
        default:
            s++;
            p = ep;
            continue;
        }
    }
}

// Every nested attempt passes here, so the depth bound and the quit check hold for all of them.
const unsigned char* Match(qzMatchState* ms, const unsigned char* s, const unsigned char* p) {
    // Checking the error first means that nothing runs after a failure. The depth bound caps the
    // recursion of the C++ stack. The quit flag is polled only once every kQuitCheckAttempts
    // calls.
    if (ms->error) return nullptr;
    if (ms->depth >= PATTERN_MAXDEPTH) return Fail(ms, ERR_STACK);
    if (--ms->untilQuitCheck == 0) {
        ms->untilQuitCheck = kQuitCheckAttempts;
        if (IsQuitRequested()) return Fail(ms, ERR_USERABORT);
    }
    ms->depth++;
    const unsigned char* res = DoMatch(ms, s, p);
    ms->depth--;
    return res;
}

// The capture array is left unset, because only slots below level are ever read.
void InitState(qzMatchState* ms, std::string_view subject, std::string_view pattern) {
    ms->srcInit = reinterpret_cast<const unsigned char*>(subject.data());
    ms->srcEnd = ms->srcInit + subject.size();
    ms->patEnd = reinterpret_cast<const unsigned char*>(pattern.data()) + pattern.size();
    ms->level = 0;
    ms->depth = 0;
    ms->error = 0;
    ms->untilQuitCheck = kQuitCheckAttempts;
}

// Walks the pattern's items once so that a malformed pattern fails whatever the subject, not only
// when a match attempt happens to reach the fault.
int ValidatePattern(qzMatchState* ms, const unsigned char* p) {
    // This follows DoMatch's item parsing without a subject. Parentheses are only stepped over, so
    // unbalanced captures are reported only while matching, for example as ERR_INVPATCAP.
    while (p < ms->patEnd) {
        if (*p == '(' || *p == ')') {
            p++;
            continue;
        }
        if (*p == '%' && p + 1 < ms->patEnd) {
            if (p[1] == 'b') {
                // "%b" needs both delimiter bytes after it.
                if (p + 3 >= ms->patEnd) return ERR_UNBALANCEDPAT;
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= ms->patEnd || *p != '[') return ERR_MISSINGOPBRACK;
                p = ClassEnd(ms, p);
                if (!p) return ms->error;
                continue;
            }
            if (p[1] >= '0' && p[1] <= '9') {
                p += 2;
                continue;
            }
        }
        p = ClassEnd(ms, p);
        if (!p) return ms->error;
        // A quantifier is taken only right after an item, so a leading "*" is parsed as a plain
        // one-byte item.
        if (p < ms->patEnd && (*p == '*' || *p == '+' || *p == '-' || *p == '?')) p++;
    }
    return 0;
}

// Tries one position; fills match on success.
int TryAt(qzMatchState* ms, const unsigned char* s, const unsigned char* p, qzPatternMatch* match) {
    // level and depth restart at each position, but error does not, so an error at one position
    // ends the whole search.
    ms->level = 0;
    ms->depth = 0;
    const unsigned char* e = Match(ms, s, p);
    if (ms->error) return ms->error;
    if (!e) return PATTERN_NOMATCH;
    match->start = (size_t)(s - ms->srcInit);
    match->end = (size_t)(e - ms->srcInit);
    // Captures still open at the end are copied with PATTERN_CAP_UNFINISHED, and PatternValue
    // reports them as ERR_UNFINISHEDCAPTURE.
    match->level = ms->level;
    for (int i = 0; i < ms->level; i++) {
        match->capture[i].start = (size_t)(ms->capture[i].init - ms->srcInit);
        match->capture[i].len = ms->capture[i].len;
    }
    return PATTERN_FOUND;
}

}  // namespace

int PatternFind(std::string_view subject, std::string_view pattern, int64_t init, bool honourAnchor,
                qzPatternMatch* match) {
    // init equal to the length is allowed, so a pattern that can match empty text can match at the
    // very end.
    if (init < 0 || (uint64_t)init > subject.size()) return ERR_WRONGUSAGE;
    qzMatchState ms;
    InitState(&ms, subject, pattern);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern.data());
    // The "^" is stripped before validation and matching, so it never reaches them as a literal.
    bool anchor = honourAnchor && !pattern.empty() && *p == '^';
    if (anchor) p++;
    if (int rc = ValidatePattern(&ms, p)) return rc;
    const unsigned char* s = ms.srcInit + init;
    do {
        int rc = TryAt(&ms, s, p, match);
        if (rc != PATTERN_NOMATCH) return rc;
    } while (s++ < ms.srcEnd && !anchor);
    return PATTERN_NOMATCH;
}

int PatternFindNext(std::string_view subject, std::string_view pattern, size_t* next, qzPatternMatch* match) {
    qzMatchState ms;
    InitState(&ms, subject, pattern);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern.data());
    if (int rc = ValidatePattern(&ms, p)) return rc;
    // If *next lies beyond the subject, the loop does not run and the result is PATTERN_NOMATCH.
    for (size_t at = *next; at <= subject.size(); at++) {
        int rc = TryAt(&ms, ms.srcInit + at, p, match);
        // Stepping one past an empty match keeps the next call from finding the same empty match
        // forever. For "x*" on "ab", the first match is 0..0 and *next becomes 1.
        if (rc == PATTERN_FOUND) *next = match->end == match->start ? match->end + 1 : match->end;
        if (rc != PATTERN_NOMATCH) return rc;
    }
    return PATTERN_NOMATCH;
}

int PatternValueCount(const qzPatternMatch& match) { return match.level ? match.level : 1; }

int PatternValue(const qzPatternMatch& match, std::string_view subject, int i, qzPatternValue* value) {
    value->isPosition = false;
    // Any index outside the captures is refused, except index 0, which gives the whole match when
    // there are no captures.
    if (i < 0 || i >= match.level) {
        if (i != 0) return ERR_INVCAPIDX;
        value->text = subject.substr(match.start, match.end - match.start);
        return 0;
    }
    const qzPatternCapture& cap = match.capture[i];
    if (cap.len == PATTERN_CAP_UNFINISHED) return ERR_UNFINISHEDCAPTURE;
    if (cap.len == PATTERN_CAP_POSITION) {
        value->isPosition = true;
        // Positions are reported 1-based, so a "()" at offset 2 gives 3.
        value->position = cap.start + 1;
        return 0;
    }
    value->text = subject.substr(cap.start, (size_t)cap.len);
    return 0;
}

namespace {

// Appends piece unless the result would grow beyond PATTERN_MAXRESULT bytes.
bool Append(std::string* out, std::string_view piece) {
    // The comparison uses subtraction so that the sum cannot wrap. PatternReplace keeps out at or
    // below PATTERN_MAXRESULT, so the subtraction cannot underflow.
    if (piece.size() > PATTERN_MAXRESULT - out->size()) return false;
    out->append(piece);
    return true;
}

// "%d" maps digit d to value d - 1. "%1" is the first capture, or the whole match when there are
// no captures, and "%0" gives -1, which is ERR_INVCAPIDX. Any other byte after "%" inserts itself,
// and a lone trailing "%" is copied as is. A position capture inserts its decimal number.
int AppendTemplate(std::string_view templ, const qzPatternMatch& match, std::string_view subject, std::string* out) {
    for (size_t i = 0; i < templ.size(); i++) {
        size_t literal = i;
        if (templ[i] == '%' && i + 1 < templ.size()) {
            char c = templ[++i];
            literal = i;
            if (c >= '0' && c <= '9') {
                qzPatternValue value;
                if (int rc = PatternValue(match, subject, c - '1', &value)) return rc;
                std::string number;
                if (value.isPosition) number = std::to_string(value.position);
                if (!Append(out, value.isPosition ? std::string_view(number) : value.text)) return ERR_MEM;
                continue;
            }
        }
        if (!Append(out, templ.substr(literal, 1))) return ERR_MEM;
    }
    return 0;
}

}  // namespace

int PatternReplace(std::string_view subject, std::string_view pattern, std::string_view templ, qzPatternReplaceFn fn,
                   void* context, int64_t maxCount, std::string* out, int64_t* count) {
    // count stays 0 on every error return and is set only at the end.
    out->clear();
    *count = 0;
    // The subject is returned unchanged without validating the pattern.
    if (maxCount <= 0) {
        out->assign(subject);
        return 0;
    }
    qzMatchState ms;
    InitState(&ms, subject, pattern);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern.data());
    // Unlike PatternFind, a leading "^" always anchors here.
    bool anchor = !pattern.empty() && *p == '^';
    if (anchor) p++;
    if (int rc = ValidatePattern(&ms, p)) return rc;
    size_t at = 0;
    int64_t n = 0;
    while (n < maxCount) {
        qzPatternMatch match;
        int rc = TryAt(&ms, ms.srcInit + at, p, &match);
        // An error ends the call and leaves out holding the partial result.
        if (rc != PATTERN_FOUND && rc != PATTERN_NOMATCH) return rc;
        bool found = rc == PATTERN_FOUND;
        if (found) {
            n++;
            rc = fn ? fn(context, match, subject, out) : AppendTemplate(templ, match, subject, out);
            if (rc) return rc;
            // A callback may append without Append's limit, so the size is checked afterwards.
            if (out->size() > PATTERN_MAXRESULT) return ERR_MEM;
        }
        // After a non-empty match the scan resumes at its end. Otherwise one subject byte is
        // copied and the next offset is tried, so empty matches are replaced between bytes.
        // Example: "x*" with template "-" on "ab" gives "-a-b-" with a count of 3.
        if (found && match.end > at) {
            at = match.end;
        } else if (at < subject.size()) {
            if (!Append(out, subject.substr(at++, 1))) return ERR_MEM;
        } else {
            break;
        }
        // With an anchor only offset 0 is tried, and at most one replacement is made.
        if (anchor) break;
    }
    // This appends the part of the subject that no attempt passed over.
    if (!Append(out, subject.substr(at))) return ERR_MEM;
    *count = n;
    return 0;
}
