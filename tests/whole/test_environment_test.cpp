// The environment a test binary gives itself when started by hand: each
// variable that is missing gets the value CTest would pass, and one that was
// given (a GPU test asking for the X plugin, a run with the disk audio driver)
// is left as it is.
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vexa::test {
namespace {

struct Variable {
    const char* name;
    const char* fallback;
};

constexpr Variable kVariables[] = {
    {"QT_QPA_PLATFORM", "offscreen"},
    {"VEXA_NONINTERACTIVE", "1"},
    {"SDL_AUDIODRIVER", "dummy"},
};

// Puts the variables back as they were, for the tests that run after.
class SavedEnvironment {
  public:
    SavedEnvironment() {
        for (const Variable& v : kVariables) {
            const char* value = std::getenv(v.name);
            saved_[&v - kVariables] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~SavedEnvironment() {
        for (const Variable& v : kVariables) {
            const auto& value = saved_[&v - kVariables];
            if (value)
                ::setenv(v.name, value->c_str(), 1);
            else
                ::unsetenv(v.name);
        }
    }

  private:
    std::optional<std::string> saved_[std::size(kVariables)];
};

TEST(TestBinaryEnvironment, MissingVariablesGetTheSuiteValuesAndGivenOnesAreKept) {
    SavedEnvironment saved;
    // Each variable in turn is the one that was given; the others are missing.
    for (const Variable& given : kVariables) {
        SCOPED_TRACE(given.name);
        for (const Variable& v : kVariables) ::unsetenv(v.name);
        ::setenv(given.name, "given-by-the-caller", 1);

        EnvironmentDefaultsSet();

        for (const Variable& v : kVariables) {
            const char* value = std::getenv(v.name);
            ASSERT_NE(value, nullptr) << v.name;
            EXPECT_STREQ(value, &v == &given ? "given-by-the-caller" : v.fallback) << v.name;
        }
    }
}

}  // namespace
}  // namespace vexa::test
