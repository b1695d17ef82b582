// The processor time the slices of one test may take, shared by the sweeps of all its player
// invocations: a test that starts the player many times would otherwise pay a slice for each.
// The record is a file each sweep appends what its slice runs took to, one number of seconds per
// line; what the test has spent is their sum.
#pragma once

#include <string>

struct SliceBudget {
    int fd = -1;         // the shared file, or -1: the sweep's own budget
    double seconds = 0;  // the budget
    double spent = 0;    // without a file, what this sweep spent
};

// Opens (or makes) the shared file at path; with an empty path the budget is this sweep's alone.
// False with `error` set when the file cannot be opened.
bool OpenSliceBudget(SliceBudget* budget, const std::string& path, double seconds, std::string* error);
void CloseSliceBudget(SliceBudget* budget);

// What the test's slices have spent so far, this sweep's included.
double SliceSpent(const SliceBudget& budget);
void ChargeSlice(SliceBudget* budget, double seconds);
