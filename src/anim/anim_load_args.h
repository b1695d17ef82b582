// Reading the load options of anims from a command's arguments: the options table (or the bare
// transparency colour) of LoadAnim, LoadAnimFrame and LoadSprite, and the image-cache options of
// LoadAnim. Shared by the anim and sprite libraries.
#pragma once

#include <string>

struct VmState;
struct qzAnimLoadOptions;

// The load options in argument index: a table, or a number that is the transparency colour. The
// lists named by "loader" and "adapter" are kept in *loaders and *adapters, which must outlive
// *options.
void ReadAnimLoadOptions(VmState* state, int index, qzAnimLoadOptions* options, std::string* loaders,
                         std::string* adapters);
// The image-cache options "cache", "cachedload" and "cachealpha" of a table in argument index; the
// names are kept in *cache and *cachedLoad, which must outlive *options.
void ReadAnimCacheOptions(VmState* state, int index, qzAnimLoadOptions* options, std::string* cache,
                          std::string* cachedLoad);
