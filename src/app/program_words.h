// What the program itself says to whoever starts it, beside the game's boxes:
// a folder that holds no game, a start script saved in the wrong encoding.
// None of it changes what a game sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// True when the current folder holds a start script "start.vxs" or one of
// the archives "data01.vxc" to "data05.vxc", looked up without regard to
// case as the game's own files are.
bool GameFolderHoldsAGame();

// A strictly well-formed UTF-8 text with at least one character of two bytes
// or more.
bool TextIsMultiByteUtf8(const std::vector<uint8_t>& bytes);

// After the box of a start script that did not load: when the script is
// UTF-8 text, one line on standard error saying that scripts are Shift-JIS
// (CP932) and how to convert it.  Nothing for a script that is not there.
void StartScriptEncodingHint(const std::string& name);

}  // namespace vexa
