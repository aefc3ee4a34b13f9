/*
 * Opens files that are missing, locked or too large and checks the error, the message box and the
 * number of tries that follow. FileReader puts up a box at the first failure and asks again until
 * it is cancelled, while FileOpenWithRetry pauses and tries ten times before it asks. Message
 * boxes, pauses and the abort go through replaceable handlers, so the tests supply the answers and
 * count the calls without waiting. Those handlers are global, so the helpers put the earlier ones
 * back when they go.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "core/persistent_file.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

using namespace vexa;
using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;
using vexa::test::MessageBoxRecorder;
using vexa::test::TempDir;

namespace {

// The system's message brings its own line end, and the box text adds one more newline after it,
// as the expected strings below show.
const std::string kNotFoundText = "The system cannot find the file specified.\r\n";
const std::string kSharingText =
    "The process cannot access the file because it is being used by another process.\r\n";

// Answers every box after running a step, so a test can mend the cause while
// the box is up, as a player would.
class MendingHandler : public platform::MessageBoxHandler {
  public:
    // The step is stored before the handler is installed, so a box that comes up at once already
    // finds it.
    explicit MendingHandler(std::function<void()> mend) : mend_(std::move(mend)) {
        previous_ = platform::MessageBoxSetHandler(this);
    }
    ~MendingHandler() override { platform::MessageBoxSetHandler(previous_); }
    // The answer is Retry each time, so the step has to cure the failure; otherwise the open would
    // keep asking without end.
    MbResult Show(const platform::MessageBoxRequest&) override {
        ++shown;
        mend_();
        return MbResult::Retry;
    }
    int shown = 0;

  private:
    std::function<void()> mend_;
    platform::MessageBoxHandler* previous_;
};

// The pause and the abort of the retrying open, observed instead of slept.
int g_pauses = 0;
uint32_t g_lastPause = 0;
// Lets a test change something in the middle of a series of tries, such as closing the file that
// blocks them.
std::function<void()> g_onPause;
int g_aborts = 0;

// The count goes up before the hook runs, so the hook sees 1 during the first pause.
void CountPause(uint32_t ms) {
    ++g_pauses;
    g_lastPause = ms;
    if (g_onPause) g_onPause();
}
// Unlike a real abort this returns, so the open under test carries on and has to report failure to
// its caller.
void CountAbort() {
    ++g_aborts;
}

// The counters and hooks are global and outlive a test, so they are set afresh before each one and
// the earlier hooks are put back after it.
class RetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pauses = 0;
        g_lastPause = 0;
        g_aborts = 0;
        g_onPause = nullptr;
        previousPause_ = FileOpenRetryPauseSet(CountPause);
        previousAbort_ = FileOpenRetryAbortSet(CountAbort);
    }
    void TearDown() override {
        FileOpenRetryPauseSet(previousPause_);
        FileOpenRetryAbortSet(previousAbort_);
        // The hook may refer to locals of the test body, which are gone by now, so it must not
        // stay callable.
        g_onPause = nullptr;
    }
    TempDir dir;

  private:
    FileRetryPause previousPause_ = nullptr;
    FileRetryAbort previousAbort_ = nullptr;
};

}  // namespace

// One box appears for each failed try: Retry leads to a second try and a second box, and Cancel
// ends the call with false.
TEST(FileReader, MissingFileShowsTheReadBoxAndRetriesUntilCancel) {
    TempDir dir;
    MessageBoxRecorder recorder;
    recorder.Answer(MbResult::Retry);
    recorder.Answer(MbResult::Cancel);
    FileReader reader;
    EXPECT_FALSE(reader.Open("nothere.bmp", true));
    auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "ReadFile Access Error");
        EXPECT_EQ(box.text,
                  "filename:nothere.bmp\nerrorcode:2\n\nerrorcomment:" + kNotFoundText + "\n");
        EXPECT_EQ(box.buttons, MbButtons::RetryCancel);
        EXPECT_EQ(box.icon, MbIcon::Exclamation);
        EXPECT_FALSE(box.ownedByGameWindow);
    }
    EXPECT_FALSE(reader.IsOpen());

    // Without the box the failure is silent.
    EXPECT_FALSE(reader.Open("nothere.bmp", false));
    EXPECT_EQ(recorder.count(), 2u);
}

TEST(FileReader, RetryAfterTheFileAppearsOpensIt) {
    TempDir dir;
    MendingHandler handler([&] { dir.Write("late.png", "12345"); });
    FileReader reader;
    ASSERT_TRUE(reader.Open("LATE.PNG", true));  // found without regard to case
    EXPECT_EQ(handler.shown, 1);
    EXPECT_EQ(reader.GetSize(), 5);
    char buffer[8] = {};
    EXPECT_TRUE(reader.Seek(1, platform::SeekOrigin::Begin));
    // Five bytes less the one skipped leave four, although eight are asked for. The buffer starts
    // as zeros, so the text compared next is properly ended.
    EXPECT_EQ(reader.Read(buffer, 8), 4u);
    EXPECT_STREQ(buffer, "2345");
    // A second open on the same reader is refused and leaves the first in place.
    EXPECT_FALSE(reader.Open("late.png", false));  // already open
    reader.Close();
    // A closed reader answers with 0 or false instead of failing hard, so callers need no check of
    // their own first.
    EXPECT_EQ(reader.Read(buffer, 8), 0u);
    EXPECT_FALSE(reader.Seek(0, platform::SeekOrigin::Begin));
    EXPECT_EQ(reader.GetSize(), 0);
}

TEST(FileReader, SharesWithReadersButNotWithAnExclusiveHolder) {
    TempDir dir;
    dir.Write("a.bin", "abc");
    FileReader first, second;
    ASSERT_TRUE(first.Open("a.bin", false));
    EXPECT_TRUE(second.Open("a.bin", false));
    // Both readers must be closed first, because an open that shares with nobody fails while
    // someone else has the file.
    second.Close();
    first.Close();
    platform::NativeFile exclusive;
    ASSERT_TRUE(exclusive.OpenRead("a.bin", platform::Share::None));
    EXPECT_FALSE(first.Open("a.bin", false));
    EXPECT_EQ(platform::LastErrorGet(), platform::kErrorSharingViolation);
}

TEST(FileReader, OpenLimitedRefusesFilesOver0x7FFFFFFFBytesWithError14) {
    TempDir dir;
    dir.Write("big.bmp", "");
    // Sets the length without writing the data. 0x80000000 is one byte over the limit, and
    // fits.bmp below lies exactly on it and must still open.
    std::filesystem::resize_file(dir.path() / "big.bmp", 0x80000000ull);  // sparse
    dir.Write("fits.bmp", "");
    std::filesystem::resize_file(dir.path() / "fits.bmp", 0x7FFFFFFFull);
    FileReader reader;
    EXPECT_FALSE(reader.OpenLimited("big.bmp", false));
    EXPECT_EQ(platform::LastErrorGet(), platform::kErrorOutOfMemory);
    EXPECT_FALSE(reader.IsOpen());
    FileReader unlimited;
    EXPECT_TRUE(unlimited.Open("big.bmp", false));
    // The size does not fit a signed 32-bit number, so GetSize has to return a wider one.
    EXPECT_EQ(unlimited.GetSize(), 0x80000000ll);
    EXPECT_TRUE(reader.OpenLimited("fits.bmp", false));
}

TEST_F(RetryTest, ReaderTriesTenTimesAPauseApartThenOffersAbortRetryIgnore) {
    dir.Write("Already.dat", "data");
    platform::NativeFile holder;
    ASSERT_TRUE(holder.OpenRead("Already.dat", platform::Share::None));
    MessageBoxRecorder recorder;
    recorder.Answer(MbResult::Retry);
    recorder.Answer(MbResult::Ignore);
    platform::NativeFile file;
    EXPECT_FALSE(FileOpenWithRetry(file, "Already.dat", false));
    EXPECT_FALSE(file.IsOpen());
    // The first series ends in a box answered with Retry, which starts a complete second series;
    // Ignore then gives up and the call returns false.
    EXPECT_EQ(g_pauses, 20);  // two series of ten
    EXPECT_EQ(g_lastPause, 100u);
    EXPECT_EQ(g_aborts, 0);
    auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "File Access Error");
    // The code is printed in hexadecimal: a sharing violation is 32, shown as 20.
    EXPECT_EQ(boxes[0].text,
              "filename:Already.dat\nerrorcode:20\n\nerrorcomment:" + kSharingText + "\n");
    EXPECT_EQ(boxes[0].buttons, MbButtons::AbortRetryIgnore);
    EXPECT_EQ(boxes[0].icon, MbIcon::Exclamation);
}

TEST_F(RetryTest, ReaderSucceedsOnceTheHolderLetsGoWithinTheTries) {
    dir.Write("Already.dat", "data");
    platform::NativeFile holder;
    ASSERT_TRUE(holder.OpenRead("Already.dat", platform::Share::None));
    // The holder lets go during the third pause, so the try after it succeeds and the count stays
    // at 3, with no box.
    g_onPause = [&] {
        if (g_pauses == 3) holder.Close();
    };
    MessageBoxRecorder recorder;
    platform::NativeFile file;
    EXPECT_TRUE(FileOpenWithRetry(file, "Already.dat", false));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(g_pauses, 3);
    EXPECT_EQ(recorder.count(), 0u);
    // While the reader holds it, nobody else opens it.
    platform::NativeFile other;
    // Even an open that is willing to share reading fails, so the retrying open takes the file for
    // itself alone.
    EXPECT_FALSE(other.OpenRead("Already.dat", platform::Share::Read));
}

TEST_F(RetryTest, ReaderAbortEndsTheProcessThroughTheAbortHook) {
    MessageBoxRecorder recorder;
    recorder.Answer(MbResult::Abort);
    platform::NativeFile file;
    EXPECT_FALSE(FileOpenWithRetry(file, "missing.dat", false));
    // The abort runs once and no further try or box follows it, even though the replaced hook
    // returns.
    EXPECT_EQ(g_aborts, 1);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text,
              "filename:missing.dat\nerrorcode:2\n\nerrorcomment:" + kNotFoundText + "\n");
}

TEST_F(RetryTest, QuietFlagGivesUpAtTheFirstFailureWithoutPauseOrBox) {
    MessageBoxRecorder recorder;
    platform::NativeFile reader;
    EXPECT_FALSE(FileOpenWithRetry(reader, "missing.dat", true));
    std::filesystem::create_directory(dir.path() / "System.dat.new");  // the writer cannot begin
    platform::FileReplacer writer;
    EXPECT_FALSE(FileOpenWithRetry(writer, "System.dat", true));
    // The pause count covers both calls above, the reader's and the writer's.
    EXPECT_EQ(g_pauses, 0);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(RetryTest, WriterOffersRetryCancelAndLeavesTheOldFileUntilCommit) {
    dir.Write("System.dat", "old");
    platform::FileReplacer other;
    ASSERT_TRUE(other.Begin("System.dat"));  // a second writer holds the target
    MessageBoxRecorder recorder;
    recorder.Answer(MbResult::Cancel);
    platform::FileReplacer writer;
    EXPECT_FALSE(FileOpenWithRetry(writer, "System.dat", false));
    // One series of ten, then the box. Writers are offered Retry and Cancel, where readers get
    // Abort, Retry and Ignore.
    EXPECT_EQ(g_pauses, 10);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.boxes()[0].caption, "File Access Error");
    EXPECT_EQ(recorder.boxes()[0].buttons, MbButtons::RetryCancel);
    EXPECT_EQ(recorder.boxes()[0].text,
              "filename:System.dat\nerrorcode:20\n\nerrorcomment:" + kSharingText + "\n");
    // Gives up the target without changing it, which lets the next writer begin.
    other.Abandon();

    ASSERT_TRUE(FileOpenWithRetry(writer, "System.dat", false));
    ASSERT_TRUE(writer.Write("new", 3));
    // The new bytes are kept apart from the target until Commit, so a reader still finds the old
    // contents here.
    EXPECT_EQ(dir.Read("System.dat"), "old");
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(dir.Read("System.dat"), "new");
}

TEST(FileOpenWithRetryDeathTest, AbortWithoutAHookEndsTheProcessAtOnceWithStatus3) {
    // In this style the child process starts the test program anew instead of going on from a
    // fork, which matters when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The block runs in a child process, so the hooks it changes stay changed there alone. If the
    // abort came back, the child would exit with 0 instead of 3 and the test would fail.
    EXPECT_EXIT(
        {
            FileOpenRetryAbortSet(nullptr);
            FileOpenRetryPauseSet([](uint32_t) {});
            MessageBoxRecorder recorder;
            recorder.Answer(MbResult::Abort);
            platform::NativeFile file;
            FileOpenWithRetry(file, "missing.dat", false);
            std::fprintf(stderr, "still running\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "ending at the player's request");
}
