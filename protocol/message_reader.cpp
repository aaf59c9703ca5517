/*
 * Pulls one whole message out of the receive buffer, reading from the socket only while the
 * buffered bytes hold no complete message. Bytes past the returned message stay buffered for the
 * next call.
 */
#include "protocol/message_reader.h"

namespace protocol {

std::optional<std::vector<uint8_t>> readMessage(platform::LocalSocket& socket, ReceiveBuffer& buffer,
                                                std::chrono::milliseconds limit) {
    // One deadline covers every read in the call, so a peer that trickles bytes still ends at
    // `limit`.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const MessageView view = buffer.front();
        if (view.state == MessageState::Complete) {
            std::vector<uint8_t> message(view.bytes.begin(), view.bytes.end());
            buffer.consume(message.size());
            return message;
        }
        if (view.state == MessageState::Malformed) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto space = buffer.freeSpace();
        // A full buffer that still holds no complete message cannot grow, so reading on would
        // never finish.
        if (left.count() <= 0 || space.empty()) return std::nullopt;
        const platform::ReadResult result = socket.readSome(space.data(), space.size(), left);
        if (result.status != platform::IoStatus::Done) return std::nullopt;
        buffer.added(result.count);
    }
}

}  // namespace protocol
