// Whole messages from a real socket: pieces gathered across writes, later bytes kept, and the
// cases that must give up instead of waiting on.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "protocol/message_reader.h"
#include "protocol/requests.h"
#include "sample_requests.h"

namespace protocol {
namespace {

using namespace std::chrono_literals;

struct Pair {
    platform::LocalSocket reader;
    platform::LocalSocket writer;
};

// On failure both sockets stay default-built, which the tests catch through valid().
Pair connectedPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    return {platform::LocalSocket(ends[0]), platform::LocalSocket(ends[1])};
}

void write(platform::LocalSocket& socket, std::span<const uint8_t> bytes) {
    // A failed ASSERT_EQ in a void helper ends only the helper, not the test.
    ASSERT_EQ(socket.writeAll(bytes.data(), bytes.size(), 1s), platform::IoStatus::Done);
}

TEST(MessageReader, MessagesComeWholeInOrderWhateverTheWritesCarry) {
    Pair pair = connectedPair();
    ASSERT_TRUE(pair.reader.valid());
    const auto first = readRequest(1), second = readRequest(2), third = readRequest(3);
    std::vector<uint8_t> burst = first;
    burst.insert(burst.end(), second.begin(), second.end());
    // Two whole requests and the first five bytes of the third go out in one write.
    burst.insert(burst.end(), third.begin(), third.begin() + 5);
    write(pair.writer, burst);
    std::thread rest([&] {
        // The pause makes the third read block in readSome until the remaining bytes arrive.
        std::this_thread::sleep_for(20ms);
        write(pair.writer, std::span<const uint8_t>(third).subspan(5));
    });
    ReceiveBuffer buffer;
    EXPECT_EQ(readMessage(pair.reader, buffer, 5s), first);
    EXPECT_EQ(readMessage(pair.reader, buffer, 5s), second);
    EXPECT_EQ(readMessage(pair.reader, buffer, 5s), third);
    rest.join();
    // Nothing is left over once the three messages are consumed.
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(MessageReader, GivesUpOnABadLengthAClosedPeerOrSilence) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool closeAfter;
    };
    const auto request = readRequest(1);
    const Case cases[] = {
        {"length field above the limit", {kReadFile, 0, 0x01, 0x10}, false},
        {"peer closed mid-message", {request.begin(), request.begin() + 6}, true},
        {"nothing more comes", {request.begin(), request.begin() + 6}, false},
    };
    for (const Case& c : cases) {
        Pair pair = connectedPair();
        ASSERT_TRUE(pair.reader.valid());
        write(pair.writer, c.bytes);
        if (c.closeAfter) pair.writer.close();
        ReceiveBuffer buffer;
        // The 100 ms limit ends the silent case; the closed peer ends sooner, through a read that
        // is not Done.
        EXPECT_FALSE(readMessage(pair.reader, buffer, 100ms).has_value()) << c.what;
    }
}

}  // namespace
}  // namespace protocol
