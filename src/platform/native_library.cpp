/*
 * Puts checks in front of the dynamic loader: relative paths and null handles stop here, since
 * dlsym would take null as the global scope.
 */
#include "platform/native_library.h"

#include <dlfcn.h>

namespace vexa::platform {

void* NativeLibraryOpen(const std::filesystem::path& absolutePath) {
    if (!absolutePath.is_absolute()) return nullptr;
    return dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* NativeLibrarySymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void NativeLibraryClose(void* library) {
    if (library) dlclose(library);
}

}  // namespace vexa::platform
