/*
 * Runs the platform layer's basic services against the real system: waits and locks between
 * threads, code page 932 text, file lookup and replacement, file times and message boxes. The file
 * tests create a TempDir first; relative names given to the platform functions must lead into it,
 * while the TempDir's own methods show what is really on disk under UTF-8 names. Where an error
 * code matters, LastErrorGet is read right after the failing call, before another call can change
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "platform/threads.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

using namespace vexa::platform;
using vexa::test::TempDir;

TEST(Event, AutoResetReleasesOneWaitAndTimesOutAfterwards) {
    Event e(false);
    EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
    e.Set();
    // A successful wait uses up the signal, so the next one times out.
    EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.Wait(10), WaitResult::TimedOut);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    // The second argument makes the event start out set.
    Event e(true, true);
    EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.Wait(0), WaitResult::Signalled);
    e.Reset();
    EXPECT_EQ(e.Wait(5), WaitResult::TimedOut);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
    Event e(false);
    std::thread t([&] {
        // The pause gives the main thread time to start waiting. The test does not depend on it:
        // an event set early stays set until a wait takes it.
        SleepMs(20);
        e.Set();
    });
    EXPECT_EQ(e.Wait(kInfinite), WaitResult::Signalled);
    t.join();
}

TEST(CriticalSection, MayBeEnteredAgainByItsHolder) {
    CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    // Both flags start at the opposite of the expected answer, so a thread that stored nothing
    // would make the test fail.
    std::atomic<bool> other{true};
    std::thread t([&] { other = cs.TryEnter(); });
    t.join();
    EXPECT_FALSE(other.load());
    EXPECT_TRUE(cs.HeldByCurrentThread());
    std::atomic<bool> heldThere{true};
    std::thread u([&] { heldThere = cs.HeldByCurrentThread(); });
    u.join();
    EXPECT_FALSE(heldThere.load());
    cs.Leave();
    EXPECT_TRUE(cs.HeldByCurrentThread());  // entered twice, left once
    cs.Leave();
    EXPECT_FALSE(cs.HeldByCurrentThread());
}

TEST(TickCount, FollowsTheRealSleep) {
    uint32_t a = TickCount();
    SleepMs(15);
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFA to 9 is 15. The
    // limit is below the 15 ms slept to allow for a coarse clock.
    EXPECT_GE(TickCount() - a, 10u);
}

TEST(Sjis, LeadBytesOfCodePage932) {
    // Lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC. The values tested are the ends of both ranges
    // and their neighbours outside, plus 0x5C, which is a backslash on its own but may also be a
    // trail byte.
    for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(IsLeadByte(static_cast<uint8_t>(b))) << b;
    for (int b : {0x00, 0x5C, 0x7F, 0x80, 0xA0, 0xDF, 0xFD, 0xFF})
        EXPECT_FALSE(IsLeadByte(static_cast<uint8_t>(b))) << b;
}

TEST(Sjis, CharLengthNeverStepsOverTheEnd) {
    // The literal is split because "\x5Cb" would be read as one hex escape, b being a hex digit.
    const char text[] =
        "a\x83\x5C"
        "b\x83";  // a, ソ, b, lone lead byte
    // Dropping the terminator leaves five bytes, so index 5 is the end and has length 0.
    std::string_view s(text, sizeof text - 1);
    EXPECT_EQ(CharLength(s, 0), 1u);
    EXPECT_EQ(CharLength(s, 1), 2u);
    EXPECT_EQ(CharLength(s, 3), 1u);
    EXPECT_EQ(CharLength(s, 4), 1u);  // lone lead byte at the end
    EXPECT_EQ(CharLength(s, 5), 0u);
    EXPECT_EQ(CharLength("\x83"), 1u);  // lead byte before the NUL
}

TEST(Sjis, ConvertsBothWaysAndReplacesWhatDoesNotConvert) {
    const std::string sjis = "\x83\x5C\x83\x74\x83\x67";  // ソフト
    EXPECT_EQ(Cp932ToUtf8(sjis), "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88");
    EXPECT_EQ(Utf8ToCp932(Cp932ToUtf8(sjis)), sjis);
    EXPECT_EQ(Cp932ToUtf8("abc"), "abc");
    EXPECT_EQ(Cp932ToUtf8("a\x83"), "a\xEF\xBF\xBD");  // truncated character
}

TEST(Sjis, CaseFoldingLeavesTrailBytesAlone) {
    // 0x83 0x41 is ア; its trail byte 'A' must not fold to 'a'.
    EXPECT_EQ(FoldAsciiCase("AB\x83\x41Z"), "ab\x83\x41z");
    EXPECT_TRUE(EqualsNoCase("Data01.VXC", "data01.vxc"));
    // Two different characters whose trail bytes happen to be 'A' and 'a'; comparing byte by byte
    // without regard to case would make them equal.
    EXPECT_FALSE(EqualsNoCase("\x83\x41", "\x83\x61"));
}

TEST(Files, PathSplitKeepsTrailBytesThatLookLikeSeparators) {
    // The trail byte 0x5C of the first character equals a backslash, so the split has to walk
    // whole characters. A bytewise split would give a wrong extra part.
    EnginePath p = PathSplit("dir\\\x83\x5C\x83\x74\\file.txt");
    ASSERT_EQ(p.parts.size(), 3u);
    EXPECT_EQ(p.parts[1], "\x83\x5C\x83\x74");
    EXPECT_FALSE(p.absolute);
    EXPECT_FALSE(p.trailingSeparator);
    EnginePath q = PathSplit("/a//b\\");
    EXPECT_TRUE(q.absolute);
    EXPECT_TRUE(q.trailingSeparator);
    // Both kinds of slash separate, and the doubled one adds no empty part.
    EXPECT_EQ(q.parts.size(), 2u);
}

TEST(Files, ComponentsAreFoundWithoutRegardToCase) {
    TempDir dir;
    dir.Write("Data/Sub/File.TXT", "x");
    auto p = PathResolve("data\\SUB\\file.txt");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->filename().string(), "File.TXT");
    EXPECT_TRUE(PathIsFile("DATA/sub/FILE.txt"));
    EXPECT_TRUE(PathIsDirectory("data\\sub\\"));
    EXPECT_FALSE(PathIsFile("data\\sub"));
    EXPECT_FALSE(PathResolve("data\\none\\file.txt").has_value());
    // The error tells which component was missing: a folder on the way gives "path not found", the
    // last name gives "file not found".
    EXPECT_EQ(LastErrorGet(), kErrorPathNotFound);
    EXPECT_FALSE(PathResolve("data\\sub\\none.txt").has_value());
    EXPECT_EQ(LastErrorGet(), kErrorFileNotFound);
}

TEST(Files, ShiftJisNamesAreUtf8OnDisk) {
    TempDir dir;
    ASSERT_TRUE(DirectoryCreate("\x83\x5C"));  // ソ, trail byte 0x5C
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "\xE3\x82\xBD"));
    // The trailing separator does not change which folder is meant, so this finds the one just
    // created.
    EXPECT_FALSE(DirectoryCreate("\x83\x5C\\"));
    EXPECT_EQ(LastErrorGet(), kErrorAlreadyExists);
    NativeFile f;
    ASSERT_TRUE(f.OpenWrite("\x83\x5C\\a.txt", Share::None));
    EXPECT_EQ(f.Write("hi", 2), 2);
    f.Close();
    EXPECT_EQ(dir.Read("\xE3\x82\xBD/a.txt"), "hi");
    auto found = FindFiles("\x83\x5C\\*.TXT");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "a.txt");
}

TEST(Files, WildcardsMatchAndDirectoriesAreMarked) {
    TempDir dir;
    dir.Write("savedata.001", "1");
    dir.Write("savedata.002", "2");
    dir.Write("other.dat", "3");
    std::filesystem::create_directory(dir.path() / "savedata.dir");
    auto found = FindFiles("SAVEDATA.00?");
    EXPECT_EQ(found.size(), 2u);
    found = FindFiles("SAVEDATA.001");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "savedata.001");
    auto all = FindFiles("save*");
    int dirs = 0;
    for (auto& f : all) dirs += f.directory;
    // Both saves and the folder match; other.dat does not.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(dirs, 1);
    EXPECT_TRUE(FindFiles("nothing*").empty());

    // '?' is one character, a two-byte one too; '*' also runs over them.
    dir.Write("\xE3\x82\xBD.txt", "so");  // ソ.txt
    // Split so that the b is not taken into the hex escape before it.
    dir.Write(
        "a\xE8\xA1\xA8"
        "b.txt",
        "hyo");  // a表b.txt
    dir.Write("*star.txt", "literal star");
    struct Pattern {
        const char* pattern;
        size_t matches;
    };
    const Pattern patterns[] = {
        {"?.txt", 1},      {"??.txt", 0},     {"a?b.TXT", 1},   {"a*b.txt", 1},
        {"*\x95\x5C*", 1}, {"\x83\x5C.*", 1}, {"*star.txt", 1}, {"*a*.txt", 2},
    };
    for (const Pattern& p : patterns)
        EXPECT_EQ(FindFiles(p.pattern).size(), p.matches) << p.pattern;
}

TEST(Files, ExclusiveOpenRefusesASecondOpener) {
    TempDir dir;
    dir.Write("System.dat", "abc");
    NativeFile a, b;
    ASSERT_TRUE(a.OpenRead("system.dat", Share::None));
    // The first opener's Share::None decides, even though the second would allow readers.
    EXPECT_FALSE(b.OpenRead("system.dat", Share::Read));
    EXPECT_EQ(LastErrorGet(), kErrorSharingViolation);
    a.Close();
    EXPECT_TRUE(b.OpenRead("system.dat", Share::Read));
    NativeFile c;
    EXPECT_TRUE(c.OpenRead("system.dat", Share::Read));  // readers share
}

TEST(Files, ReplacerKeepsTheOldFileUntilCommit) {
    TempDir dir;
    dir.Write("Already.dat", "old");
    {
        FileReplacer r;
        ASSERT_TRUE(r.Begin("already.dat"));
        ASSERT_TRUE(r.Write("new contents", 12));
        EXPECT_EQ(dir.Read("Already.dat"), "old");
        // Destroyed without Commit: abandoned.
    }
    EXPECT_EQ(dir.Read("Already.dat"), "old");
    // The new contents are collected in a file named after the target with ".new" added, and
    // abandoning the replacement removes it.
    EXPECT_FALSE(dir.Exists("Already.dat.new"));
    FileReplacer r;
    ASSERT_TRUE(r.Begin("already.dat"));
    ASSERT_TRUE(r.Write("xxxx", 4));
    ASSERT_TRUE(r.Seek(0));
    // Writing again after the seek replaces only the first two bytes: "xxxx" becomes "nexx".
    ASSERT_TRUE(r.Write("ne", 2));
    FileReplacer second;
    // The name differs only in case, so it counts as the same target while the first replacer is
    // open.
    EXPECT_FALSE(second.Begin("Already.dat"));  // one writer at a time
    ASSERT_TRUE(r.Commit());
    EXPECT_EQ(dir.Read("Already.dat"), "nexx");
}

TEST(Files, ReplacerThatCannotWriteFailsAndLeavesTheFile) {
    // A folder standing where the new file must go makes the write fail even
    // for root, who ignores permission bits.
    TempDir dir;
    dir.Write("System.dat", "old");
    std::filesystem::create_directory(dir.path() / "System.dat.new");
    FileReplacer r;
    EXPECT_FALSE(r.Begin("system.dat"));
    // Committing after a failed Begin fails as well and must not touch the target.
    EXPECT_FALSE(r.Commit());
    EXPECT_EQ(dir.Read("System.dat"), "old");
}

TEST(Files, RacingReplacersNeverCutOrMixTheCommittedFile) {
    // A writer that opened the new file just before another renamed it into
    // place must not truncate and rewrite the committed file under readers.
    TempDir dir;
    constexpr size_t kSize = 65536;
    constexpr long kCommits = 1500;
    std::atomic<long> commits{0};
    std::atomic<long> badReads{0};
    std::atomic<bool> writing{true};
    // Each writer fills the whole file with its own letter, so a file mixed from two writers
    // contains two different bytes. Begin may fail while another writer is busy; the loop simply
    // tries again until enough commits have been made.
    auto writer = [&](char fill) {
        const std::string data(kSize, fill);
        while (commits.load() < kCommits) {
            FileReplacer r;
            if (r.Begin("target.dat") && r.Write(data.data(), data.size()) && r.Commit()) ++commits;
        }
    };
    auto reader = [&] {
        while (writing.load()) {
            NativeFile f;
            if (!f.OpenRead("target.dat", Share::Read)) continue;
            // Room for one byte more than the right size, so that a file that is too long is
            // noticed as well as a short one.
            std::string got(kSize + 1, '\0');
            const int64_t n = f.Read(got.data(), got.size());
            got.resize(n > 0 ? static_cast<size_t>(n) : 0);
            if (got.size() != kSize || got.find_first_not_of(got[0]) != std::string::npos)
                ++badReads;
        }
    };
    std::thread readerThread(reader);
    std::thread a(writer, 'a'), b(writer, 'b'), c(writer, 'c');
    a.join();
    b.join();
    c.join();
    // Cleared only after all writers have finished, so the reader runs through every commit. It is
    // joined before its count of bad reads is checked.
    writing = false;
    readerThread.join();
    EXPECT_EQ(badReads.load(), 0);
    const std::string last = dir.Read("target.dat");
    ASSERT_EQ(last.size(), kSize);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
    EXPECT_FALSE(dir.Exists("target.dat.new"));
}

TEST(Files, TimesComeBackAsLocalFileTimes) {
    TempDir dir;
    dir.Write("a.txt", "x");
    uint64_t c = 1, a = 1, w = 1;
    ASSERT_TRUE(FileTimesGet("A.TXT", &c, &a, &w));
    LocalTime now, written;
    ASSERT_TRUE(LocalTimeNow(&now));
    ASSERT_TRUE(LocalTimeFromFileTime(w, &written));
    EXPECT_EQ(written.year, now.year);
    EXPECT_EQ(written.month, now.month);
    EXPECT_EQ(written.day, now.day);
    EXPECT_FALSE(FileTimesGet("missing", &c, &a, &w));
    // Failure sets the results to zero instead of leaving the times of the earlier file in them.
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(w, 0u);
}

// File times split into dates on either side of 1970, to the millisecond.
TEST(Files, FileTimesSplitIntoTheirDates) {
    // File times count 100-nanosecond ticks from the start of 1601; this is the number up to the
    // start of 1970, and a second has ten million.
    constexpr uint64_t k1970 = 116444736000000000ull;
    constexpr int64_t kSecond = 10000000;
    // One tick before 1970 must give 23:59:59.999 on the last day of 1969, so the split rounds
    // towards the past. Adding 5000000 ticks gives 500 ms. Weekdays count from 0 for Sunday.
    struct Case {
        uint64_t time;
        LocalTime want;  // year, month, day, hour, minute, second, ms, weekday
    } cases[] = {
        {0, {1601, 1, 1, 0, 0, 0, 0, 1}},
        {k1970, {1970, 1, 1, 0, 0, 0, 0, 4}},
        {k1970 - 1, {1969, 12, 31, 23, 59, 59, 999, 3}},
        {k1970 - 14182940ull * kSecond + 5000000, {1969, 7, 20, 20, 17, 40, 500, 0}},
        {k1970 + 951827696ull * kSecond + 7890000, {2000, 2, 29, 12, 34, 56, 789, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        LocalTime got;
        ASSERT_TRUE(LocalTimeFromFileTime(c.time, &got));
        EXPECT_EQ(std::make_tuple(got.year, got.month, got.day, got.hour, got.minute, got.second,
                                  got.millisecond, got.weekday),
                  std::make_tuple(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                                  c.want.second, c.want.millisecond, c.want.weekday));
    }
    LocalTime none;
    // A time with the top bit set is refused.
    EXPECT_FALSE(LocalTimeFromFileTime(uint64_t{1} << 63, &none));
}

TEST(MessageBox, RecorderSeesTheBoxAndHeadlessAnswersNeverRetry) {
    vexa::test::MessageBoxRecorder recorder;
    recorder.Answer(MbResult::Retry);
    EXPECT_EQ(MessageBoxShow("t", "c", MbButtons::RetryCancel), MbResult::Retry);
    // The prepared answer was used up by the first box. From here the headless answers apply,
    // which are Cancel and Abort.
    EXPECT_EQ(MessageBoxShow("t", "c", MbButtons::RetryCancel), MbResult::Cancel);
    EXPECT_EQ(MessageBoxShow("t", "c", MbButtons::AbortRetryIgnore), MbResult::Abort);
    MessageBoxRequest r;
    r.buttons = MbButtons::AbortRetryIgnore;
    r.defaultButton = 1;
    // A default button of 1 turns the answer from Abort into Ignore, still not Retry. Asking for
    // the headless answer directly shows no box, so the recorder's count stays at three.
    EXPECT_EQ(MessageBoxHeadlessAnswer(r), MbResult::Ignore);
    ASSERT_EQ(recorder.count(), 3u);
    EXPECT_EQ(recorder.boxes()[0].caption, "c");
}
