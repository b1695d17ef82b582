// Finding a text in a longer one, byte for byte or with the letters of both folded to lower case
// (qzLowerCaseTable): the plain searches of FindStr, CountStr and ReplaceStr.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A text prepared for searching. Candidates are the positions whose first byte and the byte at
// the text's last position both match (each side has one or two bytes that match: the byte, and
// its other case when folded); only those are compared in full.
struct qzTextSearch {
    std::string needle;  // folded to lower case when the search ignores case
    bool caseSensitive = true;
    unsigned char first[2] = {0, 0};
    unsigned char last[2] = {0, 0};
    bool twoCases = true;  // false when a folded byte has more than two forms
};

// Prepares a search for needle (not empty).
qzTextSearch PrepareTextSearch(std::string_view needle, bool caseSensitive);

// Position of the first occurrence in subject at or after from; npos when there is none.
size_t FindText(const qzTextSearch& search, std::string_view subject, size_t from);
// Counts the occurrences in subject at or after from, left to right and not overlapping, and
// calls visit(data, position) for each when visit is not null.
size_t ForEachText(const qzTextSearch& search, std::string_view subject, size_t from,
                   void (*visit)(void* data, size_t position), void* data);
