/*
 * A scripted fake service for tests. It points the process's runtime directory at a private
 * temporary directory and listens on the command path and a fixed session path there. It then
 * walks a client through registration. The first accept takes the command connection, reads a
 * hello and announces the session socket. A second accept takes the session connection, reads its
 * hello, creates the shared section and announces it. After that, client_ holds whichever
 * connection was accepted last, and receive, send and reply work on it.
 */
#include "fake_service.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "protocol/constants.h"
#include "protocol/message_reader.h"
#include "protocol/messages.h"
#include "protocol/names.h"

namespace clienttest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSessionName = "\\\\.\\pipe\\fake_session";
constexpr const char* kSectionName = "Global\\fake_section";
// Every accept, read, write and wait for the peer is bounded by this, so a client that never shows
// up fails the step instead of hanging the test.
constexpr auto kLimit = 10s;

}  // namespace

FakeService::FakeService() {
    // The overwrite flag 1 replaces any value already set, so each FakeService re-points the
    // variable at its own directory.
    if (setenv("NVRDISK_RUNTIME_DIR", runtime_.path().c_str(), 1) != 0) throw std::runtime_error("setenv failed");
    command_ = platform::LocalListener::create(protocol::runtimePathOf(protocol::kCommandSocketName), {});
    session_ = platform::LocalListener::create(protocol::runtimePathOf(kSessionName), {});
    if (!command_.valid() || !session_.valid()) throw std::runtime_error("cannot listen");
}

bool FakeService::registerClient(uint8_t firstSort) {
    if (!answerFirstHello(firstSort)) return false;
    if (firstSort != protocol::kSortSessionSocket) return true;
    return serveSession();
}

bool FakeService::registerClientLate(std::optional<std::chrono::milliseconds> listensAfter) {
    // Dropping the session listener first leaves the announced session path with nobody listening
    // until the delay passes; with no delay it stays that way.
    session_ = platform::LocalListener();
    if (!answerFirstHello(protocol::kSortSessionSocket)) return false;
    if (!listensAfter) return true;
    std::this_thread::sleep_for(*listensAfter);
    session_ = platform::LocalListener::create(protocol::runtimePathOf(kSessionName), {});
    return session_.valid() && serveSession();
}

bool FakeService::answerFirstHello(uint8_t sort) {
    // client_ holds the command connection here; serveSession later replaces it with the session
    // connection.
    client_ = command_.accept(kLimit);
    if (!client_.valid() || receive().size() != protocol::kHelloSize) return false;
    return send(protocol::encodeAnnouncement({sort, kSessionName}));
}

bool FakeService::serveSession() {
    client_ = session_.accept(kLimit);
    // Bytes buffered from the command connection are not the session's, so the buffer is emptied
    // before reading the session hello.
    received_.clear();
    if (!client_.valid() || receive().size() != protocol::kHelloSize) return false;
    // The section is created only after the second hello, so it exists before its announcement is
    // sent.
    section_ = platform::SharedSection::create(protocol::runtimePathOf(kSectionName), protocol::kSectionSize, {});
    return section_.valid() && send(protocol::encodeAnnouncement({protocol::kSortSection, kSectionName}));
}

std::vector<uint8_t> FakeService::receive() {
    // A failed, timed-out or closed read becomes an empty vector, which the callers treat as a
    // failed step.
    return protocol::readMessage(client_, received_, kLimit).value_or(std::vector<uint8_t>{});
}

bool FakeService::send(std::span<const uint8_t> message) {
    return client_.writeAll(message.data(), message.size(), kLimit) == platform::IoStatus::Done;
}

bool FakeService::reply(uint32_t status, uint32_t extra, uint32_t value) {
    return send(protocol::encodeReply({status, extra, value}));
}

bool FakeService::sendEvent(int32_t code, int32_t value) {
    return send(protocol::encodeNotification(TQHD_EVENT{code, value}));
}

bool FakeService::clientGone() { return client_.waitPeerClosed(kLimit); }

}  // namespace clienttest
