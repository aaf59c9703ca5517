// The meaning of the frame header's first byte and of the skipped bytes; the 12 header bytes
// themselves and the check byte are the video check's.
#include "nvrmedia/frame_layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "nvr/byte_reader.h"
#include "videocheck/frame_check.h"
#include "videocheck/frame_header.h"

namespace nvrmedia {
namespace {

constexpr uint32_t kLongestField = 0x00FFFFFF;  // the header's lengths are 24 bits wide

// Only '4' and '5' count as codecs; for any other byte 17, decodeSkippedBytes leaves the picture
// facts empty.
bool isCodec(uint8_t value) { return value == '4' || value == '5'; }

// A frame with neither time nor number gets no skipped bytes. A key frame with picture facts gets
// 20. Any other frame gets 12, and a missing time or number is written as zero: a video frame with
// number 5 and no time gets 12 bytes with time 0.
size_t skippedLengthOf(const FrameFacts& facts) {
    if (!facts.timeMs && !facts.number) return 0;
    return facts.kind == FrameKind::Key && facts.picture ? kKeyFrameFactsSize : kFrameTimingSize;
}

}  // namespace

uint8_t channelByte(int channel) {
    if (channel >= 1 && channel <= 9) return static_cast<uint8_t>('0' + channel);
    // With kMostChannels at 35, channel 10 gives 'A' and 35 gives 'Z'; 0 or 36 give 0.
    if (channel >= 10 && channel <= kMostChannels) return static_cast<uint8_t>('A' + channel - 10);
    return 0;
}

int channelOfByte(uint8_t byte) {
    if (byte >= '1' && byte <= '9') return byte - '0';
    // Inverse of channelByte over 1..35; '0', lowercase letters and any other byte give 0.
    if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
    return 0;
}

std::optional<FrameSpan> decodeFrameHeader(std::span<const uint8_t> header) {
    if (header.size() < kFrameHeaderSize) return std::nullopt;
    // Only the first 12 bytes go to the video check's decoder, so a longer span is fine. Time,
    // number and picture stay empty until decodeSkippedBytes reads them.
    const auto decoded = videocheck::decodeFrameHeader(header.first(kFrameHeaderSize));
    if (!decoded) return std::nullopt;
    FrameSpan frame;
    frame.facts.channel = channelOfByte(decoded->leading);
    frame.facts.kind = static_cast<FrameKind>(decoded->streamType);
    frame.skippedLength = decoded->skippedLength;
    frame.payloadLength = decoded->payloadLength;
    frame.checkByte = decoded->checkByte;
    return frame;
}

void decodeSkippedBytes(std::span<const uint8_t> skipped, FrameFacts& facts) {
    nvr::ByteReader reader(skipped);
    // Offsets follow the layout: time at 0..7, number at 8..11.
    if (skipped.size() < kFrameTimingSize) return;  // too short to carry a time: the frame has none
    facts.timeMs = reader.u64le(0);
    facts.number = reader.u32le(8);
    // Non-key frames, and key frames with 12 to 19 skipped bytes, stop after the timing; bytes 18
    // and 19 are never read.
    if (facts.kind != FrameKind::Key || skipped.size() < kKeyFrameFactsSize) return;
    const uint8_t codec = reader.u8(17);
    if (!isCodec(codec)) return;
    facts.picture = PictureFacts{reader.u16le(12), reader.u16le(14), reader.u8(16), static_cast<Codec>(codec)};
}

uint8_t accessUnitCheckByte(std::span<const uint8_t> accessUnit) { return videocheck::payloadCheckSum(accessUnit); }

std::vector<uint8_t> encodeFrame(const FrameFacts& facts, std::span<const uint8_t> accessUnit) {
    // Checked before allocating, so the 24-bit payload length in the header can hold the size.
    if (accessUnit.size() > kLongestField) throw std::length_error("an access unit longer than a frame header can say");
    const size_t skipped = skippedLengthOf(facts);
    std::vector<uint8_t> bytes(kFrameHeaderSize + skipped + accessUnit.size());
    videocheck::FrameHeader header;
    header.leading = channelByte(facts.channel);
    header.streamType = static_cast<uint8_t>(facts.kind);
    header.payloadLength = static_cast<uint32_t>(accessUnit.size());
    header.checkByte = accessUnitCheckByte(accessUnit);
    header.skippedLength = static_cast<uint32_t>(skipped);
    videocheck::encodeFrameHeader(header, std::span<uint8_t, kFrameHeaderSize>(bytes.data(), kFrameHeaderSize));
    nvr::ByteWriter writer(bytes.data() + kFrameHeaderSize, skipped);
    if (skipped >= kFrameTimingSize) {
        writer.u64le(0, facts.timeMs.value_or(0));
        writer.u32le(8, facts.number.value_or(0));
    }
    // Only a key frame with picture facts gets 20 skipped bytes, which is what makes the
    // dereference of picture hold.
    if (skipped >= kKeyFrameFactsSize) {
        writer.u16le(12, facts.picture->width);
        writer.u16le(14, facts.picture->height);
        writer.u8(16, facts.picture->framesPerSecond);
        writer.u8(17, static_cast<uint8_t>(facts.picture->codec));
    }
    std::copy(accessUnit.begin(), accessUnit.end(), bytes.begin() + kFrameHeaderSize + skipped);
    return bytes;
}

// Any codec other than H.265 is named as H.264.
const char* codecName(Codec codec) { return codec == Codec::H265 ? "H.265" : "H.264"; }
const char* codecExtension(Codec codec) { return codec == Codec::H265 ? "265" : "264"; }

}  // namespace nvrmedia
