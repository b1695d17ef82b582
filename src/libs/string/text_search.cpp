// The plain text search (see text_search.h). Thirty-two positions at a time are tested for their
// first and last bytes with two compares each; the few that pass are compared in full. A text
// whose candidates keep failing late (long runs of one byte) is left to memmem, which is linear.
#include "libs/string/text_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/charset.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Bytes compared in full per byte of subject passed over, beyond which the search moves to the
// linear one.
constexpr size_t kVerifyBudget = 8;
constexpr size_t kVerifyAllowance = 65536;

// For each folded byte, the bytes that fold to it (itself twice when it has no other case), and
// whether more than two do. Made once, so that preparing a search costs no pass over the table.
struct qzFoldForms {
    unsigned char forms[256][2];
    bool many[256];
};

qzFoldForms MakeFoldForms() {
    qzFoldForms t{};
    int count[256] = {};
    for (int b = 0; b < 256; b++) {
        unsigned char folded = qzLowerCaseTable[b];
        if (count[folded] < 2) t.forms[folded][count[folded]] = static_cast<unsigned char>(b);
        t.many[folded] = ++count[folded] > 2;
    }
    for (int f = 0; f < 256; f++)
        if (count[f] == 1) t.forms[f][1] = t.forms[f][0];
    return t;
}

// The bytes that fold to the byte folded; false when there are more than two.
bool FoldForms(unsigned char folded, unsigned char forms[2]) {
    static const qzFoldForms table = MakeFoldForms();
    forms[0] = table.forms[folded][0];
    forms[1] = table.forms[folded][1];
    return !table.many[folded];
}

// Whether the needle lies at s, its first and last bytes matched already. The bytes between are
// compared a word at a time, without a call for the short texts that are searched for most.
bool MatchesAt(const qzTextSearch& t, const unsigned char* s) {
    size_t m = t.needle.size();
    if (m <= 2) return true;
    const auto* q = reinterpret_cast<const unsigned char*>(t.needle.data());
    if (t.caseSensitive) {
        size_t k = 1;
        for (; k + 8 < m; k += 8) {
            uint64_t a, b;
            std::memcpy(&a, s + k, 8);
            std::memcpy(&b, q + k, 8);
            if (a != b) return false;
        }
        for (; k + 1 < m; k++)
            if (s[k] != q[k]) return false;
        return true;
    }
    for (size_t k = 1; k + 1 < m; k++)
        if (qzLowerCaseTable[s[k]] != q[k]) return false;
    return true;
}

bool IsCandidate(const qzTextSearch& t, const unsigned char* s) {
    unsigned char a = s[0], z = s[t.needle.size() - 1];
    return (a == t.first[0] || a == t.first[1]) && (z == t.last[0] || z == t.last[1]);
}

// The linear search over what is left, for texts whose candidates cost too much. Ignoring case,
// the subject is folded a window at a time, from a small one doubling up to 64 KB, so that the
// work stays in proportion to the bytes passed over even when occurrences lie close together.
size_t LinearFind(const qzTextSearch& t, std::string_view subject, size_t from) {
    const size_t m = t.needle.size();
    if (t.caseSensitive) {
        const void* p = memmem(subject.data() + from, subject.size() - from, t.needle.data(), m);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - subject.data()) : std::string_view::npos;
    }
    std::string folded;
    size_t starts = 4096;  // the positions where an occurrence may start that the window covers
    for (size_t at = from; at < subject.size() && subject.size() - at >= m;
         at += starts, starts = std::min<size_t>(starts * 2, 65536)) {
        std::string_view window = subject.substr(at, starts + m - 1);
        folded.assign(window);
        for (char& c : folded) c = static_cast<char>(qzLowerCaseTable[static_cast<unsigned char>(c)]);
        if (const void* p = memmem(folded.data(), folded.size(), t.needle.data(), m))
            return at + static_cast<size_t>(static_cast<const char*>(p) - folded.data());
    }
    return std::string_view::npos;
}

}  // namespace

qzTextSearch PrepareTextSearch(std::string_view needle, bool caseSensitive) {
    qzTextSearch t;
    t.caseSensitive = caseSensitive;
    t.needle.assign(needle);
    if (!caseSensitive)
        for (char& c : t.needle) c = static_cast<char>(qzLowerCaseTable[static_cast<unsigned char>(c)]);
    unsigned char a = static_cast<unsigned char>(t.needle.front()), z = static_cast<unsigned char>(t.needle.back());
    if (caseSensitive) {
        t.first[0] = t.first[1] = a;
        t.last[0] = t.last[1] = z;
    } else {
        t.twoCases = FoldForms(a, t.first) && FoldForms(z, t.last);
    }
    return t;
}

namespace {

// Calls onMatch(position) for the occurrences at or after from, left to right and not
// overlapping, until it returns false.
template <typename OnMatch>
void Scan(const qzTextSearch& t, std::string_view subject, size_t from, OnMatch onMatch) {
    const size_t m = t.needle.size(), n = subject.size();
    if (from > n || n - from < m) return;
    const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
    auto linear = [&](size_t at) {
        for (at = LinearFind(t, subject, at); at != std::string_view::npos; at = LinearFind(t, subject, at + m))
            if (!onMatch(at)) return;
    };
    if (!t.twoCases) return linear(from);
    if (m == 1 && t.caseSensitive) {
        for (const unsigned char* p = s + from; p < s + n; p++) {
            p = static_cast<const unsigned char*>(std::memchr(p, t.first[0], static_cast<size_t>(s + n - p)));
            if (!p || !onMatch(static_cast<size_t>(p - s))) return;
        }
        return;
    }
    size_t i = from, verified = 0;
    const size_t lastStart = n - m;  // the last position where the needle fits
    auto tooCostly = [&](size_t at) { return verified > kVerifyAllowance && verified > kVerifyBudget * (at - from); };
#if defined(__x86_64__)
    // 32 positions a step; their first and last bytes are compared with one byte, or either of
    // two when case is ignored.
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(t.first[0])), f1 = _mm_set1_epi8(static_cast<char>(t.first[1]));
    const __m128i z0 = _mm_set1_epi8(static_cast<char>(t.last[0])), z1 = _mm_set1_epi8(static_cast<char>(t.last[1]));
    auto candidates16 = [&](size_t at) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1));
        __m128i hit;
        if (t.caseSensitive)
            hit = _mm_and_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(z, z0));
        else
            hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1)),
                                _mm_or_si128(_mm_cmpeq_epi8(z, z0), _mm_cmpeq_epi8(z, z1)));
        return static_cast<uint32_t>(_mm_movemask_epi8(hit));
    };
    while (i + 31 <= lastStart) {
        uint32_t mask = candidates16(i) | candidates16(i + 16) << 16;
        size_t next = i + 32;
        while (mask) {
            size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (!MatchesAt(t, s + at)) {
                verified += m;
                mask &= mask - 1;
                continue;
            }
            if (!onMatch(at)) return;
            // The search goes on behind the occurrence.
            size_t after = at + m;
            if (after >= next) {
                next = after;
                break;
            }
            mask &= ~0u << (after - i);
        }
        i = next;
        if (tooCostly(i)) return linear(i);
    }
#endif
    while (i <= lastStart) {
        if (!IsCandidate(t, s + i)) {
            i++;
        } else if (MatchesAt(t, s + i)) {
            if (!onMatch(i)) return;
            i += m;
        } else {
            verified += m;
            i++;
            if (tooCostly(i)) return linear(i);
        }
    }
}

}  // namespace

size_t FindText(const qzTextSearch& t, std::string_view subject, size_t from) {
    size_t found = std::string_view::npos;
    Scan(t, subject, from, [&](size_t at) {
        found = at;
        return false;
    });
    return found;
}

size_t ForEachText(const qzTextSearch& t, std::string_view subject, size_t from, void (*visit)(void*, size_t),
                   void* data) {
    size_t count = 0;
    Scan(t, subject, from, [&](size_t at) {
        count++;
        if (visit) visit(data, at);
        return true;
    });
    return count;
}
