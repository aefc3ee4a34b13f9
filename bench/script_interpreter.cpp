// Interpreter speed: a tight loop of assignments, comparisons and jumps, run
// by the script engine and by Lua 5.4 in the same process.  The ratio
// (Lua's time per loop iteration / ours) is what matters; these machines are
// too noisy for absolute times.  Our statement count per iteration is shown
// for reference only: it counts compiled statements (a target, a "=", an
// If, a brace), which are not Lua's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/system_data.h"
#include "script/compiler.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"

#if __has_include(<lua5.4/lua.hpp>)
#include <lua5.4/lua.hpp>
#define VEXA_BENCH_LUA 1
#elif __has_include(<lua.hpp>)
#include <lua.hpp>
#define VEXA_BENCH_LUA 1
#endif

namespace {

constexpr int kIterations = 200000;

const char kScript[] =
    "Flag[1] = 0;\r\n"
    "loop:\r\n"
    "Flag[1] = Flag[1] + 1;\r\n"
    "Flag[2] = Flag[1] * 3 - 2;\r\n"
    "If(Flag[1] < 200000) { ScriptJump(loop); }\r\n";

const char kLua[] =
    "local Flag = {}\n"
    "Flag[1] = 0\n"
    "::loop::\n"
    "Flag[1] = Flag[1] + 1\n"
    "Flag[2] = Flag[1] * 3 - 2\n"
    "if Flag[1] < 200000 then goto loop end\n"
    "return Flag[2]\n";

uint64_t gStatements = 0;
void CountStatement(vexa::ScriptEngine&) {
    ++gStatements;
}
uint8_t* NoReadFlags(const std::string&, uint32_t) {
    return nullptr;
}

struct Interpreter {
    vexa::SystemData system;
    vexa::ScriptEngine engine;
    vexa::CompiledScript compiled;
    uint64_t statementsPerRun = 0;

    Interpreter() {
        engine.system = &system;
        vexa::ScriptReadFlagsProviderSet(&NoReadFlags);
        std::string text = kScript;
        if (!vexa::ScriptCompile("bench.vxs", text, compiled))
            std::fprintf(stderr, "bench script did not compile\n");
        // Count the statements of one run once, then run without the hook.
        vexa::ScriptHooksGlobal().modeInputCancel = &CountStatement;
        gStatements = 0;
        Run();
        statementsPerRun = gStatements;
        vexa::ScriptHooksGlobal().modeInputCancel = nullptr;
    }
    int32_t Run() {
        vexa::ScriptFrame* frame = vexa::ScriptFramePush(engine);
        vexa::ScriptFrameInstall(*frame, "bench.vxs", compiled);
        vexa::ScriptRun(engine);
        return engine.Flag[2];
    }
};

Interpreter& TheInterpreter() {
    static Interpreter interpreter;
    return interpreter;
}

void BM_ScriptLoop(benchmark::State& state) {
    Interpreter& in = TheInterpreter();
    for (auto _ : state) benchmark::DoNotOptimize(in.Run());
    state.counters["statements/s"] = benchmark::Counter(
        static_cast<double>(in.statementsPerRun), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["iterations/s"] =
        benchmark::Counter(kIterations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

#ifdef VEXA_BENCH_LUA
struct Lua {
    lua_State* L = luaL_newstate();
    Lua() {
        luaL_openlibs(L);
        luaL_loadstring(L, kLua);
        lua_setglobal(L, "bench");
    }
    ~Lua() { lua_close(L); }
    int64_t Run() {
        lua_getglobal(L, "bench");
        lua_call(L, 0, 1);
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
};

void BM_LuaLoop(benchmark::State& state) {
    static Lua lua;
    for (auto _ : state) benchmark::DoNotOptimize(lua.Run());
    state.counters["iterations/s"] =
        benchmark::Counter(kIterations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

// Both loops in turn, so that they share the machine's state; the ratio is
// Lua's time per loop iteration over ours (at least 0.5 is the aim).
void BM_ScriptOverLua(benchmark::State& state) {
    static Lua lua;
    Interpreter& in = TheInterpreter();
    // The same loop gives the same last value, or the comparison is void.
    if (in.Run() != lua.Run()) {
        state.SkipWithError("the two loops end with different values");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(in.Run());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lua.Run());
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // Time per loop iteration, Lua's over ours: both run the same loop (two
    // assignments, one comparison and one jump back per iteration), so this
    // is the work done per second, ours over Lua's.
    state.counters["ratio"] = theirs / ours;
    state.counters["statements_per_iteration"] =
        static_cast<double>(in.statementsPerRun) / kIterations;
}
BENCHMARK(BM_ScriptOverLua)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
