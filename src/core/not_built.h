// One reporter for the parts of the program that are not built yet.  Each
// line says which part a game asked for and what happens instead; it is said
// once per distinct text, however often the game asks, because some of these
// stand on the path of every statement.
#pragma once

#include <string_view>

namespace vexa {

// Says `format` on standard error, with its one "%s" (if any) replaced by
// `what`, the first time that text is reported.  Both must live as long as
// the program (string literals, command names): after the first report a call
// with the same two pointers costs one atomic load, with no lock and no
// allocation.
void NotBuiltSay(const char* format, const char* what = "");

// "vexa: WHAT is not built yet; skipped", for a step that start-up and the
// game thread pass over; one wording however many places say it.
void NotBuiltSkipped(const char* what);

// The same for a line made at run time (it names a file or a slot): each
// distinct text is said once, and every call takes a lock.
void NotBuiltSayText(std::string_view line);

}  // namespace vexa
