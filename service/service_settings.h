// What the service host decides for every endpoint: access to its objects, the bounds of every
// wait on a peer, and the memory large reads may hold.
#pragma once

#include <chrono>

#include "access_policy.h"
#include "platform/runtime_dir.h"
#include "read_budget.h"

namespace halvex {

struct ServiceSettings {
    platform::AccessRule access;                      // command socket, session sockets, sections
    AccessGroups groups;                              // who may do what (none: root and the own user alone)
    bool sectionsForPeerOnly = false;                 // root: each section 0600, owned by its peer
    std::chrono::milliseconds helloLimit{5000};       // a command connection must say hello within
    std::chrono::milliseconds connectLimit{10000};    // a session's client must connect and say hello within
    std::chrono::milliseconds stallLimit{10000};      // a peer must take a message or a chunk within
    std::chrono::milliseconds answerLimit{60000};     // a notification must be answered within
    std::chrono::milliseconds pollStep{100};          // how often blocked endpoints look at their stop flag
    // Reads above the section size: 512 MiB for all of them, at most 256 MiB for one (a larger
    // count is served short), and a read that finds too little free waits up to 10 s for it.
    ReadBudget::Limits largeReads{512u << 20, 256u << 20, std::chrono::milliseconds(10000)};
};

}  // namespace halvex
