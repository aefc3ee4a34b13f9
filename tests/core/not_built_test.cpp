/*
 * Captures stderr to check that a notice is printed once for each distinct finished text, however
 * often and from wherever it is asked for. The cases go from repeated calls on one thread, through
 * equal texts built in different ways, to eight threads at once and more texts than the fast
 * memory holds. Expected output is compared whole, so an extra line or a changed order fails as
 * well.
 */
#include "core/not_built.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vexa::test {
namespace {

// The reporter remembers every text for the whole process, so each case
// uses texts of its own.
std::string Said(void (*report)()) {
    // The capture covers what is written before report returns, so a report that starts threads
    // has to join them itself. The plain function pointer also means the lambdas passed in cannot
    // capture, hence the static data they use.
    testing::internal::CaptureStderr();
    report();
    return testing::internal::GetCapturedStderr();
}

TEST(NotBuilt, EachTextIsSaidOnceWithItsPartFilledIn) {
    EXPECT_EQ(Said([] {
                  for (int i = 0; i < 3; ++i)
                      NotBuiltSay("vexa: %s is not built yet; skipped", "part one");
                  // Same part, different format: the finished text differs, so it is said again.
                  NotBuiltSay("vexa: %s is not built yet; nothing shown", "part one");
                  NotBuiltSay("vexa: a line of its own is not built yet");
                  NotBuiltSay("vexa: a line of its own is not built yet");
              }),
              "vexa: part one is not built yet; skipped\n"
              "vexa: part one is not built yet; nothing shown\n"
              "vexa: a line of its own is not built yet\n");
}

TEST(NotBuilt, TheSameTextFromAnotherCallSiteOrAtRunTimeIsNotSaidAgain) {
    EXPECT_EQ(Said([] {
                  static const char kPart[] = "part two";
                  static const char kSameText[] = "part two";  // another address, same bytes
                  NotBuiltSay("vexa: not built yet, skipped: %s", kPart);
                  NotBuiltSay("vexa: not built yet, skipped: %s", kSameText);
                  // No formatting here, yet the finished text equals the one above, so both entry
                  // points have to share one memory.
                  NotBuiltSayText("vexa: not built yet, skipped: part two");
                  // The string is a temporary that is gone after this statement, so the next call
                  // can be recognised only if the reporter does not rely on the caller's pointer.
                  NotBuiltSayText(std::string("vexa: loading save slot ") + "7 is not built yet");
                  NotBuiltSayText(std::string("vexa: loading save slot ") + "7 is not built yet");
                  NotBuiltSayText(std::string("vexa: loading save slot ") + "8 is not built yet");
              }),
              "vexa: not built yet, skipped: part two\n"
              "vexa: loading save slot 7 is not built yet\n"
              "vexa: loading save slot 8 is not built yet\n");
}

TEST(NotBuilt, ManyThreadsAskingAtOnceGetOneLine) {
    EXPECT_EQ(Said([] {
                  std::vector<std::thread> threads;
                  for (int t = 0; t < 8; ++t)
                      threads.emplace_back([] {
                          for (int i = 0; i < 1000; ++i)
                              NotBuiltSay("vexa: %s is not built yet", "part three");
                      });
                  for (std::thread& t : threads) t.join();
              }),
              "vexa: part three is not built yet\n");
}

// More distinct texts than the lock-free memory keeps: each is still said
// exactly once.
TEST(NotBuilt, TextsBeyondTheFastMemoryAreStillSaidOnce) {
    static std::vector<std::string> parts;
    for (int i = 0; i < 600; ++i) parts.push_back("many " + std::to_string(i));
    const std::string err = Said([] {
        // The first round prints 600 lines in order of asking; the second asks for the same texts
        // and must add none.
        for (int round = 0; round < 2; ++round)
            for (const std::string& part : parts)
                NotBuiltSay("vexa: %s is not built yet", part.c_str());
    });
    std::string expected;
    for (const std::string& part : parts) expected += "vexa: " + part + " is not built yet\n";
    EXPECT_EQ(err, expected);
}

}  // namespace
}  // namespace vexa::test
