// A plain session with the disk service, for the tools and benchmarks that talk to it without
// the client library: registration, requests with their replies, and the data of a reply by the
// section rules. No listener: it takes no events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "platform/shared_section.h"
#include "protocol/messages.h"
#include "protocol/receive_buffer.h"
#include "protocol/requests.h"

namespace protocol {

class PlainSession {
public:
    // Command socket, session socket and section; false when a step fails.
    bool connect();
    std::optional<Reply> call(const Request& request);
    // The session socket's name as the service announced it.
    const std::string& sessionName() const { return sessionName_; }
    // The section's name as the service announced it.
    const std::string& sectionName() const { return sectionName_; }
    // Copies `size` bytes of a reply's data into `out` (which must hold them); false on failure.
    bool receive(uint8_t* out, size_t size);

private:
    platform::LocalSocket socket_;
    platform::SharedSection section_;
    ReceiveBuffer received_;
    std::string sessionName_;
    std::string sectionName_;
};

}  // namespace protocol
