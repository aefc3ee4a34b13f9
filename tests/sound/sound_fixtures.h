// Sound files made in the test: RIFF WAVE files chunk by chunk (so a test
// can make one lie) and Ogg Vorbis streams encoded with libvorbisenc.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vexa::test {

inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// One chunk: id, the size it declares (the real size unless given) and its
// bytes, padded to an even length as RIFF wants.
inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body,
                                  int64_t declared = -1) {
    std::vector<uint8_t> out(id, id + 4);
    PutLe32(out,
            declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

// A 16-byte "fmt " body.
inline std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    int blockAlign = -1) {
    const uint16_t align =
        blockAlign >= 0 ? static_cast<uint16_t>(blockAlign) : channels * bits / 8;
    std::vector<uint8_t> out;
    PutLe16(out, tag);
    PutLe16(out, channels);
    PutLe32(out, rate);
    PutLe32(out, rate * align);
    PutLe16(out, align);
    PutLe16(out, bits);
    return out;
}

// "RIFF" size "WAVE" and the chunks; the RIFF size is the real one unless given.
inline std::vector<uint8_t> Riff(std::initializer_list<std::vector<uint8_t>> chunks,
                                 int64_t declared = -1) {
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body, declared);
}

inline std::vector<uint8_t> Samples16(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) PutLe16(out, static_cast<uint16_t>(s));
    return out;
}

// A plain 16-bit WAV file of the given interleaved samples.
inline std::vector<uint8_t> Wav16(uint16_t channels, uint32_t rate,
                                  const std::vector<uint8_t>& pcm) {
    return Riff({Chunk("fmt ", FmtBody(1, channels, rate, 16)), Chunk("data", pcm)});
}

// The left channel of `frames` frames of a sine at `hz`, amplitude 0.5.
inline float SineAt(uint32_t frame, uint32_t rate, double hz) {
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * frame / rate));
}

// An Ogg Vorbis stream of `frames` frames: a sine at 440 Hz on the left and
// 660 Hz on the right (mono: the left one).
inline std::vector<uint8_t> OggEncode(int channels, long rate, uint32_t frames) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    auto put = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) put(page);
    uint32_t done = 0;
    bool end = false;
    while (!end) {
        const uint32_t n = std::min<uint32_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (uint32_t i = 0; i < n; ++i) {
                buffer[0][i] = SineAt(done + i, static_cast<uint32_t>(rate), 440.0);
                if (channels > 1)
                    buffer[1][i] = SineAt(done + i, static_cast<uint32_t>(rate), 660.0);
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    put(page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace vexa::test
