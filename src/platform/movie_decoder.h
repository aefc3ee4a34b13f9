// Movie files on FFmpeg: a demuxer with one video and one audio decoder that
// hands out pictures in the game's pixel format and sound in the mixer's
// output format, and a small encoder that writes a movie from generated
// pictures and samples (the demo's movie and the tests' fixtures).
//
// Movie bytes come from outside the program: every failure (an unknown
// container, a missing decoder, a broken packet, a truncated file) is reported
// as an error with its reason, never trusted.  Pictures larger than
// kMovieSizeMax on either side are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::platform {

constexpr int32_t kMovieSizeMax = 4096;
// The sound handed out: 44,100 frames a second, two channels, signed 16-bit.
constexpr uint32_t kMovieAudioRate = 44100;

struct MovieDecoder;
struct MovieDecoderDelete {
    void operator()(MovieDecoder* decoder) const;
};
using MovieDecoderPtr = std::unique_ptr<MovieDecoder, MovieDecoderDelete>;

struct MoviePicture {
    // width x height words 0x00RRGGBB in bottom-up rows (the game's pixels).
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int64_t timeMs = 0;      // when it is due, from the start of the movie
    int64_t durationMs = 0;  // how long it stands
};

enum class MovieStep {
    Picture,  // *picture holds the next picture
    Sound,    // samples were appended to *sound
    Nothing,  // a packet was read that gave neither (yet)
    End,      // everything has been handed out
    Error,    // the movie cannot be read on (the reason in *error)
};

// Opens a movie held in memory (the bytes are kept by the decoder) or a file
// on disk.  Null, with the reason in `error`, when the container cannot be
// read or holds neither a video nor an audio stream that can be decoded.
MovieDecoderPtr MovieDecoderOpenMemory(std::vector<uint8_t> bytes, std::string* error);
MovieDecoderPtr MovieDecoderOpenFile(const std::string& path, std::string* error);
void MovieDecoderClose(MovieDecoderPtr& decoder);

bool MovieDecoderHasVideo(const MovieDecoder& decoder);
bool MovieDecoderHasAudio(const MovieDecoder& decoder);
// The picture size (0 without video).
int32_t MovieDecoderWidth(const MovieDecoder& decoder);
int32_t MovieDecoderHeight(const MovieDecoder& decoder);

// Reads on until the next picture or some sound comes out, the movie ends or
// it fails.  Sound is appended as interleaved stereo samples.
MovieStep MovieDecoderNext(MovieDecoder& decoder, MoviePicture* picture,
                           std::vector<int16_t>* sound, std::string* error);

// --- writing ---

struct MovieWriteSpec {
    int32_t width = 160;  // even
    int32_t height = 120;
    int32_t framesPerSecond = 25;
    int32_t frames = 25;
    // The colour of each pixel (0x00RRGGBB) of frame f, at x, y from the top.
    uint32_t (*pixel)(int32_t frame, int32_t x, int32_t y) = nullptr;
    // With sound: the tone's frequency in Hz (0: no sound stream).
    int32_t toneHz = 440;
    int32_t channels = 2;  // of the sound: 1 or 2
};

// Writes an MPEG-1 program stream (MPEG-1 video, MP2 sound) to `path`.
// False, with the reason in `error`, when an encoder is missing or the file
// cannot be written.
bool MovieWrite(const std::string& path, const MovieWriteSpec& spec, std::string* error);

}  // namespace vexa::platform
