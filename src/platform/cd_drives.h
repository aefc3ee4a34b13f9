// The machine's CD drives and their volume labels, for a game that picks its
// CD by name.  Linux names a CD-ROM drive /dev/srN; its label is the one
// udev links under /dev/disk/by-label, and its root is where it is mounted
// (the device itself when it is not mounted).
#pragma once

#include <string>
#include <vector>

namespace vexa::platform {

struct CdDrive {
    std::string root;   // mount point, or the device path when not mounted
    std::string label;  // the volume label, UTF-8; empty when the disc has none
};

// Every CD-ROM drive holding a labelled disc, in the order of their device names.
std::vector<CdDrive> CdDrivesList();

}  // namespace vexa::platform
