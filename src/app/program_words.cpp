/*
 * Decides from file names whether the current folder holds a game, and from a script's bytes
 * whether it was saved as UTF-8. The encoding hint loads the script, runs the byte test over it
 * and prints only when the test succeeds. If the script can't be loaded in full, it returns
 * silently.
 */
#include "app/program_words.h"

#include <cstdio>

#include "core/archive.h"
#include "core/file_utils.h"
#include "platform/files.h"
#include "platform/sjis.h"

namespace vexa {

bool GameFolderHoldsAGame() {
    if (FileExists("start.vxs")) return true;
    for (int i = 1; i <= 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "data%02d.vxc", i);
        if (FileExists(name)) return true;
    }
    return false;
}

// Empty or pure ASCII input gives false, since multiByte is set only after a complete longer
// sequence has passed; one malformed sequence anywhere rejects the whole text.
bool TextIsMultiByteUtf8(const std::vector<uint8_t>& bytes) {
    bool multiByte = false;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // Rejects a character cut off by the end of the text and keeps bytes[i + k] in range. The
        // subtraction can't wrap, because the loop holds i below the size.
        if (bytes.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0u) != 0x80u) return false;
            // Each continuation byte adds six bits: E3 81 82 starts as 0x3, becomes 0xC1, then
            // 0x3042, which is above the three-byte minimum of 0x800.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no
        // UTF-8 an editor writes; Shift-JIS bytes often look like them.
        const uint32_t least = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
        if (code < least || code > 0x10FFFFu || (code >= 0xD800u && code <= 0xDFFFu)) return false;
        multiByte = true;
        i += length;
    }
    return multiByte;
}

void StartScriptEncodingHint(const std::string& name) {
    std::vector<uint8_t> bytes;
    // The archives are tried first; a loose file is opened only when they don't supply the script.
    if (!ArchiveReadFileVector(name.c_str(), bytes)) {
        platform::NativeFile file;
        if (!file.OpenRead(name, platform::Share::Read)) return;
        const int64_t size = file.Size();
        if (size <= 0 || size > 0x7FFFFFFF) return;
        bytes.resize(static_cast<size_t>(size));
        if (file.Read(bytes.data(), bytes.size()) != size) return;
    }
    if (!TextIsMultiByteUtf8(bytes)) return;
    const std::string shown = platform::Cp932ToUtf8(name);
    std::fprintf(stderr,
                 "vexa: %s is UTF-8 text, but scripts are read as Shift-JIS (CP932); convert it "
                 "with: iconv -f UTF-8 -t CP932 %s > converted.vxs, and put converted.vxs in its "
                 "place\n",
                 shown.c_str(), shown.c_str());
}

}  // namespace vexa
