// nvrdisk as an ordinary user sees it: its device directory has no drive 0, so every command goes
// through a real halvex serving the sample disks, and prints what it prints directly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <thread>

#include "disk_image_builder.h"
#include "protocol/plain_session.h"
#include "run_process.h"
#include "running_program.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// its stream buffer reports end of file at once.
std::string readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True whenever stat succeeds, for any kind of directory entry, so it also works for the path the
// service announces in its runtime directory.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Everything here is static and built once per suite: one scratch directory holding the sample
// devices, an empty user device directory and the service's runtime directory, plus one running
// halvex that every test talks to. Tests therefore share disk state.
// CopyAndFormatRunThroughTheService overwrites drive 9 and formats drive 2, and it is declared
// last.
class NvrdiskThroughTheService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-service");
        // The sample command writes the sample drives into the devices directory. The direct runs
        // read them there, and the service is pointed at the same directory, which is what makes
        // the two outputs comparable.
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices()});
        ASSERT_TRUE(made.succeeded()) << made.output;
        // Adds a blank drive 9 of size 64 << 20 = 67,108,864, the target the copy test writes
        // drive 1 onto.
        nvrtest::DeviceDirectory(devices()).addBlank(9, 64 << 20);
        std::error_code ignored;
        // The user device directory stays empty, so a run given it as --devices has no drive 0 and
        // goes through the service. The error_code overload keeps a failure here from throwing out
        // of the setup.
        std::filesystem::create_directories(scratch_->file("user-devices"), ignored);
        // env hands NVRDISK_DEVICE_DIR to halvex alone, so the service reads the sample devices
        // while the test process's own environment is left unchanged.
        service_ = std::make_unique<testing::RunningProgram>(std::vector<std::string>{
            "/usr/bin/env", "NVRDISK_DEVICE_DIR=" + devices(), HALVEX_PROGRAM, "--runtime-dir", runtime()});
        // A guard against a service that never comes up, not a timing check.
        for (int step = 0; step < 3000 && !exists(runtime() + "/TQ_CS_SVC_CM_SH_CLASS"); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above polls every 10 ms for at most 3000 steps, about 30 s. Setup fails only if
        // the announced path is still missing, and it then prints what the service wrote.
        ASSERT_TRUE(exists(runtime() + "/TQ_CS_SVC_CM_SH_CLASS")) << service_->output();
    }
    // The service is stopped before the scratch directory is deleted, because its runtime
    // directory and the disks it serves live there.
    static void TearDownTestSuite() {
        if (service_) service_->stop(SIGTERM);
        service_.reset();
        scratch_.reset();
    }

    static std::string devices() { return scratch_->file("devices"); }
    static std::string runtime() { return scratch_->file("runtime"); }
    static std::string output(const std::string& name) { return scratch_->file(name); }

    // The serial the service gave the newest session, read from the name it announces to a
    // probe of our own ("...\\tq_cs_svc_pipe_<serial>_<tick>_<thread>"); -1 when it does not answer.
    static long newestSession() {
        ::setenv("NVRDISK_RUNTIME_DIR", runtime().c_str(), 1);
        // The setenv above overwrites any inherited value, so the probe reaches this suite's
        // service. Each probe opens one session of its own, and the ls test subtracts that
        // session.
        protocol::PlainSession probe;
        if (!probe.connect()) return -1;
        const std::string& name = probe.sessionName();
        const size_t serial = name.find("svc_pipe_");
        // 9 is the length of "svc_pipe_", and strtol stops at the next underscore, so a name
        // ending "svc_pipe_42_7_3" gives 42. A name without the marker gives -1, the same as a
        // probe that could not connect.
        return serial == std::string::npos ? -1 : std::strtol(name.c_str() + serial + 9, nullptr, 10);
    }

    // Runs nvrdisk directly (the sample directory has drive 0) or as an ordinary user would
    // (a device directory without drive 0, the service's runtime directory).
    static nvrtest::ProcessResult run(bool throughService, std::vector<std::string> arguments) {
        // The direct run gets the sample directory with drive 0, and the served run gets the empty
        // user directory. The runs differ only in how the disks are reached.
        arguments.insert(arguments.begin(),
                         {NVRDISK_PROGRAM, "--devices", throughService ? scratch_->file("user-devices") : devices()});
        // Both runs share the runtime directory, through which nvrdisk finds the service, and a
        // HOME inside the scratch directory.
        return nvrtest::runProcess(arguments, {"NVRDISK_RUNTIME_DIR=" + runtime(), "HOME=" + scratch_->path()});
    }

    static std::unique_ptr<nvrtest::TempDir> scratch_;
    static std::unique_ptr<testing::RunningProgram> service_;
};

std::unique_ptr<nvrtest::TempDir> NvrdiskThroughTheService::scratch_;
std::unique_ptr<testing::RunningProgram> NvrdiskThroughTheService::service_;

// Each command runs both ways and must give the same exit code and byte-identical output. The list
// includes a missing file, so a failing command's code and message must match as well.
TEST_F(NvrdiskThroughTheService, EveryReadingCommandPrintsWhatItPrintsDirectly) {
    const std::string recording = "/1/0/" + sampleRecordings()[0].indexPath;
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"ls", "/1/"},
        {"ls", "/1/0/"},
        {"ls", "/1/0/record/"},
        {"ls", "/1/0/many/"},
        {"ls", "/1/0/docs/notes.txt"},
        {"cat", "/1/0/docs/notes.txt"},
        {"info", recording},
        {"ls", "/7/0/"},
        {"cat", "/1/0/no-such-file"},
        {"info", "/1/0/README.txt"},
    };
    for (const auto& command : commands) {
        const auto direct = run(false, command);
        const auto served = run(true, command);
        EXPECT_EQ(served.exitCode, direct.exitCode) << command[0] << " " << command.back();
        EXPECT_EQ(served.output, direct.output) << command[0] << " " << command.back();
    }
}

// Every object of the client library has a connection of its own; ls asks about every entry on
// one session, so a directory of 300 entries or of recordings costs what one of two entries
// does: the access check, the disk, the directory and that session.
TEST_F(NvrdiskThroughTheService, LsMakesTheSameFewConnectionsHoweverManyEntriesItShows) {
    const std::vector<std::string> listings = {"/1/0/docs/", "/1/0/many/", "/1/0/record/", "/1/0/"};
    std::vector<long> connections;
    for (const std::string& listing : listings) {
        // Session serials are read on each side of the ls run. With before = 10, an ls that opens
        // sessions 11 to 13 and a second probe that takes 14, after - before - 1 gives 3.
        const long before = newestSession();
        const auto listed = run(true, {"ls", listing});
        const long after = newestSession();
        ASSERT_TRUE(listed.succeeded()) << listed.output;
        // A negative value means the probe got no answer, which would make the difference
        // meaningless.
        ASSERT_GE(before, 0);
        connections.push_back(after - before - 1);  // the second probe's own session is not ls's
    }
    for (size_t index = 0; index < listings.size(); ++index) {
        EXPECT_EQ(connections[index], connections[0]) << listings[index];
        // Every listing must cost the same number of sessions as the first, and at most 4, the
        // sessions counted in the comment above.
        EXPECT_LE(connections[index], 4) << listings[index];
    }
}

TEST_F(NvrdiskThroughTheService, DumpAndExportWriteTheSameBytes) {
    const std::string recording = "/1/0/" + sampleRecordings()[2].indexPath;
    const std::vector<std::vector<std::string>> commands = {
        {"dump", "/1/0/data/pattern-2m.bin"},
        {"dump", "/2/"},
        {"export", recording},
    };
    for (auto command : commands) {
        // The same command first writes direct.out, then writes served.out with only its last
        // argument changed. Both names are reused for every command, and each run overwrites the
        // previous file.
        command.push_back(output("direct.out"));
        const auto direct = run(false, command);
        command.back() = output("served.out");
        const auto served = run(true, command);
        ASSERT_TRUE(direct.succeeded()) << direct.output;
        ASSERT_TRUE(served.succeeded()) << served.output;
        // Using == inside EXPECT_TRUE keeps a mismatch from printing both whole files; the message
        // names only the path argument.
        EXPECT_TRUE(readLocalFile(output("served.out")) == readLocalFile(output("direct.out"))) << command[1];
    }
}

TEST_F(NvrdiskThroughTheService, ExportOfAWholeDiskWritesTheSameFilesAndManifest) {
    const auto direct = run(false, {"export", "--all", "/1/", output("all-direct")});
    const auto served = run(true, {"export", "--all", "/1/", output("all-served")});
    ASSERT_TRUE(direct.succeeded()) << direct.output;
    ASSERT_TRUE(served.succeeded()) << served.output;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(output("all-direct"))) {
        const std::string name = entry.path().filename();
        // Every file of the direct export must exist under the same name in the served export,
        // with the same bytes. A missing served file reads as empty.
        EXPECT_TRUE(readLocalFile(entry.path()) == readLocalFile(output("all-served") + "/" + name)) << name;
        ++files;
    }
    EXPECT_EQ(files, sampleRecordings().size() + 2) << "the streams, manifest.json and SHA256SUMS";
}

TEST_F(NvrdiskThroughTheService, StatusSaysTheServiceAnswers) {
    const auto served = run(true, {"status"});
    ASSERT_TRUE(served.succeeded()) << served.output;
    // The served run must report service mode and name the runtime directory it reached; the
    // direct run must report direct mode.
    EXPECT_NE(served.output.find("mode     service"), std::string::npos) << served.output;
    EXPECT_NE(served.output.find("service  answers at " + runtime()), std::string::npos) << served.output;
    const auto direct = run(false, {"status"});
    EXPECT_NE(direct.output.find("mode     direct"), std::string::npos) << direct.output;
}

TEST_F(NvrdiskThroughTheService, CopyAndFormatRunThroughTheService) {
    const auto copied = run(true, {"copy", "1", "9", "--yes"});
    ASSERT_TRUE(copied.succeeded()) << copied.output;
    EXPECT_NE(copied.output.find("Copied drive 1 onto drive 9."), std::string::npos) << copied.output;
    const std::string source = readLocalFile(devices() + "/PhysicalDrive1");
    // Drive 9 must begin with every byte of drive 1. The comparison is limited to the source's
    // length, so drive 9 may be longer.
    EXPECT_TRUE(readLocalFile(devices() + "/PhysicalDrive9").compare(0, source.size(), source) == 0);
    const auto formatted = run(true, {"format", "2", "--yes"});
    ASSERT_TRUE(formatted.succeeded()) << formatted.output;
    EXPECT_NE(formatted.output.find("Programs using it: none"), std::string::npos) << formatted.output;
    EXPECT_NE(formatted.output.find("Formatted drive 2."), std::string::npos) << formatted.output;
    const auto listed = run(true, {"list"});
    // After the format, no line of the listing may show drive 2 with the sample label.
    EXPECT_EQ(listed.output.find("drive 2  \"SAMPLE-NVR-01\""), std::string::npos) << listed.output;
}

}  // namespace
}  // namespace nvrdisk
