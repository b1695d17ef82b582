/*
 * Builds test arguments and runs VM commands. Each Arg pairs a closure that pushes exactly one
 * value with the text that failure messages show; tables, lists and script functions nest other
 * Args and push them when their own closure runs. Commands opens a VM and its libraries, Call
 * looks up the lowercased global name and calls it protected with every result kept, and the
 * wrappers save the stack top first and restore it afterwards. RunAsCommand reaches a
 * std::function through a plain C trampoline and a global pointer that it saves and restores
 * around each call.
 */
#include "support/commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "asm/asm.h"
#include "runtime/error_messages.h"
#include "runtime/object_registry.h"
#include "vm/vm_aux.h"
#include "vm/vm_runtime_link.h"

namespace qztest {

Arg::Arg(Nil) : Arg([](VmState* state) { VmPushNil(state); }, "nil") {}

Arg Arg::Boolean(bool b) {
    return Arg([b](VmState* state) { VmPushBoolean(state, b); }, b ? "true" : "false");
}

Arg::Arg(const char* s) : Arg(std::string(s)) {}

// Pushes the string with its length, so embedded zero bytes reach the command; the text is the
// string in double quotes.
Arg::Arg(std::string s) : Arg([s](VmState* state) { VmPushLString(state, s.data(), s.size()); }, "\"" + s + "\"") {}

Arg Arg::Number(double n) {
    return Arg([n](VmState* state) { VmPushNumber(state, n); }, RenderNumber(n));
}

// The text is built before the fields are moved into the closure; for fields a = 1 and b = "x" it
// reads {"a" = 1, "b" = "x"}.
Arg Arg::Table(std::vector<std::pair<Arg, Arg>> fields) {
    std::string text = "{";
    for (const auto& [key, value] : fields) text += (text.size() > 1 ? ", " : "") + key.text_ + " = " + value.text_;
    return Arg(
        [fields = std::move(fields)](VmState* state) {
            VmNewTable(state);
            for (const auto& [key, value] : fields) {
                key.PushOnto(state);
                value.PushOnto(state);
                // The table sits below the pushed key and value, at -3.
                VmRawSet(state, -3);
            }
        },
        text + "}");
}

// Items go to keys first, first + 1, ...: with first 1 the items x, y, z land at keys 1, 2 and 3;
// with the default 0 they land at 0, 1 and 2.
Arg Arg::List(std::vector<Arg> items, int first) {
    std::string text = "{";
    for (const Arg& item : items) text += (text.size() > 1 ? ", " : "") + item.text_;
    return Arg(
        [items = std::move(items), first](VmState* state) {
            VmNewTable(state);
            for (size_t i = 0; i < items.size(); i++) {
                items[i].PushOnto(state);
                // The table is just below the pushed item, at -2.
                VmRawSetI(state, -2, first + static_cast<int>(i));
            }
        },
        text + "}");
}

Arg Arg::Function(VmCFunction f) {
    return Arg([f](VmState* state) { VmPushCFunction(state, f); }, "function");
}

namespace {

struct AssembledChunk {
    std::vector<uint8_t> bytes;
    bool done = false;
};

// Reader for VmLoad: the first call hands over the whole assembled buffer, and every later call
// returns size 0 and null to end the chunk.
const char* ReadAssembled(void* data, size_t* size) {
    auto* chunk = static_cast<AssembledChunk*>(data);
    if (chunk->done) {
        *size = 0;
        return nullptr;
    }
    chunk->done = true;
    *size = chunk->bytes.size();
    return reinterpret_cast<const char*>(chunk->bytes.data());
}

}  // namespace

// The text is assembled each time the argument is pushed; on any failure the test fails and nil is
// pushed instead, so the argument still stands for one value.
Arg Arg::Script(std::string assemblerText) {
    return Arg(
        [text = std::move(assemblerText)](VmState* state) {
            std::string error;
            AssembledChunk chunk{QzAssemble(text, &error)};
            if (chunk.bytes.empty()) ADD_FAILURE() << "assembler: " << error << "\n" << text;
            // The main function runs once and returns the function that the argument stands for.
            if (chunk.bytes.empty() || VmLoad(state, ReadAssembled, &chunk, "=test") != 0 ||
                VmProtectedCall(state, 0, 1, 0) != 0) {
                ADD_FAILURE() << "the script argument does not load and run:\n" << text;
                VmPushNil(state);
            }
        },
        "script function");
}

Arg Arg::Stack(int index) {
    return Arg([index](VmState* state) { VmPushValue(state, index); }, "stack[" + std::to_string(index) + "]");
}

Arg Arg::Pointer(void* p) {
    return Arg([p](VmState* state) { VmPushLightUserdata(state, p); }, "userdata");
}

Arg Arg::Pushed(std::function<void(VmState*)> push) { return Arg(std::move(push), "value"); }

// %.14g writes 3 as "3", 0.1 as "0.1" and 1e20 as "1e+20".
std::string RenderNumber(double n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14g", n);
    return buffer;
}

// Reads the string with its length, so embedded zero bytes are kept.
std::string Bytes(VmState* state, int index) {
    if (VmType(state, index) == VM_TSTRING) return std::string(VmToString(state, index), VmStrLen(state, index));
    return Render(state, index);
}

std::string Render(VmState* state, int index) {
    switch (VmType(state, index)) {
    case VM_TNIL: return "nil";
    case VM_TNONE: return "none";
    case VM_TBOOLEAN: return VmToBoolean(state, index) ? "true" : "false";
    case VM_TNUMBER: return RenderNumber(VmToNumber(state, index));
    case VM_TSTRING: return "\"" + Bytes(state, index) + "\"";
    default: return VmTypeName(state, VmType(state, index));
    }
}

// state_ is declared before libraries_, so the VM exists before any library is opened.
Commands::Commands(std::initializer_list<const qzLibraryDescriptor*> libraries)
    : state_(VmOpen()), libraries_(libraries) {
    for (const qzLibraryDescriptor* library : libraries_) EXPECT_EQ(OpenLibrary(state_, library), 0) << library->name;
}

// Libraries close while the VM is still open; the object registry and runtime link are reset after
// the VM is gone, for the next test.
Commands::~Commands() {
    CloseLibraries();
    VmClose(state_);
    FreeObjectRegistry();
    VmResetRuntimeLink();
}

// ::CloseLibraries takes a null-terminated array, hence the appended null; the clear makes the
// destructor's later call return at once.
void Commands::CloseLibraries() {
    if (libraries_.empty()) return;
    libraries_.push_back(nullptr);
    ::CloseLibraries(state_, libraries_.data());
    libraries_.clear();
}

// base_ is recorded before anything is pushed, so Results, Num and Str count from it. If the name
// is not a function the test fails, but the protected call still runs and returns its error code.
int Commands::Call(const std::string& name, const std::vector<Arg>& args) {
    base_ = VmGetTop(state_);
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VmPushString(state_, key.c_str());
    VmGetTable(state_, VM_GLOBALSINDEX);
    EXPECT_EQ(VmType(state_, -1), VM_TFUNCTION) << name << " is no command";
    for (const Arg& arg : args) arg.PushOnto(state_);
    return VmProtectedCall(state_, static_cast<int>(args.size()), VM_MULTRET, 0);
}

int Commands::CallFresh(const std::string& name, const std::vector<Arg>& args) {
    VmSetTop(state_, 0);
    return Call(name, args);
}

int Commands::Results() const { return VmGetTop(state_) - base_; }

double Commands::Num(int i) const { return VmToNumber(state_, base_ + i); }

std::string Commands::Str(int i) const {
    const char* s = VmToString(state_, base_ + i);
    return s ? std::string(s, VmStrLen(state_, base_ + i)) : std::string("<none>");
}

std::string Commands::Run(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    int status = Call(name, args);
    std::string out;
    if (status) {
        out = "ERR " + std::to_string(status);
    } else {
        // Results lie between the saved top and the new top; on an error only the code is
        // reported.
        for (int i = top + 1; i <= VmGetTop(state_); i++) out += (i > top + 1 ? ", " : "") + Render(state_, i);
    }
    VmSetTop(state_, top);
    return out;
}

double Commands::CallNum(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    EXPECT_EQ(Call(name, args), 0) << name;
    // -12345 marks a call that returned nothing.
    double n = Results() > 0 ? Num() : -12345;
    VmSetTop(state_, top);
    return n;
}

std::string Commands::CallStr(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    EXPECT_EQ(Call(name, args), 0) << name;
    std::string s = Str();
    VmSetTop(state_, top);
    return s;
}

void Commands::Ok(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    EXPECT_EQ(Call(name, args), 0) << name;
    VmSetTop(state_, top);
}

int Commands::CallErr(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    int code = Call(name, args);
    VmSetTop(state_, top);
    return code;
}

Outcome Commands::Take(const std::string& name, const std::vector<Arg>& args) {
    int top = VmGetTop(state_);
    Outcome outcome;
    outcome.error = Call(name, args);
    if (outcome.error) {
        outcome.message = FormatErrorText(outcome.error);
    } else {
        for (int i = top + 1; i <= VmGetTop(state_); i++) {
            // Only the first light userdata is kept as a pointer; every result, that one included,
            // is also kept as bytes.
            if (!outcome.pointer && VmType(state_, i) == VM_TLIGHTUSERDATA) outcome.pointer = VmToUserdata(state_, i);
            outcome.values.push_back(Bytes(state_, i));
        }
    }
    VmSetTop(state_, top);
    return outcome;
}

namespace {

// The body of the RunAsCommand call in progress; the previous value is saved and put back, so a
// body may itself call RunAsCommand.
const std::function<int(VmState*)>* currentBody;

// A plain C function cannot capture the body, so it calls the one that currentBody points at.
int Trampoline(VmState* state) { return (*currentBody)(state); }

}  // namespace

int RunAsCommand(VmState* state, const std::vector<Arg>& args, const std::function<int(VmState*)>& body, int nresults) {
    const std::function<int(VmState*)>* saved = currentBody;
    currentBody = &body;
    VmPushCFunction(state, Trampoline);
    for (const Arg& arg : args) arg.PushOnto(state);
    int status = VmProtectedCall(state, static_cast<int>(args.size()), nresults, 0);
    currentBody = saved;
    return status;
}

}  // namespace qztest
