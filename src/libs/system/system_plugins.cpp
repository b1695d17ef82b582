// Plugin control: GetPlugins, LoadPlugin, HavePlugin, DisablePlugin and EnablePlugin.
#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "libs/system/system.h"
#include "runtime/arg_check.h"
#include "runtime/option_table.h"
#include "runtime/plugin_manager.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Plugin texts are read up to this many bytes.
constexpr size_t kMaxPluginText = 4096;

// Pushes the key and the text, then stores them into the table just below them, which sits at -3
// after the two pushes. A null text is stored as an empty string. strnlen caps the text at
// kMaxPluginText bytes, so a longer or unterminated text is cut there.
void SetPluginText(VmState* state, const char* key, const char* text) {
    VmPushString(state, key);
    if (text)
        VmPushLString(state, text, strnlen(text, kMaxPluginText));
    else
        VmPushString(state, "");
    VmRawSet(state, -3);
}

// Pushes a table with one table per entry of the plugin's file type list, numbered from 0 in list
// order. An empty list yields an empty table.
void PushFileTypes(VmState* state, const qzPluginInfo* info) {
    VmNewTable(state);
    int index = 0;
    for (const qzPluginFileType* type = info->fileTypes; type; type = type->next) {
        VmNewTable(state);
        SetTableFieldInt(state, "type", type->type);
        SetPluginText(state, "name", type->name);
        SetPluginText(state, "extensions", type->extensions);
        SetPluginText(state, "mimetype", type->mimeType);
        SetTableFieldInt(state, "formatid", type->formatId);
        SetTableFieldUInt(state, "flags", type->flags);
        // After the entry table is pushed, -2 is the outer list table, so the entry goes to the
        // next free number.
        VmRawSetI(state, -2, index++);
    }
}

// A null name counts as empty. ".qzp" is added unless the last four characters already match it,
// ignoring case. For example "Foo.QZP" stays as it is, "foo" becomes "foo.qzp" and "" becomes
// ".qzp".
std::string WithExtension(const char* name) {
    std::string text = name ? name : "";
    if (text.size() < 4 || CompareNoCase(text.c_str() + text.size() - 4, ".qzp") != 0) text += ".qzp";
    return text;
}

// The record of a plugin file of that name (".qzp" added when missing), loaded or not.
qzPluginRecord* FindRecordByFile(const char* name) {
    std::string file = WithExtension(name);
    // Only the file name is compared, so any directory part before the last '/' or '\' is dropped:
    // "plugins/x" is searched as "x.qzp".
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    // The first record whose file name matches, ignoring case, wins. A record without a handle is
    // still returned.
    for (qzPluginRecord* r = GetPluginRecords(); r; r = r->next)
        if (CompareNoCase(r->fileName, file.c_str()) == 0) return r;
    return nullptr;
}

// Takes exactly one argument, looked up by module name rather than by file name. An unknown name
// is set as the error argument and reported as ERR_FINDPLUGIN.
int SetDisabled(VmState* state, int disabled) {
    VmCheckArgCount(state, 1, 1, 0, 0);
    const char* name = VmCheckString(state, 1);
    qzPluginRecord* record = FindLoadedPluginByModuleName(name);
    if (!record) {
        SetErrorArgString(name);
        return ERR_FINDPLUGIN;
    }
    SetPluginDisabled(record->handle->info, disabled);
    return 0;
}

// Tags for RequirePlugin from the options table's other keys; ERR_WRONGUSAGE for a key that is
// not text or a value that is neither number nor text.
int ReadRequireTags(VmState* state, int table, std::vector<std::string>* texts, std::vector<qzRequireTagItem>* tags) {
    // The walk starts from a nil key. On each error the key and value are popped, so the stack is
    // as it was on entry.
    VmPushNil(state);
    while (VmNext(state, table)) {
        if (VmType(state, -2) != VM_TSTRING) {
            VmPop(state, 2);
            return ERR_WRONGUSAGE;
        }
        const char* key = VmToString(state, -2);
        // These three keys are read by SysLoadPlugin itself. Only the value is popped, so VmNext
        // can go on from the key.
        if (CompareNoCase(key, "version") == 0 || CompareNoCase(key, "revision") == 0 ||
            CompareNoCase(key, "skiprequire") == 0) {
            VmPop(state, 1);
            continue;
        }
        int type = VmType(state, -1);
        if (type != VM_TNUMBER && type != VM_TSTRING) {
            VmPop(state, 2);
            return ERR_WRONGUSAGE;
        }
        // The texts vector holds two owned strings per tag, the key at 2*i and the text at 2*i+1.
        // A number gets an empty text, so the pairing stays regular.
        texts->push_back(key);
        texts->push_back(type == VM_TSTRING ? VmToString(state, -1) : "");
        // The pointers stay null until the loop ends. isString is 1 for text, and only numbers
        // carry a numeric value.
        tags->push_back({nullptr, type == VM_TSTRING ? 1 : 0, type == VM_TNUMBER ? VmToNumber(state, -1) : 0, nullptr});
        VmPop(state, 1);
    }
    // The texts no longer move: point the tags at them.
    for (size_t i = 0; i < tags->size(); ++i) {
        (*tags)[i].key = (*texts)[2 * i].c_str();
        // A number tag keeps its text pointer null.
        if ((*tags)[i].isString) (*tags)[i].text = (*texts)[2 * i + 1].c_str();
    }
    // Closes the list with an entry whose key is null, because the tags are passed on without a
    // count. This also means a table holding only version, revision or skiprequire still gives a
    // non-empty vector.
    tags->push_back({nullptr, 0, 0, nullptr});
    return 0;
}

}  // namespace

// Records without loaded info are skipped. The index only advances for kept entries, so the result
// is numbered from 0 without gaps.
void PushPluginsTable(VmState* state) {
    VmNewTable(state);
    int index = 0;
    for (qzPluginRecord* r = GetPluginRecords(); r; r = r->next) {
        const qzPluginInfo* info = r->handle ? r->handle->info : nullptr;
        if (!info) continue;
        VmNewTable(state);
        SetTableFieldInt(state, "version", info->version);
        SetTableFieldInt(state, "revision", info->revision);
        SetTableFieldUInt(state, "capabilities", r->capabilities);
        SetPluginText(state, "name", info->name);
        SetPluginText(state, "modulename", info->moduleName);
        SetPluginText(state, "author", info->author);
        SetPluginText(state, "description", info->description);
        SetPluginText(state, "copyright", info->copyright);
        SetPluginText(state, "url", info->url);
        SetPluginText(state, "date", info->date);
        SetPluginText(state, "settings", info->settings);
        SetPluginText(state, "helpfile", info->helpFile);
        SetTableFieldInt(state, "disabled", info->disabled ? 1 : 0);
        SetPluginText(state, "path", r->path);
        // The key is pushed, PushFileTypes pushes the value on top of it, and VmRawSet(-3) stores
        // both into the plugin's entry table.
        VmPushString(state, "filetypes");
        PushFileTypes(state, info);
        VmRawSet(state, -3);
        VmRawSetI(state, -2, index++);
    }
}

int SysGetPlugins(VmState* state) {
    PushPluginsTable(state);
    return 1;
}

// Argument 2 is either nil or an option table. Its version, revision and skiprequire fields are
// read here, and the other fields become require tags.
int SysLoadPlugin(VmState* state) {
    const char* name = VmCheckString(state, 1);
    int32_t version = 0, revision = 0, skipRequire = 0;
    std::vector<std::string> texts;
    std::vector<qzRequireTagItem> tags;
    if (VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL) {
        VmCheckTable(state, 2);
        GetTableFieldInt(state, 2, "version", &version, nullptr);
        GetTableFieldInt(state, 2, "revision", &revision, nullptr);
        GetTableFieldBool(state, 2, "skiprequire", &skipRequire, nullptr);
        // A bad option table is reported before any attempt to load the file.
        int code = ReadRequireTags(state, 2, &texts, &tags);
        if (code) return code;
    }
    qzPluginRecord* record = nullptr;
    int code = LoadPluginFile(name, 1, &record);
    // ERR_USERABORT together with a record that has a handle does not count as a failure: the
    // record is used as it is. With skiprequire set, or once require was already called on it, the
    // result is ERR_PLUGINDOUBLET with the given name as the error argument.
    if (code == ERR_USERABORT && record && record->handle) {
        if (skipRequire || record->requireCalled) {
            SetErrorArgString(name);
            return ERR_PLUGINDOUBLET;
        }
    } else if (code) {
        return code;
    } else {
        code = InitPluginFeatures(state, record);
        if (code) return code;
        // For a freshly loaded plugin, skiprequire stops here with success, so no version check is
        // made.
        if (skipRequire) return 0;
    }
    const qzPluginInfo* info = record->handle->info;
    // A plugin too old is reported by the name the script gave, not by its module name.
    if (!PluginAtLeast(info, version, revision)) return RequiredPluginMissing(name, version, revision);
    // When the plugin has no module name, the name the script passed is used instead.
    std::string module = info->moduleName ? info->moduleName : name;
    // Tags are passed whenever an option table was given, even if it only holds the terminating
    // entry. Without a table, null is passed.
    return RequirePluginVersion(state, module.c_str(), version, revision, 0, 0, tags.empty() ? nullptr : tags.data(),
                                nullptr);
}

// Returns two numbers, known and loaded. Suppose a plugin at version 2, revision 5 is loaded:
// asking for 2,6 gives 0,0, and asking for 1,99 gives 1,1 because a higher version wins whatever
// the revision. A record that is not loaded gives 1,0, and no record at all gives 0,0.
int SysHavePlugin(VmState* state) {
    const char* name = VmCheckString(state, 1);
    int32_t version = VmOptInteger(state, 2, 0);
    int32_t revision = VmOptInteger(state, 3, 0);
    qzPluginRecord* record = FindRecordByFile(name);
    int known = record ? 1 : 0;
    int loaded = 0;
    if (record && record->handle) {
        const qzPluginInfo* info = record->handle->info;
        bool newEnough = info->version > version || (info->version == version && info->revision >= revision);
        // A loaded but older plugin counts as neither.
        if (newEnough)
            loaded = 1;
        else
            known = 0;
    }
    VmPushNumber(state, known);
    VmPushNumber(state, loaded);
    return 2;
}

// Both commands look the plugin up by module name and pass 1 or 0 as the disabled flag.
int SysDisablePlugin(VmState* state) { return SetDisabled(state, 1); }
int SysEnablePlugin(VmState* state) { return SetDisabled(state, 0); }
