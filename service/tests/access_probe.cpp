// halvex_access_probe: one step with the disk service, made as whatever user runs it (the access
// tests run it as their test users through setpriv), printing what the service answered:
//   hello                        "announced", "refused" (the service's refusal), "denied" (the
//                                socket's permissions) or "closed"
//   call format|copy|stop|whole|isnvr|avbyname ARG...
//                                "status=0x... value=0x..." of the reply, or "no-session"
//   hold FLAGFILE                connects, prints the session socket's and the section's paths,
//                                and keeps the session until FLAGFILE is gone
//   map SECTION                  "mapped" or "denied": another session's section
// The runtime directory comes from $NVRDISK_RUNTIME_DIR.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "protocol/constants.h"
#include "protocol/message_reader.h"
#include "protocol/messages.h"
#include "protocol/names.h"
#include "protocol/plain_session.h"
#include "protocol/requests.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

int hello() {
    platform::ConnectFailure failure = platform::ConnectFailure::None;
    auto socket = platform::LocalSocket::connectTo(protocol::runtimePathOf(protocol::kCommandSocketName), failure);
    if (failure == platform::ConnectFailure::NotAllowed) return std::puts("denied"), 0;
    const protocol::Hello bytes = protocol::makeHello();
    if (!socket.valid() || socket.writeAll(bytes.data(), bytes.size(), kPatience) != platform::IoStatus::Done)
        return std::puts("closed"), 0;
    protocol::ReceiveBuffer buffer;
    const auto message = protocol::readMessage(socket, buffer, kPatience);
    if (!message) return std::puts("closed"), 0;
    if (protocol::decodeAnnouncement(*message)) return std::puts("announced"), 0;
    const auto reply = protocol::decodeReply(*message);
    std::puts(reply && static_cast<int32_t>(reply->status) == protocol::kNotAllowed ? "refused" : "closed");
    return 0;
}

protocol::Request textRequest(uint8_t code, const std::string& text) {
    protocol::Request request;
    request.code = code;
    request.text = text;
    return request;
}

protocol::Request requestFor(const std::vector<std::string>& words) {
    const std::string& what = words[0];
    const std::string argument = words.size() > 1 ? words[1] : "";
    if (what == "format") return textRequest(protocol::kFormatHDDByRName, argument);
    if (what == "copy") return protocol::makeDiskCopyRequest(std::stoi(words.at(1)), std::stoi(words.at(2)));
    if (what == "whole") return textRequest(protocol::kOpenFileByRName, argument);
    if (what == "isnvr") return textRequest(protocol::kIsNvrFile, argument);
    if (what == "avbyname") return textRequest(protocol::kOpenAVFileByName, argument);
    protocol::Request stop;
    stop.code = protocol::kStop;
    return stop;
}

int call(const std::vector<std::string>& words) {
    protocol::PlainSession session;
    if (!session.connect()) return std::puts("no-session"), 0;
    const auto reply = session.call(requestFor(words));
    if (!reply) return std::puts("no-reply"), 0;
    std::printf("status=0x%08X value=0x%08X\n", reply->status, reply->value);
    return 0;
}

int hold(const std::string& flag) {
    protocol::PlainSession session;
    if (!session.connect()) return std::puts("no-session"), 1;
    std::printf("%s %s\n", protocol::runtimePathOf(session.sessionName()).c_str(),
                protocol::runtimePathOf(session.sectionName()).c_str());
    std::fflush(stdout);
    struct stat status {};
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (::stat(flag.c_str(), &status) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) return 2;
    if (words[0] == "hello") return hello();
    if (words[0] == "call" && words.size() >= 2) return call({words.begin() + 1, words.end()});
    if (words[0] == "hold" && words.size() == 2) return hold(words[1]);
    if (words[0] == "map" && words.size() == 2) {
        const auto section = platform::SharedSection::open(words[1], protocol::kSectionSize);
        return std::puts(section.valid() ? "mapped" : "denied"), 0;
    }
    return 2;
}
