#include "script/compiler_expression.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "script/compiler_messages.h"

namespace vexa {

namespace {

using platform::CharLength;

using Token = ExpressionToken;

// Counts how deeply expressions nest; refuses to go deeper than
// kMaxExpressionNesting.  A refusal fails the whole script (the loader then
// reports that it cannot be converted); it is named once, on standard error.
class NestingGuard {
  public:
    NestingGuard(CompilerState& state, std::string_view text) : state_(state) {
        if (++state_.nesting > kMaxExpressionNesting) Refuse(text);
    }
    ~NestingGuard() { --state_.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool refused() const { return refused_; }

  private:
    // Out of line: it runs at most once per script.
    __attribute__((noinline, cold)) void Refuse(std::string_view text) {
        refused_ = true;
        if (!state_.refused) {
            state_.refused = true;
            CompilerWarn(
                state_, text.data(),
                CompilerFormat("expressions nested more than %d deep; the script is refused",
                               kMaxExpressionNesting));
        }
    }

    CompilerState& state_;
    bool refused_ = false;
};

// Blanks, commas, ";" and ":" only separate tokens.  A table: every byte of
// every expression is asked.
constexpr uint8_t TokenGap(uint8_t b) {
    return (compiler_detail::kCharClasses[b] & compiler_detail::kBlank) || b == ',' || b == ';' ||
           b == ':';
}
constexpr std::array<uint8_t, 256> kTokenGaps = ByteTable(TokenGap);
bool IsTokenGap(char c) {
    return kTokenGaps[static_cast<uint8_t>(c)];
}

// How a token starting with a byte is cut (see Tokenize), from a table: the
// tokenizer asks it of every token.
enum TokenStart : uint8_t {
    kStartWord,
    kStartGap,
    kStartQuote,
    kStartParen,
    kStartBracket,
    kStartSign
};
constexpr uint8_t TokenStart(uint8_t b) {
    const char c = static_cast<char>(b);
    const uint8_t k = compiler_detail::kCharClasses[b];
    if (kTokenGaps[b]) return kStartGap;
    if (c == '"') return kStartQuote;
    if (c == '(') return kStartParen;
    if (c == '[') return kStartBracket;
    if ((k & (compiler_detail::kOperator | compiler_detail::kSeparator)) || c == ')')
        return kStartSign;
    return kStartWord;
}
constexpr std::array<uint8_t, 256> kTokenStarts = ByteTable(TokenStart);
uint8_t TokenStartOf(char c) {
    return kTokenStarts[static_cast<uint8_t>(c)];
}

bool IsUnknownSign(char c) {
    return c == '!' || c == '&' || c == '|' || c == '?';
}

bool IsSignJoiningOperator(const Token& token) {
    if (token.sign != 0 || token.text.size() != 1) return false;
    char c = token.text[0];
    return IsOperatorSign(c) || c == '&' || c == '|';
}

bool IsSign(const Token& token) {
    return token.sign == 0 && (token.text == "+" || token.text == "-");
}

bool BeginsWithDigit(const Token& token) {
    return !token.text.empty() && IsDigit(token.text[0]);
}

// The first byte of a token that has no sign joined to it (0 otherwise).
char FirstOf(const Token& token) {
    return token.sign == 0 && !token.text.empty() ? token.text[0] : '\0';
}

bool BeginsWith(const Token& token, char c) {
    return FirstOf(token) == c;
}

// Cuts an expression into tokens: quoted literals, groups in parentheses or
// square brackets, one-character operators and words.  Blanks and commas only
// separate.  "!", "&", "|" and "?" are no operators: each gives an empty
// word, which the evaluator passes over as an operator it does not know.
void Tokenize(std::string_view text, bool* group, std::vector<Token>& tokens) {
    size_t i = 0;
    while (true) {
        // Gaps first, in a loop of their own: nearly every token follows one.
        while (i < text.size() && IsTokenGap(text[i])) ++i;
        if (i == text.size()) break;
        size_t end;
        bool closed = false;
        switch (TokenStartOf(text[i])) {
            case kStartQuote:
                end = SkipQuoted(text, i, &closed);
                break;
            case kStartParen:
                end = SkipGroup(text, i, '(', ')', &closed);
                *group = true;
                break;
            case kStartBracket:
                end = SkipGroup(text, i, '[', ']', &closed);
                break;
            case kStartSign:
                end = i + 1;
                if (IsUnknownSign(text[i])) {
                    tokens.push_back(Token{text.substr(i, 0), nullptr, 0, false});
                    i = end;
                    continue;
                }
                break;
            default:
                end = WordEnd(text, i, true);
        }
        tokens.push_back(Token{text.substr(i, end - i), nullptr, 0, closed});
        i = end;
    }
}

// The inside of a group token: without its opening sign and, when the group
// closed, its closing one (a group token was cut at its matching sign).
std::string_view GroupInside(const Token& group) {
    if (group.text.empty()) return group.text;
    std::string_view inside = group.text.substr(1);
    if (group.closed && !inside.empty()) inside.remove_suffix(1);
    return inside;
}

WordEntry& EntryOf(CompilerState& state, Token& token) {
    if (!token.entry) token.entry = &NameEntry(state, token.text);
    return *token.entry;
}

bool IsCommandToken(CompilerState& state, Token& token) {
    if (token.sign != 0 || token.text.empty() || IsDigit(token.text[0]) || token.text[0] == '"')
        return false;
    return EntryOf(state, token).klass == WordEntry::kCommand;
}

uint32_t TokenRecord(CompilerState& state, Token& token) {
    // A closed literal's text is what lies between its quotes.
    if (token.sign == 0 && token.closed && token.text[0] == '"')
        return AddStringLiteralRecord(state, token.text.substr(1, token.text.size() - 2));
    // CompileToken tells a number, a literal and a word apart; a word's
    // entry is passed when the expression looked it up already.
    if (token.sign == 0) return CompileToken(state, token.text, token.entry);
    std::string joined(1, token.sign);
    joined.append(token.text);
    return CompileToken(state, joined);
}

// Whether the expression is one lone word, number or quoted literal (most
// arguments and indexes are), cut as Tokenize would cut it; the token is put
// in `token`.  Anything else takes the general way.
bool LoneToken(std::string_view text, Token* token) {
    size_t i = 0;
    while (i < text.size() && IsTokenGap(text[i])) ++i;
    if (i == text.size()) return false;
    size_t end;
    bool closed = false;
    switch (TokenStartOf(text[i])) {
        case kStartQuote:
            end = SkipQuoted(text, i, &closed);
            break;
        case kStartWord:
            end = WordEnd(text, i, true);
            break;
        default:
            return false;
    }
    for (size_t k = end; k < text.size(); ++k) {
        if (!IsTokenGap(text[k])) return false;
    }
    *token = Token{text.substr(i, end - i), nullptr, 0, closed};
    return true;
}

// The executor binds only the first kMaxArguments (and says so when it
// runs the statement); the statement is compiled whole all the same.
void ReportArgumentCount(CompilerState& state, uint32_t count, std::string_view text) {
    if (count > kMaxArguments)
        CompilerWarn(state, text.data(),
                     CompilerFormat("%u arguments or tokens in one statement; the executor binds "
                                    "the first %u",
                                    count, kMaxArguments));
}

}  // namespace

// Position of the first word statement of code[start..] whose record is
// `record` (command statements are passed over whole).  `start` is where the
// statements of one expression begin, so the walk keeps to their steps.
std::optional<size_t> WordStatementFrom(const CompilerState& state, const CodeBuffer& code,
                                        size_t start, uint32_t record) {
    size_t p = start;
    const size_t size = code.size();
    while (p < size) {
        uint32_t word = code[p];
        if (RecordMarks(state, word) & kMarkCommand) {
            size_t n = p + 1 < size ? code[p + 1] : 0;
            p += n + 2;
            continue;
        }
        if (word == record) return p;
        ++p;
    }
    return std::nullopt;
}

uint32_t CompileIndex(CompilerState& state, std::string_view inside, CodeBuffer& code,
                      bool retarget) {
    // The index's statements go straight after what `code` holds; an
    // expression without a value appends none.
    const size_t start = code.size();
    size_t definedAt;
    std::optional<uint32_t> value = CompileExpression(state, inside, code, &definedAt);
    if (value && code.size() > start) {
        if (!retarget) {
            uint32_t cell = AddNumberRecord(state, 0);
            Emit(code, {cell, EqualsCommandRecord(state), 1, *value});
            return cell;
        }
        if (auto p = DefiningStatement(state, code, start, *value, definedAt)) {
            uint32_t cell = AddNumberRecord(state, 0);
            code[*p] = cell;
            return cell;
        }
    }
    if (value && IsCellRecord(state, *value)) return *value;
    // An index that names no integer (a label, a command, a text, a bare
    // variable word; the first record when it is empty) is read from where
    // that record's value lies: a label's cell, say.  Only a place that is no
    // cell of the data area reads as index 0 instead, or the script could
    // not be installed.
    const uint32_t named = value ? *value : 0;
    CompilerWarn(state, inside.data(),
                 "the index [" + std::string(inside.substr(0, 128)) + "] names no integer");
    if (named < state.script.records.size() &&
        uint64_t{state.script.records[named].valueOffset} + 4 <= state.script.data.size())
        return named;
    return AddNumberRecord(state, 0);
}

uint32_t CompileExpressionRecord(CompilerState& state, std::string_view text, CodeBuffer& code,
                                 size_t* definedAt) {
    *definedAt = kNoPosition;
    // A lone token needs no token list; it is one level deeper like any
    // expression, so the general way takes it where that level is refused.
    if (state.nesting < kMaxExpressionNesting) {
        Token token;
        if (LoneToken(text, &token)) return TokenRecord(state, token);
    }
    NestingGuard guard(state, text);
    if (guard.refused()) return kNoRecord;

    bool group = false;
    Scratch<Token> tokenScratch(state.tokenPool);
    std::vector<Token>& tokens = tokenScratch.v;
    Tokenize(text, &group, tokens);

    // Signs: a sign before a number joins it when it opens a two-token
    // expression or follows an operator.
    if (tokens.size() == 2 && IsSign(tokens[0]) && BeginsWithDigit(tokens[1])) {
        tokens[1].sign = tokens[0].text[0];
        tokens.erase(tokens.begin());
    } else if (tokens.size() >= 3) {
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (IsSignJoiningOperator(tokens[i]) && IsSign(tokens[i + 1]) &&
                i + 2 < tokens.size() && BeginsWithDigit(tokens[i + 2]) &&
                tokens[i + 2].sign == 0) {
                tokens[i + 2].sign = tokens[i + 1].text[0];
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i + 1));
            }
        }
    }

    if (tokens.empty()) return kNoRecord;
    if (tokens.size() == 1) {
        if (group && BeginsWith(tokens[0], '('))
            return CompileExpressionRecord(state, GroupInside(tokens[0]), code, definedAt);
        return TokenRecord(state, tokens[0]);
    }

    Scratch<uint32_t> resultScratch(state.codePool);
    std::vector<uint32_t>& results = resultScratch.v;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        bool hasNext = i + 1 < tokens.size();
        const char next = hasNext ? FirstOf(tokens[i + 1]) : '\0';
        const char first = FirstOf(token);
        if (next == '[') {
            uint32_t cell = CompileIndex(state, GroupInside(tokens[i + 1]), code, true);
            uint32_t variable = TokenRecord(state, token);
            IndexVariable(state, variable, cell);
            results.push_back(variable);
            ++i;
            continue;
        }
        if (next == '(' && token.text != "=" && IsCommandToken(state, token)) {
            uint32_t command = CommandRecordFor(state, *token.entry, token.text);
            Scratch<uint32_t> values(state.codePool);
            uint32_t n = CompileArgumentList(state, tokens[i + 1].text, code, values.v);
            uint32_t temp = AddTempRecord(state);
            if (i == 0) *definedAt = code.size();
            Emit(code, {temp, EqualsCommandRecord(state), 0, command, n});
            Emit(code, values.v);
            results.push_back(temp);
            ++i;
            continue;
        }
        if (first == '=') {
            results.push_back(LabelRecordFor(state, "="));
            continue;
        }
        if (first == '(') {
            Scratch<uint32_t> values(state.codePool);
            uint32_t n = CompileArgumentList(state, token.text, code, values.v);
            if (n == 1) {
                results.push_back(values.v[0]);
            } else {
                uint32_t cell = AddNumberRecord(state, 0);
                Emit(code, {cell, EqualsCommandRecord(state), 0});
                results.push_back(cell);
            }
            continue;
        }
        results.push_back(TokenRecord(state, token));
    }

    // A lone call is its own value.
    if (results.size() == 1 && tokens[0].text != "=" && IsCommandToken(state, tokens[0]))
        return results[0];

    uint32_t temp = AddTempRecord(state);
    uint32_t k = static_cast<uint32_t>(results.size());
    ReportArgumentCount(state, k, text);
    *definedAt = code.size();
    Emit(code, {temp, EqualsCommandRecord(state), k});
    Emit(code, results);
    return temp;
}

namespace {

// The bytes an argument's walk stops at: quotes, parentheses, commas and the
// first bytes of two-byte characters.
constexpr uint8_t ArgumentStop(uint8_t b) {
    using namespace compiler_detail;
    return (kCharClasses[b] & (kQuoteMark | kParenthesis | kLead)) || b == ',';
}
constexpr std::array<uint8_t, 256> kArgumentStops = ByteTable(ArgumentStop);

// Splits an argument list at its top-level commas; quoted literals and
// parenthesised groups are passed over whole, and a ")" at the top ends the
// list.  Returns the position where the list stopped (that ")" or the end).
size_t SplitArguments(std::string_view body, std::vector<std::string_view>& arguments) {
    size_t i = 0;
    while (true) {
        while (i < body.size() && IsBlank(body[i])) ++i;
        size_t argumentStart = i;
        bool comma = false;
        while (i < body.size()) {
            char c = body[i];
            if (!kArgumentStops[static_cast<uint8_t>(c)]) {
                ++i;
                continue;
            }
            if (c == ',') {
                comma = true;
                break;
            }
            if (c == ')') break;
            if (c == '"') {
                i = SkipQuoted(body, i);
            } else if (c == '(') {
                i = SkipGroup(body, i, '(', ')');
            } else {
                i += compiler_detail::LeadLength(body, i);
            }
        }
        std::string_view argument = body.substr(argumentStart, i - argumentStart);
        if (comma) {
            arguments.push_back(argument);
            ++i;
            continue;
        }
        // The last argument counts when it holds something.
        bool holdsSomething = false;
        for (size_t k = 0; k < argument.size() && !holdsSomething; ++k)
            holdsSomething = !IsBlank(argument[k]);
        if (holdsSomething) arguments.push_back(argument);
        return i;
    }
}

uint32_t CompileArguments(CompilerState& state, const std::vector<std::string_view>& arguments,
                          std::string_view text, CodeBuffer& code, std::vector<uint32_t>& values) {
    for (std::string_view argument : arguments) {
        const size_t start = code.size();
        size_t definedAt;
        std::optional<uint32_t> value = CompileExpression(state, argument, code, &definedAt);
        // An empty argument (two commas with nothing between) reads as 0.
        uint32_t x = value ? *value : AddNumberRecord(state, 0);
        if (code.size() > start) {
            // An argument that compiled to "temporary = one token" is that
            // token itself.
            auto p = DefiningStatement(state, code, start, x, definedAt);
            // (The one command whose name begins with "=" is "=" itself, and
            // its record is made once.)
            if (p && *p + 4 == code.size() && state.equalsCommand >= 0 &&
                code[*p + 1] == static_cast<uint32_t>(state.equalsCommand) && code[*p + 2] == 1) {
                x = code[*p + 3];
                code.resize(*p);
            }
        }
        values.push_back(x);
    }
    uint32_t n = static_cast<uint32_t>(values.size());
    ReportArgumentCount(state, n, text);
    return n;
}

}  // namespace

uint32_t CompileArgumentList(CompilerState& state, std::string_view text, CodeBuffer& code,
                             std::vector<uint32_t>& values) {
    NestingGuard guard(state, text);
    if (guard.refused()) return 0;

    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    std::string_view body = text.substr(start);
    if (!body.empty() && body[0] == '(') {
        // The outer parentheses go when the last sign of the text closes
        // them.
        size_t last = body.size();
        while (last > 1 && IsBlank(body[last - 1])) --last;
        if (last > 1 && body[last - 1] == ')') body = body.substr(1, last - 2);
    }
    Scratch<std::string_view> argumentScratch(state.textPool);
    SplitArguments(body, argumentScratch.v);
    return CompileArguments(state, argumentScratch.v, text, code, values);
}

uint32_t CompileCallArguments(CompilerState& state, std::string_view text, CodeBuffer& code,
                              size_t* used, std::vector<uint32_t>& values) {
    // A list that closes ends at the ")" that matches the "(" at the start,
    // so it is split in the same walk that finds that ")".  One that never
    // closes takes the rest of the text, as any argument list does.
    Scratch<std::string_view> argumentScratch(state.textPool);
    size_t stop = 1 + SplitArguments(text.substr(1), argumentScratch.v);
    if (stop >= text.size()) {
        *used = text.size();
        return CompileArgumentList(state, text, code, values);
    }
    *used = stop + 1;
    NestingGuard guard(state, text.substr(0, *used));
    if (guard.refused()) return 0;
    return CompileArguments(state, argumentScratch.v, text.substr(0, *used), code, values);
}

}  // namespace vexa
