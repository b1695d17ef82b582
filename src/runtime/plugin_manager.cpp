// The plugin manager: records, the folder scan, loading, registration and requirements.
#include "runtime/plugin_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "platform/chunk_name.h"
#include "platform/display_adapter.h"
#include "platform/os_alloc.h"
#include "platform/os_dir.h"
#include "platform/plugin_display_adapter.h"
#include "platform/vfs.h"
#include "runtime/applet_version.h"
#include "runtime/command_hooks.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

// RegisterLibraries hands a plugin's constant array to VmRegisterConstants through a
// reinterpret_cast. This check ties that cast to matching size and to matching offsets of the
// string and number fields.
static_assert(sizeof(qzPluginConstant) == sizeof(qzConstantRow) &&
                  offsetof(qzPluginConstant, string) == offsetof(qzConstantRow, string) &&
                  offsetof(qzPluginConstant, number) == offsetof(qzConstantRow, number),
              "a plugin's constant rows are the player's constant rows");

namespace {

// Head of a singly linked list of plugin records, kept in the order they were first found. A
// record can have no handle: it was registered only and is loaded on demand by
// RequirePluginVersion. FreeAllPlugins frees every record.
qzPluginRecord* records = nullptr;
// Lets InstallHooks run its work once; FreeAllPlugins clears the hooks and resets this flag.
bool hooksInstalled = false;
// Set once RequirePluginVersion demand-loads a plugin while the runtime is not quiet, so the
// separating newline is printed only before the first such load. DidPluginLoadPrintProgress
// reports it.
bool demandLoadPrinted = false;
// Only stored and reported here; FreeAllPlugins resets it to 0.
int startupPhase = 0;
// The command rows of the library plugins as the player's rows (no argument-count range: plugin
// commands check their own arguments), kept while the plugins are loaded.
std::deque<std::vector<qzCommandRow>> pluginCommandRows;

// Every capability that Deactivate takes a plugin out of.
const uint32_t kAdapterKinds[] = {QZ_PLUGINCAPS_IMAGE, QZ_PLUGINCAPS_ANIM,        QZ_PLUGINCAPS_SOUND,
                                  QZ_PLUGINCAPS_VIDEO, QZ_PLUGINCAPS_FILEADAPTER, QZ_PLUGINCAPS_DIRADAPTER};

// Case-insensitive match on the last four characters, so "Foo.QZP" counts. A name shorter than
// four characters never counts.
bool HasExtension(const std::string& name) {
    return name.size() >= 4 && CompareNoCase(name.c_str() + name.size() - 4, ".qzp") == 0;
}

// A null name gives "". For example "blur.qzp" becomes "blur", while "blur.txt" comes back
// unchanged.
std::string WithoutExtension(const char* name) {
    std::string text = name ? name : "";
    if (HasExtension(text)) text.resize(text.size() - 4);
    return text;
}

// The file part of a path, without a leading "_".
std::string RecordFileName(const char* path) {
    // For example "plugins/_blur.qzp" gives "blur.qzp". Only one leading underscore is removed, so
    // "__x.qzp" gives "_x.qzp".
    std::string text = path ? path : "";
    size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos) text.erase(0, slash + 1);
    if (!text.empty() && text[0] == '_') text.erase(0, 1);
    return text;
}

// size must be at least 1. Longer text is cut and always NUL-terminated: size 8 with "abcdefghij"
// stores "abcdefg".
void CopyCut(char* target, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// Compares case-insensitively against the stored name, which may have been cut by CopyCut, and
// returns the first match.
qzPluginRecord* FindRecordByFileName(const std::string& fileName) {
    for (qzPluginRecord* r = records; r; r = r->next)
        if (CompareNoCase(r->fileName, fileName.c_str()) == 0) return r;
    return nullptr;
}

// Adds the new record at the tail, walking the whole list, so list order stays discovery order.
// Returns null when the allocation fails, leaving the list unchanged.
qzPluginRecord* AppendRecord(const std::string& fileName, const std::string& path) {
    auto* record = static_cast<qzPluginRecord*>(OsAlloc(sizeof(qzPluginRecord), 1));
    if (!record) return nullptr;
    CopyCut(record->fileName, sizeof record->fileName, fileName);
    CopyCut(record->path, sizeof record->path, path);
    qzPluginRecord** tail = &records;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    return record;
}

// Null for register-only records, which have no handle yet.
qzPluginInfo* InfoOf(const qzPluginRecord* record) { return record->handle ? record->handle->info : nullptr; }

// Takes the plugin out of every adapter list of the runtime and of the file layer, and out of
// the display adapter.
void Deactivate(qzPluginInfo* info) {
    // Used both as the deactivation hook and to undo a plugin that was loaded but could not get a
    // record.
    for (uint32_t kind : kAdapterKinds) UnregisterAdapterPlugin(info, kind);
    ClearPluginDisplayAdapterOf(info);
}

// Matches by pointer identity while walking the runtime's list for that capability.
bool InAdapterList(const qzPluginInfo* info, uint32_t capability) {
    for (const qzCapabilityNode* n = GetCapabilityList(capability); n; n = n->next)
        if (n->plugin == info) return true;
    return false;
}

// The activation hook. It goes through AddPluginToAdapterList, so the applet version check applies
// to hook activations too.
int Activate(qzPluginInfo* info, uint32_t capability) { return AddPluginToAdapterList(info, capability); }

// Called at the start of every LoadPluginFile; the flag makes repeat calls do nothing.
void InstallHooks() {
    if (hooksInstalled) return;
    SetPluginActivationHooks(Activate, Deactivate);
    VfsSetActivateHook(ActivateAdapters);
    hooksInstalled = true;
}

// Prints nothing when the runtime is quiet. Otherwise it prints the code's error text in
// parentheses, after the failed progress line.
void PrintReason(int code) {
    if (IsRuntimeQuiet()) return;
    std::string text = FormatErrorText(code);
    PrintConsole("(Reason: %s)\n", text.c_str());
}

// The saver kinds: capability, constant prefix, continuation bit, register entry, format array.
struct SaverKind {
    // Bit tested in a record's capabilities to decide whether this kind is registered.
    uint32_t capability;
    // Put before each format name to make its script constant, for example "imgfmt_" + "png" gives
    // "imgfmt_png".
    const char* prefix;
    // Flag bit a plugin sets in a format's flags when another call to its register entry will
    // follow.
    uint32_t more;
    // Member pointer to the plugin's callback; each call fills in one format.
    qzRegisterSaverFn qzPluginInfo::*registerEntry;
    // Member pointer to where the runtime keeps its own copy of the formats. It is replaced on
    // re-registration and freed in FreeAllPlugins.
    qzSaverFormat* qzPluginInfo::*formats;
};
// Walked by InitPluginFeatures, FindSaverPlugin and FreeAllPlugins.
const SaverKind kSaverKinds[] = {
    {QZ_PLUGINCAPS_SAVEIMAGE, "imgfmt_", QZ_SAVERF_MORE_IMAGES, &qzPluginInfo::RegisterImageSaver,
     &qzPluginInfo::imageSaverFormats},
    {QZ_PLUGINCAPS_SAVEANIM, "anmfmt_", QZ_SAVERF_MORE_ANIMS, &qzPluginInfo::RegisterAnimSaver,
     &qzPluginInfo::animSaverFormats},
    {QZ_PLUGINCAPS_SAVESAMPLE, "smpfmt_", QZ_SAVERF_MORE_SAMPLES, &qzPluginInfo::RegisterSampleSaver,
     &qzPluginInfo::sampleSaverFormats},
};
// A saver that never clears its continuation bit stops here; longer names are cut.
constexpr int kMaxSaverFormats = 1024;
// Bound for strnlen: a 200-character name is stored as its first 127 characters.
constexpr size_t kMaxFormatName = 127;

// Asks the plugin twice: first to measure, then to copy. Everything goes into one allocation: room
// for count + 1 format entries, followed by all the name text. A plugin without the register entry
// registers nothing and succeeds.
int RegisterSaverFormats(VmState* state, qzPluginInfo* info, const SaverKind& kind) {
    qzRegisterSaverFn reg = info->*kind.registerEntry;
    if (!reg) return 0;
    // First pass: how many formats and how much name text.
    int count = 0;
    size_t textSize = 0;
    for (;;) {
        // Each call starts from a zeroed format, so fields the plugin leaves unset read as 0 or
        // null.
        qzSaverFormat format = {0, 0, nullptr};
        reg(&format);
        ++count;
        // Each name costs its length plus a NUL, and a null name costs 1 byte. For example "png"
        // and "jpeg" need 4 + 5 = 9 bytes.
        textSize += (format.name ? strnlen(format.name, kMaxFormatName) : 0) + 1;
        // count includes the call that cleared the continuation bit, so a plugin with one format
        // gives count 1.
        if (!(format.flags & kind.more) || count == kMaxSaverFormats) break;
    }
    size_t arraySize = sizeof(qzSaverFormat) * static_cast<size_t>(count + 1);
    auto* formats = static_cast<qzSaverFormat*>(OsAlloc(arraySize + textSize, 1));
    if (!formats) return ERR_MEM;
    // The name text starts right after the array, so freeing the array frees the names too.
    char* text = reinterpret_cast<char*>(formats) + arraySize;
    size_t textLeft = textSize;
    // Second pass: the same calls again, now kept. A plugin that answers differently the second
    // time gets no more room than the first pass measured.
    for (int i = 0; i < count; ++i) {
        qzSaverFormat format = {0, 0, nullptr};
        reg(&format);
        size_t length = format.name ? strnlen(format.name, kMaxFormatName) : 0;
        // Clamps to the room left. With textLeft 3 and a 5-character name, length becomes 2 and
        // "ab" plus a NUL is stored; with textLeft 0 nothing is written.
        if (length + 1 > textLeft) length = textLeft ? textLeft - 1 : 0;
        if (textLeft) {
            if (length) std::memcpy(text, format.name, length);
            text[length] = '\0';
        }
        // The stored name points into this block, not into the plugin's own strings.
        formats[i] = {format.flags, format.formatId, text};
        text += length + 1;
        // The min keeps textLeft from wrapping below zero.
        textLeft -= std::min(textLeft, length + 1);
    }
    // Any earlier array for this kind is freed, so registering again replaces the formats rather
    // than adding to them.
    OsFree(info->*kind.formats);
    info->*kind.formats = formats;

    // names is filled completely before any row takes a c_str pointer into it, so no later
    // push_back can move a string that a row points at.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    std::vector<qzConstantRow> rows;
    for (int i = 0; i < count; ++i) names.push_back(std::string(kind.prefix) + formats[i].name);
    for (int i = 0; i < count; ++i)
        rows.push_back({names[static_cast<size_t>(i)].c_str(), nullptr, static_cast<double>(formats[i].formatId)});
    // A row with a null name ends the table for VmRegisterConstants.
    rows.push_back({nullptr, nullptr, 0});
    // A format whose constant name is too long stays usable by its id; its constant is skipped.
    VmRegisterConstants(state, rows.data(), 0);
    return 0;
}

// For each library, the plugin's command rows are copied into pluginCommandRows. A deque is used
// because adding a library never moves the rows already handed to the VM and the command table.
// InitLibrary runs once, only after every library has registered without error.
int RegisterLibraries(VmState* state, qzPluginInfo* info) {
    int code = VisitPluginLibraries(
        info, [state](const char* base, const qzPluginCommand* commands, const qzPluginConstant* constants) {
            // strnlen reads at most VM_MAX_NAME + 1 bytes, enough to tell that a base name is too
            // long. The error argument names the plugin entry that supplied the name.
            if (base && strnlen(base, VM_MAX_NAME + 1) > VM_MAX_NAME) {
                SetErrorArgString("GetBaseTable");
                return static_cast<int>(ERR_NAMETOOLONG);
            }
            if (commands) {
                std::vector<qzCommandRow>& copy = pluginCommandRows.emplace_back();
                // Copies up to the entry with a null name and then adds its own terminating row.
                for (const qzPluginCommand* c = commands; c->name; ++c) copy.push_back({c->name, c->handler});
                copy.push_back({nullptr, nullptr});
                const qzCommandRow* rows = copy.data();
                VmRegisterFunctions(state, base, rows, 0);
                // Commands without a base table are recorded under "plugin". An error here stops
                // the remaining libraries, but the VM functions of this one are already
                // registered.
                int error = RegisterCommandTable(rows, base ? base : "plugin");
                if (error) return error;
            }
            // Passed as they are, which the static_assert above allows.
            if (constants) VmRegisterConstants(state, reinterpret_cast<const qzConstantRow*>(constants), 0);
            return 0;
        });
    if (code) return code;
    return info->InitLibrary ? info->InitLibrary(state) : 0;
}

}  // namespace

// The caller gets the live list, which stays owned here.
qzPluginRecord* GetPluginRecords() { return records; }

int VisitPluginLibraries(
    const qzPluginInfo* info,
    const std::function<int(const char*, const qzPluginCommand*, const qzPluginConstant*)>& visit) {
    // A plugin without GetLibraryCount is treated as exactly one library, index 0. The first
    // non-zero code from visit stops the walk and is returned.
    int count = info->GetLibraryCount ? info->GetLibraryCount() : 1;
    for (int index = 0; index < count; ++index) {
        // The plugin is asked in this order, one call after the other: a plugin may prepare its
        // tables in the first call.
        if (info->SetCurrentLibrary) info->SetCurrentLibrary(index);
        // Each getter is optional; a missing one gives null to visit.
        const char* base = info->GetBaseTable ? info->GetBaseTable() : nullptr;
        const qzPluginCommand* commands = info->GetCommands ? info->GetCommands() : nullptr;
        const qzPluginConstant* constants = info->GetConstants ? info->GetConstants() : nullptr;
        int code = visit(base, commands, constants);
        if (code) return code;
    }
    return 0;
}

// A null info finds nothing. Register-only records have no info, so they never match.
qzPluginRecord* FindPluginByInfo(const qzPluginInfo* info) {
    for (qzPluginRecord* r = records; r; r = r->next)
        if (info && InfoOf(r) == info) return r;
    return nullptr;
}

// Matches the plugin's module name, not its file name, after removing ".qzp" from the query. Both
// "blur" and "blur.qzp" find module "blur". Only loaded records can match.
qzPluginRecord* FindLoadedPluginByModuleName(const char* name) {
    std::string wanted = WithoutExtension(name);
    for (qzPluginRecord* r = records; r; r = r->next) {
        qzPluginInfo* info = InfoOf(r);
        if (info && info->moduleName && CompareNoCase(info->moduleName, wanted.c_str()) == 0) return r;
    }
    return nullptr;
}

// When count is given, only counts the .qzp files and loads nothing. Otherwise it walks the files
// in sorted order: each file that starts with "_" or is on the skip list gets a register-only
// record, and every other file is loaded. step runs after each file, and a non-zero result from
// step stops the walk.
int LoadPluginsFromDir(const char* path, const std::vector<std::string>* skipList, int* count, qzPluginScanStep step) {
    if (count) *count = 0;
    std::string directory = path ? path : "";
    directory.resize(GetPathPartEnd(directory.c_str()));
    // The lock goes on every way out, memory running out while the names are listed included.
    std::unique_ptr<qzVfsLock, decltype(&VfsUnlock)> lock(
        VfsLock(directory.empty() ? "." : directory.c_str(), QZ_VFS_LOCK_READ, "inbuilt"), &VfsUnlock);
    int isDirectory = 0;
    // A folder that cannot be locked, or that is not a directory, gives 0 with nothing loaded and
    // *count left at 0.
    if (!lock) return 0;
    if (VfsCheckDirLock(lock.get(), &isDirectory) != 0 || !isDirectory) return 0;
    std::vector<std::string> names;
    const char* entry = nullptr;
    int entryIsDirectory = 0;
    while (VfsNextDirEntry(lock.get(), nullptr, &entry, &entryIsDirectory, nullptr)) {
        std::string name = entry ? entry : "";
        if (!entryIsDirectory && HasExtension(name)) names.push_back(name);
    }
    // The lock is released before any plugin is loaded.
    lock.reset();
    OsEndDirScan(nullptr);
    // Case-insensitive sort, so "A.qzp" loads before "b.qzp" whatever order the listing gave.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) < 0; });
    if (count) {
        *count = static_cast<int>(names.size());
        return 0;
    }

    for (const std::string& name : names) {
        std::string full = directory;
        AddPathPart(full, name.c_str());
        // name is at least four characters here, because HasExtension required it.
        bool registerOnly = name[0] == '_';
        if (!registerOnly && skipList) {
            for (const std::string& skip : *skipList) {
                // Skip entries may leave out the extension: "blur" matches "BLUR.QZP". "*" makes
                // every file register-only.
                std::string item = HasExtension(skip) ? skip : skip + ".qzp";
                if (skip == "*" || CompareNoCase(item.c_str(), name.c_str()) == 0) registerOnly = true;
            }
        }
        if (registerOnly) {
            std::string fileName = RecordFileName(name.c_str());
            // "_blur.qzp" and "blur.qzp" share the record key "blur.qzp", so a name already
            // recorded is not added twice.
            if (!FindRecordByFileName(fileName)) {
                char fullPath[QZ_PLUGIN_PATH_SIZE];
                OsGetFullPath(full.c_str(), fullPath, sizeof fullPath);
                if (!AppendRecord(fileName, fullPath)) return ERR_MEM;
            }
        } else {
            qzPluginRecord* record = nullptr;
            int code = LoadPluginFile(full.c_str(), 0, &record);
            // Memory running out stops the loading: going on without the plugin would leave the
            // applet to fail later for a reason it cannot show.
            if (code == ERR_MEM) {
                PrintProgressFailed();
                return code;
            }
            // ERR_USERABORT means the file already has a record, so it is passed over without a
            // message.
            if (code && code != ERR_USERABORT) {
                PrintProgressFailed();
                PrintReason(code);
            }
        }
        // Runs for register-only files as well as loaded ones.
        if (step) {
            int code = step();
            if (code) return code;
        }
    }
    return 0;
}

// Returns ERR_USERABORT with *record set when the file already has a loaded record. It does the
// same for any known record when addExtension is 0, as in the folder scan. With addExtension set,
// a register-only record is loaded into the same record.
int LoadPluginFile(const char* name, int addExtension, qzPluginRecord** record) {
    InstallHooks();
    std::string given = name ? name : "";
    // "blur" becomes "blur.qzp"; "blur.QZP" is kept as it is.
    if (addExtension && !HasExtension(given)) given += ".qzp";
    std::string fileName = RecordFileName(given.c_str());
    qzPluginRecord* known = FindRecordByFileName(fileName);
    if (known && (known->handle || !addExtension)) {
        if (record) *record = known;
        return ERR_USERABORT;
    }
    std::string loadPath = given;
    if (known) {
        qzDosFileInfo info;
        // When VfsExamineName does not find the given name, the path stored at registration is
        // loaded instead.
        if (!VfsExamineName(given.c_str(), &info, false)) loadPath = known->path;
    }

    PrintProgressStart("Loading plugin %s", loadPath.c_str(), true);
    // The full path is made before the plugin is loaded: running out of memory then leaves
    // nothing loaded behind.
    char fullPath[QZ_PLUGIN_PATH_SIZE];
    OsGetFullPath(loadPath.c_str(), fullPath, sizeof fullPath);
    const std::string fullPathText = fullPath;
    uint32_t capabilities = 0;
    qzPluginHandle* handle = nullptr;
    int code = OsLoadPlugin(loadPath.c_str(), &capabilities, &handle);
    // The plugin's error is returned without PrintProgressDone and without adding a record; the
    // callers print the failed progress line.
    if (code) return code;
    // A known record is reused, keeping its place in the list.
    qzPluginRecord* target = known ? known : AppendRecord(fileName, fullPathText);
    if (!target) {
        // Loaded but with nowhere to record it: the plugin is taken out of the adapter lists again
        // and closed.
        Deactivate(handle->info);
        OsClosePlugin(handle);
        return ERR_MEM;
    }
    target->capabilities = capabilities;
    target->handle = handle;
    CopyCut(target->path, sizeof target->path, fullPath);
    PrintProgressDone();
    if (record) *record = target;
    return 0;
}

// A null record, or one not loaded yet, gives 0 and does nothing. Library registration comes
// first, then each saver kind in table order; the first error stops the rest.
int InitPluginFeatures(VmState* state, qzPluginRecord* record) {
    qzPluginInfo* info = record ? InfoOf(record) : nullptr;
    if (!info) return 0;
    if (record->capabilities & QZ_PLUGINCAPS_LIBRARY) {
        int code = RegisterLibraries(state, info);
        if (code) return code;
    }
    for (const SaverKind& kind : kSaverKinds) {
        if (!(record->capabilities & kind.capability)) continue;
        int code = RegisterSaverFormats(state, info, kind);
        if (code) return code;
    }
    return 0;
}

// Walks the records in order and demand-loads every register-only record whose file name matches,
// until a record's module name matches. A file whose module name differs is loaded and set up but
// not counted as found. RequirePlugin runs at most once per record, never with loadOnly, and with
// adapterOnly only for a file or directory adapter.
int RequirePluginVersion(VmState* state, const char* name, int version, int revision, int loadOnly, int adapterOnly,
                         const qzRequireTagItem* tags, uint32_t* out) {
    std::string wanted = WithoutExtension(name);
    qzPluginRecord* found = nullptr;
    for (qzPluginRecord* r = records; r; r = r->next) {
        if (!r->handle && CompareNoCase(WithoutExtension(r->fileName).c_str(), wanted.c_str()) == 0) {
            if (!IsRuntimeQuiet()) {
                // The newline is printed only before the first demand load, as the flag is never
                // cleared here.
                if (!demandLoadPrinted) PrintConsole("\n");
                demandLoadPrinted = true;
            }
            qzPluginRecord* loaded = nullptr;
            int code = LoadPluginFile(r->path, 1, &loaded);
            if (code) {
                PrintProgressFailed();
                return code;
            }
            // r itself is set up, since LoadPluginFile loaded the plugin into this register-only
            // record.
            code = InitPluginFeatures(state, r);
            if (code) return code;
        }
        qzPluginInfo* info = InfoOf(r);
        if (info && info->moduleName && CompareNoCase(info->moduleName, wanted.c_str()) == 0) {
            found = r;
            break;
        }
    }
    qzPluginInfo* info = found ? InfoOf(found) : nullptr;
    if (info && PluginAtLeast(info, version, revision)) {
        bool adapter = (found->capabilities & (QZ_PLUGINCAPS_FILEADAPTER | QZ_PLUGINCAPS_DIRADAPTER)) != 0;
        if ((found->capabilities & QZ_PLUGINCAPS_REQUIRE) && !(adapterOnly && !adapter) && !loadOnly &&
            !found->requireCalled) {
            // Holds at most two tags plus the terminating {0, 0}.
            qzTagItem list[3];
            int n = 0;
            if (out) list[n++] = {QZ_REQUIRETAG_FLAGS, reinterpret_cast<intptr_t>(out)};
            if (tags) list[n++] = {QZ_REQUIRETAG_TAGS, reinterpret_cast<intptr_t>(tags)};
            list[n] = {0, 0};
            // Set before the call, so a RequirePlugin that fails is not called again by a later
            // require.
            found->requireCalled = 1;
            // The plugin's own result is returned; a plugin without RequirePlugin gives 0.
            return info->RequirePlugin ? info->RequirePlugin(state, version, revision, 0, list) : 0;
        }
        return 0;
    }
    // Reached both when no module matches and when the match is older than required.
    return RequiredPluginMissing(name, version, revision);
}

// For example, plugin 2.1 satisfies 1.9 and 2.0, but not 2.3.
bool PluginAtLeast(const qzPluginInfo* info, int version, int revision) {
    return info->version > version || (info->version == version && info->revision >= revision);
}

// For example "blur" with 1.2 gives the argument "blur.qzp 1.2"; version 0.0 gives just
// "blur.qzp".
int RequiredPluginMissing(const char* name, int version, int revision) {
    std::string argument = WithoutExtension(name) + ".qzp";
    if (version != 0 || revision != 0) {
        argument += ' ';
        argument += std::to_string(version) + "." + std::to_string(revision);
    }
    SetErrorArgString(argument.c_str());
    return ERR_REQUIREPLUGIN;
}

bool DidPluginLoadPrintProgress() { return demandLoadPrinted; }

// A single allocation in record order, chained through next; the caller frees it with OsFree. Null
// both when no plugin is loaded and when the allocation fails.
qzLoadedPlugin* GetLoadedPluginList() {
    size_t count = 0;
    for (qzPluginRecord* r = records; r; r = r->next)
        if (InfoOf(r)) ++count;
    if (!count) return nullptr;
    auto* list = static_cast<qzLoadedPlugin*>(OsAlloc(count * sizeof(qzLoadedPlugin), 1));
    if (!list) return nullptr;
    size_t i = 0;
    for (qzPluginRecord* r = records; r; r = r->next) {
        if (!InfoOf(r)) continue;
        list[i].info = InfoOf(r);
        list[i].next = i + 1 < count ? &list[i + 1] : nullptr;
        ++i;
    }
    return list;
}

// Any capability other than the three saver kinds gives null. The first loaded, enabled plugin in
// record order with a matching format id wins. *index is the format's position inside that
// plugin's array.
const qzPluginInfo* FindSaverPlugin(uint32_t capability, int32_t format, qzSaverFormat* entry, int* index) {
    const SaverKind* kind = nullptr;
    for (const SaverKind& k : kSaverKinds)
        if (k.capability == capability) kind = &k;
    if (!kind) return nullptr;
    const qzPluginInfo* found = nullptr;
    qzLoadedPlugin* list = GetLoadedPluginList();
    for (qzLoadedPlugin* p = list; p && !found; p = p->next) {
        const qzPluginInfo* info = p->info;
        // Tests the capability bits in the plugin info, not the bits in the record.
        if (info->disabled || !(info->capabilities & capability)) continue;
        int position = 0;
        // The walk ends at a null array or at the first entry whose fields are all zero.
        for (const qzSaverFormat* f = info->*kind->formats; f && (f->flags || f->formatId || f->name);
             ++f, ++position) {
            if (f->formatId != format) continue;
            if (entry) *entry = *f;
            if (index) *index = position;
            found = info;
            break;
        }
    }
    OsFree(list);
    return found;
}

// The flag is stored as 0 or 1; a null info is ignored.
void SetPluginDisabled(qzPluginInfo* info, int disabled) {
    if (info) info->disabled = disabled ? 1 : 0;
}
void SetPluginUserData(qzPluginInfo* info, intptr_t value) {
    if (info) info->userData = value;
}
intptr_t GetPluginUserData(const qzPluginInfo* info) { return info ? info->userData : 0; }

const qzCapabilityNode* GetAdapterList(uint32_t capability) { return GetCapabilityList(capability); }

// For file and directory adapters, also adds the plugin to the VFS. If that fails, the capability
// registration is undone, so the plugin ends up in both lists or in neither.
int RegisterAdapterPlugin(const qzPluginInfo* info, uint32_t capability) {
    int code = RegisterPluginForCapability(info, capability);
    if (code) return code;
    if (capability == QZ_PLUGINCAPS_FILEADAPTER || capability == QZ_PLUGINCAPS_DIRADAPTER) {
        code = VfsAddPluginAdapter(info, capability);
        if (code) UnregisterPluginForCapability(info, capability);
    }
    return code;
}

void UnregisterAdapterPlugin(const qzPluginInfo* info, uint32_t capability) {
    UnregisterPluginForCapability(info, capability);
    if (capability == QZ_PLUGINCAPS_FILEADAPTER || capability == QZ_PLUGINCAPS_DIRADAPTER)
        VfsRemovePluginAdapter(info, capability);
}

int AddPluginToAdapterList(qzPluginInfo* info, uint32_t capability) {
    // When CheckAppletVersion fails, nothing is registered.
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    return RegisterAdapterPlugin(info, capability);
}

// Splits the list on '|'. A null or empty list, or "default", does nothing. Empty items and
// "plugin", "native" and "inbuilt" are passed over, and every other item is matched
// case-insensitively against the module names of loaded, enabled plugins with the capability. For
// example "native|blur||wave" looks up only "blur" and "wave".
void ActivateAdapters(const char* loaderList, uint32_t capability) {
    if (!loaderList || !*loaderList || CompareNoCase(loaderList, "default") == 0) return;
    const char* p = loaderList;
    while (true) {
        const char* bar = std::strchr(p, '|');
        std::string item(p, bar ? static_cast<size_t>(bar - p) : std::strlen(p));
        if (!item.empty() && CompareNoCase(item.c_str(), "plugin") != 0 && CompareNoCase(item.c_str(), "native") != 0 &&
            CompareNoCase(item.c_str(), "inbuilt") != 0) {
            for (qzPluginRecord* r = records; r; r = r->next) {
                qzPluginInfo* info = InfoOf(r);
                if (!info || info->disabled || !(r->capabilities & capability) || !info->moduleName ||
                    CompareNoCase(info->moduleName, item.c_str()) != 0)
                    continue;
                // A plugin already in the list keeps serving every list; one that the list brings
                // in serves only lists that name it.
                if (!InAdapterList(info, capability) && RegisterAdapterPlugin(info, capability) == 0)
                    info->activatedByList = 1;
            }
        }
        if (!bar) break;
        p = bar + 1;
    }
}

// 1 gives "native", and any other code gives "inbuilt".
const char* GetLoaderName(int code) { return code == 1 ? "native" : "inbuilt"; }
// Empty text when there is no info or no module name.
const char* GetLoaderName(const qzPluginInfo* info) { return info && info->moduleName ? info->moduleName : ""; }

void SetPluginStartupPhase(int on) { startupPhase = on; }
int IsPluginStartupPhase() { return startupPhase; }

// Runs FreeLibrary for each loaded library plugin in record order; the plugins themselves stay
// loaded.
void FreeLibraryPlugins(VmState* state) {
    for (qzPluginRecord* r = records; r; r = r->next) {
        qzPluginInfo* info = InfoOf(r);
        if (info && (r->capabilities & QZ_PLUGINCAPS_LIBRARY) && info->FreeLibrary) info->FreeLibrary(state);
    }
}

// Command hooks and the display adapter go first. Then, for each record, its file types and saver
// arrays are freed, the plugin is deactivated and closed, and the record itself is freed, loaded
// or not. Hooks and flags are then reset, so a later scan starts afresh.
void FreeAllPlugins() {
    FreeCommandHooks();
    ClearPluginDisplayAdapter();
    while (records) {
        qzPluginRecord* next = records->next;
        if (qzPluginInfo* info = InfoOf(records)) {
            FreePluginFileTypes(info);
            for (const SaverKind& kind : kSaverKinds) {
                OsFree(info->*kind.formats);
                info->*kind.formats = nullptr;
            }
            Deactivate(info);
            OsClosePlugin(records->handle);
        }
        OsFree(records);
        records = next;
    }
    if (hooksInstalled) {
        SetPluginActivationHooks(nullptr, nullptr);
        VfsSetActivateHook(nullptr);
        hooksInstalled = false;
    }
    // These rows hold name and handler pointers taken from the plugins, so they are dropped once
    // the plugins are closed.
    pluginCommandRows.clear();
    demandLoadPrinted = false;
    startupPhase = 0;
}
