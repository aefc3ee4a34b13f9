// The only place the engine loads native code.  The library is taken from
// the game's folder by its full path so that nothing on the library search
// path can stand in for it.
#include "script/text_converter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/native_library.h"

namespace vexa {

namespace {

using PreConvertFunction = unsigned char (*)(const char*, const unsigned char*, uint32_t, uint32_t,
                                             void**);

// The lock guards both pointers. They are set together once a library has proved to have the
// export and cleared together on unload, so neither is set without the other.
struct Converter {
    std::mutex lock;
    void* library = nullptr;
    PreConvertFunction function = nullptr;
};

Converter& TheConverter() {
    static Converter converter;
    return converter;
}

}  // namespace

bool TextConverterLoad(const std::filesystem::path& gameFolder) {
    Converter& converter = TheConverter();
    std::lock_guard<std::mutex> hold(converter.lock);
    // A repeated load keeps the library already held, even when given another folder;
    // TextConverterUnload has to come first to switch.
    if (converter.library) return converter.function != nullptr;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(gameFolder, error);
    if (error) return false;
    for (const char* base : {"libText2vxs.so", "Text2vxs.so"}) {
        const std::filesystem::path candidate = folder / base;
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        // An absolute path, so exactly this file is opened.
        void* library = platform::NativeLibraryOpen(candidate);
        if (!library) continue;
        void* symbol = platform::NativeLibrarySymbol(library, "ScriptPreConvert");
        // A library without the export is closed before the next name is tried, so a failed load
        // leaves nothing open.
        if (!symbol) {
            platform::NativeLibraryClose(library);
            continue;
        }
        converter.library = library;
        converter.function = reinterpret_cast<PreConvertFunction>(symbol);
        return true;
    }
    return false;
}

void TextConverterUnload() {
    Converter& converter = TheConverter();
    std::lock_guard<std::mutex> hold(converter.lock);
    if (converter.library) platform::NativeLibraryClose(converter.library);
    converter.library = nullptr;
    converter.function = nullptr;
}

bool TextConverterLoaded() {
    Converter& converter = TheConverter();
    std::lock_guard<std::mutex> hold(converter.lock);
    return converter.function != nullptr;
}

bool TextConverterRun(const std::string& scriptName, const std::string& source, std::string& out) {
    // The lock is held only while the pointer is copied, so a long conversion does not hold up
    // other threads that ask TextConverterLoaded.
    PreConvertFunction function = nullptr;
    {
        Converter& converter = TheConverter();
        std::lock_guard<std::mutex> hold(converter.lock);
        function = converter.function;
    }
    // The library takes the size as a uint32_t, so a longer text is refused here rather than cut
    // short by the cast below.
    if (!function || source.size() > UINT32_MAX) return false;
    void* block = nullptr;
    const unsigned char result =
        function(scriptName.c_str(), reinterpret_cast<const unsigned char*>(source.data()),
                 static_cast<uint32_t>(source.size()), 0, &block);
    // Without a block there is nothing to read or free, whatever the result says.
    if (!block) return false;
    bool used = false;
    if (result == 1) {
        uint8_t header[4];
        std::memcpy(header, block, 4);
        // The count is put together from single bytes, lowest first, so the host's byte order does
        // not matter: 05 01 00 00 gives 5 + 256 = 261.
        const uint32_t count =
            static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
            (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
        // The text starts after the four count bytes and is copied by length, so NUL bytes in it
        // are kept.
        out.assign(static_cast<const char*>(block) + 4, count);
        used = true;
    }
    // This also runs for a block that came with a result other than 1; then `out` is unchanged and
    // the caller gets false.
    std::free(block);
    return used;
}

}  // namespace vexa
