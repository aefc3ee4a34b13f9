/*
 * Appends a script frame to a byte image as an 80-byte record followed by its variable data, and
 * brings it back in two steps. Parsing reads and checks the record into a ScriptFrameSaved without
 * touching a frame; reading then fills a frame from that result, so it relies on a successful
 * parse. Positions in the record are absolute offsets in the image, and word n written here is
 * read as At(4 * n). Without a stored script, the script is loaded by name and the saved position
 * is fitted to its statements.
 */
#include "save/frame_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/save_bytes.h"
#include "core/system_data.h"
#include "script/script_loader.h"

namespace vexa {

namespace {

// Three words: the kind, then the integer or the text's position, then the text's length (0 for an
// integer).
constexpr uint32_t kTempEntrySize = 12;

// A position the executor can stand at: 0 up to the end of the code.
int32_t PositionClamp(int32_t pc, size_t codeCount) {
    if (pc < 0) return 0;
    if (static_cast<uint64_t>(pc) > codeCount) return static_cast<int32_t>(codeCount);
    return pc;
}

bool IsCommandStart(const ScriptFrame& frame, int32_t pc) {
    if (pc < 0 || static_cast<size_t>(pc) >= frame.script.code.size()) return false;
    const ScriptRecord* r = ScriptRecordAt(frame, frame.script.code[static_cast<size_t>(pc)]);
    return r && r->type == kRecordCommand;
}

// The first statement start at or after `pc` in a script loaded again (it
// may have been edited since the save): command statements are stepped over
// whole, word statements one word at a time.  When the code ends first, the
// last statement start reached.
int32_t StatementStartFrom(const ScriptFrame& frame, int32_t pc) {
    const std::vector<uint32_t>& code = frame.script.code;
    const uint64_t count = code.size();
    uint64_t pos = 0;
    while (static_cast<int64_t>(pos) < pc && pos < count) {
        uint64_t step = 1;
        if (IsCommandStart(frame, static_cast<int32_t>(pos))) {
            // A command takes its own word, a count word and that many argument words: a count of
            // 3 gives a step of 5. A command in the last word has no count and steps by 1.
            step = pos + 1 < count ? 2 + static_cast<uint64_t>(code[pos + 1]) : 1;
        }
        // A statement that would run past the end is not stepped over; its own start is returned.
        if (pos + step > count) break;
        pos += step;
    }
    return static_cast<int32_t>(pos);
}

}  // namespace

bool ScriptFrameSaveDataWrite(const ScriptFrame& frame, bool withoutScriptData,
                              std::vector<uint8_t>* file) {
    if (!file) return false;
    std::vector<uint8_t>& f = *file;
    // The record's place is reserved first, because its words hold positions that are known only
    // after the data behind it is appended. It is remembered as an offset, since growing the
    // vector may move its storage.
    const size_t at = f.size();
    uint32_t w[20] = {};
    w[0] = kScriptFrameSaveRecordSize;
    f.resize(at + kScriptFrameSaveRecordSize, 0);

    if (!frame.name.empty()) {
        w[2] = static_cast<uint32_t>(f.size());
        w[3] = static_cast<uint32_t>(frame.name.size() + 1);
        SaveAppendText(f, frame.name);
    }
    if (!withoutScriptData) {
        const CompiledScript& s = frame.script;
        w[4] = static_cast<uint32_t>(f.size());
        w[5] = static_cast<uint32_t>(s.code.size());
        for (uint32_t word : s.code) SaveAppendU32(f, word);
        w[6] = static_cast<uint32_t>(f.size());
        w[7] = static_cast<uint32_t>(s.records.size());
        for (const ScriptRecord& r : s.records) {
            SaveAppendU32(f, r.type);
            SaveAppendU32(f, r.nameOffset);
            SaveAppendU32(f, r.valueOffset);
            SaveAppendU32(f, r.aux);
        }
        w[8] = static_cast<uint32_t>(f.size());
        w[9] = static_cast<uint32_t>(s.data.size());
        SaveAppendBytes(f, s.data.data(), s.data.size());
    }

    // Texts first, so the table can point at them.
    std::vector<uint32_t> textAt(frame.temps.size(), 0);
    for (size_t i = 0; i < frame.temps.size(); ++i) {
        if (frame.temps[i].kind != kValueText) continue;
        textAt[i] = static_cast<uint32_t>(f.size());
        SaveAppendText(f, frame.temps[i].text);
    }
    w[16] = static_cast<uint32_t>(f.size());
    w[17] = static_cast<uint32_t>(frame.temps.size());
    for (size_t i = 0; i < frame.temps.size(); ++i) {
        const Value& v = frame.temps[i];
        if (v.kind == kValueInteger) {
            SaveAppendU32(f, 1);
            SaveAppendU32(f, static_cast<uint32_t>(v.integer));
            SaveAppendU32(f, 0);
        } else if (v.kind == kValueText) {
            SaveAppendU32(f, 2);
            SaveAppendU32(f, textAt[i]);
            SaveAppendU32(f, static_cast<uint32_t>(v.text.size() + 1));
        } else {
            // Any other kind becomes three zero words, so that the slots after it keep their
            // index.
            for (int k = 0; k < 3; ++k) SaveAppendU32(f, 0);
        }
    }

    w[10] = static_cast<uint32_t>(frame.pc);
    w[11] = static_cast<uint32_t>(frame.nextPc);
    w[12] = frame.pendingTarget;
    w[13] = frame.pending ? 1 : 0;
    w[14] = static_cast<uint32_t>(frame.skipMode);
    w[15] = frame.subMenuAllowed ? 1 : 0;
    w[18] = frame.selectIdSet ? 1 : 0;
    w[19] = static_cast<uint32_t>(frame.selectId);
    // Taken after the last append, this is the end of the frame's data; the parser returns it as
    // next, where the following record starts.
    w[1] = static_cast<uint32_t>(f.size());
    for (size_t i = 0; i < 20; ++i) SavePutU32(f, at + i * 4, w[i]);
    return true;
}

bool ScriptFrameSaveDataParse(std::span<const uint8_t> file, uint64_t at, bool withoutScriptData,
                              ScriptFrameSaved* out) {
    // Results gather in a local, so a false return leaves *out unchanged.
    ScriptFrameSaved saved;
    uint32_t size = 0;
    if (!SaveReadU32(file, at, &size)) return false;
    // A record shorter than its size word would overlap its own fields; the
    // words it does not hold read as zero.
    if (size < 4) return false;
    // A longer record is cut to the 80 known bytes. Of a shorter one only whole words are read: a
    // size of 10 gives words 0 and 1.
    const uint32_t kept = std::min(size, kScriptFrameSaveRecordSize);
    if (!SaveInside(file, at, kept)) return false;
    for (uint32_t i = 0; i + 4 <= kept; i += 4)
        saved.record.words[i / 4] = platform::LoadU32Le(file.data() + at + i);
    const ScriptFrameSaveRecord& r = saved.record;
    saved.next = r.At(4);

    if (r.At(8) != 0 && r.At(12) != 0) {
        if (!SaveReadText(file, r.At(8), r.At(12), &saved.name)) return false;
    }

    const uint32_t codeCount = r.At(20), recordCount = r.At(28), dataSize = r.At(36);
    // One zero count is enough to leave the script out, and the frame is then loaded by name.
    if (!withoutScriptData && codeCount != 0 && recordCount != 0 && dataSize != 0) {
        CompiledScript s;
        // The products are 64-bit, because a count of 0x40000000 times 4 would wrap to 0 in 32
        // bits and pass the check. The checks also come before the resizes, so a bad count cannot
        // ask for memory the file does not back.
        if (!SaveInside(file, r.At(16), uint64_t{codeCount} * 4)) return false;
        if (!SaveInside(file, r.At(24), uint64_t{recordCount} * 16)) return false;
        if (!SaveInside(file, r.At(32), dataSize)) return false;
        s.code.resize(codeCount);
        for (uint32_t i = 0; i < codeCount; ++i)
            s.code[i] = platform::LoadU32Le(file.data() + r.At(16) + uint64_t{i} * 4);
        s.records.resize(recordCount);
        for (uint32_t i = 0; i < recordCount; ++i) {
            const uint8_t* p = file.data() + r.At(24) + uint64_t{i} * 16;
            s.records[i] = ScriptRecord{platform::LoadU32Le(p), platform::LoadU32Le(p + 4),
                                        platform::LoadU32Le(p + 8), platform::LoadU32Le(p + 12)};
        }
        s.data.assign(file.data() + r.At(32), file.data() + r.At(32) + dataSize);
        // The script has no temporary count of its own in the record; the number of stored
        // temporaries (word 17) serves for it.
        s.temporaryCount = r.At(68);
        // The check also forgets the command-table positions cached in the
        // command records, so the names are looked up again.
        std::string why;
        if (!ScriptCompiledValidate(s, &why)) return false;
        saved.script = std::move(s);
    }

    const uint32_t tempCount = r.At(68);
    if (tempCount != 0) {
        if (!SaveInside(file, r.At(64), uint64_t{tempCount} * kTempEntrySize)) return false;
        saved.temps.resize(tempCount);
        for (uint32_t i = 0; i < tempCount; ++i) {
            const uint8_t* p = file.data() + r.At(64) + uint64_t{i} * kTempEntrySize;
            const uint32_t kind = platform::LoadU32Le(p);
            Value& v = saved.temps[i];
            if (kind == kValueInteger) {
                v.kind = kValueInteger;
                v.integer = static_cast<int32_t>(platform::LoadU32Le(p + 4));
            } else if (kind == kValueText) {
                v.kind = kValueText;
                if (!SaveReadText(file, platform::LoadU32Le(p + 4), platform::LoadU32Le(p + 8),
                                  &v.text))
                    return false;
            }
        }
    }
    *out = std::move(saved);
    return true;
}

void ScriptFrameSaveDataRead(SystemData& system, ScriptFrame& frame,
                             const ScriptFrameSaved& saved) {
    const ScriptFrameSaveRecord& r = saved.record;
    ScriptFrameClear(frame);
    const bool reloaded = !saved.script.has_value();
    if (!reloaded) {
        // Checked when parsed; the install fetches the read flags again.
        ScriptFrameInstall(frame, saved.name, *saved.script);
    } else {
        ScriptLoad(system, frame, saved.name);
    }
    // A reloaded script may have another number of temporaries, so only slots present on both
    // sides are copied: with 5 saved and 3 in the frame the last 2 are dropped.
    const size_t slots = std::min(frame.temps.size(), saved.temps.size());
    for (size_t i = 0; i < slots; ++i) frame.temps[i] = saved.temps[i];

    frame.pendingTarget = r.At(48);
    frame.pending = r.At(52) ? 1 : 0;
    frame.nextPc = PositionClamp(static_cast<int32_t>(r.At(44)), frame.script.code.size());
    frame.skipMode = static_cast<int32_t>(r.At(56));
    // pc stays unclamped until the end: the search below takes a negative value as 0 and stops at
    // the end of the code for one too large.
    frame.pc = static_cast<int32_t>(r.At(40));
    frame.subMenuAllowed = r.At(60) ? 1 : 0;
    frame.selectId = static_cast<int32_t>(r.At(76));
    frame.selectIdSet = r.At(72) ? 1 : 0;
    // A position already on a command is kept. Otherwise, if a command with 2 arguments fills
    // words 0 to 3, a saved pc of 2 moves to 4.
    if (reloaded && !IsCommandStart(frame, frame.pc))
        frame.pc = StatementStartFrom(frame, frame.pc);
    frame.pc = PositionClamp(frame.pc, frame.script.code.size());
}

}  // namespace vexa
