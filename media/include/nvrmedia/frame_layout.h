// The frame layout of a recording's payload: what the 12-byte ".264"/".265" frame header and the
// bytes it skips mean. The sample writer, the exporters and the player all read and write frames
// through this header, so the layout is fixed in one place.
//
//   header byte 0      channel: '1'..'9' for channels 1 to 9, 'A'..'Z' for 10 to 35
//   header byte 1      '2' key frame (parameter sets and an IDR picture), '3' other video frame,
//                      '4' a frame that is not video (players skip it)
//   skipped 0..7       u64le time of the frame: milliseconds since 1970-01-01 00:00:00 on the
//                      recorder's clock (local wall time, no zone)
//   skipped 8..11      u32le frame number within the channel (a gap means lost frames)
//   key frames 12..19  u16le width, u16le height, u8 frames per second, u8 codec ('4' H.264,
//                      '5' H.265), two zero bytes
//   payload            one access unit of an Annex-B elementary stream, start codes included
//
// A frame with fewer skipped bytes than its kind needs has no time (or no picture facts); readers
// take it as it is and do not fail on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nvrmedia {

constexpr size_t kFrameHeaderSize = 12;
constexpr size_t kFrameTimingSize = 12;    // time and frame number
constexpr size_t kKeyFrameFactsSize = 20;  // timing, then the picture facts of a key frame
constexpr int kMostChannels = 35;

enum class FrameKind : uint8_t { Key = '2', Video = '3', NotVideo = '4' };
enum class Codec : uint8_t { H264 = '4', H265 = '5' };

// The header byte of channel 1..35; 0 for numbers outside that range.
uint8_t channelByte(int channel);
// The channel a header byte names, or 0 when it names none.
int channelOfByte(uint8_t byte);

// What a key frame says about its pictures.
struct PictureFacts {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t framesPerSecond = 0;
    Codec codec = Codec::H264;
    bool operator==(const PictureFacts&) const = default;
};

// One frame as the layout describes it; what the skipped bytes do not carry stays empty.
struct FrameFacts {
    int channel = 0;  // 0: the header byte names no channel
    FrameKind kind = FrameKind::NotVideo;
    std::optional<uint64_t> timeMs;
    std::optional<uint32_t> number;
    std::optional<PictureFacts> picture;  // key frames only
    bool operator==(const FrameFacts&) const = default;
};

// A frame as it lies in the payload: its header's fields and where its parts are.
struct FrameSpan {
    FrameFacts facts;
    uint32_t skippedLength = 0;
    uint32_t payloadLength = 0;
    uint8_t checkByte = 0;
    size_t size() const { return kFrameHeaderSize + skippedLength + payloadLength; }
};

// Decodes a frame header (12 bytes) and, when they are given, its skipped bytes. Nullopt when the
// bytes are not a frame header (byte 1 not '2'..'4', bytes 2 and 3 not "dc").
std::optional<FrameSpan> decodeFrameHeader(std::span<const uint8_t> header);
// The facts the skipped bytes carry, read as far as they reach.
void decodeSkippedBytes(std::span<const uint8_t> skipped, FrameFacts& facts);

// A whole frame: header (with the check byte of the access unit), skipped bytes as the facts
// call for, then the access unit. Key frames carry their picture facts when given. Throws
// std::length_error for an access unit longer than the header's 24-bit length.
std::vector<uint8_t> encodeFrame(const FrameFacts& facts, std::span<const uint8_t> accessUnit);

// The check byte the header carries for an access unit (the video check's sum).
uint8_t accessUnitCheckByte(std::span<const uint8_t> accessUnit);

// "H.264" / "H.265"; the file extensions ".264" / ".265" without the dot.
const char* codecName(Codec codec);
const char* codecExtension(Codec codec);

}  // namespace nvrmedia
