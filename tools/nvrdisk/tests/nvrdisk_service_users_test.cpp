// nvrdisk as the users of a shared machine meet it, through a real halvex that admits the members
// of one group and lets the members of another copy and format: each user made by the test, each
// message as that user reads it, and a copy's bad-run logs in the requesting user's own home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "disk_image_builder.h"
#include "faulty_drives.h"
#include "run_process.h"
#include "running_program.h"
#include "test_accounts.h"

namespace nvrdisk {
namespace {

// The drive the FaultyDrives layer takes over in setup, and the source of the copy test.
constexpr int kFailingDrive = 1;
constexpr uint64_t kBadSector = 20000;  // inside the copy's second 10 MiB chunk

std::string readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One set of test accounts, sample disks and halvex is shared across the suite. When the accounts
// cannot be made, setup stops early and SetUp skips every test, giving the reason left in whyNot_.
class NvrdiskServiceUsers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        accounts_ = nvrtest::TestAccounts::make(whyNot_);
        if (!accounts_) return;
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-users");
        ::chmod(scratch_->path().c_str(), 0755);
        // mem belongs only to the members group, adm only to the administrators group, and str to
        // neither. The copy test expects adm to be served even though it is not in the members
        // group.
        members_ = accounts_->addGroup("m");
        administrators_ = accounts_->addGroup("a");
        member_ = accounts_->addUser("mem", {members_});
        administrator_ = accounts_->addUser("adm", {administrators_});
        stranger_ = accounts_->addUser("str");
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices()});
        ASSERT_TRUE(made.succeeded()) << made.output;
        drives_ = std::make_unique<nvrtest::FaultyDrives>(nvrtest::DeviceDirectory(devices()));
        nvrtest::DriveFaults faults;
        faults.failingReads.push_back({kBadSector, 1});
        // From here on, reads of drive 1 at kBadSector fail, so copying it meets exactly one
        // listed bad place.
        drives_->takeOver(kFailingDrive, faults);
        nvrtest::DeviceDirectory(devices()).addBlank(9, 64 << 20);
        std::filesystem::create_directories(scratch_->file("user-devices"));
        ::chmod(scratch_->file("user-devices").c_str(), 0755);
        // The service runs with HOME set to the scratch directory, which the copy test checks
        // stays free of logs. --group admits members_, and --admin-group names the group whose
        // member's copy is expected to succeed.
        service_ = std::make_unique<testing::RunningProgram>(std::vector<std::string>{
            "/usr/bin/env", "NVRDISK_DEVICE_DIR=" + devices(), "HOME=" + scratch_->path(), HALVEX_PROGRAM,
            "--runtime-dir", runtime(), "--group", members_, "--admin-group", administrators_});
        // A guard against a service that never comes up, not a timing check.
        const std::string socket = runtime() + "/TQ_CS_SVC_CM_SH_CLASS";
        for (int step = 0; step < 3000 && !std::filesystem::exists(socket); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Polls the same way as the other suite, at most 3000 steps of 10 ms.
        ASSERT_TRUE(std::filesystem::exists(socket)) << service_->output();
    }
    // The service is stopped before the faulty drive layer, the scratch directory and the accounts
    // it relies on are removed; the accounts go last.
    static void TearDownTestSuite() {
        if (service_) service_->stop(SIGTERM);
        service_.reset();
        drives_.reset();
        scratch_.reset();
        accounts_.reset();
    }
    void SetUp() override {
        if (!accounts_) GTEST_SKIP() << whyNot_;
    }

    static std::string devices() { return scratch_->file("devices"); }
    static std::string runtime() { return scratch_->file("runtime"); }

    // nvrdisk as `user` with a device directory it cannot use itself: every call goes to the service.
    static nvrtest::ProcessResult run(const nvrtest::TestAccount& user, std::vector<std::string> arguments,
                                      const std::string& home) {
        // Every user gets the same empty device directory and the service's runtime directory.
        // HOME is passed separately so that a test can claim a home that is not the user's.
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", scratch_->file("user-devices")});
        return nvrtest::runProcess(nvrtest::asUser(user, arguments),
                                   {"NVRDISK_RUNTIME_DIR=" + runtime(), "HOME=" + home});
    }

    static inline std::string whyNot_;
    static inline std::unique_ptr<nvrtest::TestAccounts> accounts_;
    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline std::unique_ptr<nvrtest::FaultyDrives> drives_;
    static inline std::unique_ptr<testing::RunningProgram> service_;
    static inline std::string members_, administrators_;
    static inline nvrtest::TestAccount member_, administrator_, stranger_;
};

// Each case gives a user, the arguments, the expected exit code and a piece of expected text.
// Every output must also lack "not running", so a refusal never reads as a missing service.
TEST_F(NvrdiskServiceUsers, EachUserLearnsWhatItMayAndWhyNot) {
    const struct {
        const char* what;
        const nvrtest::TestAccount& user;
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;
    } cases[] = {
        {"a stranger lists", stranger_, {"list"}, 1,
         "does not admit user " + stranger_.name + ": not in group " + members_},
        {"a stranger learns the remedy", stranger_, {"list"}, 1, "sudo usermod -aG " + members_ + " " + stranger_.name},
        {"a stranger asks for the status", stranger_, {"status"}, 1, "does not admit this user"},
        {"a member lists", member_, {"list"}, 0, "SAMPLE-NVR-01"},
        {"a member reads a file", member_, {"cat", "/1/0/README.txt"}, 0, "Sample NVR disk"},
        {"a member asks for the status", member_, {"status"}, 0, "service  answers at"},
        {"a member formats", member_, {"format", "2", "--yes"}, 1, "not allowed: formatting a disk"},
        {"a member copies", member_, {"copy", "2", "9", "--yes"}, 1, "not allowed: copying drives"},
    };
    for (const auto& entry : cases) {
        const auto result = run(entry.user, entry.arguments, entry.user.home);
        EXPECT_EQ(result.exitCode, entry.exitCode) << entry.what << "\n" << result.output;
        EXPECT_NE(result.output.find(entry.said), std::string::npos) << entry.what << "\n" << result.output;
        EXPECT_EQ(result.output.find("not running"), std::string::npos) << entry.what << "\n" << result.output;
    }
}

// The logs go where the service's user database puts the requester's home, whatever HOME the
// client claims, and belong to the requester.
TEST_F(NvrdiskServiceUsers, ACopysBadRunLogsLandInTheRequestersHomeOwnedByIt) {
    // The administrator copies the failing drive 1 onto 9 with --restart while claiming /tmp as
    // HOME. The checks below look for the log only under the account's recorded home.
    const auto copied = run(administrator_, {"copy", "1", "9", "--yes", "--restart"}, "/tmp");
    EXPECT_NE(copied.output.find("Copied drive 1 onto drive 9"), std::string::npos) << copied.output;
    const std::string log = administrator_.home + "/原盘.txt";
    struct stat status {};
    ASSERT_EQ(::stat(log.c_str(), &status), 0) << copied.output;
    // The log must belong to the requester's uid and gid, not to the user the service runs as.
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(administrator_.uid));
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(administrator_.gid));
    // The log must record the bad place as its byte offset, kBadSector * 512 = 10,240,000,
    // followed by a length of 512.
    EXPECT_NE(readLocalFile(log).find(std::to_string(kBadSector * 512) + ", 512"), std::string::npos) << readLocalFile(log);
    // Neither the service's own HOME nor the claimed /tmp may hold a log.
    EXPECT_FALSE(std::filesystem::exists(scratch_->file("原盘.txt"))) << "nothing in the service's own home";
    EXPECT_FALSE(std::filesystem::exists("/tmp/原盘.txt"));
}

}  // namespace
}  // namespace nvrdisk
