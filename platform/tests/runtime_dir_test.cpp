// The runtime directory the service's sockets and sections live in: where it is and how it is made.
#include "platform/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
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
    ASSERT_TRUE(makeRuntimeDirectory(nested));
    for (const std::string& created : {directory.file("run"), directory.file("run/nvr"), nested}) {
        SCOPED_TRACE(created);
        struct stat status {};
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
    EXPECT_TRUE(makeRuntimeDirectory(nested)) << "an existing directory is fine";
}

TEST(RuntimeDirectoryTest, MakeFailsWhereAFileStandsInTheWay) {
    TemporaryDirectory directory;
    testing::writeTextFile(directory.file("plain"), "x");
    EXPECT_FALSE(makeRuntimeDirectory(directory.file("plain")));
    EXPECT_FALSE(makeRuntimeDirectory(directory.file("plain/below")));
    EXPECT_FALSE(makeRuntimeDirectory(""));
}

}  // namespace
}  // namespace platform
