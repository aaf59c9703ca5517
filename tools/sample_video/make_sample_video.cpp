// make_sample_video DIR: encodes the kept sample streams (sample_stream_set.h) into DIR. Run once
// by a developer; the streams it writes are kept in the repository, so the samples and the tests
// never depend on the encoder installed where they run.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "burned_text.h"
#include "sample_stream_set.h"
#include "test_patterns.h"

namespace nvrsample {
namespace {

// Deleters for unique_ptr. avcodec_free_context, av_frame_free and av_packet_free take a pointer
// to the pointer, so each is handed the address of its own local copy.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

// libav calls report errors as negative codes. This turns the first one into an exception carrying
// `what` and av_strerror's text, which stops the current stream and main's loop.
void check(int status, const std::string& what) {
    if (status >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(what + ": " + text);
}

// One thread, a key frame exactly every second, no B-frames, an access unit delimiter in front of
// every picture, parameter sets in front of every key frame: the settings a recorder's encoder uses.
CodecContext openEncoder(StreamCodec codec) {
    // The encoders are picked by name because the x264-params and x265-params strings set below
    // belong to these two libraries.
    const char* name = codec == StreamCodec::H264 ? "libx264" : "libx265";
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) throw std::runtime_error(std::string("no encoder ") + name);
    CodecContext context(avcodec_alloc_context3(encoder));
    context->width = kPictureWidth;
    context->height = kPictureHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, kFramesPerSecond};
    context->framerate = {kFramesPerSecond, 1};
    // gop_size and keyint_min are both kKeyFrameInterval (25), repeated as keyint and min-keyint
    // in the encoder parameters, so key frames fall on frames 0, 25, 50 and so on.
    // keptStreamFrames refuses a stream whose key frames fall anywhere else.
    context->gop_size = kKeyFrameInterval;
    context->keyint_min = kKeyFrameInterval;
    // Without B-frames packets leave the encoder in picture order, one per frame. Both the packets
    // == frames check and the per-frame times in keptStreamFrames rely on that.
    context->max_b_frames = 0;
    context->thread_count = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    if (codec == StreamCodec::H264) {
        av_dict_set(&options, "crf", "27", 0);
        // scenecut=0 stops extra key frames at scene changes, which would break the
        // every-25-frames rule. aud=1 writes the delimiters that splitAccessUnits cuts at.
        av_dict_set(&options, "x264-params",
                    "threads=1:sliced-threads=0:lookahead-threads=1:keyint=25:min-keyint=25:scenecut=0:bframes=0:aud=1", 0);
    } else {
        av_dict_set(&options, "crf", "28", 0);
        // repeat-headers=1 puts VPS, SPS and PPS in front of every key frame, which
        // AccessUnit::key requires. open-gop=0 keeps the key pictures IDR pictures.
        av_dict_set(&options, "x265-params",
                    "pools=none:frame-threads=1:keyint=25:min-keyint=25:scenecut=0:bframes=0:open-gop=0:aud=1:"
                    "repeat-headers=1:info=0:log-level=error", 0);
    }
    // avcodec_open2 removes the options it used and leaves the rest in the dictionary. The
    // dictionary is freed before check, so a throw leaves nothing allocated.
    const int status = avcodec_open2(context.get(), encoder, &options);
    av_dict_free(&options);
    check(status, std::string("opening ") + name);
    return context;
}

// The picture of frame `index`: the channel's pattern, then the caption with its time, on a grey
// box (chroma neutral) so the digits are plain luma.
void paintFrame(const KeptStream& stream, int index, std::vector<uint8_t>& rgb, SwsContext* scaler, AVFrame* frame) {
    // The pattern is painted in RGB and converted first. The caption is then drawn straight into
    // the converted luma plane, so sws_scale never alters its values.
    paintTestPattern(stream.channel, index, rgb.data(), 3 * kPictureWidth, kPictureWidth, kPictureHeight);
    const uint8_t* source[] = {rgb.data()};
    const int sourceStride[] = {3 * kPictureWidth};
    // The encoder may still hold a reference to the buffer sent with the previous frame.
    // av_frame_make_writable gives the frame a buffer of its own before it is painted over.
    check(av_frame_make_writable(frame), "frame");
    sws_scale(scaler, source, sourceStride, 0, kPictureHeight, frame->data, frame->linesize);
    // The index is widened to 64 bits before multiplying; frame 26 is at startMs + 26 * 40 =
    // startMs + 1040.
    const std::string text = captionText(stream.channel, stream.startMs + uint64_t{static_cast<unsigned>(index)} * kFrameMs,
                                         kFramesPerSecond);
    drawCaption(frame->data[0], frame->linesize[0], kPictureWidth, kPictureHeight, text, kCaptionPlace);
    // The chroma planes are half size in both directions, and chroma (x, y) lies over luma (2x,
    // 2y). It is set to the neutral 128 wherever that luma pixel is inside the caption box, so the
    // caption shows as pure luma.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < kPictureHeight / 2; ++y)
            for (int x = 0; x < kPictureWidth / 2; ++x)
                if (insideCaptionBox(2 * x, 2 * y, text.size(), kCaptionPlace))
                    frame->data[plane][static_cast<size_t>(y) * frame->linesize[plane] + x] = 128;
    // pts counts frames in the context's 1/25 s time base.
    frame->pts = index;
}

// Writes out every packet the encoder has ready. EAGAIN means it wants another frame, and EOF
// means a flush has finished. Packets are written back to back, so the file is the bare elementary
// stream.
void drain(AVCodecContext* context, AVPacket* packet, std::ofstream& out, int& packets) {
    for (;;) {
        const int status = avcodec_receive_packet(context, packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        check(status, "encoding");
        out.write(reinterpret_cast<const char*>(packet->data), packet->size);
        ++packets;
        av_packet_unref(packet);
    }
}

void encodeStream(const KeptStream& stream, const std::string& directory) {
    CodecContext context = openEncoder(stream.codec);
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kPictureWidth;
    frame->height = kPictureHeight;
    // Alignment 0 lets libav choose, so linesize may exceed the width; paintFrame therefore
    // indexes rows by linesize.
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // Same size on both sides: the scaler only converts RGB24 to YUV420P.
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(kPictureWidth, kPictureHeight, AV_PIX_FMT_RGB24,
                                                                  kPictureWidth, kPictureHeight, AV_PIX_FMT_YUV420P,
                                                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) throw std::runtime_error("no RGB to YUV converter");
    const std::string path = directory + "/" + stream.fileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    std::vector<uint8_t> rgb(size_t{3} * kPictureWidth * kPictureHeight);
    // 24 seconds give 600 frames, and the 4-second clip gives 100.
    const int frames = stream.seconds * kFramesPerSecond;
    int packets = 0;
    for (int index = 0; index < frames; ++index) {
        paintFrame(stream, index, rgb, scaler.get(), frame.get());
        check(avcodec_send_frame(context.get(), frame.get()), "encoding");
        drain(context.get(), packet.get(), out, packets);
    }
    // Sending nullptr starts the flush. The drain after it collects the pictures still held inside
    // the encoder, up to EOF.
    check(avcodec_send_frame(context.get(), nullptr), "flushing");
    drain(context.get(), packet.get(), out, packets);
    out.close();
    // Write failures show only in the stream state, so it is checked after close.
    if (!out) throw std::runtime_error("cannot write " + path);
    // keptStreamFrames expects one access unit per frame. A mismatch is reported after the file
    // has already been written.
    if (packets != frames)
        throw std::runtime_error(path + ": " + std::to_string(packets) + " access units for " + std::to_string(frames) + " frames");
    std::printf("%s: %d frames\n", path.c_str(), frames);
}

}  // namespace
}  // namespace nvrsample

int main(int argc, char** argv) {
    // Exits with 2 on wrong usage and 1 on the first failing stream. Streams before that one are
    // already written, and the later ones are not started.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_video DIR\n");
        return 2;
    }
    try {
        for (const nvrsample::KeptStream& stream : nvrsample::kKeptStreams) nvrsample::encodeStream(stream, argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_sample_video: %s\n", failure.what());
        return 1;
    }
    return 0;
}
