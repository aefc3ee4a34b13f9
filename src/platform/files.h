// Files under the original's rules: names are CP932 text with '\' (or '/')
// separators, and every path component is found without regard to case.
// Relative names are taken from the current directory, which is the game
// folder.  Every call sets the per-thread last error (platform/errors.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

struct EnginePath {
    bool absolute = false;           // began with a separator
    bool trailingSeparator = false;  // ended with a separator
    std::vector<std::string> parts;  // CP932 components, empty ones dropped
};

// Splits at '\' and '/', stepping over two-byte characters so that a trail
// byte 0x5C is never taken for a separator.
EnginePath PathSplit(std::string_view cp932);

// The native path of an existing file or directory, each component matched
// first exactly and then without regard to ASCII case.
std::optional<std::filesystem::path> PathResolve(std::string_view cp932);

// A native path for creating a file: the components that exist are matched as
// PathResolve does, the rest are converted as they stand.
std::filesystem::path PathForCreate(std::string_view cp932);

// The directory entries matching the last component of the pattern, which may
// hold the wildcards '*' and '?'; case is ignored.  Names come back in CP932.
struct FoundFile {
    std::string name;
    bool directory = false;
    std::filesystem::path path;
};
std::vector<FoundFile> FindFiles(std::string_view cp932Pattern);

bool PathIsFile(std::string_view cp932);
bool PathIsDirectory(std::string_view cp932);
// One level, as CreateDirectory: false (kErrorAlreadyExists) when the
// directory is there already, so a caller can tell who made it.
bool DirectoryCreate(std::string_view cp932);
bool FileDelete(std::string_view cp932);
bool FileCopy(std::string_view from, std::string_view to, bool failIfExists);
bool FileMove(std::string_view from, std::string_view to);

// Times as the original's FILETIME: 100 ns units since 1601-01-01, already
// converted to local time.  Linux keeps no creation time on every file
// system; the birth time is used where the kernel reports it, else the last
// change of the inode.
bool FileTimesGet(std::string_view cp932, uint64_t* creation, uint64_t* lastAccess,
                  uint64_t* lastWrite);

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 0;  // 0 = Sunday
};
bool LocalTimeNow(LocalTime* out);
bool LocalTimeFromFileTime(uint64_t localFileTime, LocalTime* out);

enum class Share {
    Read,  // others may read at the same time
    None,  // exclusive: any other open of the same file fails with a sharing violation
};

enum class SeekOrigin { Begin, Current, End };

// One open file.  Sharing is enforced between cooperating processes with
// flock, which is what the original's share modes protect in practice.
class NativeFile {
  public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool OpenRead(std::string_view cp932, Share share);
    // Creates the file or truncates it; the truncation happens only once the
    // lock is held, so a file another process holds is never cut short.
    bool OpenWrite(std::string_view cp932, Share share);
    bool OpenNative(const std::filesystem::path& path, bool write, bool truncate, Share share);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Bytes read or written, or -1 with the last error set.  Short counts only
    // at the end of the file (reads) or on an error (writes).
    int64_t Read(void* buffer, size_t size);
    int64_t Write(const void* data, size_t size);
    bool Seek(int64_t offset, SeekOrigin origin);
    int64_t Tell() const;
    int64_t Size() const;  // -1 on error
    bool Flush();          // to the disk, not only to the kernel

  private:
    int fd_ = -1;
};

// Replaces a file as a whole: the new contents go to a file beside it, are
// flushed, and are renamed over the old one only by Commit, so a failed or
// interrupted write leaves the old file as it was.
class FileReplacer {
  public:
    FileReplacer() = default;
    ~FileReplacer();  // abandons an uncommitted write
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Fails (sharing violation) while another writer holds the same target.
    bool Begin(std::string_view cp932Target);
    bool Write(const void* data, size_t size);  // false on any short write
    bool Seek(int64_t offset);
    int64_t Tell() const { return file_.Tell(); }
    bool Commit();  // false leaves the old file untouched
    void Abandon();
    bool IsOpen() const { return file_.IsOpen(); }

  private:
    NativeFile file_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool failed_ = false;
};

}  // namespace vexa::platform
