/*
 * Encodes frames with FFmpeg's libraries into Matroska, MP4 or WebM, with the muxer's bytes going
 * to an already open FILE. Constructing the recorder sets up muxer, encoder and picture and writes
 * the header. Each AddFrame then draws the palette pixels into one reused picture, sends it to the
 * encoder and passes finished packets to the muxer, which writes through WriteToFile. The first
 * error is kept in Encoder, and from then on frames are refused. Finish drains the encoder, writes
 * the trailer and closes the file; the destructor calls it too.
 */
#include "recorders/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "seam/refresh.h"

namespace {

constexpr int AvioBufferBytes = 1 << 16;
constexpr int LargestRateDenominator = 100000;
constexpr int BytesPerBgr0Pixel = 4;
// Enough threads to keep a recording at the pace shown, few enough to leave
// the machine to everything else.
constexpr unsigned MostEncoderThreads = 8;

// What differs between the kinds. The width and height are those of the encoded picture, so
// already enlarged where a kind enlarges. Unused entries of options stay null, and OpenEncoder
// skips them.
struct KindSettings {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixelFormat;
    int width, height;
    AVRational sampleAspect;
    // Encoder options, name then value; chosen so encoding is quick at
    // 1600x1200 (x264's ultrafast leaves out the deblocking filter too,
    // which suits the sharp pixel blocks). VP9's crf without a bit rate is
    // constant quality.
    std::array<std::array<const char*, 2>, 7> options;
};

KindSettings SettingsOf(VideoKind kind) {
    switch (kind) {
        case VideoKind::LosslessMatroska:
            // Stored pixel for pixel, with the shape left to the player: pixels 5:6 wide make
            // 320x200 show as about 266.7x200, which is 4:3. BGR0 keeps the colours in RGB, so
            // nothing is lost to a YUV conversion.
            return {"matroska",
                    "ffv1",
                    AV_PIX_FMT_BGR0,
                    DisplayWidth,
                    DisplayHeight,
                    AVRational{5, 6},
                    {{{"level", "3"}, {"slicecrc", "1"}}}};
        // The shape is in the pixels themselves here: 320 x 5 by 200 x 6 is 1600x1200, already
        // 4:3, so the sample aspect is square.
        case VideoKind::H264Mp4:
            return {"mp4",
                    "libx264",
                    AV_PIX_FMT_YUV420P,
                    DisplayWidth * ShareablePixelWidth,
                    DisplayHeight * ShareablePixelHeight,
                    AVRational{1, 1},
                    {{{"preset", "ultrafast"}, {"crf", "20"}}}};
        case VideoKind::Vp9WebM:
            return {"webm",
                    "libvpx-vp9",
                    AV_PIX_FMT_YUV420P,
                    DisplayWidth * ShareablePixelWidth,
                    DisplayHeight * ShareablePixelHeight,
                    AVRational{1, 1},
                    {{{"deadline", "realtime"},
                      {"cpu-used", "8"},
                      {"row-mt", "1"},
                      {"tile-columns", "2"},
                      {"lag-in-frames", "0"},
                      {"crf", "30"},
                      {"b", "0"}}}};
    }
    return {};
}

// The file the muxer writes, and the error of the first write that failed:
// libavformat's own report of it comes later, or not at all.
struct Output {
    std::FILE* file;
    int error = 0;
};

// The muxer's write callback. A short write counts as a failure even when some bytes went out.
// Only the first error is stored, since later ones are often mere consequences, and EIO stands in
// when errno says nothing.
int WriteToFile(void* opaque, std::uint8_t* bytes, int size) {
    auto& output = *static_cast<Output*>(opaque);
    const auto length = static_cast<std::size_t>(size);
    if (std::fwrite(bytes, 1, length, output.file) == length) {
        return size;
    }
    if (output.error == 0) {
        output.error = errno != 0 ? errno : EIO;
    }
    return AVERROR(output.error);
}

// Measures by seeking to the end and back. The position must be restored, or the muxer's next
// write would land at the end of the file; -1 when the file cannot seek.
std::int64_t SizeOf(std::FILE* file) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t size = ftello(file);
    return fseeko(file, here, SEEK_SET) == 0 ? size : -1;
}

// The MP4 muxer goes back to fill in sizes; a pipe cannot, and the muxer
// hears so.
std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence) {
    std::FILE* file = static_cast<Output*>(opaque)->file;
    // AVSEEK_SIZE asks for the file's size and moves nothing. AVSEEK_FORCE is only a hint, and is
    // masked off below because fseeko knows just the plain whence values.
    if ((whence & AVSEEK_SIZE) != 0) {
        return SizeOf(file);
    }
    if (fseeko(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) {
        return AVERROR(EIO);
    }
    return ftello(file);
}

// These deleters let unique_ptr own libav objects. Several of the free functions take the address
// of a pointer and null it; that happens to the deleter's own copy, which is harmless.
struct FreeFormat {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct FreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeScaler {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
// Frees the buffer through the context, not through the pointer first allocated, because
// libavformat may have replaced the buffer meanwhile. The context itself does not free it.
struct FreeAvio {
    void operator()(AVIOContext* avio) const {
        av_freep(&avio->buffer);
        avio_context_free(&avio);
    }
};
struct FreeDictionary {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// The frame's palette as bgr0 pixels: blue, green, red, then an unused byte.
std::array<std::uint32_t, 256> Bgr0Palette(const Frame& frame) {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const DacColour& c = frame.palette[i];
        // Built byte by byte and copied, so the order in memory is blue, green, red on a machine
        // of either endianness.
        const std::array<std::uint8_t, 4> bytes{DacTo8Bit(c.blue), DacTo8Bit(c.green), DacTo8Bit(c.red), 0};
        std::memcpy(&colours[i], bytes.data(), bytes.size());
    }
    return colours;
}

// Writes the frame as bgr0 rows `stride` bytes apart, each pixel repeated
// `across` times in a row and each row `down` times.
void DrawBgr0(const Frame& frame, int across, int down, std::uint8_t* out, std::ptrdiff_t stride) {
    // The palette is converted once per frame, so each pixel costs one lookup. With across 5 and
    // down 6, display pixel (2, 1) fills columns 10 to 14 of rows 6 to 11.
    const std::array<std::uint32_t, 256> colours = Bgr0Palette(frame);
    const auto rowBytes = static_cast<std::size_t>(DisplayWidth * across * BytesPerBgr0Pixel);
    for (int y = 0; y < DisplayHeight; ++y) {
        // Rows are found by stride and not by rowBytes, since libav may pad its rows.
        std::uint8_t* first = out + static_cast<std::ptrdiff_t>(y * down) * stride;
        std::uint8_t* pixel = first;
        for (int x = 0; x < DisplayWidth; ++x) {
            const std::uint32_t colour = colours[frame.pixels[static_cast<std::size_t>(y * DisplayWidth + x)]];
            for (int i = 0; i < across; ++i, pixel += BytesPerBgr0Pixel) {
                std::memcpy(pixel, &colour, BytesPerBgr0Pixel);
            }
        }
        // Only the first of the repeated rows is drawn pixel by pixel; the others are copies of
        // it. With down 1 the loop does nothing.
        for (int copy = 1; copy < down; ++copy) {
            std::memcpy(first + copy * stride, first, rowBytes);
        }
    }
}

}  // namespace

bool VideoEncoderAvailable(VideoKind kind, std::string& whyNot) {
    const KindSettings settings = SettingsOf(kind);
    if (avcodec_find_encoder_by_name(settings.encoder) != nullptr) {
        return true;
    }
    whyNot = std::string("this machine's libavcodec has no ") + settings.encoder + " encoder";
    return false;
}

// Gives the rate as a fraction, because the encoder's clock counts in whole frames and a rounded
// rate would drift over a long recording. The VGA's own refresh, also meant by 0, is reduced from
// the dot clock and the dots per frame, not from the rounded double.
FrameRate VideoFrameRate(double framesPerSecond) {
    int numerator = 0;
    int denominator = 0;
    if (framesPerSecond == 0 || framesPerSecond == VgaRefreshHz) {
        av_reduce(&numerator, &denominator, VgaDotClockHz, VgaDotsPerFrame, INT32_MAX);
        return {numerator, denominator};
    }
    // Any other rate becomes the nearest fraction within the limit: 60.0 gives 60/1.
    const AVRational rate = av_d2q(framesPerSecond, LargestRateDenominator);
    return {rate.num, rate.den};
}

// All the libav state of one recording. It must stay at one address, as avio holds a pointer to
// output. Member order matters as well: members are destroyed in reverse, so the codec and the
// format go before the avio that the format writes through.
struct VideoRecorder::Encoder {
    Output output;
    KindSettings settings;
    AVRational rate;
    std::unique_ptr<AVIOContext, FreeAvio> avio;
    std::unique_ptr<AVFormatContext, FreeFormat> format;
    std::unique_ptr<AVCodecContext, FreeCodec> codec;
    // Owned by format and freed with it.
    AVStream* stream = nullptr;
    std::unique_ptr<AVFrame, FreeFrame> picture;
    std::unique_ptr<AVPacket, FreePacket> packet;
    // The shareable kinds draw the enlarged frame in bgr0 here, then convert
    // it to the encoder's YUV.
    std::unique_ptr<SwsContext, FreeScaler> toYuv;
    std::vector<std::uint8_t> enlarged;
    // Also the next picture's timestamp, since the time base is one frame.
    std::int64_t framesSent = 0;
    bool headerWritten = false;
    bool failed = false;
    int failure = 0;  // the first error, as libav's AVERROR

    Encoder(std::FILE* file, VideoKind kind, double framesPerSecond);
    bool Open();
    bool OpenMuxer();
    bool OpenEncoder();
    bool OpenPicture();
    void Encode(const AVFrame* frame);
    void Draw(const Frame& frame);
    void Fail(int error);
};

// A failed setup does not throw: it leaves the object marked as failed, AddFrame then returns
// false, and Finish still closes the file. The unknown error is recorded only if no step of Open
// reported a more exact one.
VideoRecorder::Encoder::Encoder(std::FILE* file, VideoKind kind, double framesPerSecond)
    : output{file}, settings(SettingsOf(kind)) {
    // The encoders' statistics would end up among the program's messages.
    av_log_set_level(AV_LOG_ERROR);
    const FrameRate exact = VideoFrameRate(framesPerSecond);
    rate = AVRational{exact.numerator, exact.denominator};
    if (!Open()) {
        Fail(AVERROR_UNKNOWN);
    }
}

// The first failure is the one reported; a failed write is the cause of
// whatever the libraries say about it afterwards.
void VideoRecorder::Encoder::Fail(int error) {
    if (!failed) {
        failed = true;
        // A stored write error wins over the code passed in, so a full disk is reported as such
        // and not as some muxer error.
        failure = output.error != 0 ? AVERROR(output.error) : error;
    }
}

// The order is fixed: the encoder's setup reads the muxer's flags and adds its stream to the
// format, and the header can be written only once that stream has its parameters.
bool VideoRecorder::Encoder::Open() {
    if (!OpenMuxer() || !OpenEncoder() || !OpenPicture()) {
        return false;
    }
    // MP4 goes back to write its index at the end; on a pipe or a FIFO it
    // writes it first and the frames in fragments instead, as a stream.
    AVDictionary* options = nullptr;
    if (avio->seekable == 0 && std::strcmp(settings.muxer, "mp4") == 0) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    }
    const int written = avformat_write_header(format.get(), &options);
    // avformat_write_header leaves the options it did not use in the dictionary, which still has
    // to be freed, whether the call succeeded or not.
    std::unique_ptr<AVDictionary, FreeDictionary> unused(options);
    headerWritten = written >= 0;
    if (!headerWritten) {
        Fail(written);
    }
    return headerWritten;
}

bool VideoRecorder::Encoder::OpenMuxer() {
    auto* buffer = static_cast<unsigned char*>(av_malloc(AvioBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    // From here on avio owns the buffer; only when the allocation fails must it be freed by hand.
    // The 1 opens the context for writing, so no read callback is needed.
    avio.reset(avio_alloc_context(buffer, AvioBufferBytes, 1, &output, nullptr, WriteToFile, SeekInFile));
    if (avio == nullptr) {
        av_free(buffer);
        return false;
    }
    AVFormatContext* opened = nullptr;
    if (avformat_alloc_output_context2(&opened, nullptr, settings.muxer, nullptr) < 0) {
        return false;
    }
    format.reset(opened);
    format->pb = avio.get();
    // A seek of zero bytes moves nothing but fails on a pipe, which makes it a test. It has to
    // come before the header, because Open picks the MP4 layout by the result.
    if (fseeko(output.file, 0, SEEK_CUR) != 0) {
        avio->seekable = 0;  // a pipe or a FIFO: the muxers write for a stream
    }
    return true;
}

bool VideoRecorder::Encoder::OpenEncoder() {
    const AVCodec* encoder = avcodec_find_encoder_by_name(settings.encoder);
    if (encoder == nullptr) {
        Fail(AVERROR_ENCODER_NOT_FOUND);
        return false;
    }
    codec.reset(avcodec_alloc_context3(encoder));
    if (codec == nullptr) {
        return false;
    }
    codec->width = settings.width;
    codec->height = settings.height;
    codec->pix_fmt = settings.pixelFormat;
    codec->sample_aspect_ratio = settings.sampleAspect;
    codec->framerate = rate;
    // One tick is one frame: at 60/1 the time base is 1/60, so frame 3 has timestamp 3 and comes
    // at 50 ms.
    codec->time_base = av_inv_q(rate);
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1; a machine
    // with 16 threads gets 8.
    codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, MostEncoderThreads));
    if (settings.pixelFormat == AV_PIX_FMT_YUV420P) {
        // The conversion below uses BT.709; players assume it at this size
        // anyway, the tags make sure.
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
    } else {
        codec->colorspace = AVCOL_SPC_RGB;
    }
    // Such containers keep the codec's headers once in their own header and not in the packets.
    // The flag must be set before avcodec_open2, which is where the encoder produces them.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : settings.options) {
        if (name != nullptr) {
            av_dict_set(&options, name, value, 0);
        }
    }
    const int opened = avcodec_open2(codec.get(), encoder, &options);
    // Options the encoder did not recognise remain here and are dropped without a report, so a
    // misspelt name in SettingsOf would pass unnoticed.
    std::unique_ptr<AVDictionary, FreeDictionary> unused(options);
    if (opened < 0) {
        Fail(opened);
        return false;
    }
    stream = avformat_new_stream(format.get(), nullptr);
    // Copied only after the encoder is open, when the context also holds the headers the container
    // needs.
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) {
        return false;
    }
    // Only a wish: writing the header may replace it with a time base the container prefers, which
    // is why Encode rescales every packet.
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = rate;
    stream->r_frame_rate = rate;
    stream->sample_aspect_ratio = settings.sampleAspect;
    return true;
}

bool VideoRecorder::Encoder::OpenPicture() {
    picture.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (picture == nullptr || packet == nullptr) {
        return false;
    }
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    picture->format = settings.pixelFormat;
    picture->width = settings.width;
    picture->height = settings.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        return false;
    }
    // The lossless kind draws straight into the picture. toYuv stays null, and that is how Draw
    // tells the two ways apart.
    if (settings.pixelFormat == AV_PIX_FMT_BGR0) {
        return true;
    }
    enlarged.resize(static_cast<std::size_t>(settings.width * settings.height * BytesPerBgr0Pixel));
    // Source and target have the same size, so swscale only converts the colours and reduces the
    // chroma; the enlarging is done by DrawBgr0, which keeps the pixel blocks sharp.
    toYuv.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR0, settings.width, settings.height,
                               settings.pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (toYuv == nullptr) {
        return false;
    }
    const int fullRange = 1;
    const int limitedRange = 0;
    const int neutral = 1 << 16;
    // The BGR0 source uses the full 0 to 255 and the YUV result the limited range, matching the
    // tags set on the codec. If the two disagreed, players would show wrong colours or contrast.
    // Contrast and saturation are 16.16 fixed point, so 1 << 16 leaves them unchanged.
    sws_setColorspaceDetails(toYuv.get(), sws_getCoefficients(SWS_CS_ITU709), fullRange,
                             sws_getCoefficients(SWS_CS_ITU709), limitedRange, 0, neutral, neutral);
    return true;
}

// Fills the one picture from the frame. The caller must have made it writable first; that may move
// its data, so the pointers are read here each time.
void VideoRecorder::Encoder::Draw(const Frame& frame) {
    if (toYuv == nullptr) {
        DrawBgr0(frame, 1, 1, picture->data[0], picture->linesize[0]);
        return;
    }
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(settings.width) * BytesPerBgr0Pixel;
    DrawBgr0(frame, ShareablePixelWidth, ShareablePixelHeight, enlarged.data(), stride);
    const std::array<const std::uint8_t*, 1> source{enlarged.data()};
    const std::array<int, 1> sourceStride{static_cast<int>(stride)};
    sws_scale(toYuv.get(), source.data(), sourceStride.data(), 0, settings.height, picture->data, picture->linesize);
}

// Sends the frame (none: the end) and writes every packet the encoder has
// ready.
void VideoRecorder::Encoder::Encode(const AVFrame* frame) {
    if (const int sent = avcodec_send_frame(codec.get(), frame); sent < 0) {
        Fail(sent);
        return;
    }
    // One frame may yield no packet, or several, so packets are taken until the encoder wants more
    // input (EAGAIN) or has ended (EOF). Emptying it each time also leaves it ready to accept the
    // next frame.
    while (true) {
        const int received = avcodec_receive_packet(codec.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        if (received < 0) {
            Fail(received);
            return;
        }
        // One tick of the codec's time base, so one frame. This has to precede the rescaling,
        // which converts the duration along with the timestamps.
        if (packet->duration == 0) {
            packet->duration = 1;
        }
        // From frames to the container's units: with a stream time base of 1/1000, frame 3 at 60
        // frames a second becomes 50.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's reference and leaves the packet blank, so the same one
        // can be used for the next receive.
        if (const int written = av_interleaved_write_frame(format.get(), packet.get()); written < 0) {
            Fail(written);
            return;
        }
    }
}

VideoRecorder::VideoRecorder(std::FILE* file, VideoKind kind, double framesPerSecond)
    : encoder_(std::make_unique<Encoder>(file, kind, framesPerSecond)) {}

VideoRecorder::~VideoRecorder() { Finish(); }

bool VideoRecorder::AddFrame(const Frame& frame) {
    Encoder& encoder = *encoder_;
    // The file pointer is null once Finish has run, so a frame after that is refused, as is one
    // after a failure.
    if (encoder.output.file == nullptr || encoder.failed) {
        return false;
    }
    // The encoder may still hold the last picture sent.
    if (const int writable = av_frame_make_writable(encoder.picture.get()); writable < 0) {
        encoder.Fail(writable);
        return false;
    }
    encoder.Draw(frame);
    encoder.picture->pts = encoder.framesSent++;
    encoder.Encode(encoder.picture.get());
    // The muxer's calls can succeed although the bytes behind them failed to reach the file, so
    // the callback's own record is checked after every frame.
    if (encoder.output.error != 0) {
        encoder.Fail(AVERROR(encoder.output.error));
    }
    return !encoder.failed;
}

// After a failed write nothing more is written: the file is given up.
bool VideoRecorder::Finish() {
    Encoder& encoder = *encoder_;
    if (encoder.output.file == nullptr) {
        return !encoder.failed;
    }
    if (!encoder.failed) {
        // A null frame tells the encoder that no more will come, and the loop in Encode then runs
        // until EOF.
        encoder.Encode(nullptr);
    }
    if (!encoder.failed && encoder.headerWritten) {
        if (const int written = av_write_trailer(encoder.format.get()); written < 0) {
            encoder.Fail(written);
        }
    }
    if (!encoder.failed && encoder.avio != nullptr) {
        avio_flush(encoder.avio.get());
        if (encoder.avio->error < 0) {
            encoder.Fail(encoder.avio->error);
        }
    }
    // Done after a failure too, since the file has to be closed in any case. ferror also catches
    // an earlier write error that this fflush would not report.
    const bool flushed = std::fflush(encoder.output.file) == 0 && std::ferror(encoder.output.file) == 0;
    if (!flushed && encoder.output.error == 0) {
        encoder.output.error = errno != 0 ? errno : EIO;
    }
    // fclose releases the file even when it fails, so the pointer is cleared regardless and never
    // closed twice. Its result counts because some systems report a write error only at closing.
    const bool closed = std::fclose(encoder.output.file) == 0;
    encoder.output.file = nullptr;
    if (!flushed || !closed) {
        encoder.Fail(AVERROR(errno != 0 ? errno : EIO));
    }
    return !encoder.failed;
}

std::string VideoRecorder::Failure() const {
    if (!encoder_->failed) {
        return {};
    }
    // The stored code is a negated errno for write errors, so av_strerror gives the system's words
    // for it, and libav's own text for its own codes.
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(encoder_->failure, text.data(), text.size());
    return text.data();
}

// A plain pointer, so that the function's signature stays simple across the module boundary; the
// caller owns the recorder and must delete it.
Recorder* MakeVideoRecorder(std::FILE* file, VideoKind kind, double framesPerSecond) {
    return new VideoRecorder(file, kind, framesPerSecond);
}

bool VideoEncoderAvailableHere(VideoKind kind, std::string& whyNot) { return VideoEncoderAvailable(kind, whyNot); }
