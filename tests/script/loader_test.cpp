// Compiled images and the loader: the layout as games ship it, and images
// that lie about themselves.
#include <cstring>
#include <functional>

#include "script/script_fixture.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Turns scripts built in memory into image bytes and checks what the loader makes of them. Some
// tests hand the bytes straight to ScriptImageRead to compare the result or the refusal; others go
// through a file and ScriptCallFile to see the frame, the message box and the run that follow.
// Damage is done at two levels: to the script's code, records and data before ImageWrite, or to
// the finished bytes. A refused or missing file still gets a frame, but an empty one, so ScriptRun
// can end normally.
class LoaderTest : public ScriptTest {};

// Flag[1] = 2 + 3 * Flag[2]; String[1] = "a\x83\x5C"; a temporary; a label.
ScriptBuilder SampleScript() {
    ScriptBuilder b;
    b.Label("top");
    const uint32_t t = b.Temp();
    // Random(0) is expected to give 0, which keeps the sum fixed while a temporary still takes
    // part in it.
    b.AssignCall(t, "Random", {b.Int(0)});
    b.Assign(b.Flag(1), {b.Int(2), b.Word("+"), b.Int(3), b.Word("*"), b.Flag(2), b.Word("+"), t});
    // The text's last byte, 0x5C, is also the code of a backslash; it has to come through as plain
    // data, not as an escape.
    b.Assign(b.Variable("String", 1), {b.Str("a\x83\x5C")});
    return b;
}

TEST_F(LoaderTest, AnImageRunsLikeTheScriptItWasWrittenFrom) {
    TempDir dir;
    ScriptBuilder b = SampleScript();
    for (uint16_t scramble : {0, 1, 2}) {
        SCOPED_TRACE(scramble);
        const auto image = ImageWrite(b.script, scramble, kImageScrambleKey);
        dir.Write("image.vxs", std::string(image.begin(), image.end()));
        // A new engine for each pass, so a Flag[1] left at 14 by the pass before cannot satisfy
        // the check.
        engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
        // With 4 here the script gives 2 + 3 * 4 + 0 = 14; working strictly left to right would
        // give 20.
        engine->Flag[2] = 4;
        ScriptCallFile(*engine, "image.vxs");
        // The file is loaded by the call itself, before ScriptRun, so the frame's script can be
        // inspected at this point.
        ASSERT_EQ(engine->frames.size(), 1u);
        if (scramble == 2) {
            // Flag 2 is no scramble: the data stays as it is, here unscrambled.
            EXPECT_EQ(engine->frames[0]->script.data, b.script.data);
        }
        ASSERT_TRUE(ScriptRun(*engine));
        EXPECT_EQ(Flag(1), 14);
        EXPECT_EQ(String(1), "a\x83\x5C");
    }
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(LoaderTest, ShortHeadersReadMissingFieldsAsZero) {
    ScriptBuilder b;
    b.Assign(b.Flag(1), {b.Int(1)});
    // The data size at byte 36 is the last field a 40-byte header holds. The script uses no
    // temporaries, so a count read as zero agrees with its records and the image is accepted.
    auto image = ImageWrite(b.script, 0, 0, 40);  // no temporary count
    CompiledScript out;
    std::string why;
    ASSERT_TRUE(ScriptImageRead(image.data(), image.size(), out, &why)) << why;
    EXPECT_EQ(out.temporaryCount, 0u);
    EXPECT_EQ(out.code, b.script.code);
}

// A script that has run carries run-time state in its records: what kind of value a temporary
// holds, and a command's cached position. Reading must reset both, or a new run would begin with
// the state of an old one.
TEST_F(LoaderTest, RecordsLeftByAnEarlierRunAreTakenBack) {
    ScriptBuilder b;
    const uint32_t t = b.Temp();
    b.AssignCall(t, "Random", {b.Int(0)});
    b.Assign(b.Flag(1), {t});
    b.script.records[t].type = kRecordTemporaryText;  // as if it held a text
    b.script.records[b.Command("Random")].aux = 77;   // a cached position
    const auto image = ImageWrite(b.script);
    CompiledScript out;
    ASSERT_TRUE(ScriptImageRead(image.data(), image.size(), out, nullptr));
    EXPECT_EQ(out.records[t].type, kRecordTemporary);
    EXPECT_EQ(out.records[b.Command("Random")].aux, 0u);
}

// Breaks one rule at a time and expects a refusal from ScriptImageRead, first for wrong contents
// in a well-formed image, then for a header or length that does not fit the bytes. The script has
// a label, a brace, a temporary, an indexed Flag and a text so that there is something to break
// for each rule.
TEST_F(LoaderTest, HostileImagesAreRefusedBeforeAnythingRuns) {
    ScriptBuilder b;
    b.Label("top");
    const uint32_t t = b.Temp();
    const uint32_t brace = b.Brace("{");
    b.Statement(brace);
    b.AssignCall(t, "Random", {b.Int(0)});
    b.Assign(b.Flag(1), {t});
    b.Assign(b.Variable("String", 1), {b.Str("text")});
    // Statements are counted from the end below. The last assignment fills four words: target,
    // "=", argument count 1 and the text literal, so words - 2 is the count and words - 1 the
    // argument.
    const uint32_t words = static_cast<uint32_t>(b.script.code.size());
    const uint32_t dataSize = static_cast<uint32_t>(b.script.data.size());
    const uint32_t records = static_cast<uint32_t>(b.script.records.size());
    const uint32_t flagRecord = b.script.code[words - 6];  // Flag[1] of "Flag[1] = t"
    const uint32_t literalRecord = b.script.code.back();
    (void)flagRecord;

    struct Case {
        const char* what;
        // Edits a copy of the script in place, through sizes and record indexes captured from the
        // locals above.
        std::function<void(CompiledScript&)> mutate;
    };
    // A count of 5 at words - 2 claims five arguments where one word is left. The count 0xFFFFFFFF
    // also catches a bounds check whose 32-bit sum wraps round to a small number.
    const Case cases[] = {
        {"a code word naming no record", [&](CompiledScript& s) { s.code[0] = records; }},
        {"an argument naming no record", [&](CompiledScript& s) { s.code.back() = 0xFFFFFFFF; }},
        {"arguments running past the code", [&](CompiledScript& s) { s.code[words - 2] = 5; }},
        {"a huge argument count", [&](CompiledScript& s) { s.code[words - 2] = 0xFFFFFFFF; }},
        {"a command without its count", [&](CompiledScript& s) { s.code.resize(words - 2); }},
        {"a name outside the data", [&](CompiledScript& s) { s.records[0].nameOffset = dataSize; }},
        {"a name without its NUL",
         [&](CompiledScript& s) {
             // The text now starts on the last data byte, and that byte is no NUL, so reading it
             // would run past the end.
             s.records[literalRecord].valueOffset = dataSize - 1;
             s.data.back() = 'x';
         }},
        {"a cell half outside the data",
         [&](CompiledScript& s) {
             // Only two of the cell's four bytes remain inside the data; checking the start offset
             // alone would let this pass.
             for (auto& r : s.records)
                 if (r.type == kRecordIntegerLiteral) r.valueOffset = dataSize - 2;
         }},
        {"an index cell outside the data",
         [&](CompiledScript& s) {
             // For an indexed integer, aux is the offset of the cell that holds the index, so it
             // needs the same bounds check as a value cell.
             for (auto& r : s.records)
                 if (r.type == kRecordIndexedInteger) r.aux = 0x7FFFFFFF;
         }},
        {"a temporary slot that does not exist",
         [&](CompiledScript& s) { s.records[t].valueOffset = 1; }},
        {"a slot count above the record count",
         [&](CompiledScript& s) { s.temporaryCount = 0x10000000; }},
        {"an unknown record type", [&](CompiledScript& s) { s.records[literalRecord].type = 13; }},
        {"a label beyond the code",
         [&](CompiledScript& s) {
             // Record 0 is the label "top". Its cell, lowest byte first, becomes 65535, far beyond
             // the few words of code.
             const uint32_t cell = s.records[0].valueOffset;
             s.data[cell] = 0xFF;
             s.data[cell + 1] = 0xFF;
             s.data[cell + 2] = 0;
             s.data[cell + 3] = 0;
         }},
        {"a brace naming the middle of a statement",
         [&](CompiledScript& s) {
             // The target is inside the code, yet it is the last statement's argument. Here words
             // is 14: position 13 lies within the statement that starts at 11, so a range check
             // alone is not enough.
             const uint32_t cell = s.records[brace].valueOffset;
             s.data[cell] = static_cast<uint8_t>(words - 1);
             s.data[cell + 1] = s.data[cell + 2] = s.data[cell + 3] = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the intact script, so a refusal comes from its own edit alone.
        CompiledScript s = b.script;
        c.mutate(s);
        const auto image = ImageWrite(s);
        CompiledScript out;
        std::string why;
        EXPECT_FALSE(ScriptImageRead(image.data(), image.size(), out, &why));
        EXPECT_FALSE(why.empty());
    }

    // The file itself lying about where things are.
    const auto good = ImageWrite(b.script);
    struct FileCase {
        const char* what;
        // Byte position of a 32-bit header field in the finished image. Some values also test size
        // arithmetic: 0x40000000 words of four bytes make 2^32 bytes, which is 0 in 32 bits.
        size_t at;
        uint32_t value;
    } fileCases[] = {
        {"code offset past the end", 16, 0xFFFFFFF0u},
        {"code count past the end", 20, 0x40000000u},
        {"record count past the end", 28, 0x10000001u},
        {"data size past the end", 36, 0xFFFFFFFFu},
        {"data offset past the end", 32, static_cast<uint32_t>(good.size())},
    };
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.what);
        auto image = good;
        PutU32(image, c.at, c.value);
        CompiledScript out;
        EXPECT_FALSE(ScriptImageRead(image.data(), image.size(), out, nullptr));
    }
    // Passes the intact bytes with a shorter length: nothing at all, a few bytes, a cut inside the
    // header, and one byte short of the end.
    for (size_t cut : {size_t{0}, size_t{2}, size_t{3}, size_t{11}, size_t{30}, good.size() - 1}) {
        SCOPED_TRACE(cut);
        CompiledScript out;
        EXPECT_FALSE(ScriptImageRead(good.data(), cut, out, nullptr));
    }
    CompiledScript out;
    // The same image unedited and at full length is accepted, so the refusals above are due to the
    // damage.
    EXPECT_TRUE(ScriptImageRead(good.data(), good.size(), out, nullptr));
}

TEST_F(LoaderTest, ARefusedImageLeavesAnEmptyFrameAndTheGameUntouched) {
    TempDir dir;
    ScriptBuilder b;
    b.Assign(b.Flag(1), {b.Int(1)});
    CompiledScript s = b.script;
    // Far above the number of records this one-line script has, so the word names no record.
    s.code[1] = 999;  // the "=" command record index
    const auto image = ImageWrite(s);
    dir.Write("bad.vxs", std::string(image.begin(), image.end()));
    ScriptCallFile(*engine, "bad.vxs");
    ASSERT_EQ(engine->frames.size(), 1u);
    EXPECT_EQ(ScriptFrameCodeCount(*engine->frames[0]), 0);
    EXPECT_TRUE(ScriptRun(*engine));
    // Flag[1] would be 1 had the assignment run; the refusal covers the whole image, not just the
    // bad word.
    EXPECT_EQ(Flag(1), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Script Convert Error");
    EXPECT_EQ(boxes.boxes()[0].text, "Script Convert Error\n\nScripte[bad.vxs]");
}

TEST_F(LoaderTest, AMissingFileAsksAndIgnoreLeavesAnEmptyFrame) {
    TempDir dir;
    // Answers are used in order: Retry makes the loader try again and ask a second time, then
    // Ignore gives up on the file. That accounts for the two boxes.
    boxes.Answer(platform::MbResult::Retry);
    boxes.Answer(platform::MbResult::Ignore);
    ScriptCallFile(*engine, "missing.vxs");
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.boxes()[0].caption, "File Access Error");
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::MbButtons::AbortRetryIgnore);
    // Searching backwards from position 0 can only match at the start, so this tests a prefix and
    // leaves the wording after errorcomment open. Code 2 is the Windows error for a file not
    // found.
    EXPECT_EQ(boxes.boxes()[0].text.rfind("filename:missing.vxs\nerrorcode:2\n\nerrorcomment:", 0),
              0u);
    EXPECT_EQ(ScriptFrameCodeCount(*engine->frames[0]), 0);
    EXPECT_TRUE(ScriptRun(*engine));
    EXPECT_TRUE(engine->frames.empty());
    // Abort stops the game through its ordinary shutdown.
    boxes.Answer(platform::MbResult::Abort);
    ScriptCallFile(*engine, "missing.vxs");
    EXPECT_TRUE(system->stopNow);
    EXPECT_TRUE(system->quitRequest);
}

TEST_F(LoaderTest, FramesPushAndPopFromAnywhere) {
    ScriptFrame* a = ScriptFramePush(*engine);
    // Set before the next push because a new frame takes these from the one on top: b gets them
    // from a, and c gets them from b.
    a->skipMode = 2;
    a->subMenuAllowed = 1;
    ScriptFrame* b = ScriptFramePush(*engine);
    ScriptFrame* c = ScriptFramePush(*engine);
    EXPECT_EQ(b->skipMode, 2);
    EXPECT_EQ(c->subMenuAllowed, 1);
    EXPECT_EQ(ScriptFrameCaller(*engine, c), b);
    EXPECT_EQ(ScriptFrameCallee(*engine, a), b);
    // Removes the middle of three frames: a and c must become neighbours, and their pointers must
    // stay valid. b is not used after this.
    EXPECT_TRUE(ScriptFramePop(*engine, b));
    EXPECT_EQ(ScriptFrameCaller(*engine, c), a);
    EXPECT_EQ(ScriptFrameCallee(*engine, a), c);
    // Never pushed, so popping it must report false and leave both remaining frames in place.
    ScriptFrame stranger;
    EXPECT_FALSE(ScriptFramePop(*engine, &stranger));
    EXPECT_EQ(engine->frames.size(), 2u);
    EXPECT_EQ(ScriptEngineTop(*engine), c);
}

TEST_F(LoaderTest, AFileThatBeginsWithTheMagicIsNeverCompiled) {
    TempDir dir;
    // The text after the magic would set Flag[1] to 1 if it were compiled as source. The magic
    // alone decides that the file is treated as an image, and as one it is refused.
    dir.Write("text.vxs", "VXS Flag[1] = 1");
    ScriptCallFile(*engine, "text.vxs");
    EXPECT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(1), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Script Convert Error");
}

}  // namespace
}  // namespace vexa::test
