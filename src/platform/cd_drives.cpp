/*
 * Finds labelled CD-ROM drives by following the links under /dev/disk/by-label and keeping those
 * that end at an sr device. Each link name is decoded into the label, and the device path is
 * looked up in /proc/mounts to find the root. The result is sorted by device path, so it does not
 * depend on directory order.
 */
#include "platform/cd_drives.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vexa::platform {

namespace {

// udev writes unsafe bytes of a label as \xHH.
std::string LabelDecode(const std::string& name) {
    // The name A\x20B becomes "A B": the digits give 32, i skips three characters and the loop
    // steps past the fourth. A backslash without two hex digits after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const std::string hex = name.substr(i + 2, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// /proc/mounts escapes a space in a path as \040.
std::string MountDecode(const std::string& path) {
    // Works like LabelDecode, but with three octal digits: 040 is 32, a space.
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size()) {
            const std::string oct = path.substr(i + 1, 3);
            char* end = nullptr;
            const long v = std::strtol(oct.c_str(), &end, 8);
            if (oct.size() == 3 && end == oct.c_str() + 3) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

// Returns the target of the first mount whose source resolves to the device, or an empty string
// when none does. The device must already be a canonical path, as only the mount's side is
// resolved here.
std::string MountPointOf(const std::string& device) {
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source, target;
        if (!(fields >> source >> target)) continue;
        std::error_code ec;
        const auto resolved = std::filesystem::canonical(source, ec);
        if (!ec && resolved.string() == device) return MountDecode(target);
    }
    return {};
}

}  // namespace

std::vector<CdDrive> CdDrivesList() {
    std::vector<std::pair<std::string, CdDrive>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it("/dev/disk/by-label", ec);
    if (ec) return {};
    for (const auto& entry : it) {
        std::error_code rc;
        const auto device = std::filesystem::canonical(entry.path(), rc);
        // Dangling links are skipped, and so are labels of other disks: sda1 does not begin with
        // sr.
        if (rc || device.filename().string().rfind("sr", 0) != 0) continue;
        CdDrive drive;
        drive.label = LabelDecode(entry.path().filename().string());
        drive.root = MountPointOf(device.string());
        if (drive.root.empty()) drive.root = device.string();
        found.emplace_back(device.string(), drive);
    }
    // Sorted on the device path kept beside each drive, because CdDrive itself may hold only a
    // mount point.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CdDrive> drives;
    for (auto& [device, drive] : found) drives.push_back(std::move(drive));
    return drives;
}

}  // namespace vexa::platform
