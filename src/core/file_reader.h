// The read-only file object of every loader (disk files, after the archives).
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace vexa {

class FileReader {
  public:
    // Opens an existing file for reading, shared with other readers.  With
    // `showErrors`, a failure shows the "ReadFile Access Error" box (Retry,
    // Cancel) and Retry tries again.
    bool Open(const char* name, bool showErrors);
    // The same with a size limit of 0x7FFFFFFF bytes: a larger file fails with
    // error 14 (not enough storage).
    bool OpenLimited(const char* name, bool showErrors);
    void Close();
    bool IsOpen() const;
    // Bytes read; 0 when closed.
    uint32_t Read(void* buffer, uint32_t size);
    bool Seek(int64_t offset, platform::SeekOrigin origin);
    // -1 when the system reports an error, 0 when closed.
    int64_t GetSize() const;

  private:
    platform::NativeFile file_;
    int64_t sizeLimit_ = 0;  // 0 = no limit
};

}  // namespace vexa
