#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/compiler_expression.h"
#include "script/compiler_messages.h"
#include "script/compiler_records.h"

namespace vexa {

namespace {

// What the right side of an assignment does at a byte (see RightSideEnd),
// from a table: the walk asks it of every byte.
enum RightSideStep : uint8_t {
    kStepWord,
    kStepEnd,
    kStepGroup,
    kStepIndex,
    kStepBlank,
    kStepOperator,
    kStepClose,
    kStepQuote,
    kStepNumber,
};
constexpr uint8_t RightSideStep(uint8_t b) {
    const char c = static_cast<char>(b);
    const uint8_t k = compiler_detail::kCharClasses[b];
    if (c == ':' || c == ';' || c == ',' || c == '{' || c == '}') return kStepEnd;
    if (c == '(') return kStepGroup;
    if (c == '[') return kStepIndex;
    if (k & compiler_detail::kBlank) return kStepBlank;
    if (k & compiler_detail::kOperator) return kStepOperator;
    if (c == ')') return kStepClose;
    if (c == '"') return kStepQuote;
    if (k & compiler_detail::kDigit) return kStepNumber;
    if (k & compiler_detail::kSeparator) return kStepEnd;
    return kStepWord;
}
constexpr std::array<uint8_t, 256> kRightSideSteps = ByteTable(RightSideStep);
uint8_t RightSideStepOf(char c) {
    return kRightSideSteps[static_cast<uint8_t>(c)];
}

// The statement compiler keeps at most one pending word: the last command
// name or variable word seen, which a following "(", "=" or "[" turns into a
// call, an assignment target or an indexed variable.
struct StatementWalk {
    CompilerState& state;
    std::string_view text;
    CodeBuffer& code;
    bool pending = false;
    uint32_t pendingRecord = 0;
    std::optional<uint32_t> lastWord;  // the last label-like word compiled

    uint32_t PendingType() const { return state.script.records[pendingRecord].type; }

    // A command name with no argument list is a call without arguments.
    void EmitBareCall() {
        state.script.records[pendingRecord].valueOffset = static_cast<uint32_t>(code.size());
        Emit(code, {pendingRecord, 0});
    }

    // At ";", ":" and the end of the text.  A bare variable there does
    // nothing, so it is dropped.
    void EndStatement() {
        if (pending && PendingType() == kRecordCommand) EmitBareCall();
        pending = false;
    }

    size_t Index(size_t pos) {
        bool closed = false;
        size_t end = SkipGroup(text, pos, '[', ']', &closed);
        std::string_view inside = text.substr(pos + 1, end - pos - 1 - (closed ? 1 : 0));
        uint32_t cell = CompileIndex(state, inside, code, false);
        if (pending) IndexVariable(state, pendingRecord, cell);
        return end;
    }

    // Where the right side of an assignment that starts at `from` ends, and
    // whether it ends with an operand (false: it is empty or ends with an
    // operator).
    size_t RightSideEnd(size_t from, bool* complete) const {
        bool operandExpected = true;
        size_t p = from;
        while (p < text.size()) {
            switch (RightSideStepOf(text[p])) {
                case kStepEnd:
                    *complete = !operandExpected;
                    return p;
                case kStepGroup:
                    // A group is an operand: a word after it starts the next
                    // statement instead of being taken into this expression.
                    p = SkipGroup(text, p, '(', ')');
                    operandExpected = false;
                    break;
                case kStepIndex:
                    p = SkipGroup(text, p, '[', ']');
                    break;
                case kStepBlank:
                    ++p;
                    break;
                case kStepOperator:
                    operandExpected = true;
                    ++p;
                    break;
                case kStepClose:
                    operandExpected = false;
                    ++p;
                    break;
                case kStepQuote:
                    p = SkipQuoted(text, p);
                    operandExpected = false;
                    break;
                case kStepNumber: {
                    size_t used = 0;
                    ParseNumber(text.substr(p), &used);
                    p += used;
                    operandExpected = false;
                    break;
                }
                default: {
                    // A word after an operand starts the next statement,
                    // whatever it names; only where an operand is expected
                    // does it matter whether the word is one (a variable word
                    // or a command).
                    if (!operandExpected) {
                        *complete = true;
                        return p;
                    }
                    size_t end = WordEnd(text, p);
                    std::string_view word = text.substr(p, end - p);
                    if (NameEntry(state, word).klass == WordEntry::kOther) {
                        *complete = false;
                        return p;
                    }
                    p = end;
                    operandExpected = false;
                }
            }
        }
        *complete = !operandExpected;
        return p;
    }

    size_t Assignment(size_t pos) {
        bool complete = false;
        size_t end = RightSideEnd(pos + 1, &complete);
        std::string_view right = text.substr(pos + 1, end - pos - 1);
        bool target = pending && PendingType() != kRecordCommand && PendingType() != kRecordWord;
        // The assignment as written, for a warning.
        auto written = [&] {
            size_t last = end;
            while (last > pos + 1 && IsBlank(text[last - 1])) --last;
            return "\"" + std::string(text.substr(pos, std::min<size_t>(last - pos, 128))) + "\"";
        };
        if (!target) {
            // An assignment needs a variable on its left; to a label or a
            // command it means nothing, and nothing is compiled.
            CompilerWarn(state, text.data() + pos,
                         written() + " has no variable to assign to; nothing is compiled");
        } else {
            // A right side that is empty or ends with an operator is compiled
            // as far as it goes: an empty one assigns the first record.
            if (!complete)
                CompilerWarn(state, text.data() + pos,
                             written() + ": the value is missing or incomplete");
            const size_t start = code.size();
            size_t definedAt;
            std::optional<uint32_t> value = CompileExpression(state, right, code, &definedAt);
            std::optional<size_t> p;
            if (!value) {
                if (!state.script.records.empty())
                    Emit(code, {pendingRecord, EqualsCommandRecord(state), 1, 0});
            } else if (code.size() > start &&
                       (p = DefiningStatement(state, code, start, *value, definedAt))) {
                // The statement that would fill the temporary fills the target.
                code[*p] = pendingRecord;
            } else {
                Emit(code, {pendingRecord, EqualsCommandRecord(state), 1, *value});
            }
        }
        pending = false;
        return end;
    }

    size_t Call(size_t pos) {
        size_t end;
        if (pending && PendingType() == kRecordCommand) {
            Scratch<uint32_t> values(state.codePool);
            size_t used = 0;
            uint32_t n = CompileCallArguments(state, text.substr(pos), code, &used, values.v);
            end = pos + used;
            state.script.records[pendingRecord].valueOffset = static_cast<uint32_t>(code.size());
            Emit(code, {pendingRecord, n});
            Emit(code, values.v);
        } else {
            end = SkipGroup(text, pos, '(', ')');
            // No command before the group.  A variable word before it cannot
            // be called either (it would make a command statement out of a
            // variable), so it is named in the box and dropped.
            std::string before;
            if (pending) {
                before = RecordName(state, pendingRecord);
            } else if (lastWord) {
                before = RecordName(state, *lastWord);
            }
            std::string after(text.substr(pos, 128));
            CompilerBox(CompilerFormat(kMsgCommandNotFound, before.c_str(), after.c_str()));
        }
        pending = false;
        return end;
    }

    size_t Word(size_t pos) {
        if (pending) {
            if (PendingType() == kRecordCommand) {
                // The command record is shared by every call of that command,
                // so it stays a command: the name compiles as a call without
                // arguments instead of turning into a label.
                CompilerBox(CompilerFormat(kMsgCommandParameter,
                                           std::string(RecordName(state, pendingRecord)).c_str()));
                EmitBareCall();
            } else {
                code.push_back(pendingRecord);
            }
            pending = false;
        }
        char c = text[pos];
        if (c == '{' || c == '}') {
            if (c == '{') state.openBraces.push_back(static_cast<uint32_t>(pos));
            code.push_back(AddLabelRecord(state, std::string_view(&text[pos], 1)));
            return pos + 1;
        }
        // A double quote is a separator like any other: only the mark itself
        // is passed over, and what it quotes is read as statements.
        size_t end = WordEnd(text, pos);
        if (end == pos) return pos + 1;
        std::string_view word = text.substr(pos, end - pos);
        WordEntry& entry = NameEntry(state, word);
        switch (entry.klass) {
            case WordEntry::kCommand:
                pendingRecord = CommandRecordFor(state, entry, word);
                pending = true;
                break;
            case WordEntry::kFlagWord:
                pendingRecord = AddFlagWordRecord(state, word);
                pending = true;
                break;
            case WordEntry::kStringWord:
                pendingRecord = AddStringWordRecord(state, word);
                pending = true;
                break;
            default: {
                uint32_t record = LabelRecordFor(state, entry, word);
                code.push_back(record);
                lastWord = record;
            }
        }
        return end;
    }

    void Run() {
        size_t pos = 0;
        while (pos < text.size()) {
            char c = text[pos];
            if (IsBlank(c)) {
                ++pos;
            } else if (c == ';' || c == ':') {
                EndStatement();
                ++pos;
            } else if (c == '[' || c == '=' || c == '(') {
                // These compile expressions, which may refuse the script.
                pos = c == '[' ? Index(pos) : c == '=' ? Assignment(pos) : Call(pos);
                if (state.refused) return;
            } else {
                pos = Word(pos);
            }
        }
        EndStatement();
    }
};

}  // namespace

void CompileStatements(CompilerState& state, std::string_view text, CodeBuffer& code) {
    StatementWalk walk{state, text, code, false, 0, std::nullopt};
    walk.Run();
}

}  // namespace vexa
