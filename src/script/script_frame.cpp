/*
 * Keeps the engine's call stack of script frames and answers lookups on it and on a frame's
 * compiled records. A push links a new frame to the one below by copying its modes; a pop unlinks
 * the frame first and then clears it. Clearing also drops the record tags and statement plans,
 * since both are derived from the compiled script. Names are read through a bounds-checked lookup,
 * so a bad offset gives null instead of a stray read.
 */
#include "script/script_frame.h"

#include <algorithm>
#include <cstring>

#include "script/interpreter.h"
#include "script/script_engine.h"

namespace vexa {

ScriptFrame* ScriptFramePush(ScriptEngine& engine) {
    auto frame = std::make_unique<ScriptFrame>();
    // Must run before the push, while the top is still the caller. The bottom frame has no caller
    // and keeps the zero defaults.
    if (ScriptFrame* caller = ScriptEngineTop(engine)) {
        frame->skipMode = caller->skipMode;
        frame->subMenuAllowed = caller->subMenuAllowed;
        frame->systemScript = caller->systemScript;
    }
    engine.frames.push_back(std::move(frame));
    return engine.frames.back().get();
}

bool ScriptFramePop(ScriptEngine& engine, ScriptFrame* frame) {
    for (auto it = engine.frames.end(); it != engine.frames.begin();) {
        --it;
        if (it->get() == frame) {
            // Take it out of the list before it is cleared, so a handler that
            // looks at the stack meanwhile never sees a half-freed frame.
            std::unique_ptr<ScriptFrame> owned = std::move(*it);
            // The erase invalidates `it`, so the loop must not go on after it.
            engine.frames.erase(it);
            ScriptFrameClear(*owned);
            return true;
        }
    }
    return false;
}

void ScriptFrameClear(ScriptFrame& frame) {
    frame.name.clear();
    frame.script = CompiledScript{};
    frame.temps.clear();
    frame.pc = 0;
    frame.nextPc = 0;
    frame.strOutPositions.fill(0);
    frame.selectId = 0;
    frame.selectIdSet = 0;
    frame.pending = 0;
    frame.pendingTarget = 0;
    frame.recordTags.clear();
    ScriptFramePlanReset(frame);
}

void ScriptFramePlanReset(ScriptFrame& frame) {
    // Plans hold indexes into planOperands and planSteps, so these are emptied together.
    frame.plan.clear();
    frame.planOperands.clear();
    frame.planSteps.clear();
    frame.planWritable.clear();
    frame.planKey = ScriptPlanKey{};
}

void ScriptFrameTagsBuild(ScriptFrame& frame) {
    const size_t count = frame.script.records.size();
    // One tag per record, even for nameless ones, because ScriptRecordTag compares the two sizes
    // to detect an outdated table.
    frame.recordTags.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const ScriptRecord& r = frame.script.records[i];
        const char* name = ScriptRecordName(frame, r);
        if (!name) continue;
        // The eight ScriptVariable values, 0 to 7, just fill the mask; a ninth would run into
        // kTagElse (0x08).
        uint8_t tag = static_cast<uint8_t>(ScriptVariableOf(name)) & kTagVariableMask;
        if (r.type == kRecordWord) {
            if (std::strcmp(name, "else") == 0) tag |= kTagElse;
            if (std::strcmp(name, "{") == 0) tag |= kTagOpenBrace;
            if (std::strcmp(name, "}") == 0) tag |= kTagCloseBrace;
        }
        frame.recordTags[i] = tag;
    }
}

ScriptFrame* ScriptFrameCaller(ScriptEngine& engine, const ScriptFrame* frame) {
    for (size_t i = 1; i < engine.frames.size(); ++i) {
        if (engine.frames[i].get() == frame) return engine.frames[i - 1].get();
    }
    return nullptr;
}

ScriptFrame* ScriptFrameCallee(ScriptEngine& engine, const ScriptFrame* frame) {
    // Written as `i + 1 < size` because `size - 1` would wrap around on an empty stack.
    for (size_t i = 0; i + 1 < engine.frames.size(); ++i) {
        if (engine.frames[i].get() == frame) return engine.frames[i + 1].get();
    }
    return nullptr;
}

const char* ScriptRecordName(const ScriptFrame& frame, const ScriptRecord& record) {
    switch (record.type) {
        case kRecordCommand:
        case kRecordWord:
        case kRecordNamedCell:
        case kRecordIntegerVariable:
        case kRecordTextVariable:
        case kRecordIndexedInteger:
        case kRecordIndexedText:
            return ScriptDataText(frame, record.nameOffset);
        default:
            return nullptr;
    }
}

bool ScriptRecordIsWord(const ScriptFrame& frame, uint32_t index, const char* name) {
    const ScriptRecord* record = ScriptRecordAt(frame, index);
    if (!record || record->type != kRecordWord) return false;
    const char* own = ScriptDataText(frame, record->nameOffset);
    return own && std::strcmp(own, name) == 0;
}

}  // namespace vexa
