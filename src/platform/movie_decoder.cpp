/*
 * Decodes a movie from memory or a file with the FFmpeg libraries into bottom-up 32-bit pictures
 * and interleaved 16-bit stereo sound, and writes MPEG-1 movies from a pixel callback and a sine
 * tone. Both openers fill a Source and hand it to OpenOn, which puts it under the demuxer and
 * opens the best video and audio streams. MovieDecoderNext then advances one step a call: it first
 * takes what the decoders hold and reads another packet only when neither gives anything. The
 * decoder object keeps the state between calls, including the expected time of the next picture
 * and the flags that lead to the end. MovieWrite shares no state with this and runs from set-up to
 * trailer in one call.
 */
#include "platform/movie_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vexa::platform {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// A broken stream may keep giving packets that decode to nothing; after this
// many in a row the movie counts as unreadable instead of spinning on.
constexpr int kFruitlessPacketsMax = 4096;
// How far, in milliseconds, a picture's time stamp may lie ahead of the expected time. With 1000
// expected, 6000 is kept and 6001 is replaced by 1000.
constexpr int64_t kTimeJumpMaxMs = 5000;

std::string AvText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Where the demuxer reads from: the bytes in memory, or a file.
struct Source {
    // Bytes and position count only while file is null; an open file keeps its own position and is
    // closed with the Source.
    std::vector<uint8_t> bytes;
    size_t position = 0;
    std::FILE* file = nullptr;
    ~Source() {
        if (file) std::fclose(file);
    }
};

// The demuxer's read callback. It may return fewer bytes than asked for, but the end must be
// reported as AVERROR_EOF, not as 0.
int SourceRead(void* opaque, uint8_t* out, int size) {
    auto* s = static_cast<Source*>(opaque);
    if (size <= 0) return AVERROR_EOF;
    if (s->file) {
        size_t got = std::fread(out, 1, static_cast<size_t>(size), s->file);
        // fread gives 0 both at the end and on a failure; only ferror tells them apart.
        if (got == 0) return std::ferror(s->file) ? AVERROR(EIO) : AVERROR_EOF;
        return static_cast<int>(got);
    }
    if (s->position >= s->bytes.size()) return AVERROR_EOF;
    size_t n = std::min(static_cast<size_t>(size), s->bytes.size() - s->position);
    std::memcpy(out, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<int>(n);
}

int64_t SourceSeek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<Source*>(opaque);
    // AVSEEK_FORCE is a flag added to whence; left in, it would make each comparison below fail.
    whence &= ~AVSEEK_FORCE;
    if (s->file) {
        // AVSEEK_SIZE asks for the length without moving, so the old position is restored after
        // the trip to the end.
        if (whence == AVSEEK_SIZE) {
            long here = std::ftell(s->file);
            if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return -1;
            long end = std::ftell(s->file);
            std::fseek(s->file, here, SEEK_SET);
            return end;
        }
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
        if (std::fseek(s->file, static_cast<long>(offset), whence) != 0) return -1;
        return std::ftell(s->file);
    }
    const int64_t size = static_cast<int64_t>(s->bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                   : whence == SEEK_END ? size
                                        : -1;
    if (base < 0) return -1;
    // Compared by subtraction so that a huge offset cannot overflow a sum. With 100 bytes and
    // position 40, SEEK_CUR accepts offsets from -40 to 60; landing exactly on the end is allowed,
    // and the next read reports the end.
    if (offset > size - base || offset < -base) return -1;
    s->position = static_cast<size_t>(base + offset);
    return base + offset;
}

// A broken movie is reported once, by the caller; the libraries' own
// complaints about every damaged packet would drown that line.
void LibraryQuiet() {
    // The static runs its initializer once, even with several threads opening movies. The log
    // level is global to the process, so it also silences FFmpeg for other users of the library.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

}  // namespace

// Everything one open movie owns. Fields are filled step by step while opening, so the destructor
// must cope with any of them still being null or unset.
struct MovieDecoder {
    std::unique_ptr<Source> source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // The sound shape the resampler was made for: a stream may change it
    // between frames, and a frame read with another shape's layout would be
    // read past its planes.
    AVChannelLayout resamplerLayout{};
    int resamplerFormat = -1;
    int resamplerRate = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Scratch space for the scaler's output, kept so that pictures of the same size need no new
    // allocation.
    std::vector<uint8_t> bgra;
    // Set once the demuxer has no more packets and the decoders have been told so; the drained
    // flags follow when each decoder has given its last frame.
    bool demuxEnded = false;
    bool videoDrained = false;
    bool audioDrained = false;
    // Where the last picture ended, and thus the time given to a picture without a usable time
    // stamp.
    int64_t nextVideoMs = 0;
    // Packets read since the last picture or sound came out.
    int fruitless = 0;

    // The demuxer is closed before its I/O context, and the Source, being a member, goes only
    // after this body, so nothing reads through a dead pointer.
    ~MovieDecoder() {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        // Custom I/O is not freed by avformat_close_input. The buffer is taken from the context
        // because the library may have replaced the one first given to it.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

namespace {

// Returns an open decoder that the caller owns, or null. The stream's parameters must be copied in
// before avcodec_open2, since many decoders need the size or the header data at start-up.
AVCodecContext* OpenDecoder(AVStream* stream, std::string* why) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *why = "no decoder for its ";
        *why += avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    int rc = avcodec_parameters_to_context(c, stream->codecpar);
    if (rc >= 0) {
        // Tells the decoder the unit of the packets' time stamps.
        c->pkt_timebase = stream->time_base;
        rc = avcodec_open2(c, codec, nullptr);
    }
    if (rc < 0) {
        *why = "its " + std::string(codec->name) + " stream cannot be decoded: " + AvText(rc);
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// Builds the decoder in a unique_ptr, so each early return frees whatever was made up to that
// point. The Source moves in first, because the I/O context keeps a raw pointer to it.
MovieDecoderPtr OpenOn(std::unique_ptr<Source> source, std::string* error) {
    LibraryQuiet();
    auto d = std::make_unique<MovieDecoder>();
    d->source = std::move(source);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    d->io = avio_alloc_context(buffer, kIoBufferBytes, 0, d->source.get(), &SourceRead, nullptr,
                               &SourceSeek);
    // The buffer belongs to the I/O context only once that exists; until then it has to be freed
    // by hand.
    if (!d->io) {
        av_free(buffer);
        return nullptr;
    }
    d->format = avformat_alloc_context();
    if (!d->format) return nullptr;
    d->format->pb = d->io;
    // Marks the I/O context as ours, so that closing the format leaves it to the destructor.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int rc = avformat_open_input(&d->format, nullptr, nullptr, nullptr);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        d->format = nullptr;
        if (error) *error = "not a movie that can be read (" + AvText(rc) + ")";
        return nullptr;
    }
    // Reads ahead into the movie, since some formats, MPEG program streams among them, do not
    // describe their streams in a header.
    rc = avformat_find_stream_info(d->format, nullptr);
    if (rc < 0) {
        if (error) *error = "its streams cannot be read (" + AvText(rc) + ")";
        return nullptr;
    }
    std::string why;
    int v = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
        AVStream* s = d->format->streams[v];
        const int w = s->codecpar->width, h = s->codecpar->height;
        // Checked before the decoder is opened, so a header with an absurd size is refused early.
        if (w <= 0 || h <= 0 || w > kMovieSizeMax || h > kMovieSizeMax) {
            why = "its picture size " + std::to_string(w) + "x" + std::to_string(h) +
                  " is not one we show";
        } else if ((d->video = OpenDecoder(s, &why)) != nullptr) {
            d->videoIndex = v;
        }
    }
    int a = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
        AVStream* s = d->format->streams[a];
        std::string audioWhy;
        if ((d->audio = OpenDecoder(s, &audioWhy)) != nullptr) {
            // Sound that cannot be decoded does not stop a movie whose pictures can. Its reason is
            // kept only when the video gave none, and is reported only when nothing at all could
            // be opened.
            d->audioIndex = a;
        } else if (why.empty()) {
            why = audioWhy;
        }
    }
    if (v >= 0 && d->videoIndex < 0) {
        // A video stream we cannot show: better no movie than sound alone.
        if (error) *error = why;
        return nullptr;
    }
    if (d->videoIndex < 0 && d->audioIndex < 0) {
        if (error) *error = why.empty() ? "it holds neither pictures nor sound" : why;
        return nullptr;
    }
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame) return nullptr;
    // A stream that is absent counts as drained from the start; otherwise a movie with only sound
    // or only pictures would not reach its end.
    if (d->videoIndex < 0) d->videoDrained = true;
    if (d->audioIndex < 0) d->audioDrained = true;
    return MovieDecoderPtr(d.release());
}

// Milliseconds since the stream's start, or -1 without a usable stamp. With a time base of
// 1/90000, a start of 90000 and a stamp of 99000, the 9000 ticks between them give 100 ms. A stamp
// before the start also comes out negative, and ConvertPicture treats both alike.
int64_t FrameTimeMs(const MovieDecoder& d, const AVFrame* f, int streamIndex) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return -1;
    const AVStream* s = d.format->streams[streamIndex];
    int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    // The file's time stamps are 64-bit and may lie: a difference that does
    // not fit counts as no time stamp, so the picture follows the one before.
    int64_t since = 0;
    if (__builtin_sub_overflow(ts, start, &since)) return -1;
    return av_rescale_q(since, s->time_base, AVRational{1, 1000});
}

// Turns a decoded frame into pixels and gives it a time and a duration. The size is checked again
// here because a stream may change it after the header.
bool ConvertPicture(MovieDecoder& d, const AVFrame* f, MoviePicture* out, std::string* error) {
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0 || w > kMovieSizeMax || h > kMovieSizeMax) {
        if (error) *error = "a picture of an impossible size";
        return false;
    }
    // Returns the same scaler while size and format stay the same and makes a new one when they
    // change. Both sizes are equal, so only the pixel format is converted.
    d.scaler = sws_getCachedContext(d.scaler, w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.scaler) {
        if (error) *error = "its pictures cannot be converted";
        return false;
    }
    const size_t stride = static_cast<size_t>(w) * 4;
    d.bgra.resize(stride * static_cast<size_t>(h));
    uint8_t* planes[4] = {d.bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(d.scaler, f->data, f->linesize, 0, h, planes, strides);
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Rows are stored bottom first: source row 0 goes to row h - 1. The bytes come as blue, green,
    // red, alpha, and alpha is dropped, so hex 10 20 30 FF becomes 0x00302010.
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = d.bgra.data() + stride * static_cast<size_t>(y);
        uint32_t* dst =
            out->pixels.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x, src += 4)
            dst[x] = (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[1]) << 8) |
                     src[0];
    }
    const AVStream* s = d.format->streams[d.videoIndex];
    int64_t duration = 0;
    if (f->pkt_duration > 0)
        duration = av_rescale_q(f->pkt_duration, s->time_base, AVRational{1, 1000});
    // Without a duration on the frame the stream's rate decides: 30000/1001 pictures a second give
    // 33 ms. With no rate either, 40 ms is used.
    if (duration <= 0) {
        AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        duration = rate.num > 0 && rate.den > 0 ? av_rescale(1000, rate.den, rate.num) : 40;
    }
    // At least 1 ms, so that the expected time moves past this picture, and at most a second, so
    // that a damaged duration cannot freeze it.
    duration = std::clamp<int64_t>(duration, 1, 1000);
    int64_t t = FrameTimeMs(d, f, d.videoIndex);
    // A time stamp that jumps far ahead (a damaged stream) would hold the
    // picture back for as long; such a picture follows the one before.
    if (t < 0 || t > d.nextVideoMs + kTimeJumpMaxMs) t = d.nextVideoMs;
    out->timeMs = t;
    out->durationMs = duration;
    // Counted from the time actually given. A stamp earlier than expected is kept, so this value
    // can also go back.
    d.nextVideoMs = t + duration;
    return true;
}

// The highest sound rate converted.  The resampler's set-up grows with the
// rate: 10 ms for 768 kHz, 150 ms for 4 MHz, and half a minute for the rate
// of over a billion that a damaged header gave.
constexpr int kSoundRateMax = 768000;

// Appends the frame to *out as interleaved stereo at kMovieAudioRate; what the vector already
// holds stays in front.
bool ConvertSound(MovieDecoder& d, const AVFrame* f, std::vector<int16_t>* out,
                  std::string* error) {
    if (f->sample_rate <= 0 || f->sample_rate > kSoundRateMax) {
        if (error)
            *error =
                "its sound rate of " + std::to_string(f->sample_rate) + " Hz is not one we play";
        return false;
    }
    AVChannelLayout in = {};
    // Some frames carry no channel layout. They get the default one for the decoder's channel
    // count, or for two channels when that is unknown too.
    if (f->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&in, &f->ch_layout);
    else
        av_channel_layout_default(
            &in, d.audio->ch_layout.nb_channels > 0 ? d.audio->ch_layout.nb_channels : 2);
    // Freeing the resampler sets it to null, which makes the block below build one for the new
    // shape.
    if (d.resampler && (f->format != d.resamplerFormat || f->sample_rate != d.resamplerRate ||
                        av_channel_layout_compare(&in, &d.resamplerLayout) != 0))
        swr_free(&d.resampler);
    if (!d.resampler) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        int rc = swr_alloc_set_opts2(
            &d.resampler, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(kMovieAudioRate), &in,
            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (rc < 0 || swr_init(d.resampler) < 0) {
            if (error) *error = "its sound cannot be converted";
            swr_free(&d.resampler);
            av_channel_layout_uninit(&in);
            return false;
        }
        av_channel_layout_uninit(&d.resamplerLayout);
        // The layout's ownership passes to the decoder here, which is why this branch does not
        // release the local one as the other does.
        d.resamplerLayout = in;
        d.resamplerFormat = f->format;
        d.resamplerRate = f->sample_rate;
    } else {
        av_channel_layout_uninit(&in);
    }
    // An upper bound that includes samples the resampler still holds from earlier frames. More
    // than ten seconds from one frame is refused before any memory is taken for it.
    const int64_t room64 = swr_get_out_samples(d.resampler, f->nb_samples > 0 ? f->nb_samples : 0);
    if (room64 < 0 || room64 > 10 * static_cast<int64_t>(kMovieAudioRate)) {
        if (error) *error = "a sound frame of an impossible length";
        return false;
    }
    const int room = static_cast<int>(room64);
    const size_t before = out->size();
    out->resize(before + static_cast<size_t>(room) * 2);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out->data() + before);
    // extended_data lists all planes, also for planar sound with more channels than the data array
    // has room for.
    int got = swr_convert(d.resampler, &dst, room, const_cast<const uint8_t**>(f->extended_data),
                          f->nb_samples);
    if (got < 0) {
        out->resize(before);
        if (error) *error = "its sound cannot be converted";
        return false;
    }
    // Cuts the reserved room back to what was made: with room for 1200 frames and 1152 converted,
    // 2304 values remain.
    out->resize(before + static_cast<size_t>(got) * 2);
    return true;
}

// Takes what a decoder has ready.  1: something came out, 0: nothing yet,
// -1: an error; *drained once the decoder has given everything.
int Receive(MovieDecoder& d, AVCodecContext* c, bool* drained, MoviePicture* picture,
            std::vector<int16_t>* sound, std::string* error) {
    int rc = avcodec_receive_frame(c, d.frame);
    // The decoder wants another packet first; this is the usual answer between frames, not a
    // failure.
    if (rc == AVERROR(EAGAIN)) return 0;
    if (rc == AVERROR_EOF) {
        *drained = true;
        return 0;
    }
    if (rc < 0) {
        if (error) *error = "a frame cannot be decoded (" + AvText(rc) + ")";
        return -1;
    }
    // Both decoders share d.frame, so the context it came from decides which conversion applies.
    bool ok = c == d.video ? ConvertPicture(d, d.frame, picture, error)
                           : ConvertSound(d, d.frame, sound, error);
    // Done whether or not the conversion worked, so the frame does not hold on to the decoder's
    // buffers.
    av_frame_unref(d.frame);
    return ok ? 1 : -1;
}

}  // namespace

MovieDecoderPtr MovieDecoderOpenMemory(std::vector<uint8_t> bytes, std::string* error) {
    auto source = std::make_unique<Source>();
    source->bytes = std::move(bytes);
    return OpenOn(std::move(source), error);
}

// The Source owns the file from here on, so it is closed both when opening fails and when the
// decoder is deleted.
MovieDecoderPtr MovieDecoderOpenFile(const std::string& path, std::string* error) {
    auto source = std::make_unique<Source>();
    source->file = std::fopen(path.c_str(), "rb");
    if (!source->file) {
        if (error) *error = "the file cannot be opened";
        return nullptr;
    }
    return OpenOn(std::move(source), error);
}

void MovieDecoderDelete::operator()(MovieDecoder* decoder) const {
    delete decoder;
}

void MovieDecoderClose(MovieDecoderPtr& decoder) {
    decoder.reset();
}

bool MovieDecoderHasVideo(const MovieDecoder& d) {
    return d.videoIndex >= 0;
}
bool MovieDecoderHasAudio(const MovieDecoder& d) {
    return d.audioIndex >= 0;
}
// The decoder's current size, 0 for a movie without pictures. Each picture carries its own size as
// well.
int32_t MovieDecoderWidth(const MovieDecoder& d) {
    return d.video ? d.video->width : 0;
}
int32_t MovieDecoderHeight(const MovieDecoder& d) {
    return d.video ? d.video->height : 0;
}

MovieStep MovieDecoderNext(MovieDecoder& d, MoviePicture* picture, std::vector<int16_t>* sound,
                           std::string* error) {
    // A caller may pass null for what it does not want. The frames are still decoded and
    // converted, since the drained flags and the picture times depend on it.
    std::vector<int16_t> scratch;
    if (!sound) sound = &scratch;
    MoviePicture unused;
    if (!picture) picture = &unused;
    for (;;) {
        // What the decoders hold comes out before anything more is read.
        if (d.video && !d.videoDrained) {
            int r = Receive(d, d.video, &d.videoDrained, picture, sound, error);
            if (r < 0) return MovieStep::Error;
            if (r > 0) {
                d.fruitless = 0;
                return MovieStep::Picture;
            }
        }
        // Reached only when the video decoder gave nothing, so waiting pictures come out before
        // waiting sound.
        if (d.audio && !d.audioDrained) {
            int r = Receive(d, d.audio, &d.audioDrained, picture, sound, error);
            if (r < 0) return MovieStep::Error;
            if (r > 0) {
                d.fruitless = 0;
                return MovieStep::Sound;
            }
        }
        // The flags are not reset, so further calls after the end return End again.
        if (d.videoDrained && d.audioDrained) return MovieStep::End;
        if (d.demuxEnded) {
            // Both decoders were flushed; a decoder that still reports
            // nothing ready after the flush is done.
            if (d.video && !d.videoDrained) d.videoDrained = true;
            if (d.audio && !d.audioDrained) d.audioDrained = true;
            continue;
        }
        int rc = av_read_frame(d.format, d.packet);
        if (rc < 0) {
            // The end, or a file cut short: what was read plays out.
            d.demuxEnded = true;
            // A null packet starts the flush: frames held back for reordering come out on the next
            // turns, then the decoder reports its end.
            if (d.video) avcodec_send_packet(d.video, nullptr);
            if (d.audio) avcodec_send_packet(d.audio, nullptr);
            continue;
        }
        // Packets of streams that were not chosen match neither index and are thrown away, though
        // they still count as fruitless.
        AVCodecContext* c = d.packet->stream_index == d.videoIndex   ? d.video
                            : d.packet->stream_index == d.audioIndex ? d.audio
                                                                     : nullptr;
        if (c) {
            // The decoder was emptied just above, so it has room for this packet.
            rc = avcodec_send_packet(c, d.packet);
            // A damaged packet is dropped, as players do; the stream goes on.
            (void)rc;
        }
        av_packet_unref(d.packet);
        // The 4097th packet in a row without output is the one that fails; any picture or sound
        // starts the count again.
        if (++d.fruitless > kFruitlessPacketsMax) {
            if (error) *error = "it gives nothing that can be shown or heard";
            return MovieStep::Error;
        }
        // Handing control back after each packet keeps one call short; the caller simply calls
        // again.
        return MovieStep::Nothing;
    }
}

// --- writing ---

namespace {

// Owns all that MovieWrite makes, so its many early returns need no clean-up. The file is closed
// only if it was opened, and freeing the format also frees its streams.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Writer() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Writes out each packet the encoder has ready. Running dry is success, both when it wants more
// input and after a flush.
bool Drain(Writer& w, AVCodecContext* c, AVStream* s, std::string* error) {
    for (;;) {
        int rc = avcodec_receive_packet(c, w.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            if (error) *error = "encoding failed: " + AvText(rc);
            return false;
        }
        // The muxer may choose its own stream time base when the header is written. With 1/90000,
        // picture 1 at 25 a second moves from time 1 to 3600.
        av_packet_rescale_ts(w.packet, c->time_base, s->time_base);
        w.packet->stream_index = s->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next turn.
        rc = av_interleaved_write_frame(w.format, w.packet);
        if (rc < 0) {
            if (error) *error = "writing failed: " + AvText(rc);
            return false;
        }
    }
}

// Sends one frame and writes what comes of it. A null frame flushes the encoder, which accepts no
// frames after that.
bool Encode(Writer& w, AVCodecContext* c, AVStream* s, AVFrame* f, std::string* error) {
    int rc = avcodec_send_frame(c, f);
    if (rc < 0) {
        if (error) *error = "encoding failed: " + AvText(rc);
        return false;
    }
    return Drain(w, c, s, error);
}

}  // namespace

bool MovieWrite(const std::string& path, const MovieWriteSpec& spec, std::string* error) {
    // Width and height must be even because YUV 4:2:0 stores colour at half the size in both
    // directions.
    if (spec.width <= 0 || spec.height <= 0 || (spec.width & 1) || (spec.height & 1) ||
        spec.framesPerSecond <= 0 || spec.frames <= 0 || !spec.pixel ||
        (spec.channels != 1 && spec.channels != 2)) {
        if (error) *error = "a movie of that shape cannot be written";
        return false;
    }
    LibraryQuiet();
    Writer w;
    // The format is named outright, so the path's extension does not matter.
    int rc = avformat_alloc_output_context2(&w.format, nullptr, "mpeg", path.c_str());
    if (rc < 0 || !w.format) {
        if (error) *error = "no MPEG program stream writer";
        return false;
    }
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!vc) {
        if (error) *error = "no MPEG-1 video encoder";
        return false;
    }
    w.video = avcodec_alloc_context3(vc);
    w.video->width = spec.width;
    w.video->height = spec.height;
    // One tick per picture, so the picture number serves as its time stamp.
    w.video->time_base = AVRational{1, spec.framesPerSecond};
    w.video->framerate = AVRational{spec.framesPerSecond, 1};
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->gop_size = 12;
    w.video->bit_rate = 800000;
    // Has to be decided before the encoder is opened, as it changes where the encoder puts its
    // headers.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(w.video, vc, nullptr);
    if (rc < 0) {
        if (error) *error = "the video encoder does not start: " + AvText(rc);
        return false;
    }
    w.videoStream = avformat_new_stream(w.format, nullptr);
    // Copied after opening, when the encoder has settled its final parameters.
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;

    // A tone of 0 or less makes a movie without sound; w.audio then stays null and the later steps
    // skip it.
    if (spec.toneHz > 0) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!ac) {
            if (error) *error = "no MP2 encoder";
            return false;
        }
        w.audio = avcodec_alloc_context3(ac);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = 44100;
        av_channel_layout_default(&w.audio->ch_layout, spec.channels);
        w.audio->bit_rate = 128000;
        w.audio->time_base = AVRational{1, 44100};
        rc = avcodec_open2(w.audio, ac, nullptr);
        if (rc < 0) {
            if (error) *error = "the sound encoder does not start: " + AvText(rc);
            return false;
        }
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }

    rc = avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        if (error) *error = "the file cannot be written: " + AvText(rc);
        return false;
    }
    // Needs the file open and both streams added, since the header describes them all.
    rc = avformat_write_header(w.format, nullptr);
    if (rc < 0) {
        if (error) *error = "writing failed: " + AvText(rc);
        return false;
    }
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();

    std::vector<uint32_t> rgb(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height));
    w.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    int64_t samplesDone = 0;
    for (int32_t f = 0; f < spec.frames; ++f) {
        for (int32_t y = 0; y < spec.height; ++y)
            for (int32_t x = 0; x < spec.width; ++x)
                rgb[static_cast<size_t>(y) * static_cast<size_t>(spec.width) +
                    static_cast<size_t>(x)] = spec.pixel(f, x, y) | 0xFF000000u;
        // The frame also serves for sound and the encoder may still hold the last picture's
        // buffer, so each picture gets a fresh one.
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_YUV420P;
        w.frame->width = spec.width;
        w.frame->height = spec.height;
        if (av_frame_get_buffer(w.frame, 0) < 0) return false;
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
        int srcStride[1] = {spec.width * 4};
        sws_scale(w.scaler, src, srcStride, 0, spec.height, w.frame->data, w.frame->linesize);
        w.frame->pts = f;
        if (!Encode(w, w.video, w.videoStream, w.frame, error)) return false;

        // The sound up to the end of this picture, in the encoder's frame size.
        const int64_t soundEnd = static_cast<int64_t>(f + 1) * 44100 / spec.framesPerSecond;
        while (w.audio && samplesDone + w.audio->frame_size <= soundEnd) {
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = 44100;
            av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            w.frame->nb_samples = w.audio->frame_size;
            if (av_frame_get_buffer(w.frame, 0) < 0) return false;
            auto* samples = reinterpret_cast<int16_t*>(w.frame->data[0]);
            for (int i = 0; i < w.audio->frame_size; ++i) {
                // Time runs on from the samples already written, so the wave has no break between
                // frames.
                double t = static_cast<double>(samplesDone + i) / 44100.0;
                auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * spec.toneHz * t));
                for (int32_t c = 0; c < spec.channels; ++c) samples[spec.channels * i + c] = v;
            }
            // The sound encoder's time base is one sample, so the count of samples before this
            // frame is its time stamp.
            w.frame->pts = samplesDone;
            samplesDone += w.audio->frame_size;
            if (!Encode(w, w.audio, w.audioStream, w.frame, error)) return false;
        }
    }
    // Both encoders may hold frames back; they must be flushed before the trailer, or the last
    // pictures and sound would be missing.
    if (!Encode(w, w.video, w.videoStream, nullptr, error)) return false;
    if (w.audio && !Encode(w, w.audio, w.audioStream, nullptr, error)) return false;
    rc = av_write_trailer(w.format);
    if (rc < 0) {
        if (error) *error = "writing failed: " + AvText(rc);
        return false;
    }
    return true;
}

}  // namespace vexa::platform
