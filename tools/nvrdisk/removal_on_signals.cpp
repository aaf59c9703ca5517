// Signal handlers that remove a private folder before the signal ends the program.
#include "removal_on_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace nvrdisk {
namespace {

// SIGPIPE is left out here, so only these three are blocked across exec by holdEndingSignals and
// accepted back by releaseSignals.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The files, then the folder; kept for the rest of the program (handlers read it).
const std::vector<std::string>* removals = nullptr;

// The folder is the last entry and goes only after the files, since rmdir succeeds only on an
// empty folder. The handler's own signal stays blocked while it runs, so the raised signal waits
// until it returns. errno is saved and restored around all of this.
void removeThenEnd(int signal) {
    const int saved = errno;
    // The bound `index + 1 < size` skips the last entry, the folder; the list always holds at
    // least the folder.
    for (size_t index = 0; index + 1 < removals->size(); ++index) ::unlink((*removals)[index].c_str());
    ::rmdir(removals->back().c_str());
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);  // delivered as the handler returns, with the default action
    errno = saved;
}

sigset_t setOf(const std::vector<int>& signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) sigaddset(&set, signal);
    return set;
}

}  // namespace

// removals is set before any handler is installed, so a handler never finds it null.
void removeOnEndingSignals(const std::vector<std::string>& files, const std::string& folder) {
    auto* paths = new std::vector<std::string>(files);
    paths->push_back(folder);
    removals = paths;
    for (int signal : kEndingSignals) {
        struct sigaction previous {};
        // A signal whose disposition cannot be read is skipped as well as one that is not SIG_DFL.
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeThenEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Passing a null set to sigprocmask only reads the current mask. Only signals not yet blocked are
// recorded, so releaseSignals never unblocks one the caller had blocked before; the text is their
// numbers separated by spaces.
std::string holdEndingSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::vector<int> held;
    for (int signal : kHeldSignals)
        if (sigismember(&blocked, signal) == 0) held.push_back(signal);
    const sigset_t set = setOf(held);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    std::string text;
    for (int signal : held) text += (text.empty() ? "" : " ") + std::to_string(signal);
    return text;
}

// Any number in the text that is not in kHeldSignals is dropped, so only those three can be
// unblocked; empty text unblocks nothing.
void releaseSignals(const std::string& held) {
    std::istringstream list(held);
    std::vector<int> signals;
    for (int signal = 0; list >> signal;) {
        for (int known : kHeldSignals)
            if (signal == known) signals.push_back(signal);
    }
    const sigset_t set = setOf(signals);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace nvrdisk
