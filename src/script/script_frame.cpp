#include "script/script_frame.h"

#include <algorithm>
#include <cstring>

#include "script/script_engine.h"

namespace vexa {

ScriptFrame* ScriptFramePush(ScriptEngine& engine) {
    auto frame = std::make_unique<ScriptFrame>();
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
}

ScriptFrame* ScriptFrameCaller(ScriptEngine& engine, const ScriptFrame* frame) {
    for (size_t i = 1; i < engine.frames.size(); ++i) {
        if (engine.frames[i].get() == frame) return engine.frames[i - 1].get();
    }
    return nullptr;
}

ScriptFrame* ScriptFrameCallee(ScriptEngine& engine, const ScriptFrame* frame) {
    for (size_t i = 0; i + 1 < engine.frames.size(); ++i) {
        if (engine.frames[i].get() == frame) return engine.frames[i + 1].get();
    }
    return nullptr;
}

const ScriptRecord* ScriptRecordAt(const ScriptFrame& frame, uint32_t index) {
    return index < frame.script.records.size() ? &frame.script.records[index] : nullptr;
}

ScriptRecord* ScriptRecordAt(ScriptFrame& frame, uint32_t index) {
    return index < frame.script.records.size() ? &frame.script.records[index] : nullptr;
}

const char* ScriptDataText(const ScriptFrame& frame, uint32_t offset) {
    const std::vector<uint8_t>& data = frame.script.data;
    if (offset >= data.size()) return nullptr;
    const void* end = std::memchr(data.data() + offset, 0, data.size() - offset);
    if (!end) return nullptr;
    return reinterpret_cast<const char*>(data.data() + offset);
}

bool ScriptDataCellGet(const CompiledScript& script, uint32_t offset, int32_t* value) {
    if (static_cast<uint64_t>(offset) + 4 > script.data.size()) return false;
    uint32_t raw = static_cast<uint32_t>(script.data[offset]) | (static_cast<uint32_t>(script.data[offset + 1]) << 8) |
                   (static_cast<uint32_t>(script.data[offset + 2]) << 16) |
                   (static_cast<uint32_t>(script.data[offset + 3]) << 24);
    *value = static_cast<int32_t>(raw);
    return true;
}

bool ScriptDataCellSet(CompiledScript& script, uint32_t offset, int32_t value) {
    if (static_cast<uint64_t>(offset) + 4 > script.data.size()) return false;
    const uint32_t raw = static_cast<uint32_t>(value);
    script.data[offset] = static_cast<uint8_t>(raw);
    script.data[offset + 1] = static_cast<uint8_t>(raw >> 8);
    script.data[offset + 2] = static_cast<uint8_t>(raw >> 16);
    script.data[offset + 3] = static_cast<uint8_t>(raw >> 24);
    return true;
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

bool ScriptWordTarget(const ScriptFrame& frame, const ScriptRecord& record, int32_t* pc) {
    if (record.type != kRecordWord) return false;
    int32_t cell = 0;
    if (!ScriptDataCellGet(frame.script, record.valueOffset, &cell)) return false;
    if (cell < 0 || cell > ScriptFrameCodeCount(frame)) return false;
    *pc = cell;
    return true;
}

}  // namespace vexa
