// The runtime directory the service's sockets and sections live in: where it is and how it is made.
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "temporary_directory.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Long enough never to expire on a loaded machine; a test only waits this long when it fails.
constexpr auto kPatience = 30s;

// Sets the process's file creation mask and restores it on destruction.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST(RuntimeDirectoryTest, ComesFromTheEnvironmentWithoutTrailingSlashes) {
    struct Case {
        std::optional<std::string> variable;
        std::string directory;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "/run/halvex"}, {"", "/run/halvex"},  {"/var/run/nvr", "/var/run/nvr"},
        {"/var/run/nvr///", "/var/run/nvr"}, {"/", "/"}, {"///", "/"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.variable.value_or("(unset)"));
        const ScopedEnvironment environment("NVRDISK_RUNTIME_DIR", entry.variable);
        EXPECT_EQ(runtimeDirectory(), entry.directory);
    }
    const ScopedEnvironment environment("NVRDISK_RUNTIME_DIR", "/var/run/nvr/");
    EXPECT_EQ(runtimePath("halvex.lock"), "/var/run/nvr/halvex.lock");
}

TEST(RuntimeDirectoryTest, SocketsMeetAtTheRuntimePath) {
    TemporaryDirectory directory;
    const ScopedEnvironment environment("NVRDISK_RUNTIME_DIR", directory.path() + "/");
    LocalListener listener = LocalListener::create(runtimePath("command"), {});
    ASSERT_TRUE(listener.valid());
    EXPECT_EQ(listener.path(), directory.file("command"));
    LocalSocket client = LocalSocket::connectTo(directory.file("command"));
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(listener.accept(kPatience).valid());
}

// Other users reach the sockets only through a directory they may search, whatever the
// service's file creation mask.
TEST(RuntimeDirectoryTest, MakeCreatesMissingParentsWithMode0755) {
    TemporaryDirectory directory;
    const ScopedUmask strict(077);
    const std::string nested = directory.file("run/nvr/sockets");
    ASSERT_EQ(makeRuntimeDirectory(nested), RuntimeDirectoryProblem::None);
    for (const std::string& created : {directory.file("run"), directory.file("run/nvr"), nested}) {
        SCOPED_TRACE(created);
        struct stat status {};
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
    EXPECT_EQ(makeRuntimeDirectory(nested), RuntimeDirectoryProblem::None) << "an existing directory is fine";
}

TEST(RuntimeDirectoryTest, MakeFailsWhereAFileStandsInTheWay) {
    TemporaryDirectory directory;
    testing::writeTextFile(directory.file("plain"), "x");
    EXPECT_EQ(makeRuntimeDirectory(directory.file("plain")), RuntimeDirectoryProblem::NotADirectory);
    EXPECT_EQ(makeRuntimeDirectory(directory.file("plain/below")), RuntimeDirectoryProblem::CannotCreate);
    EXPECT_EQ(makeRuntimeDirectory(""), RuntimeDirectoryProblem::CannotCreate);
}

// Whoever may write to the runtime directory, or change where a link in its place points, could
// replace the service's sockets and sections: an existing directory must be a real directory of
// this user that neither its group nor other users may write to.
TEST(RuntimeDirectoryTest, AnExistingDirectoryMustBeTheUsersOwnAndClosedToOtherWriters) {
    TemporaryDirectory directory;
    const std::string own = directory.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<std::string()> make;  // makes the entry, returns its path
        RuntimeDirectoryProblem problem;
    };
    auto withMode = [&](const char* name, mode_t mode) {
        const std::string path = directory.file(name);
        ::mkdir(path.c_str(), 0700);
        ::chmod(path.c_str(), mode);
        return path;
    };
    auto linkTo = [&](const char* name, const std::string& target) {
        const std::string path = directory.file(name);
        ::symlink(target.c_str(), path.c_str());
        return path;
    };
    std::vector<Case> cases = {
        {"0700 (mktemp -d)", [&] { return own; }, RuntimeDirectoryProblem::None},
        {"0755", [&] { return withMode("public", 0755); }, RuntimeDirectoryProblem::None},
        {"0777", [&] { return withMode("open", 0777); }, RuntimeDirectoryProblem::OpenToOthers},
        {"1777, like /tmp", [&] { return withMode("sticky", 01777); }, RuntimeDirectoryProblem::OpenToOthers},
        {"0770, group-writable", [&] { return withMode("group", 0770); }, RuntimeDirectoryProblem::OpenToOthers},
        {"a link to a 0700 directory", [&] { return linkTo("link", own); }, RuntimeDirectoryProblem::SymbolicLink},
        {"a link to nothing", [&] { return linkTo("dangling", directory.file("none")); },
         RuntimeDirectoryProblem::SymbolicLink},
    };
    if (::geteuid() == 0) {  // only root can give a directory away
        cases.push_back({"another user's", [&] {
                             const std::string path = withMode("theirs", 0755);
                             EXPECT_EQ(::chown(path.c_str(), 4242, 4242), 0);
                             return path;
                         },
                         RuntimeDirectoryProblem::OtherOwner});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        EXPECT_EQ(makeRuntimeDirectory(path), c.problem);
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << "left as it was";
    }
}

}  // namespace
}  // namespace platform
