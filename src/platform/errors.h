// The original reports failures with the system's numeric error codes and
// their texts (the "errorcode:%x ... errorcomment:%s" boxes).  This layer keeps
// a per-thread last error in those codes, mapped from errno.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::platform {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorOutOfMemory = 14,
    kErrorWriteProtect = 19,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
};

uint32_t LastErrorGet();
void LastErrorSet(uint32_t code);
// Maps errno to a code above and stores it as the last error; returns it.
uint32_t LastErrorFromErrno(int errnoValue);
// The system's text for a code, as a message box shows it (CP932 bytes).
std::string ErrorText(uint32_t code);

}  // namespace vexa::platform
