// Index files: records encoded field by field from a description, the records a recording's
// frames call for in each index style, and the "INDX" table and stream a reader should serve.
#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <nvr/byte_reader.h>

#include "recording_builder.h"

namespace nvrtest {
namespace {

// Size of a record's fixed header. The extension, when there is one, starts right after it and
// opens with the four-byte frame count.
constexpr size_t kRecordSize = 32;
constexpr size_t kFrameEntrySize = 16;
// Mode 2 always reserves the count plus exactly four frame entries: 4 + 4 × 16 = 68.
constexpr uint16_t kModeTwoLength = 68;
constexpr size_t kMostFramesPerRecord = 64;
constexpr uint8_t kKeyMarker = 0x88;
constexpr size_t kOtherModeExtra = 8;

// Mode 0 has no extension. Mode 1 holds the count and one entry per frame, and any mode other than
// 0, 1 and 2 adds eight more bytes. Example: three frames give 52 in mode 1 and 60 in mode 3.
uint16_t defaultExtensionLength(const BlockRecordPlan& record, uint32_t frameCount) {
    if (record.externMode == 0) return 0;
    if (record.externMode == 2) return kModeTwoLength;
    const size_t extra = record.externMode == 1 ? 0 : kOtherModeExtra;
    return static_cast<uint16_t>(4 + kFrameEntrySize * frameCount + extra);
}

// Header fields sit at fixed offsets up to byte 31. Frame entries follow the count, and each
// leaves its first four bytes and its byte 7 zero.
std::vector<uint8_t> encodeRecord(const BlockRecordPlan& record) {
    const uint32_t frameCount = record.frameCount.value_or(static_cast<uint32_t>(record.frames.size()));
    const uint16_t extension = record.externDataLength.value_or(defaultExtensionLength(record, frameCount));
    // The buffer is sized for every entry even when the extension length is overridden shorter, so
    // the writes below stay inside it; the resize then cuts the surplus. Example: three frames
    // with an extension length of 20 are written into 84 bytes and cut to 52, ending mid-entry.
    std::vector<uint8_t> bytes(kRecordSize + std::max<size_t>(extension, 4 + kFrameEntrySize * record.frames.size()));
    nvr::ByteWriter writer(bytes);
    writer.u32le(0, record.magic);
    writer.copy(4, record.blockInfo.data(), 3);
    writer.u8(7, record.keyFlag);
    writer.u32le(8, record.unit);
    writer.u32le(12, record.blockOffset);
    writer.u32le(16, record.keyOffset);
    writer.u32le(20, record.keyA);
    writer.u32le(24, record.keyB);
    writer.u8(28, record.keyMarker);
    writer.u8(29, record.externMode);
    writer.u16le(30, extension);
    // With mode 0 the extension is 0 bytes, so the resize drops this count again.
    writer.u32le(32, frameCount);
    for (size_t index = 0; index < record.frames.size(); ++index) {
        const size_t at = kRecordSize + 4 + kFrameEntrySize * index;
        writer.u16le(at + 4, record.frames[index].unitOffset);
        writer.u8(at + 6, record.frames[index].frameType);
        writer.u32le(at + 8, record.frames[index].keyA);
        writer.u32le(at + 12, record.frames[index].keyB);
    }
    bytes.resize(kRecordSize + extension);  // the extension is exactly as long as its length field says
    return bytes;
}

// key_a and key_b of a frame: seconds since 1970 and milliseconds of its time where it has one,
// else its number and 40 times it.
std::pair<uint32_t, uint32_t> keyFields(const FrameStart& frame) {
    // Example: 1234567 ms gives {1234, 567}, and frame 5 without a time gives {5, 200}.
    if (frame.timeMs) return {static_cast<uint32_t>(*frame.timeMs / 1000), static_cast<uint32_t>(*frame.timeMs % 1000)};
    return {frame.number, frame.number * 40};
}

FrameEntryPlan frameEntry(const FrameStart& frame, uint64_t blockStart) {
    const auto [keyA, keyB] = keyFields(frame);
    // The unit offset counts from the block's start, since the frames handed in start inside the
    // block. Frame type 1 marks a key frame and 0 any other.
    return {static_cast<uint16_t>(frame.offset - blockStart), static_cast<uint8_t>(frame.key ? 1 : 0), keyA, keyB};
}

// The frames a list of `room` entries names when the block has more: every key frame, then the
// earliest others, in stream order.
std::vector<FrameStart> listedFrames(std::vector<FrameStart> frames, size_t room) {
    if (frames.size() <= room) return frames;
    std::vector<FrameStart> listed;
    // These are the slots left once every key frame has one, and zero when key frames alone fill
    // the room. Example: room 4 over K O O K O O leaves two, and the loop keeps K O O K.
    size_t others = room - std::min(room, static_cast<size_t>(std::count_if(frames.begin(), frames.end(),
                                                                           [](const FrameStart& frame) { return frame.key; })));
    for (const FrameStart& frame : frames) {
        if (listed.size() == room) break;
        // A key frame is taken while room lasts; another frame only while slots remain.
        if (frame.key || others > 0) listed.push_back(frame);
        if (!frame.key && others > 0) --others;
    }
    return listed;
}

// Mixed rotates per block: block 0 gets frame lists, 1 a key record, 2 four frames, 3 the other
// mode, and block 4 frame lists again.
IndexStyle styleOfBlock(IndexStyle style, size_t block) {
    if (style != IndexStyle::Mixed) return style;
    static constexpr IndexStyle cycle[] = {IndexStyle::FrameLists, IndexStyle::KeyRecords, IndexStyle::FourFrames,
                                           IndexStyle::OtherMode};
    return cycle[block % 4];
}

// Mode 0: the block's first key frame, if any.
void describeKeyRecord(BlockRecordPlan& record, const std::vector<FrameStart>& frames, uint64_t blockStart) {
    auto key = std::find_if(frames.begin(), frames.end(), [](const FrameStart& frame) { return frame.key; });
    // Without a key frame the function returns and leaves the record's key fields as they were.
    if (key == frames.end()) return;
    record.keyFlag = 1;
    record.keyOffset = static_cast<uint32_t>(key->offset - blockStart);
    record.keyMarker = kKeyMarker;
    std::tie(record.keyA, record.keyB) = keyFields(*key);
}

// Modes 1, 2 and 3: the block's frames, key frames first when only four fit.
void describeFrameRecord(BlockRecordPlan& record, std::vector<FrameStart> frames, uint64_t blockStart, uint8_t mode) {
    const size_t room = mode == 2 ? 4 : kMostFramesPerRecord;
    // stable_partition keeps stream order inside each group, so the four kept are the earliest key
    // frames, then the earliest others. Example: O K O K O K keeps K K K O. Other modes keep at
    // most 64 frames through listedFrames.
    if (mode == 2) std::stable_partition(frames.begin(), frames.end(), [](const FrameStart& frame) { return frame.key; });
    else frames = listedFrames(std::move(frames), room);
    record.externMode = mode;
    if (frames.empty()) return;  // a mode-2 record without frames stays plain (its extension is still there)
    record.keyFlag = 1;
    // keyFlag is 1 whenever any frame is listed, key or not. addEntries then takes only the
    // entries whose frame type is 1.
    for (size_t index = 0; index < std::min(room, frames.size()); ++index)
        record.frames.push_back(frameEntry(frames[index], blockStart));
}

BlockRecordPlan describeBlock(const RecordingPlan& recording, size_t block, std::vector<FrameStart> frames) {
    const uint64_t blockStart = uint64_t{block} * kRawUnitSize;
    BlockRecordPlan record;
    record.unit = recording.dataUnits[block];
    // This is the number of payload bytes in the block: a whole unit, except for the last block,
    // which gets what remains. A payload of 2.5 units gives block 2 half a unit.
    record.blockOffset = static_cast<uint32_t>(std::min<uint64_t>(kRawUnitSize, recording.payloadLength - blockStart));
    // The block number goes in two bytes, low byte first: block 300 gives {channel, 44, 1}.
    record.blockInfo = {recording.channel, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
    switch (styleOfBlock(recording.style, block)) {
    case IndexStyle::KeyRecords: describeKeyRecord(record, frames, blockStart); break;
    case IndexStyle::FrameLists: describeFrameRecord(record, std::move(frames), blockStart, 1); break;
    case IndexStyle::FourFrames: describeFrameRecord(record, std::move(frames), blockStart, 2); break;
    default: describeFrameRecord(record, std::move(frames), blockStart, 3); break;
    }
    // With garbageEvery 3, blocks 1, 4, 7 and so on get these bytes in front of their record.
    if (recording.garbageEvery > 0 && block % recording.garbageEvery == 1)
        record.bytesBefore = {0x88, 0x34, 0x65, 0x97, 0x88, 0x34, 0x65, 0x00, 0xFF, 0x01};  // near-misses of the magic
    return record;
}

void checkUnits(const RecordingPlan& recording) {
    // The count rounds up: a payload one byte past two whole units needs three units, and an empty
    // payload needs none.
    const uint64_t blocks = (recording.payloadLength + kRawUnitSize - 1) / kRawUnitSize;
    if (recording.dataUnits.size() != blocks)
        throw std::invalid_argument(recording.indexPath + ": needs one data unit per 64 KiB block");
}

// Applies the table rule to a valid record: the pending entry, replaced by key frames, is
// appended for every record with key-frame information.
void addEntries(const BlockRecordPlan& record, uint64_t streamOffset, std::vector<uint8_t>& entry,
                std::vector<uint8_t>& table) {
    // entry is the 20-byte pending entry shared across all records of one table. It starts all
    // zero and keeps its last contents between calls.
    nvr::ByteWriter writer(entry);
    // Overwrites the pending entry with a constant 1, the frame's stream offset (block start plus
    // offset in the block), the block info and the two key fields; byte 11 keeps its earlier
    // value.
    auto take = [&](uint32_t offset, uint32_t keyA, uint32_t keyB) {
        writer.u32le(0, 1);
        writer.u32le(4, static_cast<uint32_t>(streamOffset + offset));
        writer.copy(8, record.blockInfo.data(), 3);
        writer.u32le(12, keyA);
        writer.u32le(16, keyB);
    };
    if (record.keyFlag != 1) return;
    if (record.externMode == 0) {
        const bool marked = record.keyMarker == kKeyMarker;
        // Without the 0x88 marker the key fields are written as zero.
        take(record.keyOffset, marked ? record.keyA : 0, marked ? record.keyB : 0);
    }
    for (const FrameEntryPlan& frame : record.frames)
        if (record.externMode != 0 && frame.frameType == 1) take(frame.unitOffset, frame.keyA, frame.keyB);
    // Exactly one entry is added per record with keyFlag 1, however many key frames it lists.
    table.insert(table.end(), entry.begin(), entry.end());
}

}  // namespace

// The output is a 32-byte header, zero except for begin from byte 4 and end from byte 10, then
// each record after its bytesBefore, then trailing.
std::vector<uint8_t> encodeIndexFile(const IndexFilePlan& plan) {
    std::vector<uint8_t> bytes(32);
    std::copy(plan.begin.begin(), plan.begin.end(), bytes.begin() + 4);
    std::copy(plan.end.begin(), plan.end.end(), bytes.begin() + 10);
    for (const BlockRecordPlan& record : plan.records) {
        bytes.insert(bytes.end(), record.bytesBefore.begin(), record.bytesBefore.end());
        const std::vector<uint8_t> encoded = encodeRecord(record);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    bytes.insert(bytes.end(), plan.trailing.begin(), plan.trailing.end());
    return bytes;
}

IndexFilePlan recordingIndexPlan(const RecordingPlan& recording) {
    // Checked first so that describeBlock can index dataUnits by block.
    checkUnits(recording);
    IndexFilePlan plan{recording.begin, recording.end, {}, {}};
    const std::vector<FrameStart> frames = recordingFrames(recording);
    // recordingFrames yields ascending offsets, so one iterator walks them once. Each block takes
    // the frames that start before its end, including a frame that runs on into the next block.
    auto next = frames.begin();
    for (size_t block = 0; block < recording.dataUnits.size(); ++block) {
        const uint64_t blockEnd = std::min<uint64_t>(uint64_t{block + 1} * kRawUnitSize, recording.payloadLength);
        auto end = std::find_if(next, frames.end(), [&](const FrameStart& frame) { return frame.offset >= blockEnd; });
        plan.records.push_back(describeBlock(recording, block, std::vector<FrameStart>(next, end)));
        next = end;
    }
    return plan;
}

std::vector<uint8_t> recordingIndexFile(const RecordingPlan& recording) {
    return encodeIndexFile(recordingIndexPlan(recording));
}

// The plan is rebuilt here, so the table matches the records recordingIndexFile writes.
std::vector<uint8_t> expectedIndxTable(const RecordingPlan& recording) {
    const IndexFilePlan plan = recordingIndexPlan(recording);
    // The 16-byte header is filled in after the entries, because it holds their count and the
    // table's size.
    std::vector<uint8_t> table(16);
    std::vector<uint8_t> entry(20, 0);
    for (size_t block = 0; block < plan.records.size(); ++block)
        addEntries(plan.records[block], uint64_t{block} * kRawUnitSize, entry, table);
    nvr::ByteWriter writer(table);
    writer.copy(0, "INDX", 4);
    writer.u16le(4, 1);
    writer.u16le(8, 2);
    // Example: three entries make a 76-byte table, with count 3 at byte 10 and 76 at byte 12;
    // bytes 6 and 7 stay 0.
    writer.u16le(10, static_cast<uint16_t>((table.size() - 16) / 20));
    writer.u32le(12, static_cast<uint32_t>(table.size()));
    return table;
}

std::vector<uint8_t> expectedStream(const RecordingPlan& recording) {
    std::vector<uint8_t> stream(recording.payloadLength);
    fillPayload(recording, 0, stream);
    // Bytes 68 to 71 of the head, left 0 while recording, now hold the payload length, which is
    // where the appended table starts. A payload shorter than 72 bytes has no room for them.
    if (stream.size() >= 72) nvr::ByteWriter(stream).u32le(68, static_cast<uint32_t>(recording.payloadLength));
    const std::vector<uint8_t> table = expectedIndxTable(recording);
    stream.insert(stream.end(), table.begin(), table.end());
    return stream;
}

}  // namespace nvrtest
