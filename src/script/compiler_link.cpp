#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/compiler_messages.h"
#include "script/compiler_records.h"

namespace vexa {

namespace {

void SetCell(CompilerState& state, uint32_t record, int32_t value) {
    WriteCell(state.script.data, state.script.records[record].valueOffset, value);
}

int32_t GetCell(const CompilerState& state, uint32_t record) {
    return ReadCell(state.script.data, state.script.records[record].valueOffset);
}

// Names each "{" at `open` (code positions, in order) on standard error.
// The statement compiler noted where in the text each "{" word statement
// stood, in their order; the how-manyeth each one is takes a walk over the
// code, done only here.
__attribute__((noinline, cold)) void WarnUnclosedBraces(CompilerState& state,
                                                        const CodeBuffer& code,
                                                        const std::vector<size_t>& open) {
    size_t ordinal = 0;
    size_t next = 0;
    size_t i = 0;
    while (i < code.size() && next < open.size()) {
        const uint8_t marks = RecordMarks(state, code[i]);
        if (marks & kMarkCommand) {
            i += 2 + (i + 1 < code.size() ? code[i + 1] : 0);
            continue;
        }
        if (marks & kMarkOpenBrace) {
            if (i == open[next]) {
                const char* at = ordinal < state.openBraces.size() && !state.normalised.empty()
                                     ? state.normalised.data() + state.openBraces[ordinal]
                                     : nullptr;
                CompilerWarn(state, at,
                             "this \"{\" is never closed; a skip of its block skips nothing");
                ++next;
            }
            ++ordinal;
        }
        ++i;
    }
}

}  // namespace

void LinkScript(CompilerState& state, CodeBuffer& code) {
    const size_t size = code.size();
    const uint32_t* words = code.data();
    auto marksAt = [&](size_t at) { return RecordMarks(state, words[at]); };
    // Braces, "else" and label definitions in one pass; the arguments that
    // may name a label are noted on the way, to be looked up once every label
    // is known.  Braces, "else" and operators are no labels, and the second
    // argument of a jump or call into another file names a label of that
    // file.
    std::vector<size_t> open;  // positions of "{" not yet matched
    std::vector<size_t> labelArguments;
    size_t i = 0;
    while (i < size) {
        const uint8_t marks = marksAt(i);
        if (marks & kMarkCommand) {
            const size_t n = i + 1 < size ? words[i + 1] : 0;
            const size_t next = i + 2 + n;
            // Lower-case "if" always wants a block after it (upper-case `If`
            // may stand without one).
            if ((marks & kMarkLowerIf) && !(next < size && (marksAt(next) & kMarkOpenBrace)))
                CompilerBox(kMsgIfBrace);
            const size_t last = next < size ? next : size;
            for (size_t at = i + 2; at < last; ++at) {
                if ((marksAt(at) & (kMarkWord | kMarkNotLabel)) != kMarkWord) continue;
                if (at == i + 3 && (marks & kMarkOtherFile)) continue;
                labelArguments.push_back(at);
            }
            i = next;
            continue;
        }
        if (!(marks & kMarkWord)) {
            ++i;
            continue;
        }
        const uint32_t record = words[i];
        if (marks & kMarkOpenBrace) {
            open.push_back(i);
        } else if (marks & kMarkCloseBrace) {
            if (!open.empty()) {
                size_t start = open.back();
                open.pop_back();
                bool elseBlock = i + 2 < size && (marksAt(i + 1) & kMarkElse) &&
                                 (marksAt(i + 2) & kMarkOpenBrace);
                SetCell(state, words[start], static_cast<int32_t>(elseBlock ? i + 2 : i));
                SetCell(state, record, static_cast<int32_t>(start));
            }
        } else if (!(marks & kMarkElse)) {
            if (GetCell(state, record) < 0) {
                SetCell(state, record, static_cast<int32_t>(i));
            } else {
                CompilerBox(CompilerFormat(kMsgLabelRepetition,
                                           std::string(RecordName(state, record)).c_str()));
            }
        }
        ++i;
    }
    // A "{" that no "}" closes keeps its cell at -1, so a command that would
    // skip its block skips nothing.
    if (!open.empty()) WarnUnclosedBraces(state, code, open);

    // Labels used as arguments but defined nowhere.
    for (size_t at : labelArguments) {
        uint32_t argument = code[at];
        if (GetCell(state, argument) >= 0) continue;
        CompilerBox(
            CompilerFormat(kMsgLabelNotFound, std::string(RecordName(state, argument)).c_str()));
    }
}

}  // namespace vexa
