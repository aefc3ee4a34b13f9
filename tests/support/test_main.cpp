// The main of every test binary, in place of GoogleTest's own: the test
// environment is settled before any test (or anything a test starts, such as
// Qt or SDL) reads it.
#include <gtest/gtest.h>

#include "support/test_environment.h"

int main(int argc, char** argv) {
    vexa::test::EnvironmentDefaultsSet();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
