// NAL units are found by their three-byte start codes (00 00 01): emulation prevention keeps that
// sequence out of every NAL unit's body, so each one found is a real start code.
#include "access_units.h"

namespace nvrsample {
namespace {

// NAL unit type values from H.264 and H.265: access unit delimiter, IDR slices and parameter sets.
constexpr int kH264Delimiter = 9, kH264Idr = 5, kH264Sps = 7, kH264Pps = 8;
constexpr int kH265Delimiter = 35, kH265FirstIdr = 19, kH265LastIdr = 20, kH265Vps = 32, kH265Sps = 33,
              kH265Pps = 34;

int nalType(uint8_t firstHeaderByte, StreamCodec codec) {
    // H.264 keeps the type in the low five bits; H.265 keeps six bits above the lowest, so a
    // header byte of 0x46 gives 35, a delimiter.
    return codec == StreamCodec::H264 ? firstHeaderByte & 0x1F : (firstHeaderByte >> 1) & 0x3F;
}

int delimiterType(StreamCodec codec) { return codec == StreamCodec::H264 ? kH264Delimiter : kH265Delimiter; }

struct NalStart {
    size_t startCode = 0;  // where its start code begins, a leading zero byte included
    int type = 0;
};

std::vector<NalStart> nalStarts(std::span<const uint8_t> stream, StreamCodec codec) {
    std::vector<NalStart> starts;
    // Requires a byte after the start code for the header, so a start code ending the stream is
    // ignored.
    for (size_t at = 0; at + 3 < stream.size(); ++at) {
        if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1) continue;
        // A preceding zero counts as part of a four-byte start code, so the previous NAL unit ends
        // before it.
        const size_t begin = at > 0 && stream[at - 1] == 0 ? at - 1 : at;
        starts.push_back({begin, nalType(stream[at + 3], codec)});
        // Together with ++at this moves to the header byte, so that byte is not rescanned as a
        // start code.
        at += 2;
    }
    return starts;
}

void noteNal(AccessUnit& unit, int type, StreamCodec codec, int (&parameterSetsSeen)) {
    if (codec == StreamCodec::H264) {
        if (type == kH264Idr) unit.randomAccess = true;
        // Bits: SPS 1, PPS 2 for H.264; VPS 1, SPS 2, PPS 4 for H.265. They are reset at each
        // delimiter, so parameterSets means all were seen within this access unit.
        if (type == kH264Sps || type == kH264Pps) parameterSetsSeen |= 1 << (type - kH264Sps);
        unit.parameterSets = parameterSetsSeen == 0b11;
        return;
    }
    if (type >= kH265FirstIdr && type <= kH265LastIdr) unit.randomAccess = true;
    if (type >= kH265Vps && type <= kH265Pps) parameterSetsSeen |= 1 << (type - kH265Vps);
    unit.parameterSets = parameterSetsSeen == 0b111;
}

}  // namespace

std::optional<std::vector<AccessUnit>> splitAccessUnits(std::span<const uint8_t> stream, StreamCodec codec) {
    const std::vector<NalStart> starts = nalStarts(stream, codec);
    // Requiring a delimiter at byte 0 ensures units.back() exists for every later NAL unit.
    if (starts.empty() || starts.front().startCode != 0 || starts.front().type != delimiterType(codec))
        return std::nullopt;
    std::vector<AccessUnit> units;
    int parameterSetsSeen = 0;
    size_t unitStart = 0;
    for (const NalStart& start : starts) {
        if (start.type == delimiterType(codec)) {
            // Closes the previous access unit where this delimiter begins; for the first delimiter
            // at byte 0 there is nothing to close.
            if (start.startCode > unitStart) units.back().bytes = stream.subspan(unitStart, start.startCode - unitStart);
            units.push_back({});
            unitStart = start.startCode;
            parameterSetsSeen = 0;
            continue;
        }
        noteNal(units.back(), start.type, codec, parameterSetsSeen);
    }
    // The last access unit runs to the end of the stream.
    units.back().bytes = stream.subspan(unitStart);
    return units;
}

}  // namespace nvrsample
