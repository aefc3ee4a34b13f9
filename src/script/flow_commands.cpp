// ScriptCall, ScriptJump, Return and Restart.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/not_built.h"
#include "core/system_data.h"
#include "platform/messagebox.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"

namespace vexa {

namespace {

void LabelErrorBox(const std::string& text) {
    platform::MessageBoxShow(text, "Label Error", platform::MbButtons::Ok, platform::MbIcon::Stop);
}

std::string Format(const char* format, const std::string& a, const std::string& b = {},
                   const std::string& c = {}) {
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str(), c.c_str());
    return out;
}

bool IsLabel(const ScriptArguments& arguments, int k) {
    return arguments.items[k].recordType == kRecordWord && arguments.items[k].text;
}

// A file is named by a text literal or constant, a named string or a String
// or GlobalString variable; the text of a temporary does not count.
bool IsFile(const ScriptArguments& arguments, int k) {
    const uint32_t t = arguments.items[k].recordType;
    return t == kRecordTextConstant || t == kRecordTextLiteral || t == kRecordTextVariable ||
           t == kRecordIndexedText;
}

// The first word record of the frame named `label` decides; records of
// other types carry no label name.
bool LabelFind(const ScriptFrame& frame, const char* label, int32_t* pc) {
    for (const ScriptRecord& r : frame.script.records) {
        if (r.type != kRecordWord) continue;
        const char* name = ScriptDataText(frame, r.nameOffset);
        if (!name || std::strcmp(name, label) != 0) continue;
        return ScriptWordTarget(frame, r, pc);
    }
    return false;
}

void FrameEnd(ScriptFrame& frame) {
    frame.pc = ScriptFrameCodeCount(frame);
    frame.nextPc = frame.pc;
}

void FrameStartAt(ScriptFrame& frame, int32_t pc) {
    frame.pc = pc;
    frame.nextPc = pc;
}

// Pushes a frame with `file` loaded into it and starts it at `label`; false
// (and the new frame ends at once) when the label is not there.
bool CallFileAtLabel(ScriptEngine& engine, const std::string& file, const std::string& label) {
    ScriptCallFile(engine, file);
    ScriptFrame* called = ScriptEngineTop(engine);
    int32_t pc = 0;
    if (LabelFind(*called, label.c_str(), &pc)) {
        FrameStartAt(*called, pc);
        return true;
    }
    FrameEnd(*called);
    return false;
}

const char kParameterError[] =
    "ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[%s]\n\nParameter is NotLabelType "
    "and NotStringType";

}  // namespace

std::unique_ptr<Value> CommandScriptCall(ScriptEngine& engine, int count,
                                         ScriptArguments& arguments) {
    ScriptFrame* current = ScriptEngineTop(engine);
    if (!current) return nullptr;
    const std::string script = current->name;
    if ((count == 1 || count == 2) && engine.frames.size() >= kScriptCallDepthMax) {
        // Every frame holds a compiled copy of its file: calls that never
        // return would take memory until there is none.  The call is refused
        // and the script goes on, as after a label that is not there.
        char depth[16];
        std::snprintf(depth, sizeof depth, "%zu", engine.frames.size());
        platform::MessageBoxShow(
            Format("ScriptCall Depth Over\n\nCommand[ScriptCall]\nScripte[%s]\n\nDepth[%s]", script,
                   depth),
            "ScriptCall Error", platform::MbButtons::Ok, platform::MbIcon::Stop);
        return nullptr;
    }
    if (count == 1) {
        if (IsLabel(arguments, 0)) {
            const std::string label = arguments.items[0].text;
            if (!CallFileAtLabel(engine, script, label)) {
                LabelErrorBox(
                    Format("ScriptCall Label Not "
                           "Found\n\nCommand[ScriptCall]\nScripte[%s]\n\nCallLabel[%s]",
                           script, label));
            }
        } else if (IsFile(arguments, 0)) {
            ScriptCallFile(engine, ArgumentText(arguments, count, 0));
        } else {
            LabelErrorBox(Format(kParameterError, script));
        }
    } else if (count == 2) {
        const std::string file = ArgumentText(arguments, count, 0);
        const std::string label = ArgumentText(arguments, count, 1);
        if (!CallFileAtLabel(engine, file, label)) {
            LabelErrorBox(
                Format("ScriptCall Label Not "
                       "Found\n\nCommand[ScriptCall]\nScripte[%s]\n\nCallFile[%s]\nCallLabel[%s]",
                       script, file, label));
        }
    }
    return nullptr;
}

std::unique_ptr<Value> CommandScriptJump(ScriptEngine& engine, int count,
                                         ScriptArguments& arguments) {
    ScriptFrame* current = ScriptEngineTop(engine);
    if (!current) return nullptr;
    const std::string& script = current->name;
    if (count == 1) {
        if (IsLabel(arguments, 0)) {
            const char* label = arguments.items[0].text;
            int32_t pc = 0;
            // The label's own record holds its position in this script.
            const ScriptRecord* record = ScriptRecordAt(*current, arguments.items[0].recordIndex);
            const bool found = record && record->type == kRecordWord
                                   ? ScriptWordTarget(*current, *record, &pc)
                                   : LabelFind(*current, label, &pc);
            if (found) {
                current->nextPc = pc;
            } else {
                LabelErrorBox(
                    Format("ScriptJump Label Not "
                           "Found\n\nCommand[ScriptJump]\nScripte[%s]\n\nJumpLabel[%s]",
                           current->name, label));
            }
        } else if (IsFile(arguments, 0)) {
            ScriptCallFile(engine, ArgumentText(arguments, count, 0));
            current->nextPc = ScriptFrameCodeCount(*current);
        } else {
            LabelErrorBox(Format(kParameterError, script));
        }
    } else if (count == 2) {
        const std::string file = ArgumentText(arguments, count, 0);
        const std::string label = ArgumentText(arguments, count, 1);
        if (CallFileAtLabel(engine, file, label)) {
            current->nextPc = ScriptFrameCodeCount(*current);
        } else {
            LabelErrorBox(
                Format("ScriptJump Label Not "
                       "Found\n\nCommand[ScriptJump]\nScripte[%s]\n\nJumpFile[%s]\nJumpLabel[%s]",
                       script, file, label));
        }
    }
    return nullptr;
}

std::unique_ptr<Value> CommandReturn(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    ScriptFrame* current = ScriptEngineTop(engine);
    if (current) current->nextPc = ScriptFrameCodeCount(*current);
    auto v = std::make_unique<Value>();
    if (count == 1) {
        v->kind = kValueInteger;
        v->integer = ArgumentInteger(arguments, count, 0);
    }
    return v;
}

std::unique_ptr<Value> CommandRestart(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    const int32_t ask = ArgumentInteger(arguments, count, 0);
    // Only a text names a start script; anything else leaves the name alone.
    if (count >= 2 && ArgumentIsText(arguments, count, 1))
        engine.startScript = ArgumentText(arguments, count, 1);
    if (auto hook = ScriptHooksGlobal().backToTitleCommand) {
        hook(engine, ask);
    } else {
        // Without the game window nobody can be asked: go back at once.
        NotBuiltSay(
            "vexa: Restart: the back-to-title menu command is not built yet; returning at once");
        ScriptEngineSystem(engine).titleRequest = true;
    }
    return nullptr;
}

}  // namespace vexa
