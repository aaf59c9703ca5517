// Counting as frames are written, so the figures describe the file, not the whole payload.
#include <algorithm>

#include "export_writer.h"

namespace nvrdisk {

void FrameFigures::add(const nvrmedia::FrameFacts& facts) {
    ++frames;
    if (facts.number && lastNumber && *facts.number > *lastNumber + 1ull) lostFrames += *facts.number - *lastNumber - 1;
    if (facts.number) lastNumber = facts.number;
    if (facts.timeMs) {
        if (!firstTimeMs) firstTimeMs = facts.timeMs;
        lastTimeMs = facts.timeMs;
    }
}

void FrameFigures::addTo(ExportedFile& file) const {
    file.frames += frames;
    file.lostFrames += lostFrames;
    if (firstTimeMs) file.firstTimeMs = file.firstTimeMs ? std::min(*file.firstTimeMs, *firstTimeMs) : *firstTimeMs;
    if (lastTimeMs) file.lastTimeMs = file.lastTimeMs ? std::max(*file.lastTimeMs, *lastTimeMs) : *lastTimeMs;
}

}  // namespace nvrdisk
