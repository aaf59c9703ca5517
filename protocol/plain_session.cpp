// A session without the client library.
#include "protocol/plain_session.h"

#include <cstring>

#include "protocol/message_reader.h"
#include "protocol/names.h"
#include "protocol/section_transfer.h"

namespace protocol {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);

}  // namespace

bool PlainSession::connect() {
    const Hello hello = makeHello();
    auto command = platform::LocalSocket::connectTo(runtimePathOf(kCommandSocketName));
    if (command.writeAll(hello.data(), hello.size(), kPatience) != platform::IoStatus::Done) return false;
    const auto first = readMessage(command, received_, kPatience);
    const auto session = first ? decodeAnnouncement(*first) : std::nullopt;
    received_.clear();
    if (!session) return false;
    sessionName_ = session->name;
    socket_ = platform::LocalSocket::connectTo(runtimePathOf(session->name));
    if (socket_.writeAll(hello.data(), hello.size(), kPatience) != platform::IoStatus::Done) return false;
    const auto second = readMessage(socket_, received_, kPatience);
    const auto section = second ? decodeAnnouncement(*second) : std::nullopt;
    if (!section) return false;
    sectionName_ = section->name;
    section_ = platform::SharedSection::open(runtimePathOf(section->name), kSectionSize);
    return section_.valid();
}

std::optional<Reply> PlainSession::call(const Request& request) {
    auto bytes = encodeRequest(request);
    if (!bytes || socket_.writeAll(bytes->data(), bytes->size(), kPatience) != platform::IoStatus::Done) return std::nullopt;
    const auto message = readMessage(socket_, received_, kPatience);
    return message ? decodeReply(*message) : std::nullopt;
}

// One piece is copied out and left in the section, as the client library does: the service
// overwrites it before its next reply, so clearing it would only cost a second pass.
bool PlainSession::receive(uint8_t* out, size_t size) {
    if (size <= section_.size()) {
        std::memcpy(out, section_.data(), size);
        return true;
    }
    const TransferGuard guard{[this] { return socket_.peerOpen(); }, kPatience};
    return receiveSectionData({section_.data(), section_.size()}, {out, size}, guard) == 0;
}

}  // namespace protocol
