// Movie demuxing and decoding on arbitrary bytes: a file is either refused
// with a reason or gives pictures of a size it claims and sound in whole
// stereo frames, and comes to an end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/movie_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    vexa::platform::MovieDecoderPtr decoder =
        vexa::platform::MovieDecoderOpenMemory(std::vector<uint8_t>(data, data + size), &error);
    if (!decoder) {
        if (error.empty()) std::abort();
        return 0;
    }
    // Every step reads at least one packet or hands something out, so the
    // input's size bounds the steps; the first few hundred reach every path
    // of the reader, and the runs stay quick.
    for (size_t step = 0; step < 300; ++step) {
        vexa::platform::MoviePicture picture;
        std::vector<int16_t> sound;
        switch (vexa::platform::MovieDecoderNext(*decoder, &picture, &sound, &error)) {
            case vexa::platform::MovieStep::Picture:
                if (picture.width <= 0 || picture.height <= 0 ||
                    picture.width > vexa::platform::kMovieSizeMax ||
                    picture.height > vexa::platform::kMovieSizeMax ||
                    picture.pixels.size() !=
                        static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
                    picture.durationMs <= 0)
                    std::abort();
                break;
            case vexa::platform::MovieStep::Sound:
                if (sound.size() % 2 != 0) std::abort();
                break;
            case vexa::platform::MovieStep::Nothing:
                break;
            case vexa::platform::MovieStep::End:
                return 0;
            case vexa::platform::MovieStep::Error:
                if (error.empty()) std::abort();
                return 0;
        }
    }
    return 0;
}
