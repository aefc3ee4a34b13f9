// The bytes of an archive holding `files` (name, contents), in the layout the
// engine reads: a 24-byte header, one 20-byte entry a file, then each name
// and its contents.  Tests write it beside a game to read files from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexa::test {

inline std::string ArchiveBytes(const std::vector<std::pair<std::string, std::string>>& files) {
    auto put = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out(24 + 20 * files.size(), '\0');
    put(out, 16, 24);
    put(out, 20, static_cast<uint32_t>(20 * files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t entry = 24 + 20 * i;
        put(out, entry, static_cast<uint32_t>(out.size()));
        put(out, entry + 4, static_cast<uint32_t>(files[i].first.size() + 1));
        out += files[i].first;
        out.push_back('\0');
        put(out, entry + 8, static_cast<uint32_t>(out.size()));
        put(out, entry + 12, static_cast<uint32_t>(files[i].second.size()));
        out += files[i].second;
    }
    return out;
}

}  // namespace vexa::test
