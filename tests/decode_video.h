// Reads a video file back with FFmpeg's libraries: what its stream says
// about itself and every frame as 8-bit RGB.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DecodedVideo {
    bool decoded = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    AVRational sampleAspect{0, 1};
    AVRational frameRate{0, 1};
    std::vector<std::vector<std::uint8_t>> frames;  // width x height x 3, row by row
    // Each packet of the stream as the demuxer times it, which is when a
    // player shows its frame and for how long, in seconds.
    std::vector<double> starts, durations;
};

namespace decode_video {

struct CloseInput {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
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

// The decoded picture as packed RGB; YUV is read as the BT.709 the
// recordings are tagged with.
inline std::vector<std::uint8_t> ToRgb(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    SwsContext* toRgb = sws_getContext(frame.width, frame.height, format, frame.width, frame.height, AV_PIX_FMT_RGB24,
                                       SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame.width * frame.height * 3));
    if (toRgb == nullptr) {
        return {};
    }
    if (format == AV_PIX_FMT_YUV420P) {
        sws_setColorspaceDetails(toRgb, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                                 1 << 16, 1 << 16);
    }
    std::array<std::uint8_t*, 1> planes{rgb.data()};
    const std::array<int, 1> strides{frame.width * 3};
    sws_scale(toRgb, frame.data, frame.linesize, 0, frame.height, planes.data(), strides.data());
    sws_freeContext(toRgb);
    return rgb;
}

inline bool Receive(AVCodecContext& codec, AVFrame& frame, DecodedVideo& video) {
    while (true) {
        const int received = avcodec_receive_frame(&codec, &frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            return false;
        }
        video.frames.push_back(ToRgb(frame));
    }
}

}  // namespace decode_video

inline DecodedVideo DecodeVideo(const std::string& path) {
    using namespace decode_video;
    DecodedVideo video;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return video;
    }
    const std::unique_ptr<AVFormatContext, CloseInput> format(opened);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || index < 0) {
        return video;
    }
    AVStream* stream = format->streams[index];
    const std::unique_ptr<AVCodecContext, FreeCodec> codec(avcodec_alloc_context3(decoder));
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return video;
    }
    video.codec = stream->codecpar->codec_id;
    video.width = stream->codecpar->width;
    video.height = stream->codecpar->height;
    video.sampleAspect = av_guess_sample_aspect_ratio(format.get(), stream, nullptr);
    video.frameRate = stream->avg_frame_rate;
    const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        if (ours) {
            video.starts.push_back(static_cast<double>(packet->pts) * av_q2d(stream->time_base));
            video.durations.push_back(static_cast<double>(packet->duration) * av_q2d(stream->time_base));
        }
        const bool sent = !ours || avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (!sent || (ours && !Receive(*codec, *frame, video))) {
            return video;
        }
    }
    avcodec_send_packet(codec.get(), nullptr);
    video.decoded = Receive(*codec, *frame, video);
    return video;
}
