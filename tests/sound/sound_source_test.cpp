// Sound files: our RIFF reader on good and lying WAV files, and Ogg Vorbis
// streams encoded by the test and decoded through the memory callbacks.
#include "sound/sound_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/archive.h"
#include "sound/sound_fixtures.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::Chunk;
using test::FmtBody;
using test::Riff;
using test::Samples16;

// The bytes go straight into `raw`, so no file of that name has to exist. The name must not be
// empty, because a record without one never yields data.
SoundRecord RecordOf(const std::vector<uint8_t>& bytes, const char* name = "fixture.wav") {
    SoundRecord record(name);
    record.raw = bytes;
    return record;
}

// Reads from the record's current position until a read returns 0, so a partly read record gives
// only its rest. Short reads are fine, since the returned count decides what is kept.
std::vector<uint8_t> ReadAll(SoundRecord& record, uint32_t chunk = 4096) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const uint32_t n = SoundRecordRead(record, buffer.data(), chunk);
        if (n == 0) break;
        // Only the first n bytes are fresh; after a short read the tail of the buffer still holds
        // the previous block.
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

TEST(WaveFile, SixteenByteFormatChunkGivesItsFormatAndData) {
    // Six samples in two channels make three frames of 4 bytes, 12 bytes in all, with both 16-bit
    // extremes among them.
    const auto pcm = Samples16({1, -2, 300, -400, 32767, -32768});
    SoundRecord record = RecordOf(test::Wav16(2, 22050, pcm));
    PcmFormat format;
    ASSERT_TRUE(SoundRecordWaveFormat(record, &format));
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    // The byte rate is the sample rate times the block align: 22050 * 4 = 88200.
    EXPECT_EQ(format.avgBytesPerSec, 22050u * 4);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.bitsPerSample, 16);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(SoundRecordDecodeAll(record, &data, &size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), pcm);
}

TEST(WaveFile, OtherChunksBeforeDataAndOddSizesArePassedOver) {
    // An odd-sized LIST chunk is padded to an even length; the reader must
    // step over the pad byte to find "data".
    const std::vector<uint8_t> odd{'a', 'b', 'c'};
    const auto pcm = Samples16({7, 8, 9, 10});
    SoundRecord record = RecordOf(Riff({Chunk("fmt ", FmtBody(1, 1, 44100, 16)), Chunk("LIST", odd),
                                        Chunk("fact", {0, 0, 0, 0}), Chunk("data", pcm)}));
    EXPECT_EQ(ReadAll(record), pcm);
}

TEST(WaveFile, ReadGivesExactlyTheRestThenNothingAndRewindStartsAgain) {
    const auto pcm = Samples16({1, 2, 3, 4, 5});  // 10 bytes
    SoundRecord record = RecordOf(test::Wav16(1, 44100, pcm));
    uint8_t buffer[16] = {};
    // Of the 10 bytes, the first read takes 4, the second asks for 16 and gets the 6 that are
    // left, and the third gets 0.
    EXPECT_EQ(SoundRecordRead(record, buffer, 4), 4u);
    EXPECT_EQ(SoundRecordRead(record, buffer, 16), 6u);
    // Comparing from offset 4 shows that the second read went on where the first stopped.
    EXPECT_EQ(std::memcmp(buffer, pcm.data() + 4, 6), 0);
    EXPECT_EQ(SoundRecordRead(record, buffer, 16), 0u);
    // At the end there is nothing to copy, so even a null buffer must be accepted.
    EXPECT_EQ(SoundRecordRead(record, nullptr, 16), 0u);
    ASSERT_TRUE(SoundRecordRewind(record));
    EXPECT_EQ(SoundRecordRead(record, buffer, 2), 2u);
    EXPECT_EQ(std::memcmp(buffer, pcm.data(), 2), 0);
}

// Every file here is damaged or not playable: it is read (WaveFormat says
// true) but has a zero format and gives no byte, whatever it claims.
TEST(WaveFile, DamagedOrUnsupportedFilesGiveNoSound) {
    // `fmt` and `data` are valid on their own, so a case built from them fails only because of the
    // one thing it changes.
    const auto pcm = Samples16({100, 200, 300, 400});
    const auto fmt = Chunk("fmt ", FmtBody(1, 2, 44100, 16));
    const auto data = Chunk("data", pcm);
    // A chunk that starts with 01 00 as a PCM format chunk would.
    const auto listLikeFmt = Chunk("LIST", FmtBody(1, 2, 44100, 16));
    // The data chunk still claims 8 bytes, but only 5 remain.
    std::vector<uint8_t> truncated = test::Wav16(2, 44100, pcm);
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> shortFmt = Riff({Chunk("fmt ", {1, 0, 2, 0})});
    // Two sizes need working out. The RIFF size 4 + 8 + 16 = 28 covers "WAVE", the fmt header and
    // its 16-byte body, so the data chunk falls outside it. A block align of 3 contradicts 2
    // channels of 2 bytes, which need 4.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"floating-point samples (tag 3)", Riff({Chunk("fmt ", FmtBody(3, 2, 44100, 32)), data})},
        {"extensible format (tag 0xFFFE)",
         Riff({Chunk("fmt ", FmtBody(0xFFFE, 2, 44100, 16)), data})},
        {"a LIST chunk that looks like PCM before fmt", Riff({listLikeFmt, fmt, data})},
        {"a JUNK chunk before fmt", Riff({Chunk("JUNK", {1, 0, 0, 0, 0, 0, 0, 0}), fmt, data})},
        {"a data size far beyond the file", Riff({fmt, Chunk("data", pcm, 0xFFFFFFFF)})},
        {"truncated data", truncated},
        {"a fmt size beyond the file",
         Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16), 0x7FFFFFF0), data})},
        {"a fmt chunk shorter than a format", shortFmt},
        {"no data chunk", Riff({fmt})},
        {"an empty data chunk", Riff({fmt, Chunk("data", {})})},
        {"data outside the RIFF size", Riff({fmt, data}, 4 + 8 + 16)},
        {"zero channels", Riff({Chunk("fmt ", FmtBody(1, 0, 44100, 16, 4)), data})},
        {"zero block align", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16, 0)), data})},
        {"24 bits", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 24)), data})},
        {"block align not channels times bytes",
         Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16, 3)), data})},
        {"six channels", Riff({Chunk("fmt ", FmtBody(1, 6, 44100, 16)), data})},
        {"a rate of 0", Riff({Chunk("fmt ", FmtBody(1, 2, 0, 16)), data})},
        {"a RIFF form that is not WAVE", Chunk("RIFF", {'A', 'V', 'I', ' '})},
        {"RIFF and nothing else", {'R', 'I', 'F', 'F'}},
        {"not a sound file at all", {'M', 'T', 'h', 'd', 0, 0, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundRecord record = RecordOf(c.bytes);
        PcmFormat format;
        // A planted value: if the call returned true without writing the format, the comparison
        // with a zero format would fail.
        format.channels = 99;
        EXPECT_TRUE(SoundRecordWaveFormat(record, &format));
        EXPECT_EQ(format, PcmFormat{});
        EXPECT_FALSE(SoundRecordDecodeAll(record, nullptr, nullptr));
        EXPECT_TRUE(record.pcm.empty());
        uint8_t buffer[64];
        EXPECT_EQ(SoundRecordRead(record, buffer, sizeof buffer), 0u);
        // Rewind succeeds because the record's bytes were read, even though they hold no sound; a
        // record whose file is missing fails here instead.
        EXPECT_TRUE(SoundRecordRewind(record));
    }
}

TEST(SoundFile, NamesFoundNowhereAreNotReadAndFilesOnDiskAre) {
    test::TempDir dir;
    // The archive list outlives a single test, so it is reset before the lookups and again at the
    // end.
    ArchiveListReset();
    const auto pcm = Samples16({5, 6});
    const auto bytes = test::Wav16(1, 44100, pcm);
    dir.Write("se/ding.wav", std::string(bytes.begin(), bytes.end()));
    dir.Write("empty.wav", "");

    SoundRecord missing("se/none.wav");
    EXPECT_FALSE(SoundRecordWaveFormat(missing, nullptr));
    EXPECT_FALSE(SoundRecordRewind(missing));
    // A file of no bytes counts as not read, unlike a damaged file, for which WaveFormat returns
    // true.
    SoundRecord empty("empty.wav");
    EXPECT_FALSE(SoundRecordWaveFormat(empty, nullptr));
    SoundRecord unnamed("");
    unnamed.raw = bytes;  // a record without a name never yields data
    EXPECT_FALSE(SoundRecordWaveFormat(unnamed, nullptr));

    // The relative name resolves because TempDir has made its folder the current directory.
    SoundRecord found("se/ding.wav");
    PcmFormat format;
    ASSERT_TRUE(SoundRecordWaveFormat(found, &format));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(ReadAll(found), pcm);
    ArchiveListReset();
}

// --- Ogg Vorbis --------------------------------------------------------

// One encode for every test here: 1.5 s of 44.1 kHz stereo.
class OggFile : public testing::Test {
  protected:
    // The local static is encoded at the first call and then shared, so tests must work on copies.
    // 66150 frames at 44100 Hz are 1.5 s.
    static const std::vector<uint8_t>& Stereo() {
        static const std::vector<uint8_t> bytes = test::OggEncode(2, 44100, 66150);
        return bytes;
    }
    // GoogleTest builds a new fixture object for each test; holding a pointer avoids copying the
    // stream each time.
    const std::vector<uint8_t>* stereo_ = &Stereo();
};

TEST_F(OggFile, FormatAndExactLengthOfOneAndAHalfSeconds) {
    ASSERT_FALSE(stereo_->empty());
    SoundRecord record = RecordOf(*stereo_, "bgm.ogg");
    PcmFormat format;
    ASSERT_TRUE(SoundRecordWaveFormat(record, &format));
    // In order: tag 1, 2 channels, 44100 Hz, 44100 * 4 = 176400 bytes a second, 4 bytes a frame,
    // 16 bits.
    EXPECT_EQ(format, (PcmFormat{1, 2, 44100, 176400, 4, 16}));
    const uint8_t* pcm = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(SoundRecordDecodeAll(record, &pcm, &size));
    // 66150 frames of 4 bytes each.
    EXPECT_EQ(size, 264600u);

    // The decoded sound is the encoded one: the left channel follows the
    // 440 Hz sine closely once the codec has settled.
    double error = 0;
    double signal = 0;
    // The range leaves out both ends of the 66150 frames, so edge effects of the codec don't
    // count.
    for (uint32_t frame = 4096; frame < 60000; ++frame) {
        int16_t left;
        // The left sample comes first in each 4-byte frame. memcpy reads it from the byte buffer
        // without alignment or aliasing trouble.
        std::memcpy(&left, pcm + frame * 4, 2);
        const double want = test::SineAt(frame, 44100, 440.0) * 32767.0;
        error += (left - want) * (left - want);
        signal += want * want;
    }
    // This is a ratio of energies: below 0.01 means the error's RMS amplitude is under a tenth of
    // the sine's.
    EXPECT_LT(error / signal, 0.01);
}

TEST_F(OggFile, StreamedReadsDeliverTheWholeStreamAndRewindRestartsIt) {
    SoundRecord whole = RecordOf(*stereo_, "bgm.ogg");
    const uint8_t* pcm = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(SoundRecordDecodeAll(whole, &pcm, &size));

    SoundRecord streamed = RecordOf(*stereo_, "bgm.ogg");
    // 264600 is exactly three times 88200, so the last full block can end right at the end of the
    // stream, and the next read must give 0.
    const auto first = ReadAll(streamed, 88200);
    EXPECT_EQ(first.size(), 264600u);
    EXPECT_EQ(streamed.readPosition, 264600u);
    EXPECT_EQ(first, std::vector<uint8_t>(pcm, pcm + size));
    ASSERT_TRUE(SoundRecordRewind(streamed));
    EXPECT_EQ(streamed.readPosition, 0u);
    // 1000 does not divide 264600, so a short read must occur; the block size must not change the
    // bytes delivered.
    EXPECT_EQ(ReadAll(streamed, 1000), first);
}

TEST_F(OggFile, RecordsMovedAfterOpeningKeepDecoding) {
    // Slots keep their records by value in a vector that reallocates; the
    // decoder's data source must not move with the record.
    std::vector<SoundRecord> records;
    records.push_back(RecordOf(*stereo_, "a.ogg"));
    uint8_t head[4000];
    // This read opens the decoder before the record is moved, which is the state the test is
    // about. 4000 bytes are 1000 whole frames.
    ASSERT_EQ(SoundRecordRead(records[0], head, sizeof head), sizeof head);
    // The added records make the vector outgrow its storage, so the opened record changes its
    // address.
    for (int i = 0; i < 20; ++i) records.push_back(RecordOf(*stereo_, "b.ogg"));
    SoundRecord moved = std::move(records[0]);
    // Destroys the moved-from record; that must not close the decoder `moved` now uses.
    records.clear();
    const auto rest = ReadAll(moved);
    EXPECT_EQ(rest.size() + sizeof head, 264600u);

    SoundRecord reference = RecordOf(*stereo_, "c.ogg");
    const auto all = ReadAll(reference);
    ASSERT_EQ(all.size(), 264600u);
    // The rest must continue at byte 4000 of an undisturbed decode, so moving neither skips nor
    // repeats anything.
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + sizeof head));
}

TEST_F(OggFile, MonoStreamsAreSixteenBitMono) {
    // One second of mono: 22050 frames of 2 bytes give 44100 bytes, which is also the byte rate.
    SoundRecord record = RecordOf(test::OggEncode(1, 22050, 22050), "voice.ogg");
    PcmFormat format;
    ASSERT_TRUE(SoundRecordWaveFormat(record, &format));
    EXPECT_EQ(format, (PcmFormat{1, 1, 22050, 44100, 2, 16}));
    uint32_t size = 0;
    ASSERT_TRUE(SoundRecordDecodeAll(record, nullptr, &size));
    EXPECT_EQ(size, 44100u);
}

TEST_F(OggFile, TruncatedAndBrokenStreamsNeverDeliverMoreThanTheyHold) {
    struct Case {
        const char* what;
        size_t keep;
    } cases[] = {{"cut in the middle", stereo_->size() / 2},
                 {"cut inside the headers", 200},
                 {"only the capture pattern", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(stereo_->begin(), stereo_->begin() + c.keep);
        SoundRecord record = RecordOf(bytes, "cut.ogg");
        PcmFormat format;
        EXPECT_TRUE(SoundRecordWaveFormat(record, &format));
        uint32_t size = 0;
        // The result is ignored because a cut stream may give some sound or none. `size` starts at
        // 0, so the checks below also hold if nothing is written to it.
        SoundRecordDecodeAll(record, nullptr, &size);
        EXPECT_LE(size, 264600u);
        // Whatever is delivered must end on a whole 4-byte stereo frame.
        EXPECT_EQ(size % 4, 0u);
        // A fresh record tests the streaming path separately from the decode above.
        SoundRecord streamed = RecordOf(bytes, "cut.ogg");
        EXPECT_LE(ReadAll(streamed).size(), 264600u);
    }
    // "Ogg" followed by noise is recognised as Ogg and opens nothing.
    std::vector<uint8_t> noise{'O', 'g', 'g', 'S'};
    // A fixed formula, wrapped to a byte by the cast, gives the same noise on every run.
    for (int i = 0; i < 500; ++i) noise.push_back(static_cast<uint8_t>(i * 37 + 11));
    SoundRecord record = RecordOf(noise, "noise.ogg");
    PcmFormat format;
    EXPECT_TRUE(SoundRecordWaveFormat(record, &format));
    EXPECT_EQ(format, PcmFormat{});
    EXPECT_FALSE(SoundSourceIsLoaded(record.source));
    uint8_t buffer[64];
    EXPECT_EQ(SoundRecordRead(record, buffer, sizeof buffer), 0u);
}

TEST_F(OggFile, AStreamWhoseDecoderCannotBeSetUpIsNeverDecoded) {
    // A stream made by the fuzzer from our mono seed: five bytes of its
    // codebooks are shuffled, so the library opens it but fails to set up
    // its decoder.  It leaves half-made codebooks behind, and decoding once
    // more with them divides by zero: every later read must give nothing.
    std::ifstream in(std::string(VEXA_FIXTURES_DIR) + "/sound/bad_codebook.ogg", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // A missing fixture reads as zero bytes, so the exact size stops the test here instead of
    // letting it pass on the wrong input.
    ASSERT_EQ(bytes.size(), 3613u);
    SoundRecord record = RecordOf(bytes, "bad.ogg");
    PcmFormat format;
    ASSERT_TRUE(SoundRecordWaveFormat(record, &format));
    EXPECT_EQ(format.channels, 1);
    uint8_t buffer[4096];
    // The first read meets the failed setup; the repeats check that the failure is remembered.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SoundRecordRead(record, buffer, sizeof buffer), 0u);
    // Rewinding succeeds but must not make the record decodable again.
    EXPECT_TRUE(SoundRecordRewind(record));
    EXPECT_EQ(SoundRecordRead(record, buffer, sizeof buffer), 0u);
    SoundRecord whole = RecordOf(bytes, "bad.ogg");
    const uint8_t* pcm = nullptr;
    uint32_t size = 0;
    // Either outcome is accepted: a refusal, or a buffer that is zero throughout.
    if (SoundRecordDecodeAll(whole, &pcm, &size)) {
        EXPECT_EQ(std::count(pcm, pcm + size, 0), static_cast<std::ptrdiff_t>(size));
    }
    EXPECT_EQ(SoundRecordRead(whole, buffer, sizeof buffer), 0u);
}

TEST(OggMemoryCallbacks, ReadSeekAndTellStayInsideTheBlock) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OggMemorySource source{bytes, 0, 10};
    uint8_t out[16] = {};
    EXPECT_EQ(OggMemoryRead(out, 1, 4, &source), 4u);
    EXPECT_EQ(OggMemoryTell(&source), 4);
    // Two times eight asks for 16 bytes with 6 left. The result counts bytes, not items, so it is
    // 6 and not 3.
    EXPECT_EQ(OggMemoryRead(out, 2, 8, &source), 6u);  // cut at the end
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(OggMemoryRead(out, 1, 1, &source), 0u);

    struct Seek {
        int64_t offset;
        int origin;
        uint32_t from;
        uint32_t expected;
    } seeks[] = {
        {3, 0, 9, 3},
        {2, 1, 5, 7},
        {-4, 2, 0, 6},
        {-2, 1, 5, 3},
        {7, 9, 5, 5},                       // an unknown origin does nothing
        {(int64_t{1} << 32) + 2, 0, 0, 2},  // only the low 32 bits count
        {40, 0, 0, 40},                     // past the end is allowed
    };
    // Origins 0, 1 and 2 count from the start, the current position and the end: -4 from the end
    // of 10 bytes gives 6.
    for (const Seek& s : seeks) {
        // Setting the position directly keeps each case independent of the one before.
        source.position = s.from;
        EXPECT_EQ(OggMemorySeek(&source, s.offset, s.origin), 0);
        EXPECT_EQ(source.position, s.expected) << s.offset << " from " << s.origin;
    }
    // The last case left the position at 40 in a block of 10, where an unsigned 10 - 40 would wrap
    // to a huge remainder.
    EXPECT_EQ(OggMemoryRead(out, 1, 4, &source), 0u);  // reads past the end deliver nothing
}

}  // namespace
}  // namespace vexa
