// The receive buffer: messages split over reads, several in one read, and bad length fields.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/receive_buffer.h"
#include "protocol/requests.h"
#include "sample_requests.h"

namespace protocol {
namespace {

void append(ReceiveBuffer& buffer, const std::vector<uint8_t>& bytes) {
    // Writes straight into the buffer's free space and reports the count through added(), as a
    // socket read does.
    ASSERT_LE(bytes.size(), buffer.freeSpace().size());
    std::memcpy(buffer.freeSpace().data(), bytes.data(), bytes.size());
    buffer.added(bytes.size());
}

TEST(ReceiveBuffer, ARequestInTwoPiecesIsCompleteOnlyAfterTheSecond) {
    const auto bytes = readRequest(5);
    // The splits fall inside the 4-byte header (1, 3), right after it (4) and inside the body
    // (11).
    for (size_t split : {1u, 3u, 4u, 11u}) {
        ReceiveBuffer buffer;
        append(buffer, {bytes.begin(), bytes.begin() + static_cast<long>(split)});
        EXPECT_EQ(buffer.front().state, MessageState::Incomplete) << split;
        append(buffer, {bytes.begin() + static_cast<long>(split), bytes.end()});
        const auto view = buffer.front();
        ASSERT_EQ(view.state, MessageState::Complete) << split;
        EXPECT_EQ(std::vector<uint8_t>(view.bytes.begin(), view.bytes.end()), bytes);
    }
}

TEST(ReceiveBuffer, TheRestOfALaterMessageStaysAtTheStart) {
    auto both = readRequest(1);
    const auto second = readRequest(2);
    both.insert(both.end(), second.begin(), second.begin() + 5);
    ReceiveBuffer buffer;
    append(buffer, both);
    ASSERT_EQ(buffer.front().state, MessageState::Complete);
    buffer.consume(buffer.front().bytes.size());
    // Consuming the first request leaves only the 5 bytes of the second.
    EXPECT_EQ(buffer.size(), 5u);
    EXPECT_EQ(buffer.front().state, MessageState::Incomplete);
    append(buffer, {second.begin() + 5, second.end()});
    const auto view = buffer.front();
    ASSERT_EQ(view.state, MessageState::Complete);
    // Byte 4 holds the handle's low byte, so 2 shows that this is the second request and not the
    // first.
    EXPECT_EQ(view.bytes[4], 2);
}

TEST(ReceiveBuffer, LengthFieldsBelowTheHeaderOrAboveTheLimitAreMalformed) {
    // Lengths count the header, so 0 to 3 cannot hold it; 4097 is one past the 4096 that fits in
    // the last test.
    for (uint16_t length : {0, 1, 3, 4097, 65535}) {
        ReceiveBuffer buffer;
        // The length field sits little-endian in bytes 2 and 3.
        append(buffer, {kReadFile, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
        EXPECT_EQ(buffer.front().state, MessageState::Malformed) << length;
    }
    ReceiveBuffer buffer;
    // A length of exactly 4 is a header with no body, and it is already complete.
    append(buffer, {kGetHardDiskList, 0, 4, 0});
    EXPECT_EQ(buffer.front().state, MessageState::Complete);
}

TEST(ReceiveBuffer, AMessageOfTheWholeLimitFitsExactly) {
    ReceiveBuffer buffer;
    std::vector<uint8_t> bytes(kMessageLimit, 0);
    bytes[0] = 40;
    // Bytes 2 and 3 set the length to 0x1000, 4096, the size of the whole vector.
    bytes[2] = 0x00;
    bytes[3] = 0x10;
    append(buffer, bytes);
    // A message of the full limit fills the buffer, leaving no free space.
    EXPECT_TRUE(buffer.freeSpace().empty());
    EXPECT_EQ(buffer.front().state, MessageState::Complete);
}

}  // namespace
}  // namespace protocol
