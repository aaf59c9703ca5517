// fork/exec with both output pipes drained by poll, and a look at the output file's size and the
// process's resident size on every tick.
#include "watched_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "file_descriptor.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;
// Each loop waits at most this long for output, so the limits are checked about ten times a
// second.
constexpr int kTickMilliseconds = 100;

struct Pipe {
    nvrtest::FileDescriptor read;
    nvrtest::FileDescriptor write;
};

Pipe makePipe() {
    int ends[2];
    // O_CLOEXEC closes the pipe ends in the child at exec. The copies that dup2 places on
    // descriptors 1 and 2 do not carry the flag and stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {nvrtest::FileDescriptor(ends[0]), nvrtest::FileDescriptor(ends[1])};
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    // The pointers refer into the caller's strings, so the list is valid only while those strings
    // live unchanged. The final null ends the list as execve requires.
    for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void startChild(char* const* arguments, char* const* environment, int output, int errors) {
    ::setpgid(0, 0);
    // Standard input comes from /dev/null. If that or any dup2 fails, the child exits with 127,
    // the same code as a failed execve.
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) ::_exit(127);
    ::execve(arguments[0], arguments, environment);
    ::_exit(127);
}

uint64_t fileSize(const std::string& path) {
    struct stat status {};
    // An empty path or a file that does not exist yet counts as 0 bytes, so a missing output file
    // is not an error.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

uint64_t totalSize(const std::vector<std::string>& paths) {
    uint64_t total = 0;
    for (const std::string& path : paths) total += fileSize(path);
    return total;
}

uint64_t residentBytes(pid_t process) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(process));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const int fields = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    // The second field of statm is resident pages, multiplied here by the page size. An unreadable
    // file, e.g. for a process already gone, gives 0.
    return fields == 2 ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Reads what is there; returns false at end of file.
bool drain(int descriptor, std::string& kept, size_t keep, uint64_t& total) {
    char buffer[65536];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // EINTR and EAGAIN keep the stream open, while any other error closes it just like end of
    // file.
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    total += static_cast<uint64_t>(got);
    // total counts every byte, while kept grows only up to keep. For example, keep 10, kept 8 and
    // got 5 append 2 bytes.
    if (kept.size() < keep) kept.append(buffer, std::min<size_t>(static_cast<size_t>(got), keep - kept.size()));
    return true;
}

class Watch {
public:
    Watch(pid_t process, const std::vector<std::string>& watchedFiles, const WatchLimits& limits)
        : process_(process), watchedFiles_(watchedFiles), limits_(limits), start_(Clock::now()), lastProgress_(start_) {}

    // Looks at the clock, the output file and the memory; returns the reason to stop, if any.
    StopReason check(WatchedRun& run, uint64_t outputBytes) {
        const auto now = Clock::now();
        const uint64_t fileBytes = totalSize(watchedFiles_);
        // Any change, even shrinking, counts as progress. The byte counts and the watched files'
        // sizes are compared with their values at the previous tick.
        if (outputBytes != lastOutput_ || fileBytes != lastFile_) lastProgress_ = now;
        lastOutput_ = outputBytes;
        lastFile_ = fileBytes;
        // The peak is kept across ticks, so a process whose memory drops again is still judged by
        // its highest sample.
        run.peakMemory = std::max(run.peakMemory, residentBytes(process_));
        // Checks run in a fixed order: memory, then output size, then stall, then total time. The
        // first limit that trips is the reason reported.
        if (run.peakMemory > limits_.memoryLimit) return StopReason::MemoryLimit;
        if (outputBytes > limits_.outputLimit || fileBytes > limits_.outputLimit) return StopReason::OutputLimit;
        if (now - lastProgress_ > std::chrono::milliseconds(limits_.stallMilliseconds)) return StopReason::Stalled;
        if (now - start_ > std::chrono::seconds(limits_.totalSeconds)) return StopReason::TooSlow;
        return StopReason::None;
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    pid_t process_;
    std::vector<std::string> watchedFiles_;
    WatchLimits limits_;
    Clock::time_point start_;
    Clock::time_point lastProgress_;
    uint64_t lastOutput_ = 0;
    uint64_t lastFile_ = 0;
};

void collectStatus(WatchedRun& run, int status) {
    // exitCode keeps its -1 default when the process was ended by a signal.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

WatchedRun runWatched(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const std::vector<std::string>& watchedFiles, const WatchLimits& limits) {
    if (arguments.empty()) throw std::runtime_error("no program to run");
    std::vector<char*> argumentList = pointers(arguments);
    std::vector<char*> environmentList = pointers(environment);
    Pipe output = makePipe();
    Pipe errors = makePipe();
    const pid_t process = ::fork();
    if (process < 0) throw std::runtime_error("fork failed");
    // startChild never returns, so only the parent runs past this line.
    if (process == 0) startChild(argumentList.data(), environmentList.data(), output.write.get(), errors.write.get());
    ::setpgid(process, process);  // also here, so the kill below never misses the group
    // The parent closes its write ends so the reads reach end of file once the child and anything
    // it started close theirs.
    output.write.reset();
    errors.write.reset();

    WatchedRun run;
    Watch watch(process, watchedFiles, limits);
    uint64_t errorBytes = 0;
    bool outputOpen = true, errorsOpen = true;
    int status = 0;
    for (;;) {
        // A descriptor of -1 makes poll ignore that entry, so a stream already at end of file is
        // not reported again.
        pollfd waits[2] = {{outputOpen ? output.read.get() : -1, POLLIN, 0}, {errorsOpen ? errors.read.get() : -1, POLLIN, 0}};
        if (outputOpen || errorsOpen) ::poll(waits, 2, kTickMilliseconds);
        else ::usleep(kTickMilliseconds * 1000 / 4);
        if (outputOpen && (waits[0].revents & (POLLIN | POLLHUP)))
            outputOpen = drain(output.read.get(), run.output, limits.keptOutput, run.outputBytes);
        if (errorsOpen && (waits[1].revents & (POLLIN | POLLHUP)))
            errorsOpen = drain(errors.read.get(), run.errors, limits.keptErrors, errorBytes);
        // The child is reaped only after both pipes reach end of file. Until it exits, the limits
        // are still checked below.
        if (!outputOpen && !errorsOpen && ::waitpid(process, &status, WNOHANG) == process) break;
        // The stall and time limits also apply after both pipes have closed, so a child that shut
        // its output but keeps running is still stopped.
        run.stopped = watch.check(run, run.outputBytes + errorBytes);
        if (run.stopped != StopReason::None) {
            ::kill(-process, SIGKILL);
            ::waitpid(process, &status, 0);
            break;
        }
    }
    collectStatus(run, status);
    // Only the first watched file is reported here, while watchedBytes sums them all.
    run.outputFileBytes = watchedFiles.empty() ? 0 : fileSize(watchedFiles.front());
    run.watchedBytes = totalSize(watchedFiles);
    run.seconds = watch.seconds();
    return run;
}

// Returns the human-readable reason used in reports. None gives an empty string.
const char* stopReasonText(StopReason reason) {
    switch (reason) {
    case StopReason::None: return "";
    case StopReason::Stalled: return "hang: no output and no growth of its output file";
    case StopReason::TooSlow: return "too slow: still running at the time limit";
    case StopReason::OutputLimit: return "stopped at the output limit";
    case StopReason::MemoryLimit: return "memory over the limit";
    }
    return "";
}

}  // namespace hostile
