// Interpreter speed: a tight loop of assignments, comparisons and jumps, run
// by the script engine and by Lua 5.4 in the same process.  The ratio
// (Lua's time per loop iteration / ours) is what matters; these machines are
// too noisy for absolute times.
//
// Three rows:
// - BM_ScriptOverLua: the engine as a game gets it.  Every subsystem is
//   installed by the install step start-up runs (so every per-statement hook
//   a game has is on), the read flags come from the runtime's store through
//   the provider start-up sets, and the game window's input link is in
//   place over a window, as on the game thread.
// - BM_BareScriptOverLua: the executor alone (no hook, no read flags).
// - BM_ProgramOverLua: the built program itself runs a game folder made here,
//   a 10-million-iteration loop; the run of an empty game is taken off its
//   time, and Lua runs the same loop in this process.
//
// Our statement count per iteration is shown for reference only: it counts
// compiled statements (a target, a "=", an If, a brace), which are not Lua's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/game_thread.h"
#include "app/game_window_link.h"
#include "app/runtime.h"
#include "core/system_data.h"
#include "message/window_link.h"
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// The whole-program loop, as a game's start script and in Lua.
constexpr int kProgramIterations = 10000000;
const char kProgramScript[] =
    "Flag[1] = 0;\r\n"
    "loop:\r\n"
    "Flag[1] = Flag[1] + 1;\r\n"
    "If(Flag[1] < 10000000) { ScriptJump(loop); }\r\n";
const char kEmptyScript[] = "Flag[1] = 0;\r\n";
const char kProgramLua[] =
    "local Flag = {}\n"
    "Flag[1] = 0\n"
    "::loop::\n"
    "Flag[1] = Flag[1] + 1\n"
    "if Flag[1] < 10000000 then goto loop end\n"
    "return Flag[1]\n";

uint8_t* NoReadFlags(const std::string&, uint32_t) {
    return nullptr;
}
// The provider the game's setup installed (none before it ran).
vexa::ScriptReadFlagsProvider gProvider = nullptr;

// Counts statements through the mode hook for one run, then puts the hook
// back.
uint64_t gStatements = 0;
void CountStatement(vexa::ScriptEngine&) {
    ++gStatements;
}

struct Interpreter {
    vexa::ScriptEngine* engine = nullptr;
    vexa::CompiledScript compiled;
    uint64_t statementsPerRun = 0;
    bool ready = false;

    int32_t Run() {
        vexa::ScriptFrame* frame = vexa::ScriptFramePush(*engine);
        vexa::ScriptFrameInstall(*frame, "bench.vxs", compiled);
        vexa::ScriptRun(*engine);
        return engine->Flag[2];
    }
    void CountStatements() {
        vexa::ScriptHooks& hooks = vexa::ScriptHooksGlobal();
        const vexa::ScriptHooks saved = hooks;
        hooks = vexa::ScriptHooks{};
        hooks.modeInputCancel = &CountStatement;
        vexa::ScriptReadFlagsProviderSet(&NoReadFlags);
        gStatements = 0;
        Run();
        statementsPerRun = gStatements;
        vexa::ScriptReadFlagsProviderSet(gProvider);
        hooks = saved;
    }
};

// The engine as start-up leaves it for the game thread.
struct GameInterpreter : Interpreter {
    std::unique_ptr<vexa::GameWindowLink> link;

    GameInterpreter() {
        std::string error;
        if (!vexa::EngineSubsystemsInstall(&error)) {
            std::fprintf(stderr, "the install step failed: %s\n", error.c_str());
            return;
        }
        vexa::Runtime& runtime = vexa::RuntimeGet();
        runtime.system.Init(nullptr);
        gProvider = vexa::RuntimeReadFlags;
        vexa::ScriptReadFlagsProviderSet(gProvider);
        link = std::make_unique<vexa::GameWindowLink>(runtime.window);
        vexa::MessageWindowLinkSet(link.get());
        engine = &runtime.engine;
        std::string text = kScript;
        if (!vexa::ScriptCompile("bench.vxs", text, compiled)) {
            std::fprintf(stderr, "bench script did not compile\n");
            return;
        }
        CountStatements();
        ready = true;
    }
};

// The executor alone: its own engine, no hook and no read flags while it runs.
struct BareInterpreter : Interpreter {
    vexa::SystemData system;
    vexa::ScriptEngine own;

    BareInterpreter() {
        own.system = &system;
        engine = &own;
        std::string text = kScript;
        if (!vexa::ScriptCompile("bench.vxs", text, compiled)) {
            std::fprintf(stderr, "bench script did not compile\n");
            return;
        }
        CountStatements();
        ready = true;
    }
    int32_t RunBare() {
        vexa::ScriptHooks& hooks = vexa::ScriptHooksGlobal();
        const vexa::ScriptHooks saved = hooks;
        hooks = vexa::ScriptHooks{};
        vexa::ScriptReadFlagsProviderSet(&NoReadFlags);
        const int32_t result = Run();
        vexa::ScriptReadFlagsProviderSet(gProvider);
        hooks = saved;
        return result;
    }
};

GameInterpreter& TheGame() {
    static GameInterpreter interpreter;
    return interpreter;
}

BareInterpreter& TheBare() {
    static BareInterpreter interpreter;
    return interpreter;
}

void BM_ScriptLoop(benchmark::State& state) {
    GameInterpreter& in = TheGame();
    if (!in.ready) {
        state.SkipWithError("the engine could not be set up");
        return;
    }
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
    explicit Lua(const char* chunk) {
        luaL_openlibs(L);
        luaL_loadstring(L, chunk);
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
    static Lua lua(kLua);
    for (auto _ : state) benchmark::DoNotOptimize(lua.Run());
    state.counters["iterations/s"] =
        benchmark::Counter(kIterations, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

// One of ours and one of Lua's in turn, so that they share the machine's
// state; the ratio is Lua's time per loop iteration over ours (at least 0.5
// is the aim).  Both run the same loop (two assignments, one comparison and
// one jump back per iteration), so this is the work done per second, ours
// over Lua's.
template <class Ours>
void RatioAgainstLua(benchmark::State& state, const Interpreter& in, Ours ours) {
    static Lua lua(kLua);
    if (!in.ready) {
        state.SkipWithError("the engine could not be set up");
        return;
    }
    // The same loop gives the same last value, or the comparison is void.
    if (ours() != lua.Run()) {
        state.SkipWithError("the two loops end with different values");
        return;
    }
    double oursSeconds = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(ours());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(lua.Run());
        auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = theirs / oursSeconds;
    state.counters["ns_per_iteration"] = oursSeconds / state.iterations() / kIterations * 1e9;
    state.counters["lua_ns_per_iteration"] = theirs / state.iterations() / kIterations * 1e9;
    state.counters["statements_per_iteration"] =
        static_cast<double>(in.statementsPerRun) / kIterations;
}

void BM_ScriptOverLua(benchmark::State& state) {
    GameInterpreter& in = TheGame();
    RatioAgainstLua(state, in, [&in] { return in.Run(); });
}
BENCHMARK(BM_ScriptOverLua)->Unit(benchmark::kMillisecond);

void BM_BareScriptOverLua(benchmark::State& state) {
    BareInterpreter& in = TheBare();
    RatioAgainstLua(state, in, [&in] { return in.RunBare(); });
}
BENCHMARK(BM_BareScriptOverLua)->Unit(benchmark::kMillisecond);

// ---- the built program ----

fs::path Program() {
    fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "vexa";
}

void WriteGame(const fs::path& folder, const char* script) {
    fs::create_directories(folder);
    std::ofstream(folder / "start.vxs", std::ios::binary) << script;
    fs::remove(folder / "System.dat");
}

// Wall seconds of one run of the program on a game folder, or a negative
// number when it did not end normally.
double RunGame(const fs::path& program, const fs::path& folder) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VEXA_NONINTERACTIVE", "1", 1);
        const std::string p = program.string(), f = folder.string();
        ::execl(p.c_str(), p.c_str(), f.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ProgramOverLua(benchmark::State& state) {
    const fs::path program = Program();
    if (!fs::exists(program)) {
        state.SkipWithError(("the program is not built: " + program.string()).c_str());
        return;
    }
    static Lua lua(kProgramLua);
    const fs::path base =
        fs::temp_directory_path() / ("vexa-interpreter-" + std::to_string(::getpid()));
    const fs::path loop = base / "loop", empty = base / "empty";
    WriteGame(loop, kProgramScript);
    WriteGame(empty, kEmptyScript);
    double loopSeconds = 0, emptySeconds = 0, luaSeconds = 0;
    for (auto _ : state) {
        const double a = RunGame(program, loop);
        const double b = RunGame(program, empty);
        const auto t0 = Clock::now();
        const int64_t last = lua.Run();
        const auto t1 = Clock::now();
        if (a < 0 || b < 0 || last != kProgramIterations) {
            state.SkipWithError("a run did not end normally");
            break;
        }
        loopSeconds += a;
        emptySeconds += b;
        luaSeconds += std::chrono::duration<double>(t1 - t0).count();
    }
    fs::remove_all(base);
    const double n = static_cast<double>(state.iterations());
    const double ours = loopSeconds - emptySeconds;
    state.counters["ratio"] = ours > 0 ? luaSeconds / ours : 0;
    state.counters["loop_s"] = ours / n;
    state.counters["empty_game_s"] = emptySeconds / n;
    state.counters["lua_s"] = luaSeconds / n;
}
// Three turns of each, since one run of a whole program varies with the
// machine more than the loop does.
BENCHMARK(BM_ProgramOverLua)->Iterations(3)->Unit(benchmark::kSecond);
#endif

}  // namespace

BENCHMARK_MAIN();
