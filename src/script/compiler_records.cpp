#include "script/compiler_records.h"

#include <cstring>
#include <unordered_set>

#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "script/command_table.h"
#include "script/compiler_messages.h"

namespace vexa {

namespace {

using platform::CharLength;

uint32_t AppendName(std::vector<uint8_t>& data, std::string_view name) {
    uint32_t offset = static_cast<uint32_t>(data.size());
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    return offset;
}

uint32_t AppendCell(std::vector<uint8_t>& data, int32_t value) {
    uint32_t offset = static_cast<uint32_t>(data.size());
    uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    data.insert(data.end(), bytes, bytes + 4);
    return offset;
}

// The marks of a record of that type and name (see RecordMark).
uint8_t MarksFor(uint32_t type, std::string_view name) {
    if (type == kRecordCommand) {
        uint8_t marks = kMarkCommand;
        if (name == "if") marks |= kMarkLowerIf;
        if (name == "ScriptJump" || name == "ScriptCall") marks |= kMarkOtherFile;
        return marks;
    }
    if (type != kRecordWord) return 0;
    uint8_t marks = kMarkWord;
    if (name.size() == 1) {
        switch (name[0]) {
            case '{':
                return marks | kMarkOpenBrace | kMarkNotLabel;
            case '}':
                return marks | kMarkCloseBrace | kMarkNotLabel;
            case '=':
            case '+':
            case '-':
            case '/':
            case '*':
            case '%':
            case '<':
            case '>':
                return marks | kMarkNotLabel;
            default:
                return marks;
        }
    }
    if (name == "else") marks |= kMarkElse | kMarkNotLabel;
    return marks;
}

// `name` is the name the record was given (empty for records without one).
uint32_t AppendRecord(CompilerState& state, const ScriptRecord& record,
                      std::string_view name = {}) {
    state.script.records.push_back(record);
    state.recordMarks.push_back(MarksFor(record.type, name));
    return static_cast<uint32_t>(state.script.records.size() - 1);
}

// A record that has a name and nothing else.
uint32_t AddNamedRecord(CompilerState& state, uint32_t type, std::string_view name) {
    ScriptRecord record;
    record.type = type;
    record.nameOffset = AppendName(state.script.data, name);
    return AppendRecord(state, record);
}

// Short names compare faster inline than through a library call.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

const WordEntry* FindEntry(const CompilerState& state, std::string_view name) {
    return state.names.Find(name);
}

std::optional<uint32_t> Found(int64_t record) {
    if (record < 0) return std::nullopt;
    return static_cast<uint32_t>(record);
}

// Notes the record as the first of its type with that name, unless there is
// one already.
void Remember(CompilerState& state, std::string_view name, int64_t WordEntry::*slot,
              uint32_t record) {
    WordEntry& entry = NameEntry(state, name);
    if (entry.*slot < 0) entry.*slot = record;
}

// Every command name, for lookups that need not walk the table.
const std::unordered_set<std::string_view>& CommandNames() {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> set;
        for (int i = 0; i < CommandTableCount(); ++i) {
            const char* name = CommandTableEntry(i).name;
            if (name && *name) set.insert(name);
        }
        return set;
    }();
    return names;
}

}  // namespace

platform::MbResult CompilerBox(const std::string& text, platform::MbButtons buttons) {
    return platform::MessageBoxShow(text, kCompilerErrorCaption, buttons, platform::MbIcon::Stop);
}

bool IsCommandName(std::string_view word) {
    return CommandNames().count(word) != 0;
}

WordEntry& NameTable::Probe(std::string_view name, uint64_t hash, Slot& recent) {
    if (nodes_.size() * 2 >= slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.node) {
            Node& node = nodes_.emplace_back(Node{std::string(name), WordEntry{}});
            node.entry.klass = IsFlagWord(name)      ? WordEntry::kFlagWord
                               : IsStringWord(name)  ? WordEntry::kStringWord
                               : IsCommandName(name) ? WordEntry::kCommand
                                                     : WordEntry::kOther;
            slot.hash = hash;
            slot.node = &node;
            recent = slot;
            return node.entry;
        }
        if (slot.hash == hash && SameBytes(slot.node->name, name)) {
            recent = slot;
            return slot.node->entry;
        }
    }
}

const WordEntry* NameTable::Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = NameHash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && SameBytes(slot.node->name, name)) return &slot.node->entry;
    }
}

void NameTable::Reserve(size_t names) {
    size_t size = 64;
    while (size < names * 2 + 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old) {
        if (!slot.node) continue;
        size_t at = slot.hash & (size - 1);
        while (slots_[at].node) at = (at + 1) & (size - 1);
        slots_[at] = slot;
    }
}

void NameTable::Grow() {
    Reserve(slots_.empty() ? 32 : slots_.size());
}

bool IsCommandName(CompilerState& state, std::string_view word) {
    return NameEntry(state, word).klass == WordEntry::kCommand;
}

bool IsFlagWord(std::string_view word) {
    return word == "Flag" || word == "GlobalFlag";
}

bool IsStringWord(std::string_view word) {
    return word == "\x8E\xE5\x90l\x8C\xF6"  // the hero's name
           || word == "tempglobalstring" ||
           word == "\x94\xC4\x97p\x95\xB6\x8E\x9A\x95\xCF\x90\x94"  // the general text variable
           || word == "String" || word == "GlobalString";
}

std::optional<uint32_t> FindCommandRecord(const CompilerState& state, std::string_view name) {
    const WordEntry* entry = FindEntry(state, name);
    return entry ? Found(entry->command) : std::nullopt;
}

uint32_t CommandRecordFor(CompilerState& state, WordEntry& entry, std::string_view name) {
    if (entry.command >= 0) return static_cast<uint32_t>(entry.command);
    return AddCommandRecord(state, name);
}

uint32_t LabelRecordFor(CompilerState& state, WordEntry& entry, std::string_view name) {
    if (entry.word >= 0) return static_cast<uint32_t>(entry.word);
    return AddLabelRecord(state, name);
}

uint32_t CommandRecordFor(CompilerState& state, std::string_view name) {
    return CommandRecordFor(state, NameEntry(state, name), name);
}

uint32_t LabelRecordFor(CompilerState& state, std::string_view name) {
    return LabelRecordFor(state, NameEntry(state, name), name);
}

uint32_t AddCommandRecord(CompilerState& state, std::string_view name) {
    ScriptRecord record;
    record.type = kRecordCommand;
    record.nameOffset = AppendName(state.script.data, name);
    uint32_t index = AppendRecord(state, record, name);
    Remember(state, name, &WordEntry::command, index);
    return index;
}

std::optional<uint32_t> FindLabelRecord(const CompilerState& state, std::string_view name) {
    const WordEntry* entry = FindEntry(state, name);
    return entry ? Found(entry->word) : std::nullopt;
}

uint32_t AddLabelRecord(CompilerState& state, std::string_view name) {
    ScriptRecord record;
    record.type = kRecordWord;
    record.nameOffset = AppendName(state.script.data, name);
    record.valueOffset = AppendCell(state.script.data, -1);
    record.aux = 0xFFFFFFFFu;
    uint32_t index = AppendRecord(state, record, name);
    Remember(state, name, &WordEntry::word, index);
    return index;
}

uint32_t AddStringLiteralRecord(CompilerState& state, std::string_view text) {
    ScriptRecord record;
    record.type = kRecordTextLiteral;
    record.valueOffset = AppendName(state.script.data, text);
    return AppendRecord(state, record);
}

uint32_t AddNumberRecord(CompilerState& state, int32_t value) {
    ScriptRecord record;
    record.type = kRecordIntegerLiteral;
    record.valueOffset = AppendCell(state.script.data, value);
    return AppendRecord(state, record);
}

uint32_t AddFlagWordRecord(CompilerState& state, std::string_view name) {
    return AddNamedRecord(state, kRecordIntegerVariable, name);
}

std::optional<uint32_t> FindVariableRecord(const CompilerState& state, std::string_view name) {
    const WordEntry* entry = FindEntry(state, name);
    return entry ? Found(entry->variable) : std::nullopt;
}

uint32_t AddVariableRecord(CompilerState& state, std::string_view name, int32_t value) {
    ScriptRecord record;
    record.type = kRecordNamedCell;
    record.nameOffset = AppendName(state.script.data, name);
    record.valueOffset = AppendCell(state.script.data, value);
    uint32_t index = AppendRecord(state, record);
    Remember(state, name, &WordEntry::variable, index);
    return index;
}

uint32_t AddStringWordRecord(CompilerState& state, std::string_view name) {
    return AddNamedRecord(state, kRecordTextVariable, name);
}

void IndexVariable(CompilerState& state, uint32_t record, uint32_t cell) {
    ScriptRecord& variable = state.script.records[record];
    if (variable.type != kRecordIntegerVariable && variable.type != kRecordTextVariable) return;
    variable.type =
        variable.type == kRecordIntegerVariable ? kRecordIndexedInteger : kRecordIndexedText;
    variable.aux = state.script.records[cell].valueOffset;
}

uint32_t AddTempRecord(CompilerState& state) {
    ScriptRecord record;
    record.type = kRecordTemporary;
    record.valueOffset = state.script.temporaryCount++;
    return AppendRecord(state, record);
}

uint32_t EqualsCommandRecord(CompilerState& state) {
    // Asked for by nearly every statement; a name's first command record
    // never changes once it is there.
    if (state.equalsCommand < 0) state.equalsCommand = CommandRecordFor(state, "=");
    return static_cast<uint32_t>(state.equalsCommand);
}

uint32_t CompileToken(CompilerState& state, std::string_view token) {
    return CompileToken(state, token, nullptr);
}

uint32_t CompileToken(CompilerState& state, std::string_view token, WordEntry* known) {
    if (!token.empty() && token[0] == '"') {
        // A literal runs to the next double quote; without one it takes the
        // rest of the token.
        size_t i = 1;
        while (i < token.size() && token[i] != '"') i += CharLength(token, i);
        return AddStringLiteralRecord(state, token.substr(1, i - 1));
    }
    bool signedDigit =
        token.size() >= 2 && (token[0] == '-' || token[0] == '+') && IsDigit(token[1]);
    if (!token.empty() && (IsDigit(token[0]) || signedDigit)) {
        size_t used = 0;
        return AddNumberRecord(state, ParseNumber(token, &used));
    }
    WordEntry& entry = known ? *known : NameEntry(state, token);
    switch (entry.klass) {
        case WordEntry::kFlagWord:
        case WordEntry::kStringWord:
            if (entry.variable >= 0) return static_cast<uint32_t>(entry.variable);
            return entry.klass == WordEntry::kFlagWord ? AddFlagWordRecord(state, token)
                                                       : AddStringWordRecord(state, token);
        case WordEntry::kCommand:
            return CommandRecordFor(state, entry, token);
        default:
            return LabelRecordFor(state, entry, token);
    }
}

std::string_view RecordName(const CompilerState& state, uint32_t record) {
    const auto& records = state.script.records;
    const auto& data = state.script.data;
    if (record >= records.size()) return {};
    uint32_t offset = records[record].nameOffset;
    if (offset >= data.size()) return {};
    const char* start = reinterpret_cast<const char*>(data.data()) + offset;
    const void* nul = std::memchr(start, 0, data.size() - offset);
    size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : data.size() - offset;
    return std::string_view(start, length);
}

uint32_t RecordType(const CompilerState& state, uint32_t record) {
    if (record >= state.script.records.size()) return 0xFFFFFFFFu;
    return state.script.records[record].type;
}

bool NameEquals(const CompilerState& state, uint32_t record, std::string_view name) {
    const auto& data = state.script.data;
    if (record >= state.script.records.size()) return false;
    size_t offset = state.script.records[record].nameOffset;
    if (offset + name.size() >= data.size() || data[offset + name.size()] != 0) return false;
    return SameBytes(
        std::string_view(reinterpret_cast<const char*>(data.data()) + offset, name.size()), name);
}

bool RecordIs(const CompilerState& state, uint32_t record, uint32_t type, std::string_view name) {
    return RecordType(state, record) == type && NameEquals(state, record, name);
}

bool IsCellRecord(const CompilerState& state, uint32_t record) {
    uint32_t type = RecordType(state, record);
    return type == kRecordNamedCell || type == kRecordIntegerLiteral;
}

int32_t ReadCell(const std::vector<uint8_t>& data, uint32_t offset) {
    if (static_cast<size_t>(offset) + 4 > data.size()) return 0;
    uint32_t v = static_cast<uint32_t>(data[offset]) |
                 static_cast<uint32_t>(data[offset + 1]) << 8 |
                 static_cast<uint32_t>(data[offset + 2]) << 16 |
                 static_cast<uint32_t>(data[offset + 3]) << 24;
    return static_cast<int32_t>(v);
}

void WriteCell(std::vector<uint8_t>& data, uint32_t offset, int32_t value) {
    if (static_cast<size_t>(offset) + 4 > data.size()) return;
    uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) data[offset + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::optional<size_t> FindWordStatement(const CompilerState& state, const CodeBuffer& code,
                                        uint32_t record) {
    size_t p = 0;
    while (p < code.size()) {
        if (RecordType(state, code[p]) == kRecordCommand) {
            size_t n = p + 1 < code.size() ? code[p + 1] : 0;
            p += n + 2;
            continue;
        }
        if (code[p] == record) return p;
        ++p;
    }
    return std::nullopt;
}

void Append(CodeBuffer& to, const CodeBuffer& from, size_t begin, size_t end) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
              from.begin() + static_cast<std::ptrdiff_t>(end));
}

int32_t ParseNumber(std::string_view text, size_t* used) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) {
        *used = 0;
        return 0;
    }
    auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 99;
    };
    int base = 10;
    if (text[i] == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digitValue(text[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (text[i] == '0') {
        base = 8;
    }
    constexpr uint64_t kCap = uint64_t{1} << 32;  // anything above the 32-bit range
    uint64_t value = 0;
    while (i < text.size() && digitValue(text[i]) < base) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(text[i]));
        if (value > kCap) value = kCap;
        ++i;
    }
    *used = i;
    if (negative) return value >= (uint64_t{1} << 31) ? INT32_MIN : -static_cast<int32_t>(value);
    return value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace vexa
