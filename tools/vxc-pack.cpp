// vxc-pack OUT.vxc [--root DIR] FILE...
// vxc-pack --list A.vxc
//
// Packs files into an archive the engine reads.  Each entry is named by the
// file's path relative to DIR (default: the current folder) with '\' between
// the folders, which is how scripts name the files they load; a FILE that is
// a folder adds every file below it.  Names on disk are UTF-8 and are stored
// as CP932.  The archive is written beside OUT and renamed over it at the end,
// so a failed run leaves no half-written archive.
//
// Layout: 24-byte header (16 bytes of marker, index offset, index size), the
// index (20 bytes per entry: name offset, name length with its NUL, data
// offset, data size, 0), the names, then the data of every file.
//
// --list reads an archive with the engine's own reader and prints each entry
// as the engine sees it: its size and its name (in UTF-8).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/archive.h"
#include "platform/files.h"
#include "platform/sjis.h"

namespace fs = std::filesystem;

namespace {

struct Item {
    fs::path source;
    std::string name;  // CP932, '\' separators
    uint64_t size = 0;
};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: vxc-pack OUT.vxc [--root DIR] FILE...\n"
                 "       vxc-pack --list A.vxc\n"
                 "  Packs FILEs (folders: every file below them) into the archive OUT.vxc.\n"
                 "  Entries are named by their path relative to DIR (default: the current\n"
                 "  folder), with '\\' separators, in CP932.\n"
                 "  --list prints the size and name of every entry of A.vxc.\n");
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vxc-pack: %s\n", message.c_str());
    return 1;
}

void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The entry name of `file` under `root`, or an error text.
bool EntryName(const fs::path& root, const fs::path& file, std::string* name, std::string* error) {
    std::error_code ec;
    fs::path absFile = fs::absolute(file, ec).lexically_normal();
    fs::path absRoot = fs::absolute(root, ec).lexically_normal();
    if (!absRoot.has_filename() && absRoot.has_relative_path()) absRoot = absRoot.parent_path();
    fs::path relative = absFile.lexically_relative(absRoot);
    if (relative.empty() || *relative.begin() == "..") {
        *error = file.string() + " is not inside the root folder " + root.string();
        return false;
    }
    std::string utf8;
    for (const auto& part : relative) {
        if (part == ".") continue;
        // A backslash inside a Linux file name would read as a separator.
        if (part.string().find('\\') != std::string::npos) {
            *error = file.string() + ": a file or folder name holds '\\'";
            return false;
        }
        if (!utf8.empty()) utf8 += '\\';
        utf8 += part.string();
    }
    std::string cp932 = vexa::platform::Utf8ToCp932(utf8);
    if (vexa::platform::Cp932ToUtf8(cp932) != utf8) {
        *error = file.string() + ": the name cannot be written in CP932";
        return false;
    }
    *name = cp932;
    return true;
}

bool Collect(const fs::path& root, const fs::path& given, std::vector<Item>& items,
             std::string* error) {
    std::error_code ec;
    fs::file_status status = fs::status(given, ec);
    if (ec || !fs::exists(status)) {
        *error = given.string() + ": no such file or folder";
        return false;
    }
    if (fs::is_directory(status)) {
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(given, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec)) files.push_back(it->path());
        }
        if (ec) {
            *error = given.string() + ": " + ec.message();
            return false;
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            if (!Collect(root, f, items, error)) return false;
        }
        return true;
    }
    if (!fs::is_regular_file(status)) {
        *error = given.string() + ": not a regular file";
        return false;
    }
    Item item;
    item.source = given;
    if (!EntryName(root, given, &item.name, error)) return false;
    item.size = fs::file_size(given, ec);
    if (ec) {
        *error = given.string() + ": " + ec.message();
        return false;
    }
    items.push_back(std::move(item));
    return true;
}

// Prints the entries of `path` as the engine reads them: size, a tab, the
// name.  An archive that is missing or damaged is an error; the engine's
// reader names the damage itself.
int List(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return Fail(path + ": no such archive");
    vexa::Archive archive;
    archive.fileName = vexa::platform::Utf8ToCp932(path);
    archive.LoadIndex();
    if (!archive.damage.empty()) return 1;  // the reader has said what is wrong
    for (const vexa::ArchiveEntry& entry : archive.entries)
        std::printf("%u\t%s\n", entry.dataSize, vexa::platform::Cp932ToUtf8(entry.name).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--list") {
        if (argc != 3) {
            Usage(stderr);
            return 2;
        }
        return List(argv[2]);
    }
    if (argc >= 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        Usage(stdout);
        return 0;
    }
    if (argc < 3) {
        Usage(stderr);
        return 2;
    }
    fs::path out = argv[1];
    if (out.empty() || argv[1][0] == '-') {
        std::fprintf(stderr, "vxc-pack: the first argument must be the archive to write\n");
        Usage(stderr);
        return 2;
    }
    fs::path root = ".";
    std::vector<fs::path> given;
    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "--root") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vxc-pack: --root needs a folder\n");
                return 2;
            }
            root = argv[++i];
        } else if (!optionsDone && arg.rfind("--root=", 0) == 0) {
            root = arg.substr(7);
        } else if (!optionsDone && !arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vxc-pack: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        } else {
            given.emplace_back(arg);
        }
    }
    if (given.empty()) {
        std::fprintf(stderr, "vxc-pack: no files to pack\n");
        Usage(stderr);
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return Fail(root.string() + ": the root is not a folder");

    std::vector<Item> items;
    std::string error;
    for (const auto& g : given) {
        if (!Collect(root, g, items, &error)) return Fail(error);
    }
    // An archive written into the folder it packs does not pack itself.
    fs::path outAbsolute = fs::absolute(out, ec).lexically_normal();
    std::erase_if(items, [&](const Item& item) {
        return fs::absolute(item.source, ec).lexically_normal() == outAbsolute;
    });
    if (items.empty()) return Fail("no files to pack");
    // The engine finds names without regard to case and takes the first, so a
    // second entry that differs only in case could never be read.
    std::unordered_map<std::string, std::string> seen;
    for (const auto& item : items) {
        auto [it, fresh] =
            seen.emplace(vexa::platform::FoldAsciiCase(item.name), item.source.string());
        if (!fresh) {
            return Fail(item.source.string() + " and " + it->second +
                        " have the same entry name (letter case aside)");
        }
    }

    // Offsets are 32-bit: everything must end below 4 GiB.
    uint64_t indexSize = items.size() * 20ull;
    uint64_t namesSize = 0;
    for (const auto& item : items) namesSize += item.name.size() + 1;
    uint64_t position = 24 + indexSize + namesSize;
    std::vector<uint64_t> dataOffsets;
    for (const auto& item : items) {
        dataOffsets.push_back(position);
        position += item.size;
    }
    if (position > 0xFFFFFFFFull) return Fail("the files do not fit in one archive (4 GiB)");

    std::string head("VXC-ARCHIVE\0\0\0\0\0", 16);
    AppendU32(head, 24);
    AppendU32(head, static_cast<uint32_t>(indexSize));
    uint64_t nameOffset = 24 + indexSize;
    for (size_t i = 0; i < items.size(); ++i) {
        AppendU32(head, static_cast<uint32_t>(nameOffset));
        AppendU32(head, static_cast<uint32_t>(items[i].name.size() + 1));
        AppendU32(head, static_cast<uint32_t>(dataOffsets[i]));
        AppendU32(head, static_cast<uint32_t>(items[i].size));
        AppendU32(head, 0);
        nameOffset += items[i].name.size() + 1;
    }
    for (const auto& item : items) {
        head += item.name;
        head.push_back('\0');
    }

    fs::path temp = out;
    temp += ".part";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) return Fail(temp.string() + ": cannot be written");
        file.write(head.data(), static_cast<std::streamsize>(head.size()));
        for (const auto& item : items) {
            std::ifstream in(item.source, std::ios::binary);
            if (!in) {
                fs::remove(temp, ec);
                return Fail(item.source.string() + ": cannot be read");
            }
            std::vector<char> data(static_cast<size_t>(item.size));
            in.read(data.data(), static_cast<std::streamsize>(data.size()));
            if (static_cast<uint64_t>(in.gcount()) != item.size) {
                fs::remove(temp, ec);
                return Fail(item.source.string() + ": changed size or could not be read whole");
            }
            file.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        // Closed here so that an error the system reports only on close is
        // caught before the archive is renamed into place.
        file.close();
        if (!file) {
            fs::remove(temp, ec);
            return Fail(temp.string() + ": write failed");
        }
    }
    fs::rename(temp, out, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail(out.string() + ": cannot be replaced");
    }
    return 0;
}
