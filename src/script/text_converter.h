// The optional source converter: a native library "Text2vxs" in the game's
// own folder that may rewrite a script's source text before it compiles.
//
// Its export, as the library must provide it:
//   extern "C" unsigned char ScriptPreConvert(const char* scriptName,
//       const unsigned char* source, uint32_t sourceSize, uint32_t reserved,
//       void** out);
// `reserved` is 0 and *out is null on entry.  To hand back a converted text
// the library returns 1 and sets *out to a block allocated with malloc that
// begins with a little-endian uint32_t byte count followed by that many
// bytes of text.  The engine frees every block it is handed (with free), used
// or not, and reads no more bytes than the count says.
#pragma once

#include <filesystem>
#include <string>

namespace vexa {

// Looks for "libText2vxs.so", then "Text2vxs.so", in `gameFolder` only (by
// full path, never through the library search path).  True when loaded and
// it exports "ScriptPreConvert".  Without it every text compiles unconverted.
bool TextConverterLoad(const std::filesystem::path& gameFolder);
void TextConverterUnload();
bool TextConverterLoaded();

// Runs the converter over a source text.  True when it handed back a
// converted text, which is then in `out`.
bool TextConverterRun(const std::string& scriptName, const std::string& source, std::string& out);

}  // namespace vexa
