// The service process and the raw protocol client of the tests.
#include "service_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "protocol/names.h"
#include "protocol/section_transfer.h"
#include "run_process.h"

#ifndef HALVEX_PROGRAM
#error "HALVEX_PROGRAM names the service program under test"
#endif

namespace halvextest {
namespace {

// Counts names that do not start with a dot, so "." and ".." are skipped. A directory that cannot
// be opened counts as 0, which happens once /proc has no entry for the pid, for example /proc/-1
// after the process was reaped.
size_t entriesIn(const std::string& directory) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
}

}  // namespace

// NVRDISK_RUNTIME_DIR is set in the test process so its own clients find the sockets. The child
// gets the environment from environmentWith plus the device directory. The argv and envp pointers
// point into local strings that outlive the posix_spawn call.
RunningService::RunningService(const std::string& deviceDirectory, const std::string& runtimeDirectory,
                               const std::vector<std::string>& options)
    : runtimeDirectory_(runtimeDirectory), outputPath_(runtimeDirectory + ".log") {
    setenv("NVRDISK_RUNTIME_DIR", runtimeDirectory.c_str(), 1);  // where this process's clients look
    std::vector<std::string> arguments = {HALVEX_PROGRAM, "--runtime-dir", runtimeDirectory};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<std::string> environment = nvrtest::environmentWith({"NVRDISK_DEVICE_DIR=" + deviceDirectory});
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (auto& variable : environment) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the log first, and only then is 2 duplicated from it. That order
    // sends both output streams to the file that output() reads.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn does not search PATH, so HALVEX_PROGRAM must be a usable path. If the call
    // fails, the constructor throws.
    const int result = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start halvex");
}

RunningService::~RunningService() {
    // SIGKILL is sent only while the pid has not already been reaped by stop, waitForExit or
    // waitUntilListening. The log is removed either way.
    if (pid_ > 0) stop(SIGKILL);
    unlink(outputPath_.c_str());
}

bool RunningService::waitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const std::string path = protocol::runtimePathOf(protocol::kCommandSocketName);
    while (std::chrono::steady_clock::now() < deadline) {
        // A successful connect to the command socket counts as listening, and that connection is
        // dropped at once. Attempts repeat every 5 ms until kPatience.
        if (platform::LocalSocket::connectTo(path).valid()) return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child exited before it listened. It is already reaped, so pid_ is cleared to
            // keep stop and the destructor from signalling a pid that may be reused.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

int RunningService::stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    // Blocks until the child exits. A child ended by a signal returns -1, and a second stop also
    // returns -1 because pid_ is cleared.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> RunningService::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;  // already waited for
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        // On timeout pid_ is kept, so a later stop can still end and reap the process.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningService::output() const {
    // The whole log is read each call, including while the service still runs.
    std::ifstream in(outputPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t RunningService::openDescriptors() const { return entriesIn("/proc/" + std::to_string(pid_) + "/fd"); }
size_t RunningService::threads() const { return entriesIn("/proc/" + std::to_string(pid_) + "/task"); }

// The write's status is ignored, and an invalid socket is returned as it is for the caller to
// handle.
platform::LocalSocket RawClient::sendFirstHello(std::span<const uint8_t> hello) {
    auto socket = platform::LocalSocket::connectTo(protocol::runtimePathOf(protocol::kCommandSocketName));
    if (socket.valid()) socket.writeAll(hello.data(), hello.size(), kPatience);
    return socket;
}

bool RawClient::connect() {
    const protocol::Hello hello = protocol::makeHello();
    platform::LocalSocket command = sendFirstHello(hello);
    protocol::ReceiveBuffer commandBuffer;
    const auto first = protocol::readMessage(command, commandBuffer, kPatience);
    const auto sessionName = first ? protocol::decodeAnnouncement(*first) : std::nullopt;
    // The handshake has two steps. The hello on the command socket must be answered with a
    // session-socket name, and the same hello on that session socket with a section name. Any
    // missing message or wrong sort returns false.
    if (!sessionName || sessionName->sort != protocol::kSortSessionSocket) return false;
    socket_ = platform::LocalSocket::connectTo(protocol::runtimePathOf(sessionName->name));
    if (!send(hello)) return false;
    const auto second = readMessage();
    const auto sectionName = second ? protocol::decodeAnnouncement(*second) : std::nullopt;
    if (!sectionName || sectionName->sort != protocol::kSortSection) return false;
    // The section is mapped at kSectionSize and later carries bulk data for receiveData.
    section_ = platform::SharedSection::open(protocol::runtimePathOf(sectionName->name), protocol::kSectionSize);
    return section_.valid();
}

bool RawClient::send(std::span<const uint8_t> bytes) {
    // Succeeds only when every byte is written within kPatience.
    return socket_.writeAll(bytes.data(), bytes.size(), kPatience) == platform::IoStatus::Done;
}

std::optional<std::vector<uint8_t>> RawClient::readMessage(std::chrono::milliseconds limit) {
    // received_ persists across calls, so bytes read beyond one message stay for the next call.
    return protocol::readMessage(socket_, received_, limit);
}

std::optional<protocol::Reply> RawClient::call(const protocol::Request& request) {
    auto bytes = protocol::encodeRequest(request);
    if (!bytes || !send(bytes.value())) return std::nullopt;
    const auto message = readMessage();
    // Returns nullopt when encoding fails, the send fails, no message arrives in time, or the
    // reply does not decode.
    return message ? protocol::decodeReply(*message) : std::nullopt;
}

std::vector<uint8_t> RawClient::receiveData(size_t size) {
    std::vector<uint8_t> data(size);
    // The transfer stops when the service's end of the socket closes or kPatience passes. Any
    // nonzero result empties the vector, so callers must check its size.
    const protocol::TransferGuard guard{[this] { return socket_.peerOpen(); }, kPatience};
    if (protocol::receiveSectionData(section(), data, guard) != 0) data.clear();
    return data;
}

void RawClient::close() {
    socket_.close();
    // The section is dropped by assigning an empty one, so the client no longer holds the mapping.
    section_ = platform::SharedSection();
}

protocol::Request byName(uint8_t code, std::string text) {
    protocol::Request request;
    request.code = code;
    request.text = std::move(text);
    return request;
}

// Fields that are not set keep the Request defaults, so text stays as the default and only code,
// handle and number are filled.
protocol::Request onHandle(uint8_t code, uint32_t handle, uint32_t number) {
    protocol::Request request;
    request.code = code;
    request.handle = handle;
    request.number = number;
    return request;
}

}  // namespace halvextest
