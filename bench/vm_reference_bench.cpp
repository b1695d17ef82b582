// The script benchmarks of vm_bench written directly in C++ (this file is compiled with -O2):
// the same algorithms on native types, as the lower bound bench/vm_compare.py reports beside the
// VM and python3. Calls that the VM makes through values go through pointers here too.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Works on doubles like the VM's numbers; fib(30) = 832040 takes 2692537 calls, as in the script.
double Fib(double n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

// Get is virtual so each call is dispatched through the object, as the script's SELF looks get up
// in the table; v = 1 matches t.v.
struct Obj {
    double v = 1;
    virtual double Get() const { return v; }
    virtual ~Obj() = default;
};

// noinline keeps the call real when it is made through the pointer in Ref_CCalls1e6; it returns
// its argument.
__attribute__((noinline)) double Command(double x) { return x; }

// Appends a number in its shortest form.
void AppendNumber(std::string& s, double x) {
    char buf[32];
    // Without a format, to_chars writes the shortest form that reads back to the same double: 7
    // gives "7" and 1.5 gives "1.5".
    char* end = std::to_chars(buf, buf + sizeof buf, x).ptr;
    s.append(buf, end);
}

// "k" and the number.
std::string Key(int i) {
    std::string s = "k";
    // The int is converted to double, so Key(42) is "k42".
    AppendNumber(s, i);
    return s;
}

}  // namespace

static void Ref_Fib30(benchmark::State& state) {
    // volatile n keeps the compiler from computing Fib(30) ahead of time; the volatile n in each
    // benchmark below does the same.
    volatile double n = 30;
    for (auto _ : state) benchmark::DoNotOptimize(Fib(n));
}
BENCHMARK(Ref_Fib30)->Unit(benchmark::kMillisecond);

static void Ref_AddLoop1e8(benchmark::State& state) {
    volatile int n = 100000000;
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= n; i++) s = s + 1;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_AddLoop1e8)->Unit(benchmark::kMillisecond);

static void Ref_TableFillSum1e6(benchmark::State& state) {
    volatile int n = 1000000;
    for (auto _ : state) {
        std::vector<double> t;
        for (int i = 1; i <= n; i++) t.push_back(i);
        double s = 0;
        // The script's table is 1-based, hence t[i - 1].
        for (int i = 1; i <= n; i++) s = s + t[i - 1];
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_TableFillSum1e6)->Unit(benchmark::kMillisecond);

// Every step makes a new string from the old one and the piece, as an immutable string must.
static void Ref_Concat2e4(benchmark::State& state) {
    volatile int n = 20000;
    for (auto _ : state) {
        std::string s;
        // s + "x" makes a new string each step, so, as with the script's CONCAT, about 200 million
        // characters are copied in all.
        for (int i = 1; i <= n; i++) s = s + "x";
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(Ref_Concat2e4)->Unit(benchmark::kMillisecond);

static void Ref_TableJoin2e4(benchmark::State& state) {
    volatile int n = 20000;
    for (auto _ : state) {
        std::vector<std::string> t;
        for (int i = 1; i <= n; i++) t.push_back("x");
        size_t total = 0;
        for (const std::string& piece : t) total += piece.size();
        std::string s;
        // The length is totalled first so the join allocates once.
        s.reserve(total);
        for (const std::string& piece : t) s += piece;
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(Ref_TableJoin2e4)->Unit(benchmark::kMillisecond);

static void Ref_MethodCalls1e6(benchmark::State& state) {
    volatile int n = 1000000;
    Obj object;
    // Through a volatile pointer the compiler cannot know the object, so Get goes through the
    // virtual table on each call.
    Obj* volatile o = &object;
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= n; i++) s = s + o->Get();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_MethodCalls1e6)->Unit(benchmark::kMillisecond);

static void Ref_CCalls1e6(benchmark::State& state) {
    volatile int n = 1000000;
    // The volatile pointer keeps each call indirect, as the VM's call through a value is.
    double (*volatile cmd)(double) = Command;
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= n; i++) s = s + cmd(i);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_CCalls1e6)->Unit(benchmark::kMillisecond);

static void Ref_StringKeys1e6(benchmark::State& state) {
    volatile int n = 1000000;
    for (auto _ : state) {
        double s = 0;
        for (int round = 1; round <= 2; round++) {
            // A new map each round, as the script makes a new table.
            std::unordered_map<std::string, double> t;
            for (int i = 1; i <= n; i++) t[Key(i)] = i;
            for (int i = 1; i <= n; i++) s = s + t[Key(i)];
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_StringKeys1e6)->Unit(benchmark::kMillisecond);

static void Ref_StringKeyReads1e6(benchmark::State& state) {
    volatile int n = 1000000;
    for (auto _ : state) {
        double s = 0;
        std::unordered_map<std::string, double> t;
        for (int i = 1; i <= n; i++) t[Key(i)] = i;
        for (int round = 1; round <= 4; round++)
            for (int i = 1; i <= n; i++) {
                int m = i % 46000;
                // Same key as the script: i = 50000 reads Key(50273), and m * m + i stays below
                // INT_MAX.
                s = s + t[Key((m * m + i) % 999983 + 1)];
            }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_StringKeyReads1e6)->Unit(benchmark::kMillisecond);

static void Ref_Concat5x1e6(benchmark::State& state) {
    volatile int n = 1000000;
    for (auto _ : state) {
        std::string s;
        for (int i = 1; i <= n; i++) {
            s = "<";
            AppendNumber(s, i);
            s += "|";
            // i / 4.0 matches the script's DIV: i = 6 gives "<6|1.5>".
            AppendNumber(s, i / 4.0);
            s += ">";
            benchmark::DoNotOptimize(s.data());
        }
    }
}
BENCHMARK(Ref_Concat5x1e6)->Unit(benchmark::kMillisecond);

static void Ref_Concat5Line1e6(benchmark::State& state) {
    volatile int n = 1000000;
    std::string name = "name";
    for (auto _ : state) {
        std::string s;
        for (int i = 1; i <= n; i++) {
            s = "line ";
            AppendNumber(s, i);
            s += ": ";
            s += name;
            s += "\n";
            benchmark::DoNotOptimize(s.data());
        }
    }
}
BENCHMARK(Ref_Concat5Line1e6)->Unit(benchmark::kMillisecond);

static void Ref_NumberToString1e6(benchmark::State& state) {
    volatile int n = 1000000;
    for (auto _ : state) {
        for (int i = 1; i <= n; i++) {
            std::string s;
            AppendNumber(s, i);
            benchmark::DoNotOptimize(s.data());
            std::string t;
            // Multiples of 0.1 often need many digits: 3 * 0.1 gives "0.30000000000000004".
            AppendNumber(t, i * 0.1);
            benchmark::DoNotOptimize(t.data());
        }
    }
}
BENCHMARK(Ref_NumberToString1e6)->Unit(benchmark::kMillisecond);

static void Ref_ClosureCalls1e6(benchmark::State& state) {
    volatile int n = 1000000;
    double x = 1;
    // The lambda holds its copy of x as the script's closure holds its upvalue; std::function adds
    // a call through type erasure.
    std::function<double()> get = [x] { return x; };
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= n; i++) s = s + get();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_ClosureCalls1e6)->Unit(benchmark::kMillisecond);

static void Ref_AbsCalls1e6(benchmark::State& state) {
    volatile int n = 1000000;
    // Initializing a pointer of this type picks the double overload of std::fabs; -i is converted
    // to double, so each call returns i.
    double (*volatile abs)(double) = std::fabs;
    for (auto _ : state) {
        double s = 0;
        for (int i = 1; i <= n; i++) s = s + abs(-i);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Ref_AbsCalls1e6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
