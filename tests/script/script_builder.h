// Builds compiled scripts by hand, record by record, the way the compiler
// lays them out, and writes them as compiled images.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "script/compiled_script.h"

namespace vexa::test {

// The three arrays refer to each other by number: code holds record indexes, and records hold byte
// offsets into data. A caller makes its records first, then emits statements and calls in script
// order, and calls Link last if there are braces.
class ScriptBuilder {
  public:
    CompiledScript script;

    // Texts end in a zero byte and are not shared, so the same text added twice gets two offsets.
    uint32_t Text(const std::string& text) {
        const uint32_t at = static_cast<uint32_t>(script.data.size());
        script.data.insert(script.data.end(), text.begin(), text.end());
        script.data.push_back(0);
        return at;
    }
    // Stores the value as four bytes, lowest first, at whatever offset data has reached; no
    // padding aligns it. The result is a byte offset, while Add returns a record index, and both
    // are plain uint32_t, so take care not to mix them.
    uint32_t Cell(int32_t value) {
        const uint32_t at = static_cast<uint32_t>(script.data.size());
        const uint32_t raw = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) script.data.push_back(static_cast<uint8_t>(raw >> (8 * i)));
        return at;
    }
    // Overwrites a cell in place without growing data, so the offset must be one that Cell
    // returned.
    void CellSet(uint32_t offset, int32_t value) {
        const uint32_t raw = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) script.data[offset + i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    uint32_t Add(uint32_t type, uint32_t name, uint32_t value, uint32_t aux) {
        script.records.push_back({type, name, value, aux});
        return static_cast<uint32_t>(script.records.size() - 1);
    }

    // Each command name has one record, made on first use and shared by later calls.
    uint32_t Command(const std::string& name) {
        auto it = commands_.find(name);
        if (it != commands_.end()) return it->second;
        return commands_[name] = Add(kRecordCommand, Text(name), 0, 0);
    }
    // A shared word (label, operator, "else").
    uint32_t Word(const std::string& name) {
        auto it = words_.find(name);
        if (it != words_.end()) return it->second;
        // The text is stored in a statement of its own because C++ leaves the order of argument
        // evaluation open; written inside the Add call, name and cell could land in data either
        // way round. The cell starts at -1 and keeps it until Label fills it in.
        const uint32_t nameAt = Text(name);
        return words_[name] = Add(kRecordWord, nameAt, Cell(-1), 0xFFFFFFFFu);
    }
    // "{" and "}" have a record each.
    uint32_t Brace(const char* name) {
        // Braces bypass the words_ map because Link writes a different partner position into each
        // one's cell; a shared record would keep only the last.
        const uint32_t nameAt = Text(name);
        return Add(kRecordWord, nameAt, Cell(-1), 0xFFFFFFFFu);
    }
    uint32_t Int(int32_t value) { return Add(kRecordIntegerLiteral, 0, Cell(value), 0); }
    uint32_t Str(const std::string& text) { return Add(kRecordTextLiteral, 0, Text(text), 0); }
    uint32_t Variable(const std::string& name, int32_t index) {
        // The name alone decides the type: these two give an integer record, any other name a text
        // record.
        const bool integer = name == "Flag" || name == "GlobalFlag";
        const uint32_t nameAt = Text(name);
        // The index is not stored in the record itself: aux holds the offset of a cell that
        // contains it.
        return Add(integer ? kRecordIndexedInteger : kRecordIndexedText, nameAt, 0, Cell(index));
    }
    uint32_t Flag(int32_t index) { return Variable("Flag", index); }
    uint32_t Named(const std::string& name) { return Add(kRecordTextVariable, Text(name), 0, 0); }
    uint32_t BareFlag() { return Add(kRecordIntegerVariable, Text("Flag"), 0, 0); }
    // Here the value field is a slot number, not a data offset: the first temporary gets 0, the
    // next 1. The running count also goes into the image header.
    uint32_t Temp() { return Add(kRecordTemporary, 0, script.temporaryCount++, 0); }
    // A named integer cell: a variable of the script's own.
    uint32_t NamedInt(const std::string& name, int32_t value) {
        const uint32_t nameAt = Text(name);
        return Add(kRecordNamedCell, nameAt, Cell(value), 0);
    }
    // Flag[x] or GlobalFlag[x] whose index is the cell of record x (a literal
    // or a named cell), as the compiler links an index to the cell it names.
    uint32_t VariableAt(const std::string& name, uint32_t indexRecord) {
        const uint32_t nameAt = Text(name);
        // Reuses the index record's own cell instead of copying its value, so a later change to
        // that cell changes which element is meant.
        return Add(kRecordIndexedInteger, nameAt, 0, script.records[indexRecord].valueOffset);
    }

    uint32_t Position() const { return static_cast<uint32_t>(script.code.size()); }
    void Statement(uint32_t record) { script.code.push_back(record); }
    void Call(const std::string& command, std::initializer_list<uint32_t> arguments) {
        Call(command, std::vector<uint32_t>(arguments));
    }
    // Lays a call out as command record, argument count, arguments, so two arguments take four
    // code words. Link steps over calls by this same rule.
    void Call(const std::string& command, const std::vector<uint32_t>& arguments) {
        const uint32_t c = Command(command);
        // Must come before the pushes, so that it is the position of the command word itself. As
        // the record is shared, it ends up holding the position of the latest call.
        script.records[c].valueOffset = Position();
        script.code.push_back(c);
        script.code.push_back(static_cast<uint32_t>(arguments.size()));
        script.code.insert(script.code.end(), arguments.begin(), arguments.end());
    }
    // target = tokens (evaluated by "=")
    void Assign(uint32_t target, std::initializer_list<uint32_t> tokens) {
        // The target is a statement of its own ahead of "=", so Flag[1] = 5 becomes five words:
        // target, "=", count 1 and the literal's record, preceded by nothing else but the target.
        Statement(target);
        Call("=", tokens);
    }
    // target = command(arguments)
    void AssignCall(uint32_t target, const std::string& command,
                    std::initializer_list<uint32_t> arguments) {
        Statement(target);
        // An empty "=" goes between target and command: the value comes from the call that
        // follows, not from tokens.
        Call("=", {});
        Call(command, arguments);
    }
    // Defines a label here.
    void Label(const std::string& name) {
        // A jump may name the label before it is defined: Word gives both the same record, and its
        // cell is filled here. The stored position is that of the label's own word, so it must be
        // taken before Statement adds that word.
        const uint32_t w = Word(name);
        CellSet(script.records[w].valueOffset, static_cast<int32_t>(Position()));
        Statement(w);
    }
    uint32_t Open() {
        const uint32_t b = Brace("{");
        Statement(b);
        return b;
    }
    uint32_t Close() {
        const uint32_t b = Brace("}");
        Statement(b);
        return b;
    }
    // Links braces and "else" as the compiler's linker does.
    void Link() {
        // Take If(a) { x } else { y } with "If" at 0, its count and argument at 1 and 2, "{" at 3,
        // x at 4, "}" at 5, "else" at 6, "{" at 7, y at 8 and "}" at 9. The first "{" gets 7 and
        // its "}" gets 3; the second "{" gets 9 and its "}" gets 7.
        std::vector<std::pair<uint32_t, uint32_t>> stack;  // position, record
        std::vector<std::pair<uint32_t, uint32_t>> starts;
        // Collects only the words that begin a statement. Counts and arguments are skipped, since
        // an argument count could equal the index of a brace record and be taken for a brace.
        for (uint32_t pc = 0; pc < script.code.size();) {
            const uint32_t r = script.code[pc];
            starts.push_back({pc, r});
            pc += script.records[r].type == kRecordCommand ? 2 + script.code[pc + 1] : 1;
        }
        for (size_t s = 0; s < starts.size(); ++s) {
            const auto [pc, r] = starts[s];
            if (IsWord(r, "{")) stack.push_back({pc, r});
            // A "}" with nothing open is passed over and its cell stays at -1, as does that of a
            // "{" that is never closed.
            if (IsWord(r, "}") && !stack.empty()) {
                const auto [openPc, openRecord] = stack.back();
                stack.pop_back();
                int32_t target = static_cast<int32_t>(pc);
                // The block's end moves past "else" only when "{" follows it directly. For "else
                // If(...)" the target stays at the closing brace.
                if (s + 2 < starts.size() && IsWord(starts[s + 1].second, "else") &&
                    IsWord(starts[s + 2].second, "{"))
                    target = static_cast<int32_t>(starts[s + 2].first);
                CellSet(script.records[openRecord].valueOffset, target);
                CellSet(script.records[r].valueOffset, static_cast<int32_t>(openPc));
            }
        }
    }

  private:
    bool IsWord(uint32_t r, const char* name) const {
        const ScriptRecord& record = script.records[r];
        // The type is tested first because literals and temporaries have name offset 0, which
        // would otherwise compare whatever text was stored first.
        return record.type == kRecordWord &&
               std::strcmp(reinterpret_cast<const char*>(script.data.data() + record.nameOffset),
                           name) == 0;
    }
    // Commands and words are kept apart, so a label may bear a command's name without sharing its
    // record.
    std::map<std::string, uint32_t> commands_;
    std::map<std::string, uint32_t> words_;
};

// Overwrites bytes and never grows the vector, which must already reach at + 4.
inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The compiled-image layout: a 48-byte header, then code, records and data.
inline std::vector<uint8_t> ImageWrite(const CompiledScript& s, uint16_t scramble = 0,
                                       uint8_t key = 0, uint32_t headerSize = 48) {
    std::vector<uint8_t> out(48, 0);
    std::memcpy(out.data(), "VXS", 3);
    out[6] = static_cast<uint8_t>(scramble);
    out[7] = static_cast<uint8_t>(scramble >> 8);
    // The given header size is only recorded in this field; the sections start after 48 bytes
    // whatever it says.
    PutU32(out, 8, headerSize);
    const uint32_t codeAt = 48;
    // A code word takes 4 bytes and a record 16: with 3 code words and 2 records, records start at
    // 60 and data at 92.
    const uint32_t recordsAt = codeAt + static_cast<uint32_t>(s.code.size() * 4);
    const uint32_t dataAt = recordsAt + static_cast<uint32_t>(s.records.size() * 16);
    PutU32(out, 16, codeAt);
    PutU32(out, 20, static_cast<uint32_t>(s.code.size()));
    PutU32(out, 24, recordsAt);
    PutU32(out, 28, static_cast<uint32_t>(s.records.size()));
    PutU32(out, 32, dataAt);
    PutU32(out, 36, static_cast<uint32_t>(s.data.size()));
    PutU32(out, 40, s.temporaryCount);
    // Has to precede the loops below, which write by index.
    out.resize(dataAt + s.data.size());
    for (size_t i = 0; i < s.code.size(); ++i) PutU32(out, codeAt + i * 4, s.code[i]);
    for (size_t i = 0; i < s.records.size(); ++i) {
        PutU32(out, recordsAt + i * 16, s.records[i].type);
        PutU32(out, recordsAt + i * 16 + 4, s.records[i].nameOffset);
        PutU32(out, recordsAt + i * 16 + 8, s.records[i].valueOffset);
        PutU32(out, recordsAt + i * 16 + 12, s.records[i].aux);
    }
    // Only the data section is XORed, and only for scramble 1. Any other value is recorded in the
    // header but leaves the data as it is.
    for (size_t i = 0; i < s.data.size(); ++i)
        out[dataAt + i] = s.data[i] ^ (scramble == 1 ? key : 0);
    return out;
}

}  // namespace vexa::test
