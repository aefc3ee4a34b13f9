// An engine with its own settings in a scratch folder that is the current
// directory, for the save tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "save/save_file.h"
#include "save/save_install.h"
#include "script/script_engine.h"
#include "support/temp_dir.h"

namespace vexa::test {

// Gives each test a fresh SystemData and ScriptEngine joined together, with helpers that read and
// patch save files as raw bytes. A test saves through the engine, takes the file back with
// ReadFile, and checks header words with U32 or follows them with TextAt. SetU32 and WriteFile go
// the other way and build damaged files.
class SaveTest : public ::testing::Test {
  protected:
    SaveTest() : system(std::make_unique<SystemData>()), engine(std::make_unique<ScriptEngine>()) {
        SystemDataInit(*system, nullptr);
        engine->system = system.get();
        // A static local is set once per process, so SaveInstall runs for the first fixture only
        // and later ones check the remembered result.
        static const bool installed = [] {
            std::string error;
            const bool ok = SaveInstall(&error);
            EXPECT_TRUE(ok) << error;
            return ok;
        }();
        EXPECT_TRUE(installed);
    }

    static std::vector<uint8_t> Bytes(const std::string& s) {
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    std::vector<uint8_t> ReadFile(const std::string& name) const { return Bytes(dir.Read(name)); }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& b) const {
        dir.Write(name, std::string(b.begin(), b.end()));
    }
    // memcpy allows an offset that is not a multiple of four; the caller keeps at + 4 within b.
    static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    }
    // The word at offsetField is itself a file position, and the text there is read up to its NUL.
    static std::string TextAt(const std::vector<uint8_t>& b, size_t offsetField) {
        const uint32_t at = U32(b, offsetField);
        return std::string(reinterpret_cast<const char*>(b.data() + at));
    }

    TempDir dir;
    // The engine holds a raw pointer to system, so system is declared first and destroyed after
    // it.
    std::unique_ptr<SystemData> system;
    std::unique_ptr<ScriptEngine> engine;
};

}  // namespace vexa::test
