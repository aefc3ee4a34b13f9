// The compiled form of a script: code words, 16-byte records and the data
// area.  The compiler produces it, compiled images ("VXS") are read into it,
// and the executor runs it.  Its layout is a file format: games ship images,
// read flags are kept per code word and frames go into save slots.
#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

enum ScriptRecordType : uint32_t {
    kRecordCommand = 0,       // name; value = last call position (bookkeeping); aux = table pos + 1
    kRecordWord = 1,          // label, "{", "}", "else", operator token; value = offset of its cell
    kRecordNamedCell = 2,     // named integer cell (images only)
    kRecordTextConstant = 3,  // text constant (images only)
    kRecordIntegerLiteral = 4,   // value = offset of its cell
    kRecordTextLiteral = 5,      // value = offset of its text
    kRecordIntegerVariable = 6,  // "Flag", "GlobalFlag" without index
    kRecordTextVariable = 7,     // "String", "GlobalString" and the named string variables
    kRecordIndexedInteger = 8,   // aux = offset of the index cell
    kRecordIndexedText = 9,      // aux = offset of the index cell
    kRecordTemporary = 10,       // value = slot number, not yet assigned
    kRecordTemporaryInteger = 11,
    kRecordTemporaryText = 12,
};

struct ScriptRecord {
    uint32_t type = 0;
    uint32_t nameOffset = 0;
    uint32_t valueOffset = 0;
    uint32_t aux = 0;
};
static_assert(sizeof(ScriptRecord) == 16, "records are stored byte for byte");

struct CompiledScript {
    std::vector<uint32_t> code;
    std::vector<ScriptRecord> records;
    std::vector<uint8_t> data;
    uint32_t temporaryCount = 0;
};

}  // namespace vexa
