// The host: one instance per runtime directory, an orderly stop on SIGTERM, refused options.
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "protocol/names.h"
#include "run_process.h"
#include "service_fixture.h"

namespace halvextest {
namespace {

using HostTest = ServiceTest;

// Points this process's clients at another runtime directory for the scope.
class OtherRuntimeDirectory {
public:
    explicit OtherRuntimeDirectory(std::string path) : path_(std::move(path)) {}
    ~OtherRuntimeDirectory() { setenv("NVRDISK_RUNTIME_DIR", sharedService().runtimeDirectory.c_str(), 1); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(HostTest, ASecondInstanceSaysSoAndExitsWithZero) {
    const auto result = nvrtest::runProcess({HALVEX_PROGRAM, "--runtime-dir", sharedService().runtimeDirectory},
                                            {"NVRDISK_DEVICE_DIR=" + sharedService().deviceDirectory});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "NVR磁盘服务已经运行\n");
    RawClient client = connected();
    EXPECT_TRUE(client.call(onHandle(protocol::kGetHardDiskList, 0))) << "the first instance still serves";
}

TEST_F(HostTest, SigtermEndsSessionsAndTheCommandSocketAndExitsWithZero) {
    OtherRuntimeDirectory runtime(sharedService().scratch->file("run-stop"));
    RunningService own(sharedService().deviceDirectory, runtime.path());
    ASSERT_TRUE(own.waitUntilListening()) << own.output();
    RawClient working = connected();
    ASSERT_TRUE(working.call(byName(protocol::kOpenFileByRName, "/1/0/big.bin")));
    RawClient listening = connected();
    ASSERT_TRUE(listening.call(byName(protocol::kRegistIntCallBackByRName, "/1/")));
    platform::LocalSocket silent = platform::LocalSocket::connectTo(protocol::runtimePathOf(protocol::kCommandSocketName));

    EXPECT_EQ(own.stop(SIGTERM), 0) << own.output();
    EXPECT_FALSE(working.readMessage()) << "the session socket is closed";
    EXPECT_FALSE(listening.readMessage());
    EXPECT_FALSE(std::filesystem::exists(protocol::runtimePathOf(protocol::kCommandSocketName)));
    RawClient late;
    EXPECT_FALSE(late.connect());

    RunningService again(sharedService().deviceDirectory, runtime.path());
    EXPECT_TRUE(again.waitUntilListening()) << "the lock went with the stopped instance";
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// The section file of the one session connected to the runtime directory.
std::string sectionFileIn(const std::string& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind("tq_cs_svc_sm_", 0) == 0) return entry.path();
    }
    return {};
}

// The command socket belongs to the service group (nvrdisk; disk, the administrators', where the
// machine has no nvrdisk), or to --group's. Run as root, a section is readable by the user at the
// other end of its session only.
TEST_F(HostTest, SocketsAndSectionsGetTheChosenAccess) {
    const group* rootGroup = getgrgid(0);
    ASSERT_NE(rootGroup, nullptr);
    const group* serviceGroup = getgrnam("nvrdisk");
    if (serviceGroup == nullptr) serviceGroup = getgrnam("disk");
    if (serviceGroup == nullptr) GTEST_SKIP() << "this machine has neither a group nvrdisk nor a group disk";
    const gid_t defaultGroup = serviceGroup->gr_gid;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        gid_t group;
    };
    const Case cases[] = {{"default", {}, defaultGroup}, {"--group", {"--group", rootGroup->gr_name}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherRuntimeDirectory runtime(sharedService().scratch->file(std::string("run-access-") + c.what));
        RunningService own(sharedService().deviceDirectory, runtime.path(), c.options);
        ASSERT_TRUE(own.waitUntilListening()) << own.output();
        EXPECT_EQ(statusOf(runtime.path()).st_mode & 07777, 0755u);
        const struct stat command = statusOf(protocol::runtimePathOf(protocol::kCommandSocketName));
        EXPECT_TRUE(S_ISSOCK(command.st_mode));
        EXPECT_EQ(command.st_mode & 0777, 0660u);
        if (geteuid() == 0) EXPECT_EQ(command.st_gid, c.group);
        RawClient client = connected();
        const std::string section = sectionFileIn(runtime.path());
        ASSERT_FALSE(section.empty());
        const struct stat mapped = statusOf(section);
        if (geteuid() == 0) {
            EXPECT_EQ(mapped.st_mode & 0777, 0600u);
            EXPECT_EQ(mapped.st_uid, geteuid());
        } else {
            EXPECT_EQ(mapped.st_mode & 0777, 0660u);
        }
        EXPECT_EQ(mapped.st_size, static_cast<off_t>(protocol::kSectionSize));
        client.close();
        EXPECT_EQ(own.stop(SIGTERM), 0);
    }
}

// A path in the scratch directory of exactly `length` bytes.
std::string pathOfLength(size_t length) {
    const std::string base = sharedService().scratch->file("run-");
    return base + std::string(length > base.size() ? length - base.size() : 0, 'x');
}

// Starts halvex on `directory`. With a `refusal`, it must end at once with status 1 and one line
// holding that text; without, it must serve a client and stop on SIGTERM.
void expectStartOn(const std::string& directory, const char* refusal) {
    OtherRuntimeDirectory runtime(directory);
    RunningService own(sharedService().deviceDirectory, runtime.path());
    if (refusal != nullptr) {
        EXPECT_EQ(own.waitForExit(kPatience), 1);
        const std::string output = own.output();
        EXPECT_NE(output.find(refusal), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        return;
    }
    ASSERT_TRUE(own.waitUntilListening()) << own.output();
    RawClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(client.call(onHandle(protocol::kGetHardDiskList, 0)));
    client.close();
    EXPECT_EQ(own.stop(SIGTERM), 0);
}

// Socket paths must fit a socket address (107 bytes): the widest session socket name takes 50
// and its '/' one, so a runtime directory of up to 56 bytes serves; a longer one would fail every
// session later, so the service refuses it at once.
TEST_F(HostTest, TheRuntimeDirectoryMustLeaveRoomForSocketPaths) {
    struct Case {
        size_t length;
        const char* refusal;  // null: the service starts and serves
    };
    ASSERT_LT(pathOfLength(0).size(), 56u) << "the scratch directory itself is too long for this test";
    for (const Case& c : {Case{56, nullptr}, Case{57, "is too long for its socket paths"}}) {
        SCOPED_TRACE(c.length);
        const std::string directory = pathOfLength(c.length);
        ASSERT_EQ(directory.size(), c.length);
        expectStartOn(directory, c.refusal);
    }
}

// Whoever may write to the runtime directory, or change a link in its place, could replace the
// sockets and sections clients trust: such a directory is refused; a private one of the service's
// user (as mktemp -d makes) serves.
TEST_F(HostTest, ARuntimeDirectoryOthersCouldChangeIsRefused) {
    const std::string own = sharedService().scratch->file("run-own");
    const std::string open = sharedService().scratch->file("run-open");
    const std::string link = sharedService().scratch->file("run-link");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    struct Case {
        const char* what;
        std::string directory;
        const char* refusal;
    };
    const Case cases[] = {
        {"0700", own, nullptr},
        {"0777", open, "may be written by its group or other users"},
        {"a link to the 0700 one", link, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectStartOn(c.directory, c.refusal);
    }
}

TEST_F(HostTest, UnknownOptionsAndGroupsAreRefused) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{HALVEX_PROGRAM, "--bogus"}, {HALVEX_PROGRAM, "--group"},
          {HALVEX_PROGRAM, "--runtime-dir", sharedService().scratch->file("run-refused"), "--group", "no-such-group-here"}}) {
        const auto result = nvrtest::runProcess(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
    }
}

}  // namespace
}  // namespace halvextest
