/*
 * Wraps one native file handle for reading and turns failures into plain return values plus the
 * platform's last error. Both ways of opening run through one retry loop, which also applies the
 * size limit kept in the object. Reading, seeking and sizing check for an open handle first.
 */
#include "core/file_reader.h"

#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/messagebox.h"

namespace vexa {

namespace {

constexpr int64_t kOpenLimitedSize = 0x7FFFFFFF;

std::string ReadErrorText(const char* name, uint32_t code) {
    std::string comment = platform::ErrorText(code);
    std::string text = "filename:";
    text += name;
    // The largest 32-bit value, 4294967295, takes 10 digits and a NUL, so 16 bytes suffice.
    char number[16];
    std::snprintf(number, sizeof number, "%u", code);
    text += "\nerrorcode:";
    text += number;
    text += "\n\nerrorcomment:";
    text += comment;
    text += "\n";
    return text;
}

}  // namespace

bool FileReader::Open(const char* name, bool showErrors) {
    if (file_.IsOpen()) {
        platform::LastErrorSet(platform::kErrorInvalidParameter);
        return false;
    }
    if (!name) {
        platform::LastErrorSet(platform::kErrorInvalidParameter);
        return false;
    }
    for (;;) {
        file_.OpenRead(name, platform::Share::Read);
        // Exactly 0x7FFFFFFF bytes still passes. A larger file is closed again, so the test below
        // treats it like a failed open.
        if (file_.IsOpen() && sizeLimit_ > 0 && file_.Size() > sizeLimit_) {
            file_.Close();
            platform::LastErrorSet(platform::kErrorOutOfMemory);
        }
        if (file_.IsOpen() || !showErrors) return file_.IsOpen();

        // Fetched before the box is shown, since window calls may overwrite the last error; Cancel
        // puts it back for the caller.
        uint32_t code = platform::LastErrorGet();
        platform::MbResult answer = platform::MessageBoxShow(
            ReadErrorText(name, code), "ReadFile Access Error", platform::MbButtons::RetryCancel,
            platform::MbIcon::Exclamation);
        if (answer != platform::MbResult::Retry) {
            platform::LastErrorSet(code);
            return false;
        }
    }
}

bool FileReader::OpenLimited(const char* name, bool showErrors) {
    sizeLimit_ = kOpenLimitedSize;
    return Open(name, showErrors);
}

void FileReader::Close() {
    file_.Close();
}

bool FileReader::IsOpen() const {
    return file_.IsOpen();
}

uint32_t FileReader::Read(void* buffer, uint32_t size) {
    if (!file_.IsOpen()) return 0;
    int64_t got = file_.Read(buffer, size);
    // A negative result becomes 0, so callers cannot tell a read error from the end of the file.
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

bool FileReader::Seek(int64_t offset, platform::SeekOrigin origin) {
    if (!file_.IsOpen()) return false;
    return file_.Seek(offset, origin);
}

int64_t FileReader::GetSize() const {
    if (!file_.IsOpen()) return 0;
    return file_.Size();
}

}  // namespace vexa
