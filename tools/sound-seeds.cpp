// Writes the seed files of the sound fuzz targets: a few small WAV files and
// Ogg Vorbis streams made from the same builders the sound tests use.
//   sound-seeds FOLDER    (FOLDER/wav_fuzz/... and FOLDER/ogg_fuzz/...)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../tests/sound/sound_fixtures.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound-seeds FOLDER\n");
        return 2;
    }
    using namespace vexa::test;
    const std::filesystem::path root = argv[1];
    const auto stereo = Samples16({0, 0, 1200, -1200, 2400, -2400, 1200, -1200});
    const std::vector<uint8_t> mono8{128, 160, 192, 160, 128, 96, 64, 96};
    bool ok = true;
    ok &= WriteFile(root / "wav_fuzz" / "pcm16_stereo.wav", Wav16(2, 44100, stereo));
    ok &= WriteFile(root / "wav_fuzz" / "pcm8_mono.wav",
                    Riff({Chunk("fmt ", FmtBody(1, 1, 22050, 8)), Chunk("data", mono8)}));
    ok &= WriteFile(root / "wav_fuzz" / "list_and_odd_chunk.wav",
                    Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", {'I', 'N', 'F'}),
                          Chunk("data", stereo)}));
    ok &= WriteFile(root / "ogg_fuzz" / "stereo.ogg", OggEncode(2, 44100, 2205));
    ok &= WriteFile(root / "ogg_fuzz" / "mono.ogg", OggEncode(1, 22050, 1000));
    if (!ok) {
        std::fprintf(stderr, "sound-seeds: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
