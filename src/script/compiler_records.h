// The compiler's working state and the record table: every name, literal,
// variable word and temporary of a script becomes a ScriptRecord, its text and
// cells go into the data area.  Also the scanning helpers that every stage of
// the compiler shares, so that all of them agree on what a word, a quoted
// literal and a group are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sjis.h"
#include "script/compiled_script.h"
#include "script/compiler_messages.h"
#include "script/source_checks.h"

namespace vexa {

using CodeBuffer = std::vector<uint32_t>;

namespace compiler_detail {
inline uint64_t Load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Whether n bytes at a and b are the same.  Names are mostly a few bytes to
// a dozen: two overlapping loads from each side cover them without a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
    }
    if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
inline bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}
// Numbers saturate: anything above the 32-bit range reads as this.
inline constexpr uint64_t kNumberCap = uint64_t{1} << 32;
}  // namespace compiler_detail

// Names are short: eight bytes at a time (the last load overlapping the one
// before), mixed once at the end, never reading outside the name.  Both the
// low bits (table slots) and the high ones (the recent cache) are used.
inline uint64_t NameHash(std::string_view s) {
    using compiler_detail::Load32;
    using compiler_detail::Load64;
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t h = n;
    if (n > 8) {
        for (size_t i = 0; i + 8 < n; i += 8) h = (h ^ Load64(p + i)) * kMul;
        h ^= Load64(p + n - 8);
    } else if (n >= 4) {
        h ^= static_cast<uint64_t>(Load32(p)) << 32 | Load32(p + n - 4);
    } else if (n > 0) {
        h ^= static_cast<uint64_t>(static_cast<uint8_t>(p[0])) << 16 |
             static_cast<uint64_t>(static_cast<uint8_t>(p[n >> 1])) << 8 |
             static_cast<uint8_t>(p[n - 1]);
    }
    h *= kMul;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// What the compiler knows about one name: its class, and the first record of
// each type that carries it (-1: none yet).  One lookup answers both "is it a
// command" and "which record".
struct WordEntry {
    enum Class : int8_t { kUnknown = -1, kOther = 0, kCommand = 1, kFlagWord = 2, kStringWord = 3 };
    Class klass = kUnknown;
    int64_t command = -1;   // type 0
    int64_t word = -1;      // type 1
    int64_t variable = -1;  // type 2
};

// Every name met so far.  Open addressing over the names' hashes finds a name
// with one probe most of the time; the entries live in a deque, so an entry
// handed out stays where it is while later names are added (expression
// tokens hold on to theirs while their arguments compile).
class NameTable {
  public:
    // The entry of `name`, added with its class filled in when the name is
    // new.  Inline up to the cache of recent names, which answers most.
    WordEntry& Get(std::string_view name, uint64_t hash) {
        Slot& recent = recent_[(hash >> 32) % recent_.size()];
        if (recent.hash == hash && recent.node &&
            compiler_detail::SameName(recent.node->name, name))
            return recent.node->entry;
        return Probe(name, hash, recent);
    }
    const WordEntry* Find(std::string_view name) const;
    void Reserve(size_t names);

  private:
    struct Node {
        std::string_view name;  // in names_
        WordEntry entry;
    };
    struct Slot {
        uint64_t hash = 0;
        Node* node = nullptr;
    };
    WordEntry& Probe(std::string_view name, uint64_t hash, Slot& recent);
    void Grow();
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::deque<Node> nodes_;
    // The names' bytes, in blocks that never move: a name costs no
    // allocation of its own.
    std::vector<std::unique_ptr<char[]>> names_;
    char* free_ = nullptr;
    size_t freeSize_ = 0;
    std::string_view Keep(std::string_view name);
    // The names met again and again (commands, variable words, operators)
    // are found here, in a few cache lines, before the table is probed.
    std::array<Slot, 256> recent_{};
};

// Reusable scratch vectors: a script compiles hundreds of thousands of small
// expressions, and each needs a few short-lived buffers.
template <class T>
class ScratchPool {
  public:
    std::vector<T> Take() {
        if (free_.empty()) return {};
        std::vector<T> v = std::move(free_.back());
        free_.pop_back();
        return v;
    }
    void Give(std::vector<T>&& v) {
        v.clear();
        free_.push_back(std::move(v));
    }

  private:
    std::vector<std::vector<T>> free_;
};

// A vector borrowed from a pool for one scope.
template <class T>
class Scratch {
  public:
    explicit Scratch(ScratchPool<T>& pool) : pool_(pool), v(pool.Take()) {}
    ~Scratch() { pool_.Give(std::move(v)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

  private:
    ScratchPool<T>& pool_;

  public:
    std::vector<T> v;
};

// One token of an expression.
struct WordEntry;
// (The two one-byte fields last: 32 bytes instead of 40.)
struct ExpressionToken {
    std::string_view text;
    WordEntry* entry = nullptr;  // its name's entry, once looked up
    char sign = 0;               // a "+" or "-" joined onto a number that follows an operator
    bool closed = false;         // a group that reached its closing sign
};

struct CompilerState {
    std::string scriptName;
    CompiledScript script;  // records, data area and temporary count; code is built separately
    // Every name met so far, so that finds need not walk the record table.
    NameTable names;
    // What linking needs to know of each record, one byte each (RecordMark),
    // so that it need not read names back out of the data area.
    std::vector<uint8_t> recordMarks;
    ScratchPool<uint32_t> codePool;
    ScratchPool<ExpressionToken> tokenPool;
    ScratchPool<std::string_view> textPool;
    // The entries of the names of one byte, once met (they stay where they
    // are: see NameTable).
    std::array<WordEntry*, 256> oneByteNames{};
    int64_t equalsCommand = -1;  // the "=" command record, once there is one
    int nesting = 0;             // depth of expressions being compiled inside each other
    bool refused = false;        // nested too deeply: the script does not compile
    // The text being compiled and where its source lines end in it (see
    // CheckAndNormaliseSource), so that a warning can name its line.
    std::string_view normalised;
    std::vector<uint32_t> lineBreaks;
    // Where in the text each "{" word statement stood, in their order.
    std::vector<uint32_t> openBraces;
};

// One line on standard error, "vexa: FILE line N: WHAT", about something a
// script does that the compiler takes as it stands (or, nested too deeply,
// refuses).  `at` points into the text being compiled and gives the line.
void CompilerWarn(CompilerState& state, const char* at, const std::string& what);
// The source line (1-based) of a byte of the text being compiled; 0 when
// `at` lies outside it.
int CompilerSourceLine(CompilerState& state, const char* at);

// Expressions nested deeper than this are refused, so that a hostile script
// cannot exhaust the stack.
constexpr int kMaxExpressionNesting = 200;
// The executor binds at most this many arguments of one statement.
constexpr uint32_t kMaxArguments = 128;

// Marks of a record, set when it is appended (command and word records never
// change their type or name afterwards).
enum RecordMark : uint8_t {
    kMarkCommand = 1,     // type 0
    kMarkWord = 2,        // type 1
    kMarkOpenBrace = 4,   // word "{"
    kMarkCloseBrace = 8,  // word "}"
    kMarkElse = 16,       // word "else"
    kMarkLowerIf = 32,    // command "if"
    kMarkOtherFile = 64,  // command ScriptJump or ScriptCall
    kMarkNotLabel = 128,  // a word that never names a label: a brace, "else", an operator
};
inline uint8_t RecordMarks(const CompilerState& state, uint32_t record) {
    return record < state.recordMarks.size() ? state.recordMarks[record] : 0;
}

// Word classes.
bool IsCommandName(std::string_view word);
bool IsCommandName(CompilerState& state, std::string_view word);
// The entry of a name, its class filled in.  The one-byte names (operators
// and braces, the commonest words of all) keep their entries at hand.
[[gnu::always_inline]] inline WordEntry& NameEntry(CompilerState& state, std::string_view name) {
    if (name.size() == 1) {
        WordEntry*& entry = state.oneByteNames[static_cast<uint8_t>(name[0])];
        if (!entry) entry = &state.names.Get(name, NameHash(name));
        return *entry;
    }
    return state.names.Get(name, NameHash(name));
}
bool IsFlagWord(std::string_view word);
bool IsStringWord(std::string_view word);

// Finds return the first record of that type and name.
std::optional<uint32_t> FindCommandRecord(const CompilerState& state, std::string_view name);
uint32_t AddCommandRecord(CompilerState& state, std::string_view name);
// The record of that type and name, found or appended.
uint32_t CommandRecordFor(CompilerState& state, std::string_view name);
uint32_t LabelRecordFor(CompilerState& state, std::string_view name);
uint32_t CommandRecordFor(CompilerState& state, WordEntry& entry, std::string_view name);
uint32_t LabelRecordFor(CompilerState& state, WordEntry& entry, std::string_view name);
std::optional<uint32_t> FindLabelRecord(const CompilerState& state, std::string_view name);
uint32_t AddLabelRecord(CompilerState& state, std::string_view name);
uint32_t AddStringLiteralRecord(CompilerState& state, std::string_view text);
uint32_t AddNumberRecord(CompilerState& state, int32_t value);
uint32_t AddFlagWordRecord(CompilerState& state, std::string_view name);
std::optional<uint32_t> FindVariableRecord(const CompilerState& state, std::string_view name);
uint32_t AddVariableRecord(CompilerState& state, std::string_view name, int32_t value);
uint32_t AddStringWordRecord(CompilerState& state, std::string_view name);
uint32_t AddTempRecord(CompilerState& state);
// Gives a variable word record (Flag, String, ...) the index in `cell`'s
// cell; any other record is left as it is.
void IndexVariable(CompilerState& state, uint32_t record, uint32_t cell);
// The command record named "=" (found or appended).
uint32_t EqualsCommandRecord(CompilerState& state);

// The token's record: a text literal, a number, or a word by its class.
uint32_t CompileToken(CompilerState& state, std::string_view token);
// The same with the token's name entry already at hand (null: look it up).
uint32_t CompileToken(CompilerState& state, std::string_view token, WordEntry* entry);

// Record access, bounded by the data area.
std::string_view RecordName(const CompilerState& state, uint32_t record);
bool RecordIs(const CompilerState& state, uint32_t record, uint32_t type, std::string_view name);
// Whether the record's name is exactly `name` (whatever its type).
bool NameEquals(const CompilerState& state, uint32_t record, std::string_view name);
inline uint32_t RecordType(const CompilerState& state, uint32_t record) {
    return record < state.script.records.size() ? state.script.records[record].type : 0xFFFFFFFFu;
}
bool IsCellRecord(const CompilerState& state, uint32_t record);
int32_t ReadCell(const std::vector<uint8_t>& data, uint32_t offset);
void WriteCell(std::vector<uint8_t>& data, uint32_t offset, int32_t value);

// A table of what `f` says of every byte value, made at compile time: the
// scans ask their tables of every byte, where a chain of tests would cost a
// branch per test.
template <class F>
constexpr std::array<uint8_t, 256> ByteTable(F f) {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = f(static_cast<uint8_t>(b));
    return table;
}

// Scanning.  All step over two-byte characters as units and never past the
// end of the view.
namespace compiler_detail {
enum : uint8_t {
    kSeparator = 1,
    kBlank = 2,
    kDigit = 4,
    kOperator = 8,
    // What the scans below stop at; everything else is stepped over a byte
    // at a time without further tests.
    kQuoteMark = 16,
    kParenthesis = 32,  // "(" or ")"
    kBracket = 64,      // "[" or "]"
    kLead = 128,        // the first byte of a two-byte character
};
constexpr std::array<uint8_t, 256> MakeCharClasses() {
    std::array<uint8_t, 256> classes{};
    for (char c : std::string_view(" +-*=/()\"?^|&!%[]><;:{}"))
        classes[static_cast<uint8_t>(c)] |= kSeparator;
    for (char c : std::string_view(" \t\r\n")) classes[static_cast<uint8_t>(c)] |= kBlank;
    for (char c : std::string_view("0123456789")) classes[static_cast<uint8_t>(c)] |= kDigit;
    for (char c : std::string_view("+-<>=*/^%")) classes[static_cast<uint8_t>(c)] |= kOperator;
    classes['"'] |= kQuoteMark;
    classes['('] |= kParenthesis;
    classes[')'] |= kParenthesis;
    classes['['] |= kBracket;
    classes[']'] |= kBracket;
    for (unsigned c = 0; c < 256; ++c) {
        if (platform::IsLeadByte(static_cast<uint8_t>(c))) classes[c] |= kLead;
    }
    return classes;
}
inline constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();
inline uint8_t ClassOf(char c) {
    return kCharClasses[static_cast<uint8_t>(c)];
}
// The length of the character at i, whose first byte is a lead byte: as
// platform::CharLength, a lead byte at the end or before a NUL is one byte.
inline size_t LeadLength(std::string_view text, size_t i) {
    return i + 1 < text.size() && text[i + 1] != '\0' ? 2 : 1;
}
}  // namespace compiler_detail
// A word ends before a separator.
inline bool IsSeparator(char c) {
    return compiler_detail::ClassOf(c) & compiler_detail::kSeparator;
}
inline bool IsBlank(char c) {
    return compiler_detail::ClassOf(c) & compiler_detail::kBlank;
}
inline bool IsDigit(char c) {
    return compiler_detail::ClassOf(c) & compiler_detail::kDigit;
}
// The signs that make an operand expected on the right side of "=".
inline bool IsOperatorSign(char c) {
    return compiler_detail::ClassOf(c) & compiler_detail::kOperator;
}
// Position after the quoted literal that starts at i (the end when unclosed).
// Quoted text is mostly message text: its closing quote is searched for as
// the source checks search for it.
inline size_t SkipQuoted(std::string_view text, size_t i, bool* closed = nullptr) {
    const size_t end = FindCharacter(text.data(), i + 1, text.size(), '"', '"', nullptr);
    const bool found = end < text.size();
    if (closed) *closed = found;
    return found ? end + 1 : text.size();
}

// Position after the group that opens at i, nesting counted and quoted
// literals passed over (the end when it is not closed; `closed` tells which).
inline size_t SkipGroup(std::string_view text, size_t i, char open, char close,
                        bool* closed = nullptr) {
    using namespace compiler_detail;
    if (closed) *closed = false;
    // The bytes that need a look: quotes, lead bytes and the group's signs
    // (any pair other than the two kinds of brackets is looked at everywhere).
    const uint8_t stops = kQuoteMark | kLead |
                          (open == '(' && close == ')'   ? kParenthesis
                           : open == '[' && close == ']' ? kBracket
                                                         : 0xFF);
    int depth = 0;
    while (i < text.size()) {
        char c = text[i];
        uint8_t k = ClassOf(c);
        if (!(k & stops)) {
            ++i;
            continue;
        }
        if (c == '"') {
            i = SkipQuoted(text, i);
            continue;
        }
        if (c == open) ++depth;
        if (c == close && --depth == 0) {
            if (closed) *closed = true;
            return i + 1;
        }
        i += (k & kLead) ? LeadLength(text, i) : 1;
    }
    return text.size();
}

namespace compiler_detail {
// What a byte does to a word: ends it (a separator), ends it where commas
// end words, or starts a two-byte character.  One table and one test per byte
// for the word's plain bytes.
enum : uint8_t { kWordSeparator = 1, kWordComma = 2, kWordLead = 4 };
constexpr uint8_t WordStop(uint8_t b) {
    return ((kCharClasses[b] & kSeparator) ? kWordSeparator : 0) |
           ((kCharClasses[b] & kLead) ? kWordLead : 0) | (b == ',' ? kWordComma : 0);
}
inline constexpr std::array<uint8_t, 256> kWordStops = ByteTable(WordStop);
}  // namespace compiler_detail
// Position of the first separator at or after i (or the end); with
// `commaEnds` a comma ends the word as well.  Inline: every word of every
// statement is measured with it.
inline size_t WordEnd(std::string_view text, size_t i, bool commaEnds = false) {
    using namespace compiler_detail;
    const size_t n = text.size();
    const uint8_t ends = commaEnds ? (kWordSeparator | kWordComma) : kWordSeparator;
    const uint8_t stops = ends | kWordLead;
    while (i < n) {
        uint8_t k = kWordStops[static_cast<uint8_t>(text[i])] & stops;
        if (!k) {
            ++i;
        } else if (k & ends) {
            break;
        } else {
            i += LeadLength(text, i);
        }
    }
    return i;
}
namespace compiler_detail {
int32_t ParseNumberInGeneral(std::string_view text, size_t* used);
}
// A number read with automatic base (0x hex, leading 0 octal, else decimal)
// after an optional sign, saturated to the 32-bit range.  `used` receives the
// number of bytes that belong to it (0 when no digit follows the sign).
// Inline for the plain decimals (no sign, no leading zero) that most numbers
// are; the rest goes the general way.
inline int32_t ParseNumber(std::string_view text, size_t* used) {
    if (text.empty() || text[0] < '1' || text[0] > '9')
        return compiler_detail::ParseNumberInGeneral(text, used);
    using compiler_detail::kNumberCap;
    uint64_t value = static_cast<uint64_t>(text[0] - '0');
    size_t i = 1;
    while (i < text.size() && IsDigit(text[i])) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > kNumberCap) value = kNumberCap;
        ++i;
    }
    *used = i;
    return value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace vexa
