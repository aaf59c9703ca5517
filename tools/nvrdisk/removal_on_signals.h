// Removing a private folder also when the program is ended by a signal, and holding those signals
// back across a re-execution so none ends the program between making the folder and watching it.
#pragma once

#include <string>
#include <vector>

namespace nvrdisk {

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE, where they would end the program, first remove
// `files` and then `folder`, then end it as they would have. A signal the program ignores stays
// ignored; a command that handles a signal itself replaces this (and ends normally).
void removeOnEndingSignals(const std::vector<std::string>& files, const std::string& folder);

// Blocks SIGINT, SIGTERM and SIGHUP where they are not blocked yet; returns the ones it blocked
// as text for releaseSignals (a blocked signal stays blocked across exec).
std::string holdEndingSignals();
// Unblocks the signals holdEndingSignals named.
void releaseSignals(const std::string& held);

}  // namespace nvrdisk
