// What several fuzz targets share: message boxes answered at once, and a
// scratch folder that lives as long as the fuzzer.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/messagebox.h"

namespace vexa::fuzz {

// Answers every box at once, so a run never waits for a player: with the
// answer given for its buttons, or OK.  Each target says what it answers
// where the answer decides what the code under test does next.
class QuietBoxes : public platform::MessageBoxHandler {
  public:
    using Answer = std::pair<platform::MbButtons, platform::MbResult>;
    QuietBoxes(std::initializer_list<Answer> answers = {}) : answers_(answers) {}
    platform::MbResult Show(const platform::MessageBoxRequest& request) override {
        for (const Answer& a : answers_) {
            if (a.first == request.buttons) return a.second;
        }
        return platform::MbResult::Ok;
    }

  private:
    std::vector<Answer> answers_;
};

// A new folder under the temporary directory, named after `name`, removed
// with what it holds when the fuzzer exits.
inline std::filesystem::path ScratchDirMake(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vexa-fuzz-" + std::string(name) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data())) std::abort();
    static std::vector<std::filesystem::path> made;
    if (made.empty()) {
        std::atexit([] {
            std::error_code ec;
            for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
        });
    }
    made.emplace_back(pattern);
    return made.back();
}

// Makes `dir` the current folder for one input and goes back afterwards.
// The reader under test takes its file from the current folder, but the
// fuzzer keeps relative names of its own (a corpus given as "corpus/", the
// "./crash-..." files) that must still point where they did when it started.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace vexa::fuzz
