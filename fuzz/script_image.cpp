// Arbitrary bytes as a compiled image ("VXS"): the loader must refuse what
// does not hold together, and whatever it accepts must run without reading
// or writing outside itself.  Bytes that do not begin with "VXS" are source
// text: whatever compiles runs too.  A run is cut off after a few thousand
// statements; waits are replaced so that nothing sleeps.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/system_data.h"
#include "fuzz_support.h"
#include "platform/messagebox.h"
#include "script/command_table.h"
#include "script/compiler.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"

namespace {

constexpr int kStatementBudget = 4000;
int gStatements = 0;
vexa::SystemData* gSystem = nullptr;

void CountStatement(vexa::ScriptEngine&) {
    if (++gStatements >= kStatementBudget) gSystem->stopNow = true;
}

std::unique_ptr<vexa::Value> NoWait(vexa::ScriptEngine&, int, vexa::ScriptArguments&) {
    return nullptr;
}

uint8_t* NoReadFlags(const std::string&, uint32_t) {
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vexa::fuzz::QuietBoxes boxes{
        {vexa::platform::MbButtons::AbortRetryIgnore, vexa::platform::MbResult::Ignore}};
    static vexa::SystemData system;
    static vexa::ScriptEngine* engine = [] {
        vexa::platform::MessageBoxSetHandler(&boxes);
        vexa::CommandTableBind("Wait", &NoWait);
        vexa::CommandTableBind("TimerWait", &NoWait);
        vexa::ScriptHooksGlobal().modeInputCancel = &CountStatement;
        vexa::ScriptReadFlagsProviderSet(&NoReadFlags);
        gSystem = &system;
        auto* e = std::make_unique<vexa::ScriptEngine>().release();
        e->system = &system;
        return e;
    }();

    vexa::CompiledScript script;
    if (size >= 3 && data[0] == 'V' && data[1] == 'X' && data[2] == 'S') {
        if (!vexa::ScriptImageRead(data, size, script, nullptr)) return 0;
    } else {
        std::string text(reinterpret_cast<const char*>(data), size);
        if (!vexa::ScriptCompile("fuzz.vxs", text, script)) return 0;
    }
    vexa::ScriptFrame* frame = vexa::ScriptFramePush(*engine);
    if (!vexa::ScriptFrameInstall(*frame, "fuzz.vxs", std::move(script))) {
        std::fprintf(stderr, "an image that was read did not validate\n");
        std::abort();
    }
    gStatements = 0;
    system.stopNow = false;
    system.titleRequest = false;
    system.loadRequest = false;
    system.quitRequest = false;
    vexa::ScriptRun(*engine);
    while (!engine->frames.empty()) vexa::ScriptFramePop(*engine, engine->frames.back().get());
    return 0;
}
