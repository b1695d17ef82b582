// The allocation sites a test run has swept, shared by the sweeps of all its player invocations:
// start-up, shutdown and the commands many applets share allocate at the same sites in every
// invocation, and a site failed once in a test run need not be failed again by every invocation
// that passes it. A site is the digest of an allocation's stack (QZ_ALLOC_SITES of the player's
// test binary); the record keeps the keys of what was swept (oom/oom_sweep.h makes them), one
// per line as 16 hexadecimal digits, in a file that parallel sweeps lock while they choose.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

struct SweptSites {
    int fd = -1;          // the shared file, or -1: the keys of this sweep alone
    uint64_t readTo = 0;  // the bytes of the file already in `keys`
    std::unordered_set<uint64_t> keys;
};

// Opens (or makes) the shared file at path. False with `error` set when it cannot.
bool OpenSweptSites(SweptSites* sites, const std::string& path, std::string* error);
void CloseSweptSites(SweptSites* sites);

// Takes the lock of the shared file and reads the keys other sweeps added since: `keys` is then
// current until ReleaseSweptSites.
void HoldSweptSites(SweptSites* sites);
// Adds `taken` to the keys (and to the end of the file) and lets the lock go.
void ReleaseSweptSites(SweptSites* sites, const std::vector<uint64_t>& taken);

// The sites of a run's allocations as QZ_ALLOC_SITES writes them, the site of allocation N at
// index N - 1; empty when the file cannot be read.
std::vector<uint64_t> ReadAllocationSites(const std::string& path);
