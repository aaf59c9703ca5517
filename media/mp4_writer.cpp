// libavformat's MP4 muxer behind a custom write-only I/O context. Fragmented at key frames with an
// empty head (frag_keyframe+empty_moov+default_base_moof), so the muxer never seeks back and holds
// at most one fragment of samples.
#include "nvrmedia/mp4_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

namespace nvrmedia {
namespace {

// Fragments leave in pieces of this size: few writes, and the buffer stays small.
constexpr int kIoBufferSize = 1 << 20;
constexpr AVRational kMilliseconds{1, 1000};

std::string libraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// "2026-03-11T08:00:00.000000Z": the recorder's wall time taken as it is (it carries no zone).
std::string creationTimeText(uint64_t timeMs) {
    const time_t seconds = static_cast<time_t>(timeMs / 1000);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<unsigned>(timeMs % 1000) * 1000);
    return text;
}

}  // namespace

struct Mp4Writer::Muxer {
    Sink sink;
    std::exception_ptr sinkFailure;  // thrown again once the muxer returned
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    ~Muxer() {
        av_packet_free(&packet);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(format);
    }

    static int writePacket(void* opaque, uint8_t* bytes, int size) {
        auto* self = static_cast<Muxer*>(opaque);
        if (self->sinkFailure) return AVERROR(EIO);
        try {
            self->sink(std::span<const uint8_t>(bytes, static_cast<size_t>(size)));
        } catch (...) {
            self->sinkFailure = std::current_exception();
            return AVERROR(EIO);
        }
        return size;
    }

    // After a call into the muxer: the sink's own failure first, then the muxer's.
    void check(int result, const char* what) {
        if (sinkFailure) std::rethrow_exception(sinkFailure);
        if (result < 0) throw Mp4Error(std::string(what) + ": " + libraryError(result));
    }
};

Mp4Writer::Mp4Writer(const std::vector<Mp4Track>& tracks, std::optional<uint64_t> creationTimeMs, Sink sink)
    : muxer_(std::make_unique<Muxer>()) {
    Muxer& muxer = *muxer_;
    muxer.sink = std::move(sink);
    muxer.check(avformat_alloc_output_context2(&muxer.format, nullptr, "mp4", nullptr), "cannot start an MP4");
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) throw Mp4Error("no memory for the MP4 output buffer");
    muxer.io = avio_alloc_context(buffer, kIoBufferSize, 1, &muxer, nullptr, &Muxer::writePacket, nullptr);
    if (muxer.io == nullptr) {
        av_free(buffer);
        throw Mp4Error("no memory for the MP4 output");
    }
    muxer.io->seekable = 0;
    // Not `direct` for the head: the muxer writes a box's size after its content by seeking back
    // inside the buffer (the output itself cannot seek); a direct write in the middle of a box
    // would send its start to the sink before its size is known (the moov box kept size 0, and no
    // player found a track).
    muxer.format->pb = muxer.io;
    muxer.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    if (creationTimeMs)
        av_dict_set(&muxer.format->metadata, "creation_time", creationTimeText(*creationTimeMs).c_str(), 0);
    for (const Mp4Track& track : tracks) {
        AVStream* stream = avformat_new_stream(muxer.format, nullptr);
        if (stream == nullptr) throw Mp4Error("no memory for an MP4 track");
        AVCodecParameters* parameters = stream->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = track.picture.codec == Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        parameters->width = track.picture.width;
        parameters->height = track.picture.height;
        parameters->extradata = static_cast<uint8_t*>(
            av_mallocz(track.parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata == nullptr) throw Mp4Error("no memory for an MP4 track");
        if (!track.parameterSets.empty())
            std::memcpy(parameters->extradata, track.parameterSets.data(), track.parameterSets.size());
        parameters->extradata_size = static_cast<int>(track.parameterSets.size());
        stream->time_base = kMilliseconds;
        if (track.picture.framesPerSecond > 0) stream->avg_frame_rate = AVRational{track.picture.framesPerSecond, 1};
        const std::string name = "channel " + std::to_string(track.channel);
        av_dict_set(&stream->metadata, "title", name.c_str(), 0);
        av_dict_set(&stream->metadata, "handler_name", name.c_str(), 0);
    }
    AVDictionary* options = nullptr;
    // frag_discont with neither edit lists nor a shift to zero: each track's first fragment starts
    // at its first frame's own time (its decode time in the fragment), so a channel whose first
    // frame comes later than another's starts later, instead of being pulled back to time 0.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+frag_discont", 0);
    av_dict_set(&options, "use_editlist", "0", 0);
    av_dict_set(&options, "avoid_negative_ts", "make_non_negative", 0);
    av_dict_set(&options, "video_track_timescale", "1000", 0);
    const int written = avformat_write_header(muxer.format, &options);
    av_dict_free(&options);
    muxer.check(written, "the MP4 muxer refuses the tracks");
    muxer.headerWritten = true;
    // From here on the muxer writes fragments: a moof of small fields (sized by seeking back
    // inside the buffer, as before), then the mdat's samples in one large write, which direct
    // I/O hands to the sink as it is instead of copying it through the buffer. The head above
    // holds whole boxes written in pieces (the sample description), so it had to go buffered.
    muxer.io->direct = 1;
    muxer.packet = av_packet_alloc();
    if (muxer.packet == nullptr) throw Mp4Error("no memory for an MP4 sample");
}

Mp4Writer::~Mp4Writer() = default;

void Mp4Writer::write(size_t track, uint64_t timeMs, uint32_t durationMs, bool key,
                      std::span<const uint8_t> accessUnit) {
    Muxer& muxer = *muxer_;
    if (track >= muxer.format->nb_streams) throw Mp4Error("no MP4 track " + std::to_string(track));
    AVStream* stream = muxer.format->streams[track];
    AVPacket* packet = muxer.packet;
    // The access unit is lent, not copied: av_write_frame takes a packet without a buffer of its
    // own, and the fragmenting muxer copies the sample into its fragment before it returns.
    packet->data = const_cast<uint8_t*>(accessUnit.data());
    packet->size = static_cast<int>(accessUnit.size());
    packet->stream_index = static_cast<int>(track);
    packet->pts = packet->dts = static_cast<int64_t>(timeMs);
    packet->duration = durationMs;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(packet, kMilliseconds, stream->time_base);
    // Tracks are written as the frames arrive; interleaving them again would only hold samples back.
    const int result = av_write_frame(muxer.format, packet);
    av_packet_unref(packet);
    muxer.check(result, "the MP4 muxer refuses a sample");
}

void Mp4Writer::finish() {
    Muxer& muxer = *muxer_;
    muxer.check(av_write_trailer(muxer.format), "cannot end the MP4");
    avio_flush(muxer.io);
    muxer.check(muxer.io->error, "cannot write the MP4");
}

}  // namespace nvrmedia
