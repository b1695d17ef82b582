// The object registry: registered object lists and types, lookups over them, command tables.
#include "runtime/object_registry.h"

#include <cstring>

#include "base/error_codes.h"
#include "platform/os_alloc.h"
#include "runtime/error_messages.h"
#include "vm/vm.h"

namespace {

// Registered lists are kept in registration order. The tail pointer addresses the last node's next
// field, or typeNodes when the registry is empty, so appending needs no walk.
qzObjectTypeNode* typeNodes;
qzObjectTypeNode** typeNodesTail = &typeNodes;
// The next type number to hand out. FreeObjectRegistry resets it.
int32_t nextPluginType = QZ_FIRST_PLUGIN_TYPE;

qzCommandTableNode* commandTables;
qzCommandTableNode** commandTablesTail = &commandTables;

// Calls fn(object) for every object of the type, in lookup order, until it returns false.
template <typename Fn>
void ForEachObject(int32_t type, Fn fn) {
    // An object of the type may sit in any registered list, because filtering is by object->type.
    // Nodes without a list head are skipped.
    for (qzObjectTypeNode* node = typeNodes; node; node = node->next) {
        if (!node->listHead) continue;
        for (qzObjectHeader* object = *node->listHead; object; object = object->next)
            if (object->type == type && !fn(object)) return;
    }
}

}  // namespace

int RegisterObjectList(qzObjectHeader** listHead) { return RegisterObjectType(listHead, nullptr, nullptr, nullptr, 0); }

int RegisterObjectType(qzObjectHeader** listHead, const char* typeName, qzObjectTypeHandler handler,
                       int32_t* typeNumber, int foreign) {
    auto* node = static_cast<qzObjectTypeNode*>(OsAlloc(sizeof(qzObjectTypeNode), 1));
    if (!node) return ERR_MEM;
    node->listHead = listHead;
    if (typeName) {
        size_t n = std::strlen(typeName);
        node->typeName = static_cast<char*>(OsAlloc(n + 1, 0));
        // If the name cannot be allocated, the node is freed before anything links to it, so the
        // registry is left unchanged.
        if (!node->typeName) {
            OsFree(node);
            return ERR_MEM;
        }
        std::memcpy(node->typeName, typeName, n + 1);
        // Only named registrations take a number. The first named type gets 58 and the next gets
        // 59; built-in lists registered between them take none.
        node->typeNumber = nextPluginType++;
        node->handler = handler;
        node->foreign = foreign;
        if (typeNumber) *typeNumber = node->typeNumber;
    }
    *typeNodesTail = node;
    // Linking happens only after every failure point, so a failed registration leaves no
    // half-built node in the chain.
    typeNodesTail = &node->next;
    return 0;
}

// After two named registrations nextPluginType is 60, so this returns 2.
int GetPluginTypeCount() { return nextPluginType - QZ_FIRST_PLUGIN_TYPE; }

const char* GetObjectTypeName(int32_t type) {
    for (qzObjectTypeNode* node = typeNodes; node; node = node->next)
        if (node->typeName && node->typeNumber == type) return node->typeName;
    return nullptr;
}

int CallObjectTypeHandler(VmState* state, int32_t type, void* argument, void* out) {
    for (qzObjectTypeNode* node = typeNodes; node; node = node->next) {
        // The first node with this number and a handler decides the result; later nodes are not
        // consulted.
        if (!node->typeName || node->typeNumber != type || !node->handler) continue;
        // A foreign type's handler is never called: the result is 0, the same as a handler
        // reporting success.
        if (node->foreign) return 0;
        return node->handler(state, argument, out);
    }
    return ERR_WRONGUSAGE;
}

qzObjectHeader* FindObjectById(int32_t type, const qzObjectId& id) {
    qzObjectHeader* found = nullptr;
    ForEachObject(type, [&](qzObjectHeader* object) {
        // Returning true continues the walk; the first match returns false, which stops it.
        if (!SameObjectId(object->id, id)) return true;
        found = object;
        return false;
    });
    return found;
}

int CountObjectsOfType(int32_t type) {
    int count = 0;
    ForEachObject(type, [&](qzObjectHeader*) {
        count++;
        return true;
    });
    return count;
}

void AddObjectToList(qzObjectHeader** listHead, qzObjectHeader* object, int32_t type, const qzObjectId& id) {
    object->type = type;
    // An automatic identifier becomes the object's own address. PushNewObjectHandle later pushes
    // that address as the script's handle.
    object->id = IsAutoObjectId(id) ? qzObjectId{0, object} : id;
    // The walk reaches the end of the list, so appending costs the list's length. object->next is
    // not cleared here, so it must already be null.
    qzObjectHeader** tail = listHead;
    while (*tail) tail = &(*tail)->next;
    *tail = object;
}

void RemoveObjectFromList(qzObjectHeader** listHead, qzObjectHeader* object) {
    // The walk goes over the addresses of the next fields, so the head and inner nodes unlink the
    // same way.
    for (qzObjectHeader** link = listHead; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            return;
        }
    }
}

qzObjectHeader* FindObjectInList(qzObjectHeader* list, const qzObjectId& id) {
    for (qzObjectHeader* node = list; node; node = node->next)
        if (SameObjectId(node->id, id)) return node;
    return nullptr;
}

int FindListObject(qzObjectHeader* list, const qzObjectId& id, int notFound, qzObjectHeader** out) {
    *out = FindObjectInList(list, id);
    if (*out) return 0;
    // A handle that matches nothing yields ERR_FINDARRAY with no error argument. A number is
    // recorded as the error argument for the caller's notFound code.
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return notFound;
}

int GetListObjectArg(VmState* state, int index, qzObjectHeader* list, int notFound, qzObjectHeader** out) {
    qzObjectId id;
    GetObjectIdArg(&id, state, index);
    return FindListObject(list, id, notFound, out);
}

qzObjectHeader* CheckListObject(VmState* state, int index, qzObjectHeader* list, int notFound) {
    qzObjectHeader* object;
    int code = GetListObjectArg(state, index, list, notFound, &object);
    // VmFailCommand ends the command with the code, so a returned object is always one that was
    // found.
    if (code) VmFailCommand(state, code);
    return object;
}

int PushNewObjectHandle(VmState* state, const qzObjectId& requested, const qzObjectHeader* object) {
    // For an identifier the script chose, nothing is pushed. The script already knows that number.
    if (!IsAutoObjectId(requested)) return 0;
    VmPushLightUserdata(state, object->id.pointer);
    return 1;
}

int PushObjectIdsOfType(VmState* state, int32_t type) {
    // The result table must already be on the stack top; one extra slot holds each value before it
    // is stored.
    if (!VmCheckStack(state, 1)) VmRaiseError(state, ERR_STACK);
    int count = 0;
    ForEachObject(type, [&](qzObjectHeader* object) {
        if (object->id.pointer)
            VmPushLightUserdata(state, object->id.pointer);
        else
            VmPushNumber(state, object->id.number);
        // Keys start at 0, so the third matching object is stored at key 2.
        VmRawSetI(state, -2, count);
        count++;
        return true;
    });
    return count;
}

// Every registered list is searched regardless of type, and the first object whose handle equals
// the pointer decides.
int32_t GetTypeOfObjectPointer(const void* pointer) {
    if (!pointer) return -1;
    for (qzObjectTypeNode* node = typeNodes; node; node = node->next) {
        if (!node->listHead) continue;
        for (qzObjectHeader* object = *node->listHead; object; object = object->next)
            if (object->id.pointer == pointer) return object->type;
    }
    return -1;
}

int RegisterCommandTable(const qzCommandRow* table, const char* libraryName) {
    auto* node = static_cast<qzCommandTableNode*>(OsAlloc(sizeof(qzCommandTableNode), 1));
    if (!node) return ERR_MEM;
    node->table = table;
    if (libraryName) {
        size_t n = std::strlen(libraryName);
        // Longer names are cut: a 70-character name keeps its first 63 characters plus the
        // terminator. With a null name the field is not written.
        if (n > QZ_MAX_LIBRARY_NAME) n = QZ_MAX_LIBRARY_NAME;
        std::memcpy(node->libraryName, libraryName, n);
        node->libraryName[n] = 0;
    }
    *commandTablesTail = node;
    commandTablesTail = &node->next;
    return 0;
}

const qzCommandTableNode* GetCommandTables() { return commandTables; }

// Only registry nodes and copied names are freed. The tail pointers are reset so the next
// registration starts a new chain.
void FreeObjectRegistry() {
    while (typeNodes) {
        qzObjectTypeNode* next = typeNodes->next;
        OsFree(typeNodes->typeName);
        OsFree(typeNodes);
        typeNodes = next;
    }
    typeNodesTail = &typeNodes;
    nextPluginType = QZ_FIRST_PLUGIN_TYPE;
    while (commandTables) {
        qzCommandTableNode* next = commandTables->next;
        OsFree(commandTables);
        commandTables = next;
    }
    commandTablesTail = &commandTables;
}
