// Runs nvr_faulty_fs as a child process: forked so that it can be told to end with its parent,
// waited for until the mount point changes device, detached and ended at the end.
#include "faulty_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "file_descriptor.h"

namespace nvrtest {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds on waiting for the server, so a broken one fails the test instead of hanging it.
constexpr auto kMountWait = std::chrono::seconds(20);
constexpr auto kExitWait = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

uint64_t deviceOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
}

// True once `process` has ended (and is reaped).
bool ended(pid_t process) {
    int status = 0;
    pid_t result;
    do result = ::waitpid(process, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    return result == process || (result < 0 && errno == ECHILD);
}

bool waitForEnd(pid_t process, Clock::duration bound) {
    const auto deadline = Clock::now() + bound;
    while (!ended(process)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// In the forked child: only calls that are safe between fork and exec.
[[noreturn]] void runServer(const std::vector<char*>& arguments, int output, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent went before the request was in place
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);  // the test's sockets and drives are none of its business
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
}

}  // namespace

FaultyMount::FaultyMount(std::string backingDirectory, const FaultPlan& plan, std::string requestLog)
    : backing_(std::move(backingDirectory)), mountPoint_(scratch_.file("mount")), plan_(plan),
      requestLog_(std::move(requestLog)) {
    std::filesystem::create_directory(mountPoint_);
    writePlan();
    start();
    try {
        waitUntilMounted();
    } catch (...) {
        stop();
        throw;
    }
}

FaultyMount::~FaultyMount() { stop(); }

void FaultyMount::setFaults(const std::string& name, const DriveFaults& faults) {
    plan_[name] = faults;
    writePlan();
}

std::string FaultyMount::serverOutput() const {
    std::ifstream log(scratch_.file("server.log"), std::ios::binary);
    return {std::istreambuf_iterator<char>(log), {}};
}

// Written whole under another name and renamed, so the server never reads half a plan.
void FaultyMount::writePlan() const {
    const std::string temporary = scratch_.file("plan.tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << formatFaultPlan(plan_);
        if (!file.flush()) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, scratch_.file("plan"));
}

void FaultyMount::start() {
    std::vector<std::string> texts = {NVR_FAULTY_FS_PROGRAM, "--plan", scratch_.file("plan")};
    if (!requestLog_.empty()) texts.insert(texts.end(), {"--request-log", requestLog_});
    texts.insert(texts.end(), {backing_, mountPoint_});
    std::vector<char*> arguments;
    for (std::string& text : texts) arguments.push_back(text.data());
    arguments.push_back(nullptr);
    FileDescriptor output = openFile(scratch_.file("server.log"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ < 0) throw std::runtime_error(std::string("cannot start nvr_faulty_fs: ") + std::strerror(errno));
    if (server_ == 0) runServer(arguments, output.get(), parent);
}

void FaultyMount::waitUntilMounted() {
    const uint64_t outside = deviceOf(scratch_.path());
    const auto deadline = Clock::now() + kMountWait;
    for (;;) {
        const uint64_t inside = deviceOf(mountPoint_);
        if (inside != 0 && inside != outside) return;
        if (ended(server_)) {
            server_ = -1;
            throw std::runtime_error("nvr_faulty_fs ended before mounting " + mountPoint_ + ": " + serverOutput());
        }
        if (Clock::now() > deadline)
            throw std::runtime_error("nvr_faulty_fs did not mount " + mountPoint_ + ": " + serverOutput());
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Detaching takes the mount away even while a test still holds a served file open; the server
// is then told to end, and killed if it does not.
void FaultyMount::stop() {
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (server_ < 0) return;
    ::kill(server_, SIGTERM);
    if (!waitForEnd(server_, kExitWait)) {
        ::kill(server_, SIGKILL);
        waitForEnd(server_, kExitWait);
    }
    server_ = -1;
}

}  // namespace nvrtest
