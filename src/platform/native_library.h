// Native shared libraries, opened by full path only: a bare name would let
// the library search path choose what gets loaded.
#pragma once

#include <filesystem>

namespace vexa::platform {

// Binds every symbol at once and keeps them to the library, so a missing
// symbol fails here and not in the middle of a call.  Null on failure.
void* NativeLibraryOpen(const std::filesystem::path& absolutePath);
void* NativeLibrarySymbol(void* library, const char* name);
void NativeLibraryClose(void* library);

}  // namespace vexa::platform
