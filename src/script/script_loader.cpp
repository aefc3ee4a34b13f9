/*
 * Turns a script name into a runnable frame. ScriptLoad and ScriptCallFile share one path: read
 * the bytes, look at the first three to tell an image from source text, build a CompiledScript
 * from either, then install it in the frame. Validation sits on that path twice for images, once
 * after decoding and again at installation, and once for compiled source. The frame changes only
 * after its script has passed. Frames take their read flags from one process-wide provider, so it
 * has to be set before the installs that should use it.
 */
#include "script/script_loader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/text_converter.h"

#if __has_include("script/compiler.h")
#include "script/compiler.h"
// Defined when the compiler's header is found at build time. Without it source text cannot be
// loaded, while compiled images still can.
#define VEXA_HAVE_SCRIPT_COMPILER 1
#endif

namespace vexa {

namespace {

// Start-up installs the read-flag store's; until then frames have none.
ScriptReadFlagsProvider gReadFlagsProvider = nullptr;

// The first test also keeps the subtraction from wrapping. An offset equal to the size is refused,
// so even an empty text needs its terminating zero inside the data.
bool TextInside(const std::vector<uint8_t>& data, uint32_t offset) {
    return offset < data.size() &&
           std::memchr(data.data() + offset, 0, data.size() - offset) != nullptr;
}

// The sum is widened to 64 bits because a 32-bit one would wrap: offset 0xFFFFFFFE plus 4 would
// come out as 2 and pass. With 10 data bytes, offset 6 is the last one accepted.
bool CellInside(const std::vector<uint8_t>& data, uint32_t offset) {
    return static_cast<uint64_t>(offset) + 4 <= data.size();
}

// Returns false in every case so that a check can report and leave in one statement. Formats may
// use up to two %llu values, and the casts make the arguments match that specifier.
bool Fail(std::string* why, const char* format, uint64_t a = 0, uint64_t b = 0) {
    if (why) {
        char text[160];
        std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                      static_cast<unsigned long long>(b));
        *why = text;
    }
    return false;
}

// Assembles the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: 78 56 34 12 gives 0x12345678.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Affects later installs only; a frame already installed keeps the pointer it was given.
void ScriptReadFlagsProviderSet(ScriptReadFlagsProvider provider) {
    gReadFlagsProvider = provider;
}

ScriptReadFlagsProvider ScriptReadFlagsProviderGet() {
    return gReadFlagsProvider;
}

// Works in three passes: the records, then the code that refers to them, then the word cells that
// refer to positions in the code. Each pass relies on the one before. Records are reset during the
// first pass, so a script refused later may already be altered. Running it again on an accepted
// script is harmless.
bool ScriptCompiledValidate(CompiledScript& script, std::string* why) {
    const uint64_t codeCount = script.code.size();
    const uint64_t recordCount = script.records.size();
    const std::vector<uint8_t>& data = script.data;
    // Positions are signed 32-bit in frames and save records.
    if (codeCount > 0x7FFFFFF0u) return Fail(why, "too many code words (%llu)", codeCount);
    if (recordCount > 0xFFFFFFF0u) return Fail(why, "too many records (%llu)", recordCount);
    // Every temporary slot has its own record, so there are never more slots
    // than records; a larger count would only make the loader allocate.
    if (script.temporaryCount > recordCount)
        return Fail(why, "temporary count %llu above the record count %llu", script.temporaryCount,
                    recordCount);

    for (uint64_t i = 0; i < recordCount; ++i) {
        ScriptRecord& r = script.records[i];
        switch (r.type) {
            case kRecordCommand:
                if (!TextInside(data, r.nameOffset))
                    return Fail(why, "record %llu: command name outside the data", i);
                r.aux = 0;
                break;
            // Both types need a name and a cell, but only the cells of kRecordWord are later
            // tested as code positions.
            case kRecordWord:
            case kRecordNamedCell:
                if (!TextInside(data, r.nameOffset))
                    return Fail(why, "record %llu: name outside the data", i);
                if (!CellInside(data, r.valueOffset))
                    return Fail(why, "record %llu: cell outside the data", i);
                break;
            case kRecordTextConstant:
            case kRecordTextLiteral:
                if (!TextInside(data, r.valueOffset))
                    return Fail(why, "record %llu: text outside the data", i);
                break;
            case kRecordIntegerLiteral:
                if (!CellInside(data, r.valueOffset))
                    return Fail(why, "record %llu: cell outside the data", i);
                break;
            case kRecordIntegerVariable:
            case kRecordTextVariable:
                if (!TextInside(data, r.nameOffset))
                    return Fail(why, "record %llu: name outside the data", i);
                break;
            // For these two types aux is a data offset, that of the cell holding the index, so it
            // is checked like any other cell.
            case kRecordIndexedInteger:
            case kRecordIndexedText:
                if (!TextInside(data, r.nameOffset))
                    return Fail(why, "record %llu: name outside the data", i);
                if (!CellInside(data, r.aux))
                    return Fail(why, "record %llu: index cell outside the data", i);
                break;
            case kRecordTemporary:
            case kRecordTemporaryInteger:
            case kRecordTemporaryText:
                // Slots count from zero: with a temporary count of 3, slots 0 to 2 pass and 3 is
                // refused.
                if (r.valueOffset >= script.temporaryCount)
                    return Fail(why, "record %llu: temporary slot %llu does not exist", i,
                                r.valueOffset);
                // A slot starts with no value, whatever the record said.
                r.type = kRecordTemporary;
                break;
            default:
                return Fail(why, "record %llu: unknown type %llu", i, r.type);
        }
    }

    // One entry more than there are code words, so that the end of the code can be marked as a
    // valid target too.
    std::vector<uint8_t> statementStart(codeCount + 1, 0);
    uint64_t pc = 0;
    // Steps by whole statements: a command takes 2 + n words, any other record one. For code {c,
    // 2, a, b, w}, where c is a command and w is not, positions 0 and 4 are marked, then 5 as the
    // end. A word cell holding 1, 2 or 3 is refused.
    while (pc < codeCount) {
        statementStart[pc] = 1;
        const uint32_t index = script.code[pc];
        if (index >= recordCount)
            return Fail(why, "code word %llu names record %llu, which does not exist", pc, index);
        if (script.records[index].type != kRecordCommand) {
            ++pc;
            continue;
        }
        if (pc + 1 >= codeCount) return Fail(why, "command at %llu has no argument count", pc);
        const uint64_t n = script.code[pc + 1];
        // The test above guarantees pc + 2 <= codeCount, so this subtraction cannot wrap. With 5
        // code words and a command at 0, at most 3 arguments fit.
        if (n > codeCount - pc - 2)
            return Fail(why, "command at %llu: %llu arguments run past the code", pc, n);
        for (uint64_t k = 0; k < n; ++k) {
            if (script.code[pc + 2 + k] >= recordCount)
                return Fail(why, "command at %llu: argument names a record that does not exist",
                            pc);
        }
        pc += 2 + n;
    }
    statementStart[codeCount] = 1;

    // Needs the finished table of statement starts, hence a separate pass. The cell can be read
    // here because the first pass has already found it inside the data.
    for (uint64_t i = 0; i < recordCount; ++i) {
        const ScriptRecord& r = script.records[i];
        if (r.type != kRecordWord) continue;
        int32_t cell = 0;
        ScriptDataCellGet(script, r.valueOffset, &cell);
        if (cell < 0) continue;  // not defined anywhere
        // The range test must come first, since it guards the table lookup. A cell equal to
        // codeCount passes and means the end.
        if (static_cast<uint64_t>(cell) > codeCount || !statementStart[static_cast<uint64_t>(cell)])
            return Fail(why, "word record %llu names position %llu, which starts no statement", i,
                        static_cast<uint64_t>(cell));
    }
    return true;
}

// Decodes into a local script and moves it to `out` at the very end, so a refused image leaves
// `out` as it was.
bool ScriptImageRead(const uint8_t* bytes, size_t size, CompiledScript& out, std::string* why) {
    if (size < 3 || std::memcmp(bytes, "VXS", 3) != 0) return Fail(why, "not a compiled image");
    // The header size is itself read from bytes 8 to 11, so nothing shorter than 12 bytes can be
    // interpreted.
    if (size < 12) return Fail(why, "image shorter than its header (%llu bytes)", size);
    const uint32_t headerSize = ReadU32(bytes + 8);
    const uint64_t headerEnd = headerSize < 48 ? headerSize : 48;
    // A field exists only inside the header; one that the header claims but
    // the file does not hold makes the image unreadable.
    auto field = [&](uint64_t offset, uint64_t width, uint64_t* value) -> bool {
        // A field reaching past the stated header reads as zero. With a header size of 40, the
        // temporary count at 40 to 43 becomes 0 while the data size at 36 is still read.
        if (offset + width > headerEnd) {
            *value = 0;
            return true;
        }
        if (offset + width > size) return false;
        *value = width == 2 ? (static_cast<uint32_t>(bytes[offset]) |
                               (static_cast<uint32_t>(bytes[offset + 1]) << 8))
                            : ReadU32(bytes + offset);
        return true;
    };
    uint64_t scramble, codeOffset, codeCount, recordOffset, recordCount, dataOffset, dataSize,
        temporaries;
    if (!field(6, 2, &scramble) || !field(16, 4, &codeOffset) || !field(20, 4, &codeCount) ||
        !field(24, 4, &recordOffset) || !field(28, 4, &recordCount) || !field(32, 4, &dataOffset) ||
        !field(36, 4, &dataSize) || !field(40, 4, &temporaries))
        return Fail(why, "header runs past the end of the file");
    // These bounds come before the resizes, so allocations stay in proportion to the file. The
    // arithmetic is 64-bit: a count of 0x40000000 times 4 would be 0 in 32 bits.
    if (codeOffset + codeCount * 4 > size) return Fail(why, "code words lie outside the file");
    if (recordOffset + recordCount * 16 > size) return Fail(why, "records lie outside the file");
    if (dataOffset + dataSize > size) return Fail(why, "data area lies outside the file");

    CompiledScript script;
    script.code.resize(codeCount);
    for (uint64_t i = 0; i < codeCount; ++i) script.code[i] = ReadU32(bytes + codeOffset + i * 4);
    script.records.resize(recordCount);
    for (uint64_t i = 0; i < recordCount; ++i) {
        const uint8_t* p = bytes + recordOffset + i * 16;
        script.records[i] = {ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), ReadU32(p + 12)};
    }
    script.data.assign(bytes + dataOffset, bytes + dataOffset + dataSize);
    // Must precede validation, which searches the data for terminating zeros and reads cells from
    // it. A zero is stored as 0x5A in a scrambled image.
    if (scramble == 1) {
        for (uint8_t& b : script.data) b ^= kImageScrambleKey;
    }
    script.temporaryCount = static_cast<uint32_t>(temporaries);
    if (!ScriptCompiledValidate(script, why)) return false;
    out = std::move(script);
    return true;
}

// Validation comes before the first write to the frame, so a refusal leaves it untouched. The
// script is taken by value and moved in, which lets callers hand over theirs without a copy.
bool ScriptFrameInstall(ScriptFrame& frame, const std::string& name, CompiledScript script) {
    std::string why;
    if (!ScriptCompiledValidate(script, &why)) {
        std::fprintf(stderr, "vexa: script %s refused: %s\n", name.c_str(), why.c_str());
        return false;
    }
    frame.script = std::move(script);
    // The count is taken from frame.script because `script` has just been moved from.
    frame.temps.assign(frame.script.temporaryCount, Value{});
    frame.name = name;
    frame.pc = 0;
    frame.nextPc = 0;
    frame.readFlags = nullptr;
    frame.readFlagCount = 0;
    ScriptFrameTagsBuild(frame);
    ScriptFramePlanReset(frame);
    const uint32_t count = static_cast<uint32_t>(frame.script.code.size());
    if (gReadFlagsProvider && count > 0) {
        // The store keys a record by name and size, so a record of this name
        // with another size (an edited script) is a different record and the
        // count here always matches the bytes it handed out.
        frame.readFlags = gReadFlagsProvider(name, count);
        // The count is set only together with a pointer, so a frame without flags keeps a count of
        // zero.
        if (frame.readFlags) frame.readFlagCount = count;
    }
    return true;
}

namespace {

// Archives first, then the disk, with the box that lets the player retry.
// Abort asks the whole program to stop through its normal shutdown, which
// still writes the settings and the read flags.
bool ScriptFileRead(SystemData& system, const std::string& name, std::vector<uint8_t>& bytes) {
    // A name found in the archives hides a file of that name on disk. Retry repeats only the disk
    // attempt.
    if (ArchiveReadFileVector(name.c_str(), bytes)) return true;
    for (;;) {
        platform::NativeFile file;
        if (file.OpenRead(name, platform::Share::Read)) {
            const int64_t size = file.Size();
            if (size >= 0 && size <= 0x7FFFFFFF) {
                bytes.resize(static_cast<size_t>(size));
                // A short read does not count as success and falls through to the error box. An
                // empty file succeeds with no bytes.
                if (file.Read(bytes.data(), bytes.size()) == size) return true;
            } else {
                platform::LastErrorSet(platform::kErrorOutOfMemory);
            }
        }
        const uint32_t code = platform::LastErrorGet();
        char text[1024];
        std::snprintf(text, sizeof text, "filename:%s\nerrorcode:%x\n\nerrorcomment:%s",
                      name.c_str(), code, platform::ErrorText(code).c_str());
        const platform::MbResult answer =
            platform::MessageBoxShow(text, "File Access Error",
                                     platform::MbButtons::AbortRetryIgnore, platform::MbIcon::Stop);
        if (answer == platform::MbResult::Retry) continue;
        // Abort and Ignore both return false; the difference is that Abort also raises the two
        // stop flags.
        if (answer == platform::MbResult::Abort) {
            system.quitRequest = true;
            system.stopNow = true;
        }
        return false;
    }
}

void ConvertErrorShow(const std::string& name) {
    char text[600];
    std::snprintf(text, sizeof text, "Script Convert Error\n\nScripte[%s]", name.c_str());
    platform::MessageBoxShow(text, "Script Convert Error", platform::MbButtons::Ok,
                             platform::MbIcon::Stop);
}

}  // namespace

namespace {

uint8_t ScriptLoadWith(SystemData& system, ScriptFrame& frame, const std::string& name) {
    std::vector<uint8_t> bytes;
    // No further box here: a failed read has already shown its own.
    if (!ScriptFileRead(system, name, bytes)) return 0;
    CompiledScript script;
    // Files under three bytes, empty ones included, are treated as source text.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "VXS", 3) == 0) {
        std::string why;
        if (!ScriptImageRead(bytes.data(), bytes.size(), script, &why)) {
            std::fprintf(stderr, "vexa: compiled script %s refused: %s\n", name.c_str(),
                         why.c_str());
            ConvertErrorShow(name);
            return 0;
        }
    } else {
        std::string text(bytes.begin(), bytes.end());
        bytes.clear();
        std::string converted;
        // When the converter returns false, the text goes to the compiler as it was read.
        if (TextConverterRun(name, text, converted)) text = std::move(converted);
#ifdef VEXA_HAVE_SCRIPT_COMPILER
        if (!ScriptCompile(name, text, script)) {
            ConvertErrorShow(name);
            return 0;
        }
#else
        NotBuiltSayText("vexa: the script compiler is not built yet; " + name +
                        " cannot be compiled");
        ConvertErrorShow(name);
        return 0;
#endif
    }
    if (!ScriptFrameInstall(frame, name, std::move(script))) {
        ConvertErrorShow(name);
        return 0;
    }
    return 1;
}

}  // namespace

uint8_t ScriptLoad(SystemData& system, ScriptFrame& frame, const std::string& name) {
    return ScriptLoadWith(system, frame, name);
}

// The load's result is dropped, so true tells the caller nothing about success. The frame is
// pushed first and stays pushed when loading fails.
bool ScriptCallFile(ScriptEngine& engine, const std::string& name) {
    ScriptFrame* frame = ScriptFramePush(engine);
    ScriptLoadWith(ScriptEngineSystem(engine), *frame, name);
    return true;
}

}  // namespace vexa
