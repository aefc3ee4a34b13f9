// A scratch folder for one test, made current while the test runs, since the
// engine takes relative names from the current directory as the original did.
#pragma once

#include <filesystem>
#include <string>

namespace vexa::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file (relative to the folder), creating folders on the way.
    void Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace vexa::test
