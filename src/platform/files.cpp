/*
 * Finds, lists, creates, replaces and locks files that are named in CP932 text without regard to
 * ASCII case. PathSplit cuts a name into components and ResolvePrefix walks them one directory at
 * a time through FindComponent. PathResolve demands that the whole path exists, while
 * PathForCreate appends whatever is missing. NativeFile owns one descriptor together with its
 * flock lock. FileReplacer builds on it and is used in the order Begin, Write and Seek, Commit;
 * without a successful Commit the temporary file is removed.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "platform/errors.h"
#include "platform/sjis.h"

namespace fs = std::filesystem;

namespace vexa::platform {

namespace {

// Looks at a single byte, so the caller must know that it starts a character; a CP932 trail byte
// can also be 0x5C.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Works on UTF-8 because the bytes of a multi-byte character are all 0x80 or above and never fall
// into A-Z.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Finds one component in a directory: the exact name first, then any entry
// equal without regard to case (compared in UTF-8, where only A-Z fold).
std::optional<fs::path> FindComponent(const fs::path& dir, const std::string& utf8) {
    // A directory listing leaves out these two names, so they are joined as they stand, without a
    // lookup.
    if (utf8 == "." || utf8 == "..") return dir / utf8;
    fs::path exact = dir / utf8;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link still counts as a
    // found component.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    if (ec) return std::nullopt;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        // The name is returned as the disk spells it. When several entries differ only in case and
        // none is exact, the first in directory order wins, and that order is not defined.
        if (AsciiEqualNoCase(name, utf8)) return dir / name;
    }
    return std::nullopt;
}

fs::path RootFor(const EnginePath& p) {
    // A relative path starts out empty, which the lookups read as the current directory.
    return p.absolute ? fs::path("/") : fs::path();
}

// Resolves as far as the components exist.  Returns the number resolved.
size_t ResolvePrefix(const EnginePath& p, fs::path* out) {
    fs::path current = RootFor(p);
    size_t i = 0;
    // At the top of each round current is the native path of the first i components. If only
    // "data" exists, "Data\save\x.dat" stops with i = 1 and current = "data".
    for (; i < p.parts.size(); ++i) {
        auto next = FindComponent(current, Cp932ToUtf8(p.parts[i]));
        if (!next) break;
        current = *next;
    }
    *out = current;
    return i;
}

// Wildcards over CP932 text, as the original matches them: '?' stands for one
// character (a two-byte one included), '*' for any run of characters, and
// only A-Z fold.  Iterative, backtracking to the last '*'.
bool GlobMatch(std::string_view pattern, std::string_view name) {
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // All four are byte offsets: p and n are the places being compared, star is the last '*' seen,
    // and mark is where the run it swallows currently ends.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        const size_t nameLength = CharLength(name, n);
        if (p < pattern.size()) {
            const size_t patternLength = CharLength(pattern, p);
            if (patternLength == 1 && pattern[p] == '*') {
                star = p++;
                mark = n;
                continue;
            }
            // Two-byte characters must agree in both bytes, because folding a trail byte in the
            // A-Z range would make different characters equal. Characters of different length
            // match only through '?' or '*'.
            const bool same = patternLength == 1 && pattern[p] == '?'
                                  ? true
                                  : patternLength == nameLength &&
                                        (nameLength == 2 ? pattern.substr(p, 2) == name.substr(n, 2)
                                                         : fold(pattern[p]) == fold(name[n]));
            if (same) {
                p += patternLength;
                n += nameLength;
                continue;
            }
        }
        // Reached on a mismatch or when the pattern runs out before the name. The last '*' then
        // swallows one more character and matching restarts behind it. With "*ab" on "aab", 'b'
        // fails against the second 'a', mark moves from 0 to 1, and "ab" matches from there.
        if (star == std::string_view::npos) return false;
        p = star + 1;
        mark += CharLength(name, mark);
        n = mark;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so the rest of the pattern must be nothing but stars: "a*" matches "a",
    // "a?" does not.
    return p == pattern.size();
}

// struct tm counts years from 1900 and months from 0, while LocalTime holds the calendar numbers.
// The weekday needs no shift, as both start at Sunday = 0.
void FillLocalTime(const struct tm& t, int millisecond, LocalTime* out) {
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
    out->millisecond = millisecond;
    out->weekday = t.tm_wday;
}

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

uint64_t ToLocalFileTime(const struct timespec& ts) {
    time_t t = ts.tv_sec;
    struct tm local;
    long offset = 0;
    // tm_gmtoff is the number of seconds east of UTC, 32400 for UTC+9. If the conversion fails the
    // offset stays 0 and the result is in UTC.
    if (localtime_r(&t, &local)) offset = local.tm_gmtoff;
    int64_t seconds = static_cast<int64_t>(ts.tv_sec) + offset;
    // Times before 1970 come out right although the sum is unsigned: -1 second wraps around, and
    // adding the epoch difference wraps it back to 10000000 units below that constant.
    return kEpochDifference + static_cast<uint64_t>(seconds) * 10000000ull +
           static_cast<uint64_t>(ts.tv_nsec / 100);
}

}  // namespace

// For example, "\data\\bg\" gives absolute, the parts "data" and "bg", and trailingSeparator. A
// lone "\" sets both flags and has no parts.
EnginePath PathSplit(std::string_view text) {
    EnginePath p;
    size_t i = 0, n = text.size();
    if (n > 0 && IsSeparator(text[0])) p.absolute = true;
    std::string part;
    bool lastWasSeparator = false;
    // A NUL byte ends the name even if the view is longer, so a view over a whole fixed-size
    // buffer can be passed.
    while (i < n && text[i] != '\0') {
        size_t len = CharLength(text, i);
        if (len == 1 && IsSeparator(text[i])) {
            if (!part.empty()) p.parts.push_back(std::move(part));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // component is collected.
            part.clear();
            lastWasSeparator = true;
        } else {
            part.append(text.substr(i, len));
            lastWasSeparator = false;
        }
        i += len;
    }
    if (!part.empty()) p.parts.push_back(std::move(part));
    p.trailingSeparator = lastWasSeparator;
    return p;
}

std::optional<fs::path> PathResolve(std::string_view cp932) {
    EnginePath p = PathSplit(cp932);
    // Empty text names nothing and is refused, but a lone separator also has no parts and is let
    // through as the root directory.
    if (p.parts.empty() && !p.absolute) {
        LastErrorSet(kErrorPathNotFound);
        return std::nullopt;
    }
    fs::path resolved;
    size_t done = ResolvePrefix(p, &resolved);
    if (done != p.parts.size()) {
        // The code tells a missing last component from a missing directory. For "a\b\c", with a
        // and b present done is 2 and the file is not found; with only a present done is 1 and the
        // path is not found.
        LastErrorSet(done + 1 == p.parts.size() ? kErrorFileNotFound : kErrorPathNotFound);
        return std::nullopt;
    }
    return resolved.empty() ? fs::path(".") : resolved;
}

// Never fails: missing directories are neither created nor reported here, so the open, mkdir or
// rename that follows meets the error. Because existing components keep their spelling on disk,
// writing "SAVE.DAT" reaches an existing "save.dat" instead of making a second file.
fs::path PathForCreate(std::string_view cp932) {
    EnginePath p = PathSplit(cp932);
    fs::path resolved;
    size_t done = ResolvePrefix(p, &resolved);
    for (size_t i = done; i < p.parts.size(); ++i) resolved /= Cp932ToUtf8(p.parts[i]);
    return resolved.empty() ? fs::path(".") : resolved;
}

std::vector<FoundFile> FindFiles(std::string_view cp932Pattern) {
    std::vector<FoundFile> found;
    EnginePath p = PathSplit(cp932Pattern);
    if (p.parts.empty()) {
        LastErrorSet(kErrorFileNotFound);
        return found;
    }
    std::string last = p.parts.back();
    // Only the last component may hold wildcards. The ones before it are looked up literally and
    // must all exist.
    p.parts.pop_back();
    fs::path dir;
    if (ResolvePrefix(p, &dir) != p.parts.size()) {
        LastErrorSet(kErrorPathNotFound);
        return found;
    }
    bool wild = last.find_first_of("*?") != std::string::npos;
    if (!wild) {
        if (auto one = FindComponent(dir, Cp932ToUtf8(last))) {
            std::error_code ec;
            bool isDir = fs::is_directory(*one, ec);
            // This check follows links, so a dangling link that FindComponent accepted is still
            // reported as not found.
            if (fs::exists(*one, ec)) {
                // The name as the disk has it, not as it was asked for.
                found.push_back({Utf8ToCp932(one->filename().string()), isDir, *one});
                return found;
            }
        }
        LastErrorSet(kErrorFileNotFound);
        return found;
    }
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    if (ec) {
        LastErrorFromErrno(ec.value());
        return found;
    }
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        // Matching is done on the CP932 form so that '?' takes one whole two-byte character rather
        // than one byte of its UTF-8 spelling.
        std::string cp932 = Utf8ToCp932(name);
        if (!GlobMatch(last, cp932)) continue;
        // An entry whose type cannot be read is still listed, as something other than a directory.
        std::error_code e2;
        found.push_back({std::move(cp932), entry.is_directory(e2), dir / name});
    }
    if (found.empty()) LastErrorSet(kErrorFileNotFound);
    return found;
}

bool PathIsFile(std::string_view cp932) {
    auto p = PathResolve(cp932);
    std::error_code ec;
    return p && fs::is_regular_file(*p, ec);
}

bool PathIsDirectory(std::string_view cp932) {
    auto p = PathResolve(cp932);
    std::error_code ec;
    return p && fs::is_directory(*p, ec);
}

bool DirectoryCreate(std::string_view cp932) {
    if (PathIsDirectory(cp932)) {
        LastErrorSet(kErrorAlreadyExists);
        return false;
    }
    fs::path target = PathForCreate(cp932);
    // mkdir also fails with EEXIST for a plain file of that name, or a directory made since the
    // check above, and that maps to the same kErrorAlreadyExists. The mode 0777 is reduced by the
    // process umask.
    if (::mkdir(target.c_str(), 0777) != 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    LastErrorSet(kErrorSuccess);
    return true;
}

bool FileDelete(std::string_view cp932) {
    auto p = PathResolve(cp932);
    if (!p) return false;
    // Only the name goes away; a process that has the file open keeps its contents until it closes
    // it. A directory is refused.
    if (::unlink(p->c_str()) != 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool FileCopy(std::string_view from, std::string_view to, bool failIfExists) {
    auto src = PathResolve(from);
    if (!src) return false;
    fs::path dst = PathForCreate(to);
    std::error_code ec;
    auto opts = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    if (!fs::copy_file(*src, dst, opts, ec)) {
        // copy_file can return false without setting an error when it copied nothing, and that
        // case is reported as an existing target.
        LastErrorFromErrno(ec ? ec.value() : EEXIST);
        return false;
    }
    return true;
}

bool FileMove(std::string_view from, std::string_view to) {
    auto src = PathResolve(from);
    if (!src) return false;
    fs::path dst = PathForCreate(to);
    // An existing target file is replaced in one step. A move to another file system fails with
    // EXDEV, which has no code of its own and is kept as a raw errno.
    if (::rename(src->c_str(), dst.c_str()) != 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool FileTimesGet(std::string_view cp932, uint64_t* creation, uint64_t* lastAccess,
                  uint64_t* lastWrite) {
    // The results are cleared first, so a failed call leaves zeros instead of old values. Null is
    // accepted for each time that is not wanted.
    if (creation) *creation = 0;
    if (lastAccess) *lastAccess = 0;
    if (lastWrite) *lastWrite = 0;
    auto p = PathResolve(cp932);
    if (!p) return false;
    struct statx sx;
    // statx is used instead of stat because it can return the birth time; stx_mask then says
    // whether the file system really supplied one.
    if (::statx(AT_FDCWD, p->c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    auto ts = [](const struct statx_timestamp& t) {
        struct timespec s;
        s.tv_sec = t.tv_sec;
        s.tv_nsec = t.tv_nsec;
        return s;
    };
    if (creation)
        *creation = ToLocalFileTime(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime));
    if (lastAccess) *lastAccess = ToLocalFileTime(ts(sx.stx_atime));
    if (lastWrite) *lastWrite = ToLocalFileTime(ts(sx.stx_mtime));
    return true;
}

bool LocalTimeNow(LocalTime* out) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
    struct tm local;
    time_t t = ts.tv_sec;
    if (!localtime_r(&t, &local)) return false;
    FillLocalTime(local, static_cast<int>(ts.tv_nsec / 1000000), out);
    return true;
}

bool LocalTimeFromFileTime(uint64_t localFileTime, LocalTime* out) {
    // A file time counts from 1601; one with the top bit set is no time.
    if (localFileTime > static_cast<uint64_t>(INT64_MAX)) return false;
    // Signed, so that a time before 1970 is the date it is: whole seconds
    // round down and the milliseconds count up from them.
    const int64_t since1970 =
        static_cast<int64_t>(localFileTime) - static_cast<int64_t>(kEpochDifference);
    int64_t whole = since1970 / 10000000;
    int64_t rest = since1970 % 10000000;
    // Division rounds toward zero, so a negative remainder borrows one second. One millisecond
    // before 1970 is -10000 units: whole goes from 0 to -1 and rest becomes 9990000, which reads
    // as 23:59:59.999.
    if (rest < 0) {
        --whole;
        rest += 10000000;
    }
    time_t seconds = static_cast<time_t>(whole);
    struct tm parts;
    // The value is already local, so it is split without another zone shift.
    if (!gmtime_r(&seconds, &parts)) return false;
    FillLocalTime(parts, static_cast<int>(rest / 10000), out);
    return true;
}

// --- NativeFile -------------------------------------------------------------

NativeFile::~NativeFile() {
    Close();
}

// The lock belongs to the open file, so it moves along with the descriptor. The source is set to
// -1 so that its destructor does not close what it no longer owns.
NativeFile::NativeFile(NativeFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool NativeFile::OpenNative(const fs::path& path, bool write, bool truncate, Share share) {
    // An open object must be closed first, since overwriting fd_ would leak the descriptor and
    // keep its lock held.
    if (fd_ >= 0) {
        LastErrorSet(kErrorInvalidParameter);
        return false;
    }
    // O_CLOEXEC keeps the descriptor, and the lock that lives with it, out of programs this
    // process starts.
    int flags = O_CLOEXEC | (write ? (O_RDWR | O_CREAT) : O_RDONLY);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    struct stat st;
    // Opening a directory read-only succeeds on Linux, so it has to be caught here; opening one
    // for writing already fails in open.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        LastErrorSet(kErrorAccessDenied);
        return false;
    }
    // A writer gets an exclusive lock whatever share says, so Share::Read has effect only for
    // readers. LOCK_NB makes a conflict fail at once instead of waiting.
    int lockKind = (share == Share::None || write) ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lockKind | LOCK_NB) != 0) {
        // errno is saved because close may overwrite it.
        int e = errno;
        ::close(fd);
        LastErrorFromErrno(e == EWOULDBLOCK ? EWOULDBLOCK : e);
        return false;
    }
    // The holder of the lock may have renamed the file away between our open
    // and our lock (a FileReplacer committing); what we hold is then another
    // file, and cutting or writing it would spoil what that writer just put
    // in place.
    if (write) {
        // Inode numbers are unique only within one device, so both numbers are compared. A name
        // that has vanished counts as a mismatch too.
        struct stat held, named;
        if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(fd);
            LastErrorSet(kErrorSharingViolation);
            return false;
        }
    }
    if (write && truncate && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        LastErrorFromErrno(e);
        return false;
    }
    fd_ = fd;
    LastErrorSet(kErrorSuccess);
    return true;
}

bool NativeFile::OpenRead(std::string_view cp932, Share share) {
    auto p = PathResolve(cp932);
    if (!p) return false;
    return OpenNative(*p, false, false, share);
}

bool NativeFile::OpenWrite(std::string_view cp932, Share share) {
    return OpenNative(PathForCreate(cp932), true, true, share);
}

void NativeFile::Close() {
    // Closing also gives up the lock. Calls on a closed object do nothing, which lets the
    // destructor and the move assignment call this freely.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Repeats until the buffer is full or the file ends, since one read may return less than asked. If
// an error comes after some bytes, their count is returned and the last error holds the cause.
int64_t NativeFile::Read(void* buffer, size_t size) {
    if (fd_ < 0) {
        LastErrorSet(kErrorInvalidHandle);
        return -1;
    }
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t r = ::read(fd_, out + done, size - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            LastErrorFromErrno(errno);
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

// A short count means the disk or the descriptor failed midway: if 60 of 100 bytes fit, the result
// is 60 with kErrorDiskFull stored. Callers must therefore compare the count with size and not
// only test for -1.
int64_t NativeFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        LastErrorSet(kErrorInvalidHandle);
        return -1;
    }
    size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < size) {
        ssize_t w = ::write(fd_, in + done, size - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            LastErrorFromErrno(errno);
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<int64_t>(done);
}

bool NativeFile::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0) {
        LastErrorSet(kErrorInvalidHandle);
        return false;
    }
    int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    // Moving past the end is allowed, and a later write there leaves a gap that reads as zeros. A
    // position before the start fails with kErrorInvalidParameter.
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    return true;
}

int64_t NativeFile::Tell() const {
    if (fd_ < 0) return -1;
    return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

int64_t NativeFile::Size() const {
    if (fd_ < 0) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        LastErrorFromErrno(errno);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool NativeFile::Flush() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) != 0) {
        LastErrorFromErrno(errno);
        return false;
    }
    return true;
}

// --- FileReplacer -----------------------------------------------------------

FileReplacer::~FileReplacer() {
    Abandon();
}

bool FileReplacer::Begin(std::string_view cp932Target) {
    // Starting again drops an unfinished replacement along with its temporary file.
    Abandon();
    target_ = PathForCreate(cp932Target);
    temp_ = target_;
    // Appends to the name without a separator, so "save.dat" becomes "save.dat.new" in the same
    // directory, where a rename can replace the target in one step.
    temp_ += ".new";
    failed_ = false;
    // Two writers of one target use the same temporary name, so the exclusive lock on it is what
    // keeps the second one out. On failure the name is forgotten, because that file may belong to
    // the other writer.
    if (!file_.OpenNative(temp_, true, true, Share::None)) {
        temp_.clear();
        return false;
    }
    return true;
}

bool FileReplacer::Write(const void* data, size_t size) {
    if (!file_.IsOpen() || failed_) return false;
    if (file_.Write(data, size) != static_cast<int64_t>(size)) {
        // A short write that left no error code is reported as a full disk.
        if (LastErrorGet() == kErrorSuccess) LastErrorSet(kErrorDiskFull);
        // The failure sticks: later writes and seeks are refused and Commit abandons the file, so
        // incomplete contents never replace the target.
        failed_ = true;
        return false;
    }
    return true;
}

bool FileReplacer::Seek(int64_t offset) {
    if (!file_.IsOpen() || failed_) return false;
    if (!file_.Seek(offset, SeekOrigin::Begin)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool FileReplacer::Commit() {
    if (!file_.IsOpen()) return false;
    if (failed_ || !file_.Flush()) {
        Abandon();
        return false;
    }
    // Rename while the lock is still held, so no second writer can slip in
    // between the flush and the rename.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        LastErrorFromErrno(errno);
        Abandon();
        return false;
    }
    file_.Close();
    temp_.clear();
    // Syncing the directory makes the rename itself last through a power loss. Its result is
    // ignored, since the new file is already in place.
    fs::path dir = target_.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    LastErrorSet(kErrorSuccess);
    return true;
}

void FileReplacer::Abandon() {
    if (file_.IsOpen()) {
        uint32_t keep = LastErrorGet();
        // The name is removed while the lock is still held. After closing, another writer could
        // already have locked the same file, and the unlink would take it away.
        if (!temp_.empty()) ::unlink(temp_.c_str());
        file_.Close();
        LastErrorSet(keep);
    }
    temp_.clear();
}

}  // namespace vexa::platform
