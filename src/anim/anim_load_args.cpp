/*
 * Fills qzAnimLoadOptions from a command argument on the VM stack. ReadAnimLoadOptions takes
 * either a table of named fields or a bare transparency number, and ReadAnimCacheOptions reads the
 * cache fields of the same table. Fields that are absent keep the values already in the options.
 * String fields point into std::strings the caller owns.
 */
#include "anim/anim_load_args.h"

#include "anim/anim_load.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

void ReadAnimLoadOptions(VmState* state, int index, qzAnimLoadOptions* o, std::string* loaders, std::string* adapters) {
    if (VmType(state, index) == VM_TTABLE) {
        int32_t value = 0;
        int found = 0;
        GetTableFieldInt(state, index, "transparency", &value, &found);
        // The colour is cut to its low 24 bits while -1 stays "none": 0x12FF0000 becomes 0xFF0000.
        if (found) o->transparentColor = value == -1 ? -1 : (value & 0xFFFFFF);
        value = 0;
        // Booleans go through a scratch value, so a field is changed only when the table holds it.
        if (GetTableFieldBool(state, index, "loadalpha", &value, nullptr)) o->loadAlpha = value != 0;
        value = 0;
        if (GetTableFieldBool(state, index, "loadtransparency", &value, nullptr)) o->loadTransparency = value != 0;
        GetTableFieldInt(state, index, "x", &o->x, nullptr);
        GetTableFieldInt(state, index, "y", &o->y, nullptr);
        GetTableFieldInt(state, index, "width", &o->width, nullptr);
        GetTableFieldInt(state, index, "height", &o->height, nullptr);
        GetTableFieldInt(state, index, "fpr", &o->fpr, nullptr);
        GetTableFieldInt(state, index, "frames", &o->frames, nullptr);
        value = 0;
        if (GetTableFieldBool(state, index, "fromdisk", &value, nullptr)) o->fromDisk = value != 0;
        GetTableFieldInt(state, index, "deinterlace", &o->deinterlace, nullptr);
        value = 0;
        if (GetTableFieldBool(state, index, "skiploopframes", &value, nullptr)) o->skipLoopFrames = value != 0;
        // An empty string leaves the list null, which means all loaders.
        if (GetTableFieldString(state, index, "loader", nullptr, 0, loaders, nullptr) && !loaders->empty())
            o->loaders = loaders->c_str();
        if (GetTableFieldString(state, index, "adapter", nullptr, 0, adapters, nullptr) && !adapters->empty())
            o->adapters = adapters->c_str();
    } else if (VmGetTop(state) >= index && VmType(state, index) != VM_TNIL) {
        const int32_t key = VmCheckInteger(state, index);
        o->transparentColor = key == -1 ? -1 : (key & 0xFFFFFF);
    }
}

void ReadAnimCacheOptions(VmState* state, int index, qzAnimLoadOptions* o, std::string* cache,
                          std::string* cachedLoad) {
    // Without a table the cache options stay unset.
    if (VmType(state, index) != VM_TTABLE) return;
    if (GetTableFieldString(state, index, "cache", nullptr, 0, cache, nullptr) && !cache->empty())
        o->cache = cache->c_str();
    if (GetTableFieldString(state, index, "cachedload", nullptr, 0, cachedLoad, nullptr) && !cachedLoad->empty())
        o->cachedLoad = cachedLoad->c_str();
    int value = 0;
    if (GetTableFieldBool(state, index, "cachealpha", &value, nullptr)) o->cacheAlpha = value != 0;
}
