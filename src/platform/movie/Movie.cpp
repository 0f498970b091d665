#include "platform/movie/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// How an encoder's quality is set: the MPEG-style fixed quantiser (1 best .. 31 worst), a
// constant-rate factor in the range the encoder declares, or not at all (lossless ones).
enum QualityKind { NoQuality, FixedQuantiser, RateFactor };

// The encoders of libavcodec that take a fixed quantiser through the global quality field.
const char* const quantiserEncoders[] = {"mjpeg", "mpeg4",  "msmpeg4v2", "msmpeg4", "mpeg1video", "mpeg2video",
                                         "h263",  "h263p",  "flv",       "wmv1",    "wmv2",       "h261",
                                         "amv",   "libxvid", "libtheora", "snow"};

QualityKind qualityKind(const AVCodec* codec)
{
    for (const char* name : quantiserEncoders)
        if (std::strcmp(codec->name, name) == 0)
            return FixedQuantiser;
    if (codec->priv_class) {
        const AVClass* cls = codec->priv_class;
        if (av_opt_find(&cls, "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return RateFactor;
    }
    return NoQuality;
}

// The encoder's picture format closest to the captured blue-green-red frame that the scaler
// can produce; AV_PIX_FMT_NONE when there is none.
AVPixelFormat encoderPixelFormat(const AVCodec* codec)
{
    if (!codec->pix_fmts)
        return AV_PIX_FMT_BGR0;
    // Motion JPEG in AVI is read everywhere as full-range 4:2:2 (the range is set apart, on
    // the encoder, rather than through the old full-range format names).
    if (codec->id == AV_CODEC_ID_MJPEG)
        for (AVPixelFormat wanted : {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P})
            for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
                if (*f == wanted)
                    return *f;
    AVPixelFormat usable[256];
    int n = 0;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE && n < 255; ++f)
        if (sws_isSupportedOutput(*f))
            usable[n++] = *f;
    usable[n] = AV_PIX_FMT_NONE;
    if (n == 0)
        return AV_PIX_FMT_NONE;
    return avcodec_find_best_pix_fmt_of_list(usable, AV_PIX_FMT_BGR0, 0, nullptr);
}

// Fills an encoder context for width x height at framesPerSecond, every picture a key frame.
bool configureEncoder(AVCodecContext* context, const AVCodec* codec, int32_t width, int32_t height,
                      int32_t framesPerSecond, int32_t quality)
{
    AVPixelFormat format = encoderPixelFormat(codec);
    if (format == AV_PIX_FMT_NONE)
        return false;
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->time_base = AVRational{1, framesPerSecond};
    context->framerate = AVRational{framesPerSecond, 1};
    context->gop_size = 1;
    context->max_b_frames = 0;
    // One frame in, one frame out: no frame threads (they hold pictures back); encoders that
    // cut a picture into slices may share it out over the machine's cores.
    context->thread_count = 1;
    if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
    }
    // FFV1 spreads over cores only in its version 3, whose slices carry their own checksums.
    if (codec->id == AV_CODEC_ID_FFV1)
        context->level = 3;
    if (codec->id == AV_CODEC_ID_MJPEG)
        context->color_range = AVCOL_RANGE_JPEG;
    if (quality < 0)
        quality = 0;
    if (quality > 100)
        quality = 100;
    switch (qualityKind(codec)) {
    case FixedQuantiser:
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * (31 - (quality * 30 + 50) / 100);
        break;
    case RateFactor: {
        const AVClass* cls = codec->priv_class;
        const AVOption* option = av_opt_find(&cls, "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
        double low = option->min < 0 ? 0 : option->min;
        double high = option->max > 63 ? 63 : option->max;
        av_opt_set_double(context->priv_data, "crf", high - (high - low) * quality / 100.0, 0);
        break;
    }
    case NoQuality:
        break;
    }
    return true;
}

// Encoders that drive a device or a system framework (not all of them say so in their
// capabilities): they need hardware this program does not ask for, and some of them do not
// give back what a failed start took.
bool isDeviceEncoder(const AVCodec* codec)
{
    if (codec->wrapper_name && std::strncmp(codec->wrapper_name, "lib", 3) != 0)
        return true;
    size_t length = std::strlen(codec->name);
    return length > 4 && std::strcmp(codec->name + length - 4, "_omx") == 0;
}

const AVOutputFormat* aviFormat()
{
    return av_guess_format("avi", nullptr, nullptr);
}

// Whether the encoder opens at that size here (drivers, size limits and frame rates vary).
bool encoderOpens(const AVCodec* codec, int32_t width, int32_t height)
{
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return false;
    bool ok = configureEncoder(context, codec, width, height, 33, defaultMovieQuality) &&
              avcodec_open2(context, codec, nullptr) >= 0;
    avcodec_free_context(&context);
    return ok;
}

void copyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

int32_t rawRowBytes(int32_t width)
{
    return (width * 3 + 3) & ~3;
}

} // namespace

bool movieLibrariesRecentEnough()
{
    return avformat_version() >= AV_VERSION_INT(oldestAvformatMajor, oldestAvformatMinor, 0) &&
           avcodec_version() >= AV_VERSION_INT(oldestAvcodecMajor, oldestAvcodecMinor, 0);
}

const char* movieLibraryVersions()
{
    static char text[96];
    unsigned f = avformat_version(), c = avcodec_version();
    std::snprintf(text, sizeof(text), "libavformat %u.%u.%u, libavcodec %u.%u.%u", f >> 16, (f >> 8) & 255, f & 255,
                  c >> 16, (c >> 8) & 255, c & 255);
    return text;
}

int32_t listMovieEncoders(int32_t width, int32_t height, MovieEncoder* encoders, int32_t capacity)
{
    if (capacity <= 0 || width <= 0 || height <= 0)
        return 0;
    int32_t count = 0;
    copyText(encoders[0].name, sizeof(encoders[0].name), uncompressedEncoder);
    copyText(encoders[0].description, sizeof(encoders[0].description), "Uncompressed frames (bottom-up BGR)");
    encoders[0].hasQuality = 0;
    count = 1;

    const AVOutputFormat* avi = aviFormat();
    if (!avi)
        return count;
    // Encoders that cannot open here say why on the library's log; the list is what is left.
    int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (count >= capacity)
            break;
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO || codec->id == AV_CODEC_ID_RAWVIDEO)
            continue;
        if (codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
            continue;
        if (isDeviceEncoder(codec))
            continue;
        if (avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        // AV1 and HEVC have tags in AVI but hardly a player that reads them there, and their
        // encoders take seconds to start.
        if (codec->id == AV_CODEC_ID_AV1 || codec->id == AV_CODEC_ID_HEVC)
            continue;
        if (!encoderOpens(codec, width, height))
            continue;
        MovieEncoder& e = encoders[count++];
        copyText(e.name, sizeof(e.name), codec->name);
        copyText(e.description, sizeof(e.description), codec->long_name ? codec->long_name : codec->name);
        e.hasQuality = qualityKind(codec) != NoQuality;
    }
    av_log_set_level(level);
    return count;
}

struct Movie {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr; // none for uncompressed frames
    SwsContext* scaler = nullptr;      // none when the encoder takes the captured layout
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int32_t width = 0, height = 0, framesPerSecond = 0;
    bool headerWritten = false;
    int descriptor = -1; // the file, made by us; the format's I/O writes through it
};

namespace {

// The format's writes and seeks go to the descriptor the movie's file was made with: the name is
// looked up once, when the file is made, and never again.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writeToFile(void* opaque, const uint8_t* bytes, int count)
#else
int writeToFile(void* opaque, uint8_t* bytes, int count)
#endif
{
    const int fd = static_cast<Movie*>(opaque)->descriptor;
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(n < 0 ? errno : EIO);
        done += int(n);
    }
    return done;
}

int64_t seekInFile(void* opaque, int64_t offset, int whence)
{
    const int fd = static_cast<Movie*>(opaque)->descriptor;
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Makes the file under a name nothing has yet (no file, no link, not even a dangling one) and
// gives the format an I/O of its own over it.
bool openMovieFile(Movie* movie, const char* diskPath)
{
    movie->descriptor = open(diskPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (movie->descriptor < 0)
        return false;
    constexpr int bufferSize = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (buffer)
        movie->format->pb = avio_alloc_context(buffer, bufferSize, 1, movie, nullptr, writeToFile, seekInFile);
    if (!movie->format->pb) {
        av_free(buffer);
        return false;
    }
    movie->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

void closeMovieFile(Movie* movie)
{
    if (movie->format && movie->format->pb) {
        avio_flush(movie->format->pb);
        av_freep(&movie->format->pb->buffer);
        avio_context_free(&movie->format->pb);
    }
    if (movie->descriptor >= 0)
        ::close(movie->descriptor);
    movie->descriptor = -1;
}

void freeMovie(Movie* movie)
{
    if (movie->encoder)
        avcodec_free_context(&movie->encoder);
    if (movie->scaler)
        sws_freeContext(movie->scaler);
    av_frame_free(&movie->frame);
    av_packet_free(&movie->packet);
    closeMovieFile(movie);
    if (movie->format)
        avformat_free_context(movie->format);
    delete movie;
}

// Sends what the encoder has finished to the file, then pushes the file's buffer to the disk.
bool drainEncoder(Movie* movie)
{
    for (;;) {
        int result = avcodec_receive_packet(movie->encoder, movie->packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            return false;
        av_packet_rescale_ts(movie->packet, movie->encoder->time_base, movie->stream->time_base);
        movie->packet->stream_index = movie->stream->index;
        result = av_write_frame(movie->format, movie->packet);
        av_packet_unref(movie->packet);
        if (result < 0)
            return false;
    }
    avio_flush(movie->format->pb);
    return movie->format->pb->error == 0;
}

bool openEncoder(Movie* movie, const char* name, int32_t quality)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        return false;
    movie->encoder = avcodec_alloc_context3(codec);
    if (!movie->encoder ||
        !configureEncoder(movie->encoder, codec, movie->width, movie->height, movie->framesPerSecond, quality))
        return false;
    if (avcodec_open2(movie->encoder, codec, nullptr) < 0)
        return false;
    if (avcodec_parameters_from_context(movie->stream->codecpar, movie->encoder) < 0)
        return false;
    movie->frame = av_frame_alloc();
    if (!movie->frame)
        return false;
    movie->frame->format = movie->encoder->pix_fmt;
    movie->frame->width = movie->width;
    movie->frame->height = movie->height;
    movie->frame->color_range = movie->encoder->color_range;
    if (av_frame_get_buffer(movie->frame, 0) < 0)
        return false;
    if (movie->encoder->pix_fmt != AV_PIX_FMT_BGR0) {
        movie->scaler = sws_getContext(movie->width, movie->height, AV_PIX_FMT_BGR0, movie->width, movie->height,
                                       movie->encoder->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!movie->scaler)
            return false;
        // The captured frame is full-range RGB; a JPEG-range target keeps the full range.
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(movie->scaler, coefficients, 1, coefficients,
                                 movie->encoder->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

// Uncompressed frames as classic AVI readers take them: 24-bit BGR, rows bottom first and
// padded to 4 bytes, the height stored positive (the "BottomUp" note keeps it so).
bool describeUncompressed(Movie* movie)
{
    AVCodecParameters* p = movie->stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_RAWVIDEO;
    p->codec_tag = 0;
    p->format = AV_PIX_FMT_BGR24;
    p->bits_per_coded_sample = 24;
    p->width = movie->width;
    p->height = movie->height;
    static const char note[9] = {'B', 'o', 't', 't', 'o', 'm', 'U', 'p', '\0'};
    p->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(note) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata)
        return false;
    std::memcpy(p->extradata, note, sizeof(note));
    p->extradata_size = sizeof(note);
    return true;
}

bool writeUncompressed(Movie* movie, const uint8_t* rows, int32_t frameNumber)
{
    const int32_t rowBytes = rawRowBytes(movie->width);
    if (av_new_packet(movie->packet, rowBytes * movie->height) < 0)
        return false;
    uint8_t* out = movie->packet->data;
    for (int32_t y = 0; y < movie->height; ++y) {
        const uint8_t* in = rows + size_t(y) * movie->width * 4;
        uint8_t* o = out + size_t(y) * rowBytes;
        for (int32_t x = 0; x < movie->width; ++x) {
            o[x * 3 + 0] = in[x * 4 + 0];
            o[x * 3 + 1] = in[x * 4 + 1];
            o[x * 3 + 2] = in[x * 4 + 2];
        }
        std::memset(o + movie->width * 3, 0, size_t(rowBytes - movie->width * 3));
    }
    movie->packet->pts = movie->packet->dts =
        av_rescale_q(frameNumber, AVRational{1, movie->framesPerSecond}, movie->stream->time_base);
    movie->packet->duration = av_rescale_q(1, AVRational{1, movie->framesPerSecond}, movie->stream->time_base);
    movie->packet->flags |= AV_PKT_FLAG_KEY;
    movie->packet->stream_index = movie->stream->index;
    int result = av_write_frame(movie->format, movie->packet);
    av_packet_unref(movie->packet);
    if (result < 0)
        return false;
    avio_flush(movie->format->pb);
    return movie->format->pb->error == 0;
}

} // namespace

Movie* createMovie(const char* diskPath, int32_t width, int32_t height, int32_t framesPerSecond,
                   const MovieOptions& options)
{
    if (!diskPath || width <= 0 || height <= 0 || framesPerSecond <= 0 || !options.encoder[0])
        return nullptr;
    Movie* movie = new Movie;
    movie->width = width;
    movie->height = height;
    movie->framesPerSecond = framesPerSecond;
    bool fileOpened = false;
    bool ok = avformat_alloc_output_context2(&movie->format, aviFormat(), nullptr, diskPath) >= 0 && movie->format;
    if (ok)
        ok = (movie->stream = avformat_new_stream(movie->format, nullptr)) != nullptr;
    if (ok) {
        movie->stream->time_base = AVRational{1, framesPerSecond};
        movie->stream->avg_frame_rate = AVRational{framesPerSecond, 1};
        movie->stream->r_frame_rate = AVRational{framesPerSecond, 1};
        movie->packet = av_packet_alloc();
        ok = movie->packet != nullptr;
    }
    if (ok) {
        if (std::strcmp(options.encoder, uncompressedEncoder) == 0)
            ok = describeUncompressed(movie);
        else
            ok = openEncoder(movie, options.encoder, options.quality);
    }
    if (ok) {
        ok = openMovieFile(movie, diskPath);
        fileOpened = movie->descriptor >= 0;
    }
    if (ok)
        ok = movie->headerWritten = avformat_write_header(movie->format, nullptr) >= 0;
    if (ok) {
        avio_flush(movie->format->pb);
        ok = movie->format->pb->error == 0;
    }
    if (!ok) {
        freeMovie(movie);
        if (fileOpened)
            unlink(diskPath);
        return nullptr;
    }
    return movie;
}

bool writeMovieFrame(Movie* movie, const uint8_t* rows, int32_t frameNumber)
{
    if (!movie || !rows || frameNumber < 0)
        return false;
    if (!movie->encoder)
        return writeUncompressed(movie, rows, frameNumber);

    if (av_frame_make_writable(movie->frame) < 0)
        return false;
    // The capture runs bottom row first; pictures are encoded top row first.
    const int stride = movie->width * 4;
    const uint8_t* top = rows + size_t(movie->height - 1) * stride;
    if (movie->scaler) {
        const uint8_t* source[4] = {top, nullptr, nullptr, nullptr};
        const int strides[4] = {-stride, 0, 0, 0};
        sws_scale(movie->scaler, source, strides, 0, movie->height, movie->frame->data, movie->frame->linesize);
    } else {
        for (int32_t y = 0; y < movie->height; ++y)
            std::memcpy(movie->frame->data[0] + size_t(y) * movie->frame->linesize[0], top - size_t(y) * stride,
                        size_t(stride));
    }
    movie->frame->pts = frameNumber;
    movie->frame->pict_type = AV_PICTURE_TYPE_I;
    movie->frame->key_frame = 1;
    if (avcodec_send_frame(movie->encoder, movie->frame) < 0)
        return false;
    return drainEncoder(movie);
}

void closeMovie(Movie* movie)
{
    if (!movie)
        return;
    if (movie->headerWritten) {
        if (movie->encoder && avcodec_send_frame(movie->encoder, nullptr) >= 0)
            drainEncoder(movie);
        av_write_trailer(movie->format);
    }
    freeMovie(movie);
}

} // namespace platform
