// The rows of the parts that hang on a display: the walks run them by order (resume backwards),
// stop at the first error, and attaching and detaching leave the list as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_parts.h"

namespace display_parts_test {

namespace {

std::string walked;
char failing = 0;  // the row whose events fail with 7

template <char Name>
int Event(VmState*, qzDisplay*, int) {
    walked += Name;
    return Name == failing ? 7 : 0;
}

template <char Name>
int Busy(const qzDisplay*) {
    walked += Name;
    return Name == failing;
}

template <char Name>
constexpr qzDisplayPart Row(int order) {
    return {.name = "test", .order = order, .busy = Busy<Name>, .suspend = Event<Name>, .resume = Event<Name>};
}

// Attached in the order a, b, c; walked by order: b (20), c (20, attached after b), a (60).
const qzDisplayPart kA = Row<'a'>(60), kB = Row<'b'>(20), kC = Row<'c'>(20);

TEST(DisplayParts, WalkOrderAndFirstError) {
    const std::vector<const qzDisplayPart*> before = AttachedDisplayParts();
    for (const qzDisplayPart* row : {&kA, &kB, &kC, &kB}) AttachDisplayPart(row);
    ASSERT_EQ(AttachedDisplayParts().size(), before.size() + 3);

    struct Case {
        const char* walk;
        char failing;
        const char* walked;
        int result;
    };
    const Case cases[] = {
        {"suspend", 0, "bca", 0}, {"suspend", 'c', "bc", 7}, {"resume", 0, "acb", 0},
        {"resume", 'c', "ac", 7}, {"busy", 0, "bca", 0},     {"busy", 'b', "b", 1},
    };
    for (const Case& c : cases) {
        walked.clear();
        failing = c.failing;
        const std::string walk = c.walk;
        const int result = walk == "suspend"  ? DisplayPartsSuspend(nullptr, nullptr, 1)
                           : walk == "resume" ? DisplayPartsResume(nullptr, nullptr, 1)
                                              : DisplayPartsBusy(nullptr);
        EXPECT_EQ(walked, c.walked) << c.walk << " " << c.failing;
        EXPECT_EQ(result, c.result) << c.walk << " " << c.failing;
    }
    failing = 0;

    for (const qzDisplayPart* row : {&kB, &kA, &kC}) DetachDisplayPart(row);
    EXPECT_EQ(AttachedDisplayParts(), before);
}

}  // namespace

}  // namespace display_parts_test
