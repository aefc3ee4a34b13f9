/*
 * Keeps one numeric error code per thread and translates between that code, errno and message
 * text. LastErrorFromErrno stores the translated code as well as returning it, so a failing call
 * records its cause in one step; LastErrorSet is for causes that have no errno behind them. An
 * errno with no counterpart travels inside the code behind bit 0x20000000, and ErrorText takes it
 * out again to ask strerror for the wording.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace vexa::platform {

namespace {
// Each thread starts at 0 (kErrorSuccess) and sees only its own failures, so no lock is needed.
thread_local uint32_t t_lastError = 0;
}

uint32_t LastErrorGet() {
    return t_lastError;
}
void LastErrorSet(uint32_t code) {
    t_lastError = code;
}

// An argument of 0 stores success and so wipes an earlier error. Pass errno before making another
// call that could change it.
uint32_t LastErrorFromErrno(int e) {
    uint32_t code;
    switch (e) {
        case 0:
            code = kErrorSuccess;
            break;
        case ENOENT:
            code = kErrorFileNotFound;
            break;
        case ENOTDIR:
            code = kErrorPathNotFound;
            break;
        case EMFILE:
        case ENFILE:
            code = kErrorTooManyOpenFiles;
            break;
        case EACCES:
        case EPERM:
        // Opening a directory for writing ends here, the same code NativeFile::OpenNative sets
        // when it finds it has opened a directory for reading.
        case EISDIR:
            code = kErrorAccessDenied;
            break;
        case EBADF:
            code = kErrorInvalidHandle;
            break;
        case ENOMEM:
            code = kErrorNotEnoughMemory;
            break;
        case EFBIG:
        case EOVERFLOW:
            code = kErrorOutOfMemory;
            break;
        case EROFS:
            code = kErrorWriteProtect;
            break;
        // A non-blocking flock on a file locked elsewhere fails with EWOULDBLOCK, which is how a
        // held lock becomes a sharing violation.
        case EWOULDBLOCK:
        case EBUSY:
        case ETXTBSY:
            code = kErrorSharingViolation;
            break;
        case EEXIST:
            code = kErrorAlreadyExists;
            break;
        case EINVAL:
            code = kErrorInvalidParameter;
            break;
        case ENOSPC:
        case EDQUOT:
            code = kErrorDiskFull;
            break;
        case EILSEQ:
            code = kErrorInvalidName;
            break;
        case ENOTEMPTY:
            code = kErrorDirNotEmpty;
            break;
        case ENAMETOOLONG:
            code = kErrorFilenameTooLong;
            break;
        default:
            // Errno 5, for example, becomes 0x20000005, which cannot collide with the small codes
            // above.
            code = 0x20000000u | static_cast<uint32_t>(e);
            break;  // customer bit: raw errno
    }
    t_lastError = code;
    return code;
}

std::string ErrorText(uint32_t code) {
    switch (code) {
        case kErrorSuccess:
            return "The operation completed successfully.\r\n";
        case kErrorFileNotFound:
            return "The system cannot find the file specified.\r\n";
        case kErrorPathNotFound:
            return "The system cannot find the path specified.\r\n";
        case kErrorTooManyOpenFiles:
            return "The system cannot open the file.\r\n";
        case kErrorAccessDenied:
            return "Access is denied.\r\n";
        case kErrorInvalidHandle:
            return "The handle is invalid.\r\n";
        case kErrorNotEnoughMemory:
            return "Not enough storage is available to process this command.\r\n";
        case kErrorOutOfMemory:
            return "Not enough storage is available to complete this operation.\r\n";
        case kErrorWriteProtect:
            return "The media is write protected.\r\n";
        case kErrorSharingViolation:
            return "The process cannot access the file because it is being used by another "
                   "process.\r\n";
        case kErrorHandleEof:
            return "Reached the end of the file.\r\n";
        case kErrorFileExists:
            return "The file exists.\r\n";
        case kErrorInvalidParameter:
            return "The parameter is incorrect.\r\n";
        case kErrorDiskFull:
            return "There is not enough space on the disk.\r\n";
        case kErrorInvalidName:
            return "The filename, directory name, or volume label syntax is incorrect.\r\n";
        case kErrorDirNotEmpty:
            return "The directory is not empty.\r\n";
        case kErrorAlreadyExists:
            return "Cannot create a file when that file already exists.\r\n";
        case kErrorFilenameTooLong:
            return "The filename or extension is too long.\r\n";
        default:
            break;
    }
    // Undoes the default case of LastErrorFromErrno: 0x20000005 is masked to 5 and strerror(5)
    // gives the text. The line end is added so that it closes like the fixed texts.
    if (code & 0x20000000u)
        return std::string(std::strerror(static_cast<int>(code & 0xFFFF))) + "\r\n";
    return "Unknown error.\r\n";
}

}  // namespace vexa::platform
