// The dos library's test fixture: the shared command harness with the dos library open, quiet
// progress output and a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/dos/dos.h"
#include "libs/oracle.h"
#include "runtime/runtime.h"
#include "support/commands.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace dostest {

using qztest::Arg;
using qztest::B;
using qztest::N;
using qztest::S;
using qztest::V;
// Wraps qztest::Nil as an Arg so that tests can pass a nil argument.
inline Arg Nil() { return Arg(qztest::Nil{}); }

// Each test gets a fresh command harness with the dos library loaded and its own temporary
// directory; the helpers below forward to the harness.
struct DosTest : ::testing::Test {
    qztest::Commands vm{&qzDosLibrary};
    libtest::TempDir dir;

    // Progress output is silenced for every test.
    void SetUp() override { SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 1}}); }
    // Libraries close first. Then the quiet setting and the quit flag are reset, so a quit raised
    // by one test cannot end commands in the next.
    void TearDown() override {
        vm.CloseLibraries();
        SetRuntimeAttrs(vm, {{QZ_RTA_QUIET, 0}});
        SetQuitFlag(0);
    }

    int Call(const char* name, const std::vector<Arg>& args) { return vm.Call(name, args); }
    void Ok(const char* name, const std::vector<Arg>& args) { vm.Ok(name, args); }
    int Base() const { return vm.Base(); }
    int Results() const { return vm.Results(); }
    double Num(int i = 1) { return vm.Num(i); }
    std::string Str(int i = 1) { return vm.Str(i); }
    double CallNum(const char* name, const std::vector<Arg>& args) { return vm.CallNum(name, args); }
    std::string CallStr(const char* name, const std::vector<Arg>& args) { return vm.CallStr(name, args); }
    int CallErr(const char* name, const std::vector<Arg>& args) { return vm.CallErr(name, args); }
    // Turns a bare name into a path inside this test's temporary directory.
    std::string F(const std::string& name) const { return dir.File(name); }
};

}  // namespace dostest
