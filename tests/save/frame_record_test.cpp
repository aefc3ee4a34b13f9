// The record of a script frame in a save: its layout, a frame restored from
// the stored script and one loaded again by name, and records that lie.
#include "save/frame_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "platform/bytes.h"
#include "script/script_builder.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Reads a little-endian word at a byte offset counted from the start of the file, not of the
// record. The caller keeps all four bytes inside the vector.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    return platform::LoadU32Le(f.data() + at);
}

// Two waits and a set of a flag: statements of 3, 3 and 4 words.
CompiledScript ThreeStatements() {
    // The statements start at words 0, 3 and 6 and the code ends at 10; `Saved` picks its `pc` and
    // `nextPc` from these starts. The three `Temp` calls give the frame its three temporaries.
    ScriptBuilder b;
    b.Call("Wait", {b.Int(5)});
    b.Call("Wait", {b.Int(6)});
    b.Call("FlagSet", {b.Int(1), b.Int(2)});
    b.Temp();
    b.Temp();
    b.Temp();
    return b.script;
}

// Plays both sides of a save: `engine` holds the frames that are written and `other` the ones
// restored, with one `SystemData` between them. The read flags provider is global, so the
// destructor takes it away before the next test.
class FrameRecord : public ::testing::Test {
  protected:
    FrameRecord() {
        engine.system = &system;
        ScriptReadFlagsProviderSet(&FrameRecord::Flags);
        // The list is static because the provider is a static function, so entries from an earlier
        // test must be cleared.
        fetched.clear();
    }
    ~FrameRecord() override { ScriptReadFlagsProviderSet(nullptr); }
    // Stands in for the store of read flags: notes each request as "name:size" and lends one
    // shared buffer, or null for more than 64 bytes.
    static uint8_t* Flags(const std::string& name, uint32_t size) {
        fetched.push_back(name + ":" + std::to_string(size));
        static uint8_t bytes[64];
        return size <= sizeof bytes ? bytes : nullptr;
    }
    // Pushes a new frame stopped at the second statement, with the third one next. The script is
    // installed first because that creates the temporaries filled in below; the third is left
    // without a value.
    ScriptFrame& Saved() {
        ScriptFrame* f = ScriptFramePush(engine);
        EXPECT_TRUE(ScriptFrameInstall(*f, "scene.vxs", ThreeStatements()));
        f->temps[0] = Value{kValueInteger, 7, ""};
        f->temps[1] = Value{kValueText, 0, ""};
        f->pc = 3;
        f->nextPc = 6;
        f->pendingTarget = 2;
        f->pending = 1;
        f->skipMode = 2;
        f->subMenuAllowed = 1;
        f->selectId = 42;
        f->selectIdSet = 1;
        return *f;
    }
    ScriptFrame& Fresh() {
        other.system = &system;
        return *ScriptFramePush(other);
    }
    static inline std::vector<std::string> fetched;
    MessageBoxRecorder boxes;
    SystemData system;
    ScriptEngine engine;
    ScriptEngine other;
};

TEST_F(FrameRecord, TheRecordLaysOutTheFrameAndItsData) {
    ScriptFrame& frame = Saved();
    // Filler before the record, so offsets counted from the record instead of from the file would
    // be off by 20 and show.
    std::vector<uint8_t> file(20, 0xEE);
    ASSERT_TRUE(ScriptFrameSaveDataWrite(frame, false, &file));
    // The first word is the size of the fixed fields. The record starts at 20, so the name starts
    // at 100; "scene.vxs" with its NUL takes 10 bytes, which puts the code at 110.
    EXPECT_EQ(U32(file, 20), 80u);
    EXPECT_EQ(U32(file, 24), file.size()) << "the next record starts at the end";
    EXPECT_EQ(U32(file, 28), 100u) << "the name follows the record";
    EXPECT_EQ(U32(file, 32), std::strlen("scene.vxs") + 1);
    EXPECT_EQ(U32(file, 36), 110u);
    EXPECT_EQ(U32(file, 40), frame.script.code.size());
    EXPECT_EQ(U32(file, 44), 110u + 4 * frame.script.code.size());
    EXPECT_EQ(U32(file, 48), frame.script.records.size());
    EXPECT_EQ(U32(file, 56), frame.script.data.size());
    const uint32_t table = U32(file, 84);
    EXPECT_EQ(U32(file, 88), 3u);
    // An entry is three words: kind, value or text offset, and text length. Three entries of 12
    // bytes make the 36 that close the file.
    EXPECT_EQ(table + 36, file.size());
    // Integer, empty text (length 1, its NUL right before the table), none.
    EXPECT_EQ(U32(file, table), 1u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, table + 4)), 7);
    EXPECT_EQ(U32(file, table + 12), 2u);
    EXPECT_EQ(U32(file, table + 16), table - 1);
    EXPECT_EQ(U32(file, table + 20), 1u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(U32(file, table + 24 + 4 * k), 0u);
    // In order: `pc`, `nextPc`, `pendingTarget`, `pending`, `skipMode` and `subMenuAllowed`, from
    // byte 40 of the record. `selectIdSet` and `selectId` follow at 72 and 76.
    const uint32_t expected[] = {3, 6, 2, 1, 2, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(U32(file, 20 + 40 + 4 * k), expected[k]) << k;
    EXPECT_EQ(U32(file, 20 + 72), 1u);
    EXPECT_EQ(U32(file, 20 + 76), 42u);
    EXPECT_FALSE(ScriptFrameSaveDataWrite(frame, false, nullptr));

    std::vector<uint8_t> bare;
    ScriptFrameSaveDataWrite(frame, true, &bare);
    // This record starts at 0, so bytes 16 to 39 are the offset and count pairs of code, records
    // and data. All are zero when the script is left out.
    for (size_t at = 16; at <= 36; at += 4) EXPECT_EQ(U32(bare, at), 0u) << at;
}

TEST_F(FrameRecord, AFrameComesBackFromItsStoredScript) {
    ScriptFrame& frame = Saved();
    // A cached command-table position from the running game must not be
    // trusted by the game that loads the save.
    size_t command = 0;
    while (frame.script.records[command].type != kRecordCommand) ++command;
    frame.script.records[command].aux = 77;
    // Five bytes of filler put the record at an odd offset, so reading it must not depend on
    // alignment.
    std::vector<uint8_t> file(5, 0);
    ScriptFrameSaveDataWrite(frame, false, &file);
    ScriptFrameSaved saved;
    // Restoring takes two steps: parsing checks the bytes and fills `saved`, and only then does
    // `ScriptFrameSaveDataRead` change a frame.
    ASSERT_TRUE(ScriptFrameSaveDataParse(file, 5, false, &saved));
    EXPECT_EQ(saved.next, file.size());
    ScriptFrame& back = Fresh();
    ScriptFrameSaveDataRead(system, back, saved);

    EXPECT_EQ(back.name, "scene.vxs");
    EXPECT_EQ(back.script.code, frame.script.code);
    EXPECT_EQ(back.script.data, frame.script.data);
    EXPECT_EQ(back.script.records[command].aux, 0u);
    ASSERT_EQ(back.temps.size(), 3u);
    EXPECT_EQ(back.temps[0].kind, kValueInteger);
    EXPECT_EQ(back.temps[0].integer, 7);
    EXPECT_EQ(back.temps[1].kind, kValueText) << "the empty text stays a text";
    EXPECT_EQ(back.temps[1].text, "");
    EXPECT_EQ(back.temps[2].kind, kValueNone);
    EXPECT_EQ(back.pc, 3);
    EXPECT_EQ(back.nextPc, 6);
    EXPECT_EQ(back.pendingTarget, 2u);
    EXPECT_EQ(back.pending, 1);
    EXPECT_EQ(back.skipMode, 2);
    EXPECT_EQ(back.subMenuAllowed, 1);
    EXPECT_EQ(back.selectId, 42);
    EXPECT_EQ(back.selectIdSet, 1);
    EXPECT_NE(back.readFlags, nullptr) << "the read flags are fetched again";
}

TEST_F(FrameRecord, AScriptLoadedAgainResumesAtAStatementStart) {
    TempDir folder;
    // The script as it is now on disk: an extra statement before the others.
    ScriptBuilder edited;
    edited.Call("Wait", {edited.Int(1), edited.Int(2)});  // 0..3
    edited.Call("Wait", {edited.Int(5)});                 // 4..6
    edited.Call("Wait", {edited.Int(6)});                 // 7..9
    const std::vector<uint8_t> image = ImageWrite(edited.script);
    folder.Write("scene.vxs", std::string(image.begin(), image.end()));

    // A saved position moves forward to the nearest statement start, here 0, 4 or 7, or to the end
    // at 10. So 2 becomes 4, 5 becomes 7, 9 and 40 become 10, and a negative one becomes 0.
    struct Case {
        int32_t savedPc;
        int32_t resumed;
    } cases[] = {{0, 0}, {2, 4}, {4, 4}, {5, 7}, {9, 10}, {40, 10}, {-3, 0}};
    for (const Case& c : cases) {
        ScriptFrame& frame = Saved();
        frame.pc = c.savedPc;
        std::vector<uint8_t> file;
        system.SaveDataWithoutScriptData = true;
        ScriptFrameSaveDataWrite(frame, true, &file);
        ScriptFrameSaved saved;
        ASSERT_TRUE(ScriptFrameSaveDataParse(file, 0, true, &saved));
        ScriptFrame& back = Fresh();
        ScriptFrameSaveDataRead(system, back, saved);
        EXPECT_EQ(back.script.code, edited.script.code);
        EXPECT_EQ(back.pc, c.resumed) << "saved at " << c.savedPc;
        EXPECT_EQ(back.temps.size(), 0u) << "the script on disk has no temporaries";
        EXPECT_EQ(back.selectId, 42);
    }

    // A stored script with no code is loaded again even when saves carry scripts.
    ScriptFrame* empty = ScriptFramePush(engine);
    // Only the name is set and no script installed, so the record has a name to load by but no
    // code.
    empty->name = "scene.vxs";
    std::vector<uint8_t> file;
    ScriptFrameSaveDataWrite(*empty, false, &file);
    ScriptFrameSaved saved;
    ASSERT_TRUE(ScriptFrameSaveDataParse(file, 0, false, &saved));
    EXPECT_FALSE(saved.script.has_value());
    ScriptFrame& back = Fresh();
    ScriptFrameSaveDataRead(system, back, saved);
    EXPECT_EQ(back.script.code, edited.script.code);
}

TEST_F(FrameRecord, ARecordThatLiesIsRefused) {
    std::vector<uint8_t> good;
    ScriptFrameSaveDataWrite(Saved(), false, &good);
    ScriptFrameSaved saved;
    ASSERT_TRUE(ScriptFrameSaveDataParse(good, 0, false, &saved));
    // The record starts at 0 here, so the table's offset stands at byte 64; the cases use it to
    // reach the entries.
    const uint32_t table = U32(good, 64);
    // Each case overwrites one word of a good record, so a refusal can only come from that word.
    // Some counts are chosen to wrap: 0x40000000 code words of 4 bytes come to 0 in 32 bits and
    // would look as if they fit.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"name past the end", 8, 0xFFFFFFF0u},
        {"name longer than the file", 12, 0x10000000u},
        {"code count that lies", 20, 0x40000000u},
        {"record count that lies", 28, 0x10000000u},
        {"data size that lies", 36, 0x7FFFFFFFu},
        {"temporary count that lies", 68, 0x20000000u},
        {"temporary text past the end", table + 16, 0xFFFFFFF0u},
        {"a size word below the fields", 0, 2},
        // The first code word names a record that does not exist.
        {"a script that would run outside itself", U32(good, 16), 0x00FFFFFFu},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = good;
        platform::StoreU32Le(f.data() + c.at, c.value);
        EXPECT_FALSE(ScriptFrameSaveDataParse(f, 0, false, &saved)) << c.what;
    }
    // Cut to nothing, inside the size word, one byte short of the 80 bytes of fields, and one byte
    // short of the whole record.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{79}, good.size() - 1}) {
        std::vector<uint8_t> f(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(ScriptFrameSaveDataParse(f, 0, false, &saved)) << "cut at " << cut;
    }
    // A start beyond the end of the file has to be refused before a word is read there.
    EXPECT_FALSE(ScriptFrameSaveDataParse(good, good.size() + 100, false, &saved));
}

}  // namespace
}  // namespace vexa::test
