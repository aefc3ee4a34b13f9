/*
 * Builds the tables of a compiled script: names, texts and number cells are appended to one byte
 * buffer, and fixed-size records refer to them by offset, so growth of the buffer breaks no
 * record. A table of marks runs parallel to the records and must stay the same length, since both
 * are read with one index. CompileToken is the way in for a token: literals get a new record at
 * once, while a name goes through the name table, whose entry holds its class and the first record
 * of each kind made for it. Label cells start at -1 and are filled in later by LinkScript. The
 * rest looks records up again, reads and writes cells, parses numbers and reports to the author.
 */
#include "script/compiler_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "script/command_table.h"
#include "script/compiler_messages.h"

namespace vexa {

namespace {

using platform::CharLength;

using compiler_detail::SameBytes;
using compiler_detail::SameName;

// Copies the n bytes at `from` (n below 16) to the zeroed 16 bytes at `to`
// with loads and stores of fixed size, overlapping rather than looping.
void CopyShort(uint8_t* to, const char* from, size_t n) {
    using compiler_detail::Load32;
    using compiler_detail::Load64;
    // The two loads may overlap but never leave the n bytes. For n = 11 the head covers bytes 0 to
    // 7 and the tail bytes 3 to 10; bytes 3 to 7 are written twice with the same values.
    if (n >= 8) {
        const uint64_t head = Load64(from), tail = Load64(from + n - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        const uint32_t head = Load32(from), tail = Load32(from + n - 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        // Below four bytes even the 32-bit load would read past the name, so this case goes byte
        // by byte; n = 0 copies nothing.
        for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i]);
    }
}

// Returns the offset where the name starts; the name is always followed by one zero byte, which
// RecordName and NameEquals rely on. `name` must not be a view into `data`: the range insert for
// long names does not allow a source inside the vector it grows.
[[gnu::flatten]] uint32_t AppendName(std::vector<uint8_t>& data, std::string_view name) {
    const size_t offset = data.size();
    const size_t n = name.size();
    // Most names are short: they go in as a block of fixed size (the name,
    // then zeros, so the terminator is there) that is cut back to size
    // afterwards, which the compiler turns into a few stores instead of a
    // general range insert, a library copy and a push_back.
    if (n < 16) {
        uint8_t block[16] = {};
        CopyShort(block, name.data(), n);
        data.insert(data.end(), block, block + 16);
        // For a 5-byte name at offset 100 the insert brings the size to 116 and this cuts it to
        // 106: five bytes of name and one zero.
        data.resize(offset + n + 1);
    } else if (n < 32) {
        // With n from 16 to 31 the first 16 bytes are copied whole and 0 to 15 are left, which is
        // within CopyShort's limit. At least the last byte of the block stays zero as terminator.
        uint8_t block[32] = {};
        std::memcpy(block, name.data(), 16);
        CopyShort(block + 16, name.data() + 16, n - 16);
        data.insert(data.end(), block, block + 32);
        data.resize(offset + n + 1);
    } else {
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(0);
    }
    return static_cast<uint32_t>(offset);
}

// Cells are stored low byte first and without alignment, the layout ReadCell and WriteCell expect:
// 258 becomes 02 01 00 00, and -1 four bytes of FF.
uint32_t AppendCell(std::vector<uint8_t>& data, int32_t value) {
    uint32_t offset = static_cast<uint32_t>(data.size());
    uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    data.insert(data.end(), bytes, bytes + 4);
    return offset;
}

// The marks of a word record named `name` (see RecordMark).
uint8_t WordMarks(std::string_view name) {
    // The one-character words that are syntax get kMarkNotLabel, so LinkScript does not look them
    // up as labels when they stand among a command's arguments. Other single characters remain
    // possible labels.
    if (name.size() == 1) {
        switch (name[0]) {
            case '{':
                return kMarkWord | kMarkOpenBrace | kMarkNotLabel;
            case '}':
                return kMarkWord | kMarkCloseBrace | kMarkNotLabel;
            case '=':
            case '+':
            case '-':
            case '/':
            case '*':
            case '%':
            case '<':
            case '>':
                return kMarkWord | kMarkNotLabel;
            default:
                return kMarkWord;
        }
    }
    // The length test has to come first: it guarantees the four bytes that Load32 reads.
    if (name.size() == 4 && compiler_detail::Load32(name.data()) == compiler_detail::Load32("else"))
        return kMarkWord | kMarkElse | kMarkNotLabel;
    return kMarkWord;
}

// The marks of a command record named `name`.
uint8_t CommandMarks(std::string_view name) {
    // The match is case-sensitive: "If" gets only kMarkCommand, and so LinkScript does not insist
    // on a block after it.
    if (name.size() == 2 && name[0] == 'i' && name[1] == 'f') return kMarkCommand | kMarkLowerIf;
    // This mark makes LinkScript pass over the second argument, which names a label of the other
    // file and would be reported as not found here.
    if (name.size() == 10 && (name == "ScriptJump" || name == "ScriptCall"))
        return kMarkCommand | kMarkOtherFile;
    return kMarkCommand;
}

// Growing either table means pushing to both, so that a record and its marks keep the same index.
[[gnu::noinline]] uint32_t PushRecordGrowing(CompilerState& state, const ScriptRecord& record,
                                             uint8_t marks) {
    state.script.records.push_back(record);
    state.recordMarks.push_back(marks);
    return static_cast<uint32_t>(state.script.records.size() - 1);
}

// Appends a record and its marks.  Every record goes through here: while
// both tables have room the stores are all it costs, and the growing is
// kept out of line so that the common path needs no registers saved.
[[gnu::always_inline]] inline uint32_t PushRecord(CompilerState& state, uint32_t type,
                                                  uint32_t nameOffset, uint32_t valueOffset,
                                                  uint32_t aux, uint8_t marks) {
    const ScriptRecord record{type, nameOffset, valueOffset, aux};
    auto& records = state.script.records;
    auto& markTable = state.recordMarks;
    const size_t index = records.size();
    // Both capacities are tested because the vectors hold elements of different size and may run
    // out of room at different times.
    if (index == records.capacity() || markTable.size() == markTable.capacity()) [[unlikely]]
        return PushRecordGrowing(state, record, marks);
    records.push_back(record);
    markTable.push_back(marks);
    return static_cast<uint32_t>(index);
}

// A record that has a name and nothing else (a variable word: no marks).
uint32_t AddNamedRecord(CompilerState& state, uint32_t type, std::string_view name) {
    // The value offset and aux are 0 here; IndexVariable later puts the offset of the index cell
    // into aux.
    return PushRecord(state, type, AppendName(state.script.data, name), 0, 0, 0);
}

// Unlike Probe, a lookup through here adds no entry, so asking for a name leaves the table as it
// was.
const WordEntry* FindEntry(const CompilerState& state, std::string_view name) {
    return state.names.Find(name);
}

// A negative slot means no such record yet. The slots are 64 bits wide, so every 32-bit record
// number fits beside that marker.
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

}  // namespace

platform::MbResult CompilerBox(const std::string& text, platform::MbButtons buttons) {
    return platform::MessageBoxShow(text, kCompilerErrorCaption, buttons, platform::MbIcon::Stop);
}

// `at` has to point into state.normalised, its end included. Null or a pointer outside gives 0,
// which CompilerWarn takes as "line unknown"; real lines count from 1.
int CompilerSourceLine(CompilerState& state, const char* at) {
    const char* begin = state.normalised.data();
    if (!begin || !at || at < begin || at > begin + state.normalised.size()) return 0;
    const size_t p = static_cast<size_t>(at - begin);
    auto before = std::lower_bound(state.lineBreaks.begin(), state.lineBreaks.end(), p);
    return 1 + static_cast<int>(before - state.lineBreaks.begin());
}

void CompilerWarn(CompilerState& state, const char* at, const std::string& what) {
    int line = CompilerSourceLine(state, at);
    if (line > 0) {
        std::fprintf(stderr, "vexa: %s line %d: %s\n", state.scriptName.c_str(), line,
                     what.c_str());
    } else {
        std::fprintf(stderr, "vexa: %s: %s\n", state.scriptName.c_str(), what.c_str());
    }
}

namespace {

// Every command name in an open-addressed table over NameHash, built once:
// the compiler classifies each new name with it.
struct CommandNameSet {
    // A power of two lets a mask replace the modulo, and at most half the slots are ever filled,
    // so a probe always meets an empty slot and ends.
    static constexpr size_t kSlots = 1024;
    static_assert(kSlots >= 2 * kCommandTableCount && (kSlots & (kSlots - 1)) == 0);
    std::array<std::string_view, kSlots> slots{};
    CommandNameSet() {
        for (int i = 0; i < CommandTableCount(); ++i) {
            const char* name = CommandTableEntry(i).name;
            // An empty view marks a free slot, so an empty name cannot be stored. Contains works
            // on the half-built table here and drops names listed more than once.
            if (!name || !*name || Contains(name)) continue;
            size_t at = NameHash(name) & (kSlots - 1);
            while (!slots[at].empty()) at = (at + 1) & (kSlots - 1);
            // Only a view is stored; the characters stay in the command table and must outlive
            // this set.
            slots[at] = name;
        }
    }
    bool Contains(std::string_view word) const {
        // Linear probing may stop at the first free slot because names are never removed, so no
        // gap can open in front of a stored one.
        for (size_t at = NameHash(word) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
            if (slots[at].empty()) return false;
            if (SameName(slots[at], word)) return true;
        }
    }
};

}  // namespace

bool IsCommandName(std::string_view word) {
    // Built on the first call and kept for the rest of the run.
    static const CommandNameSet names;
    return !word.empty() && names.Contains(word);
}

// Finds the entry of a name or creates it. The class is worked out only on creation, so later uses
// of the name cost one lookup. Slots point at nodes, so `nodes_` must be a container that leaves
// its elements in place as it grows.
WordEntry& NameTable::Probe(std::string_view name, uint64_t hash, Slot& recent) {
    // Has to come before the probe: growing moves the slots, and it also gives a still empty table
    // its first ones, without which the mask would be meaningless. It keeps at least half the
    // slots free, so the loop below ends.
    if (nodes_.size() * 2 >= slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.node) {
            // The name is copied by Keep, so the entry does not depend on the text it was read
            // from.
            Node& node = nodes_.emplace_back(Node{Keep(name), WordEntry{}});
            // The order decides for a name that fits several classes: a flag or string word is
            // never classed as a command, even if the command table lists it.
            node.entry.klass = IsFlagWord(name)      ? WordEntry::kFlagWord
                               : IsStringWord(name)  ? WordEntry::kStringWord
                               : IsCommandName(name) ? WordEntry::kCommand
                                                     : WordEntry::kOther;
            slot.hash = hash;
            slot.node = &node;
            // A copy of the slot, not its address, so it stays usable after Reserve has moved the
            // slots.
            recent = slot;
            return node.entry;
        }
        // Comparing the stored hash first spares most of the name comparisons; the name still
        // decides, since different names can share a hash.
        if (slot.hash == hash && SameName(slot.node->name, name)) {
            recent = slot;
            return slot.node->entry;
        }
    }
}

const WordEntry* NameTable::Find(std::string_view name) const {
    // With no slots the mask would wrap to all ones and the first access would be out of bounds.
    if (slots_.empty()) return nullptr;
    const uint64_t hash = NameHash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && SameName(slot.node->name, name)) return &slot.node->entry;
    }
}

void NameTable::Reserve(size_t names) {
    // Sizes are powers of two with room for twice the names and two more: 32 names need 66 slots
    // and get 128. The table never shrinks.
    size_t size = 64;
    while (size < names * 2 + 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old) {
        if (!slot.node) continue;
        // The stored hash is enough to place a slot again. Nodes are not touched, so references to
        // entries held by callers survive a resize.
        size_t at = slot.hash & (size - 1);
        while (slots_[at].node) at = (at + 1) & (size - 1);
        slots_[at] = slot;
    }
}

// Stores names back to back in large blocks, without terminators. The returned view stays good
// while the table lives, because growth of `names_` moves the block pointers and not the
// characters.
std::string_view NameTable::Keep(std::string_view name) {
    constexpr size_t kBlock = 16384;
    if (name.empty()) return {};
    if (name.size() > freeSize_) {
        if (name.size() > kBlock / 4) {
            // A long name gets a block of its own; the current one stays open.
            names_.push_back(std::make_unique<char[]>(name.size()));
            std::memcpy(names_.back().get(), name.data(), name.size());
            return {names_.back().get(), name.size()};
        }
        // What is left of the old block is given up. That is less than 4096 bytes, since the name
        // did not fit there and is itself no longer than that.
        names_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        free_ = names_.back().get();
        freeSize_ = kBlock;
    }
    char* kept = free_;
    std::memcpy(kept, name.data(), name.size());
    free_ += name.size();
    freeSize_ -= name.size();
    return {kept, name.size()};
}

void NameTable::Grow() {
    // Passing the slot count as the number of names makes the table four times as large: 128 slots
    // ask for 258 and get 512.
    Reserve(slots_.empty() ? 32 : slots_.size());
}

// Answers from the class kept in the name's entry, so a flag or string word gives false whatever
// the command table holds.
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

namespace {

// The adders for a name whose entry is at hand: the entry is the name's, so
// it need not be looked up again to note the first record.
uint32_t NewCommandRecord(CompilerState& state, WordEntry& entry, std::string_view name) {
    uint32_t index = PushRecord(state, kRecordCommand, AppendName(state.script.data, name), 0, 0,
                                CommandMarks(name));
    // Only the first record is noted; later ones of the same name exist but are not found by name.
    if (entry.command < 0) entry.command = index;
    return index;
}

uint32_t NewLabelRecord(CompilerState& state, WordEntry& entry, std::string_view name) {
    auto& data = state.script.data;
    const uint32_t nameOffset = AppendName(data, name);
    // -1 stands for "not defined". LinkScript replaces it with the label's code position, takes a
    // cell that is already 0 or more as a repeated label, and reports an argument whose cell is
    // still negative.
    const uint32_t valueOffset = AppendCell(data, -1);
    uint32_t index =
        PushRecord(state, kRecordWord, nameOffset, valueOffset, 0xFFFFFFFFu, WordMarks(name));
    if (entry.word < 0) entry.word = index;
    return index;
}

}  // namespace

// `entry` must be the entry of `name`; the pair is not checked, and a mismatch would file the
// record under the wrong name.
uint32_t CommandRecordFor(CompilerState& state, WordEntry& entry, std::string_view name) {
    if (entry.command >= 0) return static_cast<uint32_t>(entry.command);
    return NewCommandRecord(state, entry, name);
}

// A label's definition and its uses have to share one record, because the position is written to
// the cell of the defining record and read through the record of the argument.
uint32_t LabelRecordFor(CompilerState& state, WordEntry& entry, std::string_view name) {
    if (entry.word >= 0) return static_cast<uint32_t>(entry.word);
    return NewLabelRecord(state, entry, name);
}

uint32_t CommandRecordFor(CompilerState& state, std::string_view name) {
    return CommandRecordFor(state, NameEntry(state, name), name);
}

uint32_t LabelRecordFor(CompilerState& state, std::string_view name) {
    return LabelRecordFor(state, NameEntry(state, name), name);
}

uint32_t AddCommandRecord(CompilerState& state, std::string_view name) {
    return NewCommandRecord(state, NameEntry(state, name), name);
}

std::optional<uint32_t> FindLabelRecord(const CompilerState& state, std::string_view name) {
    const WordEntry* entry = FindEntry(state, name);
    return entry ? Found(entry->word) : std::nullopt;
}

// Always appends, so the new record has a cell of its own, where LabelRecordFor would hand out the
// shared one.
uint32_t AddLabelRecord(CompilerState& state, std::string_view name) {
    return NewLabelRecord(state, NameEntry(state, name), name);
}

// The text sits behind the value offset, not the name offset. Equal literals are not merged.
uint32_t AddStringLiteralRecord(CompilerState& state, std::string_view text) {
    return PushRecord(state, kRecordTextLiteral, 0, AppendName(state.script.data, text), 0, 0);
}

uint32_t AddNumberRecord(CompilerState& state, int32_t value) {
    return PushRecord(state, kRecordIntegerLiteral, 0, AppendCell(state.script.data, value), 0, 0);
}

// The record is not noted in the name's entry, so the next use gets another one. IndexVariable
// alters the record in place, and a shared one would carry the latest index into every use.
uint32_t AddFlagWordRecord(CompilerState& state, std::string_view name) {
    return AddNamedRecord(state, kRecordIntegerVariable, name);
}

std::optional<uint32_t> FindVariableRecord(const CompilerState& state, std::string_view name) {
    const WordEntry* entry = FindEntry(state, name);
    return entry ? Found(entry->variable) : std::nullopt;
}

uint32_t AddVariableRecord(CompilerState& state, std::string_view name, int32_t value) {
    auto& data = state.script.data;
    const uint32_t nameOffset = AppendName(data, name);
    const uint32_t valueOffset = AppendCell(data, value);
    uint32_t index = PushRecord(state, kRecordNamedCell, nameOffset, valueOffset, 0, 0);
    Remember(state, name, &WordEntry::variable, index);
    return index;
}

uint32_t AddStringWordRecord(CompilerState& state, std::string_view name) {
    return AddNamedRecord(state, kRecordTextVariable, name);
}

// Turns a plain variable record into its indexed form. aux takes the data offset of the index
// cell, not the number of its record, so `cell` must be a record that owns a cell. A record of
// another type, an already indexed one included, is left alone.
void IndexVariable(CompilerState& state, uint32_t record, uint32_t cell) {
    ScriptRecord& variable = state.script.records[record];
    if (variable.type != kRecordIntegerVariable && variable.type != kRecordTextVariable) return;
    variable.type =
        variable.type == kRecordIntegerVariable ? kRecordIndexedInteger : kRecordIndexedText;
    variable.aux = state.script.records[cell].valueOffset;
}

// Here valueOffset is the running number of the temporary, not an offset into the data, so it must
// not be passed to ReadCell or WriteCell.
uint32_t AddTempRecord(CompilerState& state) {
    return PushRecord(state, kRecordTemporary, 0, state.script.temporaryCount++, 0, 0);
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

// Tries string literal, then number, then name; an empty token is handled as a name. `known`
// spares the lookup when the caller has the entry already, and must then be the entry of this very
// token.
uint32_t CompileToken(CompilerState& state, std::string_view token, WordEntry* known) {
    if (!token.empty()) {
        const char first = token[0];
        if (first == '"') {
            // A literal runs to the next double quote; without one it takes
            // the rest of the token.
            size_t i = 1;
            while (i < token.size() && token[i] != '"') i += CharLength(token, i);
            // For "ab" in quotes the scan stops at i = 3 and two characters from position 1 are
            // taken; with the closing quote missing, i reaches the end and the result is the same.
            return AddStringLiteralRecord(state, token.substr(1, i - 1));
        }
        // A sign counts as part of a number only with a digit right behind it: "-5" is a number, a
        // lone "-" goes on as a name.
        if (IsDigit(first) ||
            (token.size() >= 2 && (first == '-' || first == '+') && IsDigit(token[1]))) {
            size_t used = 0;
            return AddNumberRecord(state, ParseNumber(token, &used));
        }
    }
    WordEntry& entry = known ? *known : NameEntry(state, token);
    switch (entry.klass) {
        case WordEntry::kFlagWord:
        case WordEntry::kStringWord:
            // A variable record noted under this name takes precedence over a fresh flag or string
            // word.
            if (entry.variable >= 0) return static_cast<uint32_t>(entry.variable);
            return entry.klass == WordEntry::kFlagWord ? AddFlagWordRecord(state, token)
                                                       : AddStringWordRecord(state, token);
        case WordEntry::kCommand:
            return CommandRecordFor(state, entry, token);
        default:
            return LabelRecordFor(state, entry, token);
    }
}

// The view points into the script data and is good only until the data next grows; copy it to keep
// it. An unknown record gives an empty name. Records without a name keep offset 0 and would yield
// whatever text starts the data, so check the type where that matters.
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

bool NameEquals(const CompilerState& state, uint32_t record, std::string_view name) {
    const auto& data = state.script.data;
    if (record >= state.script.records.size()) return false;
    size_t offset = state.script.records[record].nameOffset;
    // Testing for the terminator at the expected end avoids measuring the stored name: "Flag"
    // against a stored "FlagX" finds X at position 4 and fails. The bound also covers every byte
    // compared below.
    if (offset + name.size() >= data.size() || data[offset + name.size()] != 0) return false;
    return SameBytes(reinterpret_cast<const char*>(data.data()) + offset, name.data(), name.size());
}

bool RecordIs(const CompilerState& state, uint32_t record, uint32_t type, std::string_view name) {
    return RecordType(state, record) == type && NameEquals(state, record, name);
}

// Word records own a cell too, but it holds a code position rather than a number, so they do not
// count here.
bool IsCellRecord(const CompilerState& state, uint32_t record) {
    uint32_t type = RecordType(state, record);
    return type == kRecordNamedCell || type == kRecordIntegerLiteral;
}

int32_t ReadCell(const std::vector<uint8_t>& data, uint32_t offset) {
    // The sum is made in size_t, because a 32-bit offset near its maximum would wrap around and
    // pass the test. A cell that does not fit entirely reads as 0, and WriteCell ignores a write
    // to one.
    if (static_cast<size_t>(offset) + 4 > data.size()) return 0;
    const uint8_t* p = data.data() + offset;
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

void WriteCell(std::vector<uint8_t>& data, uint32_t offset, int32_t value) {
    if (static_cast<size_t>(offset) + 4 > data.size()) return;
    // Stores of the four bytes through one pointer, which the compiler joins.
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t* p = data.data() + offset;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Parses an optional sign and a decimal, octal or hexadecimal number at the start of `text`.
// `used` receives the length consumed, 0 if there is no number, which tells that case from a real
// zero.
int32_t compiler_detail::ParseNumberInGeneral(std::string_view text, size_t* used) {
    using compiler_detail::kNumberCap;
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
        // Larger than any base, so a character that is no digit ends the loop below.
        return 99;
    };
    int base = 10;
    // The prefix counts only with a hexadecimal digit after it: "0x1F" is 31, while a bare "0x" is
    // read as octal 0 with one character used.
    if (text[i] == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digitValue(text[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (text[i] == '0') {
        // The leading zero is left in place and read as a digit, so "0" alone works. "017" gives
        // 15; "08" gives 0 and stops before the 8.
        base = 8;
    }
    uint64_t value = 0;
    while (i < text.size() && digitValue(text[i]) < base) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(text[i]));
        // Holding the value at the cap keeps a long run of digits from wrapping in 64 bits, while
        // the loop still consumes them all. The cap must be at least 2^31 for the limits below to
        // take effect.
        if (value > kNumberCap) value = kNumberCap;
        ++i;
    }
    *used = i;
    // Out-of-range values are clamped. The lowest number is handled apart because its magnitude,
    // 2147483648, does not fit in int32_t before the negation; the same digits without the sign
    // give INT32_MAX.
    if (negative) return value >= (uint64_t{1} << 31) ? INT32_MIN : -static_cast<int32_t>(value);
    return value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace vexa
