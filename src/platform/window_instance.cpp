/*
 * Turns a folder path into a lock file name and holds a non-blocking exclusive flock on that file;
 * g_lockFd is set just while the lock is held, and resetting it to -1 lets a later acquire start
 * afresh.
 */
#include "platform/window_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vexa::platform {

namespace {
int g_lockFd = -1;
}

std::string InstanceLockName(const std::string& folder) {
    std::string path = folder;
    for (char& c : path)
        if (c == '/' || c == '\\') c = '_';
    const std::string prefix = "VexaSystemRunning-";
    constexpr size_t kNameMax = 255;
    // Keeps the last 255 - 18 = 237 bytes of the path: a 300-byte folder loses its first 63.
    if (prefix.size() + path.size() > kNameMax)
        path = path.substr(path.size() - (kNameMax - prefix.size()));
    return prefix + path;
}

InstanceLockResult InstanceLockAcquire(const std::string& name) {
    if (g_lockFd >= 0) return InstanceLockResult::Acquired;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? runtime : "/tmp";
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && dir != "/tmp") {
        path = "/tmp/" + name;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) return InstanceLockResult::Failed;
    // LOCK_NB returns at once when another holder exists. errno is copied before close, which may
    // overwrite it, since it tells Held from Failed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? InstanceLockResult::Held : InstanceLockResult::Failed;
    }
    g_lockFd = fd;
    return InstanceLockResult::Acquired;
}

void InstanceLockRelease() {
    if (g_lockFd < 0) return;
    ::flock(g_lockFd, LOCK_UN);
    ::close(g_lockFd);
    g_lockFd = -1;
}

}  // namespace vexa::platform
