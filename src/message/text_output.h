// Message text output: StrOut and its kin put out one character or inline tag
// of each of their texts per execution, and the interpreter executes the
// statement again until every text is out.  Between two executions the game
// thread sleeps for the text speed, so text appears character by character
// and input that arrives meanwhile is seen at once.
//
// Inline tags: "@r(N,ruby)" ruby over the N characters before it,
// "@m(N)" keeps the N characters after it on one line, "@gf(N)" and "@of(N)"
// put glyph N of the graphic or original font.  A tag runs to its ")" or to
// the end of the line or text.  "@r", "@m", "@gf", "@of" without "(" are
// plain characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

namespace vexa {

struct GraphicLayer;
struct ScriptEngine;

// Places one character or tag at the start of `text` into the layer and
// returns the bytes consumed (0 only for an empty text; a layer of null
// consumes the whole text and draws nothing).  `color` is the colour to draw
// with (the layer's own, or the already-read colour); the layer's fields are
// never changed for it.  `allowPageWait` is false only for tests of
// placement alone.
uint32_t StrOutCharacter(GraphicLayer* layer, const char* text, ScriptEngine& engine,
                         uint32_t color, bool allowPageWait = true);
uint32_t StrOutCharacter(GraphicLayer* layer, const char* text, ScriptEngine& engine);

// The extent of a tag from its "@": to the first ")" (included), or to the
// first CR or LF (excluded), or to the end of the text, stepping over
// two-byte characters.
uint32_t TextTagExtent(const char* text);
// The tag's body: what follows its "(" up to the extent, without a trailing
// ")", at most 255 bytes.
std::string TextTagBody(const char* text, uint32_t openLength);
// An optional sign then decimal, "0x" hexadecimal or leading-0 octal digits,
// up to the first character that does not fit; no digits give 0.  Saturates
// at the 32-bit range.
int32_t TextTagNumber(const char* text);

uint32_t TextTagRuby(GraphicLayer* layer, const char* text, ScriptEngine& engine, uint32_t color);
uint32_t TextTagKeepTogether(GraphicLayer* layer, const char* text);
uint32_t TextTagGraphicFont(GraphicLayer* layer, const char* text);
uint32_t TextTagOriginalFont(GraphicLayer* layer, const char* text, uint32_t color);

// The layer one-string output writes into, looked up now (null when missing).
GraphicLayer* TextOutputLayer(ScriptEngine& engine);
// The layer with that number in the engine's layer list, or null.
GraphicLayer* MessageLayerFind(ScriptEngine& engine, int32_t number);

// The text-output commands, for the message install.
std::span<const CommandBinding> TextOutputCommands();

}  // namespace vexa
