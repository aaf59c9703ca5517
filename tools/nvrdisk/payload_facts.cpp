// The payload is scanned as the export scans it, so info and export agree on frames and damage.
#include "payload_facts.h"

#include <algorithm>

#include "export_time.h"
#include "recording_reader.h"

namespace nvrdisk {
namespace {

// The scanner gets the bytes and holes and reports frames and damage to listener. listener is
// declared first because scanner is built with a reference to it.
class SummaryConsumer : public PayloadConsumer {
public:
    void payload(std::span<const uint8_t> bytes) override { scanner.feed(bytes); }
    void hole(uint64_t count, const std::string& why) override { scanner.hole(count, why); }

    nvrmedia::SummaryListener listener;
    nvrmedia::FrameScanner scanner{listener};
};

std::string pictureText(const nvrmedia::ChannelSummary& channel) {
    // The picture facts are absent until a key frame has named the codec and size.
    if (!channel.picture) return "no key frame names codec and picture size";
    const nvrmedia::PictureFacts& picture = *channel.picture;
    return std::string(nvrmedia::codecName(picture.codec)) + ", " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + ", " + std::to_string(picture.framesPerSecond) + " fps";
}

std::string timeText(const std::optional<uint64_t>& timeMs) { return timeMs ? formatFrameTime(*timeMs) : "-"; }

void printChannel(int number, const nvrmedia::ChannelSummary& channel, std::ostream& out) {
    std::string label = number == 0 ? "no channel" : "channel " + std::to_string(number);
    // Pads the label to 16 columns with at least one space after it: "channel 3" (9 characters)
    // becomes 16, and a longer label gets a single space.
    label.resize(std::max<size_t>(label.size() + 1, 16), ' ');
    out << label << pictureText(channel) << "\n"
        << "  frames        " << channel.frames << " (key frames " << channel.keyFrames << ", lost frames "
        << channel.lostFrames << ")\n"
        << "  first frame   " << timeText(channel.firstTimeMs) << "\n"
        << "  last frame    " << timeText(channel.lastTimeMs) << "\n";
}

}  // namespace

nvrmedia::PayloadSummary readPayloadSummary(const std::string& rname) {
    // true: the payload length is required, so a recording whose first unit cannot be read throws
    // here instead of being summarised.
    OpenRecording recording = openRecording(rname, true);
    SummaryConsumer consumer;
    // Both plan flags are false: the table is not read, and a failed piece is read again unit by
    // unit, so bad units become damaged places.
    readRecording(recording, consumer, ReadPlan{false, false});
    // finish is called before the summary is moved out, so anything it reports still reaches the
    // listener.
    consumer.scanner.finish();
    return std::move(consumer.listener.summary);
}

void printPayloadSummary(const nvrmedia::PayloadSummary& summary, std::ostream& out) {
    if (summary.channels.empty()) out << "video frames    none\n";
    // Channels come in key order; key 0 prints as "no channel".
    for (const auto& [number, channel] : summary.channels) printChannel(number, channel, out);
    out << "not video       " << summary.otherFrames << " frames\n"
        << "damaged places  " << summary.damage.size() << "\n";
    for (const nvrmedia::DamagedPlace& place : summary.damage) {
        // A place of length zero prints as one offset: offset 100 with length 0 gives 100..100,
        // and with length 10 gives 100..109.
        const uint64_t last = place.length == 0 ? place.streamOffset : place.streamOffset + place.length - 1;
        out << "  stream bytes " << place.streamOffset << ".." << last << ": " << place.why << "\n";
    }
}

}  // namespace nvrdisk
