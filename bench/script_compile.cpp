// Compile throughput on a large generated script, against one plain pass over
// the same bytes that only steps over Shift-JIS characters.  Both run in this
// process, so the ratio holds on a noisy machine where absolute times drift.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "script/compiler.h"

namespace {

// A script of the usual mix: labels, comments, blocks, assignments with
// expressions and indexes, calls with Japanese message texts.
std::string GenerateScript(size_t targetBytes) {
    std::string s;
    int n = 0;
    while (s.size() < targetBytes) {
        std::string k = std::to_string(n);
        s += "scene" + k + "\r\n";
        s += "// \x83\x56\x81[\x83\x93" + k +
             " \x82\xCC\x8F\x80\x94\xF5\r\n";  // a comment in Japanese
        s += "Flag[" + k + "] = Flag[" + k + "] + 1 * (3 - Random(5)) / 2\r\n";
        s += "String[1] = \"\x95\x5C\x8E\xA6\" + \x8E\xE5\x90l\x8C\xF6\r\n";
        s += "If(Flag[" + k + "] > 0x10) {\r\n";
        s += "\tStrOut("
             "\"\x8D\xA1\x93\xFA\x82\xCD\x82\xA2\x82\xA2\x93V\x8B\x43\x82\xC5\x82\xB7\x82\xCB\x81"
             "\x42\")\r\n";
        s += "\tKeyWait()\r\n";
        s += "} else {\r\n";
        s += "\tGraphicLoad(1, \"bg" + k + ".png\", 0, 0); Wait(100)\r\n";
        s += "}\r\n";
        s += "ScriptJump(scene" + k + ")\r\n\r\n";
        ++n;
    }
    return s;
}

class QuietBoxes : public vexa::platform::MessageBoxHandler {
  public:
    vexa::platform::MbResult Show(const vexa::platform::MessageBoxRequest&) override {
        ++shown;
        return vexa::platform::MbResult::Cancel;
    }
    int shown = 0;
};

const std::string& Script() {
    static const std::string script = GenerateScript(4u << 20);
    return script;
}

// Out of line and on a cache line of its own.  Inlined into the timing loop,
// its loop sat wherever the linker happened to put the benchmark, and on
// processors that decode a jump across a 32-byte boundary slowly it ran twice
// as long in some builds as in others: the ratio swung with unrelated code.
__attribute__((noinline, aligned(64))) size_t PlainPass(const std::string& text) {
    size_t characters = 0;
    size_t i = 0;
    while (i < text.size()) {
        i += vexa::platform::CharLength(text.data(), i, text.size());
        ++characters;
    }
    return characters;
}

void BM_PlainPass(benchmark::State& state) {
    const std::string& script = Script();
    for (auto _ : state) benchmark::DoNotOptimize(PlainPass(script));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void BM_ScriptCompile(benchmark::State& state) {
    const std::string& script = Script();
    QuietBoxes boxes;
    vexa::platform::MessageBoxHandler* previous = vexa::platform::MessageBoxSetHandler(&boxes);
    double compileSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        std::string text = script;  // the compiler works on its text in place
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(PlainPass(text));
        auto t1 = Clock::now();
        vexa::CompiledScript compiled;
        bool ok = vexa::ScriptCompile("bench.vxs", text, compiled);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(compiled.code.data());
        if (!ok) state.SkipWithError("the generated script does not compile");
        double compile = std::chrono::duration<double>(t2 - t1).count();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        compileSeconds += compile;
        state.SetIterationTime(compile);
    }
    vexa::platform::MessageBoxSetHandler(previous);
    if (boxes.shown != 0) state.SkipWithError("the generated script shows boxes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(script.size()) *
                                                state.iterations() / 1e6 / compileSeconds);
    state.counters["ratio_to_plain_pass"] = plainSeconds > 0 ? compileSeconds / plainSeconds : 0;
}
BENCHMARK(BM_ScriptCompile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
