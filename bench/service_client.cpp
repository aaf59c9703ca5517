// The benchmarks' service client.
#include "service_client.h"

#include <cstring>

#include "protocol/message_reader.h"
#include "protocol/names.h"
#include "protocol/section_transfer.h"

namespace bench {
namespace {

// How long each socket write and each wait for a whole message may take before the step fails.
constexpr auto kPatience = std::chrono::seconds(30);

}  // namespace

// Two hand-shakes: the hello on the command socket brings back the name of a session socket, and
// the same hello there brings back the name of the shared section, opened at kSectionSize. Any
// failed step returns false.
bool ServiceClient::connect() {
    const protocol::Hello hello = protocol::makeHello();
    auto command = platform::LocalSocket::connectTo(protocol::runtimePathOf(protocol::kCommandSocketName));
    if (command.writeAll(hello.data(), hello.size(), kPatience) != platform::IoStatus::Done) return false;
    const auto first = protocol::readMessage(command, received_, kPatience);
    const auto session = first ? protocol::decodeAnnouncement(*first) : std::nullopt;
    // Bytes left over from the command socket must not be taken as the start of the session
    // socket's first message.
    received_.clear();
    if (!session) return false;
    socket_ = platform::LocalSocket::connectTo(protocol::runtimePathOf(session->name));
    if (socket_.writeAll(hello.data(), hello.size(), kPatience) != platform::IoStatus::Done) return false;
    const auto second = protocol::readMessage(socket_, received_, kPatience);
    const auto section = second ? protocol::decodeAnnouncement(*second) : std::nullopt;
    if (!section) return false;
    section_ = platform::SharedSection::open(protocol::runtimePathOf(section->name), protocol::kSectionSize);
    return section_.valid();
}

// One request and one reply; nullopt when encoding, writing, reading or decoding fails.
std::optional<protocol::Reply> ServiceClient::call(const protocol::Request& request) {
    auto bytes = protocol::encodeRequest(request);
    if (!bytes || socket_.writeAll(bytes->data(), bytes->size(), kPatience) != platform::IoStatus::Done) return std::nullopt;
    const auto message = protocol::readMessage(socket_, received_, kPatience);
    return message ? protocol::decodeReply(*message) : std::nullopt;
}

// One piece is copied out and left in the section, as the client library does: the service
// overwrites it before its next reply, so clearing it would only cost a second pass.
bool ServiceClient::receive(uint8_t* out, size_t size) {
    if (size <= section_.size()) {
        std::memcpy(out, section_.data(), size);
        return true;
    }
    // Larger data goes through receiveSectionData, guarded by the socket's peerOpen check and
    // kPatience; a return of 0 means success.
    const protocol::TransferGuard guard{[this] { return socket_.peerOpen(); }, kPatience};
    return protocol::receiveSectionData({section_.data(), section_.size()}, {out, size}, guard) == 0;
}

}  // namespace bench
