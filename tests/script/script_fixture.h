// An engine of its own, with its own settings object, for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/system_data.h"
#include "script/interpreter.h"
#include "script/script_builder.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"
#include "support/message_box_recorder.h"

namespace vexa::test {

// Tests get a new engine and settings object each, while the read-flags provider is set through a
// free function and has to be taken back afterwards.
class ScriptTest : public ::testing::Test {
  protected:
    ScriptTest()
        : system(std::make_unique<SystemData>()), engine(std::make_unique<ScriptEngine>()) {
        engine->system = system.get();
        ScriptReadFlagsProviderSet(&ScriptTest::NoReadFlags);
    }
    ~ScriptTest() override {
        // The engine goes first, while the provider and the settings object it points to are still
        // there.
        engine.reset();
        ScriptReadFlagsProviderSet(nullptr);
    }

    static uint8_t* NoReadFlags(const std::string&, uint32_t) { return nullptr; }

    // Pushes the script as the only frame and runs it to the end.
    bool Run(ScriptBuilder& builder, const std::string& name = "test.vxs") {
        ScriptFrame* frame = ScriptFramePush(*engine);
        if (!ScriptFrameInstall(*frame, name, builder.script)) {
            // Removes the frame that could not be filled, so that a later run does not find it.
            ScriptFramePop(*engine, frame);
            return false;
        }
        return ScriptRun(*engine);
    }

    int32_t Flag(int index) const { return engine->Flag[static_cast<size_t>(index)]; }
    std::string String(int index) const {
        // An unset slot reads as "<unset>", which keeps it apart from a slot holding an empty
        // text.
        const auto& slot = engine->String[static_cast<size_t>(index)];
        return slot ? *slot : std::string("<unset>");
    }

    MessageBoxRecorder boxes;
    // Declared before engine, which keeps a raw pointer to it: members are destroyed in reverse
    // order.
    std::unique_ptr<SystemData> system;
    std::unique_ptr<ScriptEngine> engine;
};

}  // namespace vexa::test
