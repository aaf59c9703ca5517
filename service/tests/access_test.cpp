// Who may do what through a real halvex, tried by real users the test makes: the service group's
// members list and read NVR disks; the administrators' group may also copy, format, stop jobs and
// read other drives whole; strangers are kept out by the command socket's permissions and, where
// those were loosened, by the service's answer to their hello. Each session's socket and section
// belong to its user. Refusals, and copies and formats with their outcomes, reach the system log.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>

#include "disk_image_builder.h"
#include "protocol/constants.h"
#include "run_process.h"
#include "service_harness.h"
#include "test_accounts.h"

#ifndef ACCESS_PROBE_PROGRAM
#error "ACCESS_PROBE_PROGRAM names the probe run as the test users"
#endif

namespace halvextest {
namespace {

// The datagram socket halvex logs to in place of the system log ($NVRDISK_SYSLOG_SOCKET).
class LogSink {
public:
    // Each datagram the service sends becomes one entry in lines_. The sink is bound in
    // SetUpTestSuite before the service starts, so no early log message is missed.
    explicit LogSink(const std::string& path) : descriptor_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf keeps the path inside sun_path and always ends it with a null byte; a path
        // longer than sun_path would be cut short.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~LogSink() { ::close(descriptor_); }

    // True once a line holding every one of `parts` arrived (within kPatience).
    bool waitFor(const std::vector<std::string>& parts) {
        // Lines are checked before any wait and are never removed. A line received during an
        // earlier wait, even in an earlier test, still satisfies a later call.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            for (const std::string& line : lines_) {
                bool all = true;
                for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
                if (all) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd entry{descriptor_, POLLIN, 0};
            // The 100 ms poll makes the loop check the deadline at least that often. Timeouts and
            // poll errors just go round again.
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[2048];
            const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
            // One datagram is one line. recv cuts a datagram longer than 2048 bytes to the
            // buffer's size.
            if (got > 0) lines_.emplace_back(buffer, static_cast<size_t>(got));
        }
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

private:
    int descriptor_;
    std::vector<std::string> lines_;
};

// Formats a code as the probe prints it: "0x" and eight uppercase hex digits. The unsigned cast
// keeps negative codes in two's complement, so -1 gives "0xFFFFFFFF".
std::string hex(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
    return text;
}

// The refusal status as text, for comparison with the probe's "status=..." and "value=..." fields.
const std::string kRefused = hex(protocol::kNotAllowed);

class ServiceAccess : public ::testing::Test {
protected:
    // When the test accounts cannot be made, setup stops here. whyNot_ keeps the reason, and SetUp
    // skips every test with it.
    static void SetUpTestSuite() {
        accounts_ = nvrtest::TestAccounts::make(whyNot_);
        if (!accounts_) return;
        scratch_ = std::make_unique<nvrtest::TempDir>("halvex-access");
        ::chmod(scratch_->path().c_str(), 0755);  // the test users reach the runtime folder through it
        // The two groups become the service's --group and --admin-group. The member belongs only
        // to the first, the administrator only to the second, and the stranger to neither.
        members_ = accounts_->addGroup("m");
        administrators_ = accounts_->addGroup("a");
        member_ = accounts_->addUser("mem", {members_});
        administrator_ = accounts_->addUser("adm", {administrators_});  // not in the service group
        stranger_ = accounts_->addUser("str");
        makeDrives();
        // The sink exists before the service is launched, and NVRDISK_SYSLOG_SOCKET is in this
        // process's environment only while the service is being constructed.
        log_ = std::make_unique<LogSink>(scratch_->file("log"));
        ::setenv("NVRDISK_SYSLOG_SOCKET", scratch_->file("log").c_str(), 1);
        service_ = std::make_unique<RunningService>(scratch_->file("devices"), scratch_->file("runtime"),
                                                    std::vector<std::string>{"--group", members_, "--admin-group",
                                                                             administrators_});
        ::unsetenv("NVRDISK_SYSLOG_SOCKET");
        // Failing here ends setup for the whole suite; output() shows what the service printed.
        ASSERT_TRUE(service_->waitUntilListening()) << service_->output();
    }
    // The service is stopped before the log sink closes and before the scratch directory, which
    // holds its runtime folder and devices, is removed. The accounts go last.
    static void TearDownTestSuite() {
        service_.reset();
        log_.reset();
        scratch_.reset();
        accounts_.reset();
    }
    void SetUp() override {
        if (!accounts_) GTEST_SKIP() << whyNot_;
    }

    // Drive 1 an NVR disk, 2 one more to format, 9 a blank drive; /secret (root's alone) and
    // /open (everyone's) lie on drive 1's volume as far as the library knows (the mounts file).
    static void makeDrives() {
        const std::string devices = scratch_->file("devices");
        std::filesystem::create_directories(devices);
        // The sample command fills the device directory. Drive 9 is then added blank, with 64 <<
        // 20 = 67108864 bytes.
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices});
        ASSERT_TRUE(made.succeeded()) << made.output;
        nvrtest::DeviceDirectory(devices).addBlank(9, 64 << 20);
        for (const char* name : {"secret", "open"}) {
            std::filesystem::create_directories(scratch_->file(name));
            // The file's content is no index. What the probes test is whether the user who names
            // the path can reach it.
            std::ofstream(scratch_->file(name) + "/index.nvr") << "not an index";
        }
        ::chmod(scratch_->file("secret").c_str(), 0700);
        ::chmod(scratch_->file("open").c_str(), 0755);
        // Each mounts line gives a path and a drive number, so both folders count as drive 1's
        // volume.
        std::ofstream(devices + "/mounts") << scratch_->file("secret") << " 1\n" << scratch_->file("open") << " 1\n";
    }

    // Runs the probe as `user`, pointed at the service's runtime folder, and returns its output,
    // for example "announced\n".
    static std::string probe(const nvrtest::TestAccount& user, const std::vector<std::string>& words) {
        std::vector<std::string> command = {ACCESS_PROBE_PROGRAM};
        command.insert(command.end(), words.begin(), words.end());
        const auto result = nvrtest::runProcess(nvrtest::asUser(user, command),
                                                {"NVRDISK_RUNTIME_DIR=" + scratch_->file("runtime")});
        return result.output;
    }
    static std::string commandSocket() { return scratch_->file("runtime") + "/TQ_CS_SVC_CM_SH_CLASS"; }

    static inline std::string whyNot_;
    static inline std::unique_ptr<nvrtest::TestAccounts> accounts_;
    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline std::unique_ptr<LogSink> log_;
    static inline std::unique_ptr<RunningService> service_;
    static inline std::string members_, administrators_;
    static inline nvrtest::TestAccount member_, administrator_, stranger_;
};

// 0660 gives read and write to the socket's owner and group only. The stranger is stopped by these
// permissions before any hello, which the probe prints as "denied".
TEST_F(ServiceAccess, TheCommandSocketAdmitsTheTwoGroupsAndKeepsOthersOut) {
    struct stat status {};
    ASSERT_EQ(::stat(commandSocket().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    const struct {
        const nvrtest::TestAccount& user;
        const char* answer;
    } cases[] = {{member_, "announced\n"}, {administrator_, "announced\n"}, {stranger_, "denied\n"}};
    for (const auto& entry : cases) EXPECT_EQ(probe(entry.user, {"hello"}), entry.answer) << entry.user.name;
}

TEST_F(ServiceAccess, AStrangerGetsTheRefusalAtTheHelloWhenTheSocketWasLoosened) {
    // 0666 lets the stranger connect, so the answer to its hello comes from the service itself.
    ASSERT_EQ(::chmod(commandSocket().c_str(), 0666), 0);
    const std::string answer = probe(stranger_, {"hello"});
    ::chmod(commandSocket().c_str(), 0660);
    EXPECT_EQ(answer, "refused\n");
    // The log line must name the stranger, its uid and the service group it lacks.
    EXPECT_TRUE(log_->waitFor({"refused user " + stranger_.name + " (uid " + std::to_string(stranger_.uid) + "): not in group " + members_}))
        << log_->all();
}

TEST_F(ServiceAccess, EachRequestIsJudgedByTheStandingOfItsUser) {
    // A granted request shows status zero at the start of the reply line.
    const std::string allowed = "status=0x00000000";
    const struct {
        const char* what;
        const nvrtest::TestAccount& user;
        std::vector<std::string> words;
        std::string expected;  // the start of the reply line
    } cases[] = {
        {"a member formats", member_, {"call", "format", "/2/"}, "status=" + kRefused},
        {"a member copies", member_, {"call", "copy", "1", "9"}, "status=" + kRefused},
        {"a member stops a job", member_, {"call", "stop"}, "status=0x00000000 value=" + kRefused},
        {"a member reads a drive that is no NVR disk", member_, {"call", "whole", "/9/"}, "status=" + kRefused},
    };
    for (const auto& entry : cases) {
        // rfind(expected, 0) == 0 means the reply line starts with `expected`. The failure message
        // runs the probe again to show what came back.
        EXPECT_EQ(probe(entry.user, entry.words).rfind(entry.expected, 0), 0u)
            << entry.what << ": " << probe(entry.user, entry.words);
    }
    for (const auto& [who, user, drive] : {std::tuple{"a member reads an NVR disk whole", member_, "/1/"},
                                           std::tuple{"an administrator reads a drive that is no NVR disk", administrator_, "/9/"}}) {
        const std::string answer = probe(user, {"call", "whole", drive});
        EXPECT_EQ(answer.rfind(allowed, 0), 0u) << who << ": " << answer;
        // A granted whole-drive open must also return a nonzero value.
        EXPECT_EQ(answer.find("value=0x00000000"), std::string::npos) << who << ": " << answer;
    }
    // One line must hold both parts: the refused request with its user, and the group that user
    // lacks.
    EXPECT_TRUE(log_->waitFor({"refused format of /2/ to user " + member_.name, "not root and not in group " + administrators_}))
        << log_->all();
}

TEST_F(ServiceAccess, PathsAreReachedWithTheRightsOfTheUserWhoNamesThem) {
    const std::string secret = scratch_->file("secret") + "/index.nvr";
    const std::string open = scratch_->file("open") + "/index.nvr";
    const struct {
        const char* what;
        std::vector<std::string> words;
        std::string expected;
    } cases[] = {
        // The probe of the drive holding the path: 2, an NVR disk with a raw area, where the user
        // reaches the path; 1, no drive, where it does not.
        {"probe of a path the member reaches", {"call", "isnvr", open}, "status=0x00000000 value=0x00000002"},
        {"probe of root's path", {"call", "isnvr", secret}, "status=0x00000000 value=0x00000001"},
        {"recording by root's path", {"call", "avbyname", secret}, "status=0x80FF0000 value=0x00000000"},
    };
    // Every answer is compared whole, newline included. The member reaches open's file but not
    // secret's, so the two isnvr probes differ.
    for (const auto& entry : cases) EXPECT_EQ(probe(member_, entry.words), entry.expected + "\n") << entry.what;
}

TEST_F(ServiceAccess, ASessionsSocketAndSectionBelongToItsUserAlone) {
    const std::string flag = scratch_->file("hold-flag");
    std::ofstream(flag) << "held";
    // setpriv takes the member's uid, gid and supplementary groups. env passes the runtime folder
    // to the probe that holds the session.
    const std::string command = "/usr/bin/env NVRDISK_RUNTIME_DIR=" + scratch_->file("runtime") + " /usr/bin/setpriv --reuid=" +
                                std::to_string(member_.uid) + " --regid=" + std::to_string(member_.gid) +
                                " --init-groups " ACCESS_PROBE_PROGRAM " hold " + flag;
    // The holder's output is read through the pipe. hold flushes after printing the two paths, so
    // fgets returns without waiting for the holder to end.
    FILE* holder = ::popen(command.c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[1024] = "";
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    std::istringstream paths(line);
    std::string socketPath, sectionPath;
    paths >> socketPath >> sectionPath;

    struct stat status {};
    ASSERT_EQ(::stat(sectionPath.c_str(), &status), 0) << sectionPath;
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(member_.uid));
    // Owner read and write only: another user's probe cannot map the section, even one from the
    // administrators' group.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(probe(administrator_, {"map", sectionPath}), "denied\n") << "not even the administrators";
    EXPECT_EQ(probe(member_, {"map", sectionPath}), "mapped\n");

    // Removing the flag lets the holder end its session and exit with 0. While the flag exists,
    // hold waits up to kPatience (30 s).
    std::filesystem::remove(flag);
    EXPECT_EQ(::pclose(holder), 0);
}

TEST_F(ServiceAccess, CopyAndFormatReachTheSystemLogWithUserDrivesAndOutcome) {
    // The same user text must appear in the started and done lines of both the copy and the
    // format.
    const std::string who = "for user " + administrator_.name + " (uid " + std::to_string(administrator_.uid) + ")";
    EXPECT_EQ(probe(administrator_, {"call", "copy", "1", "9"}).rfind("status=0x00000000", 0), 0u);
    EXPECT_TRUE(log_->waitFor({"copy of drive 1 onto drive 9 " + who + ": started"})) << log_->all();
    EXPECT_TRUE(log_->waitFor({"copy of drive 1 onto drive 9 " + who + ": done"})) << log_->all();

    // The format of drive 2 runs after the copy from drive 1 onto drive 9.
    EXPECT_EQ(probe(administrator_, {"call", "format", "/2/"}).rfind("status=0x00000000", 0), 0u);
    EXPECT_TRUE(log_->waitFor({"format of /2/ " + who + ": started"})) << log_->all();
    EXPECT_TRUE(log_->waitFor({"format of /2/ " + who + ": done"})) << log_->all();
}

}  // namespace
}  // namespace halvextest
