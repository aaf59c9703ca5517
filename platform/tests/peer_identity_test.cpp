// Peer credentials of local sockets, and opening paths with another user's rights: what the
// service decides with, and how it keeps its clients to their own rights.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "disk_image_builder.h"
#include "platform/local_socket.h"
#include "platform/open_as_user.h"
#include "test_accounts.h"

namespace platform {
namespace {

// Both ends of a socketpair belong to this process, so the peer's credentials must match this
// process's effective uid and gid and its own account's name and home. A default-constructed
// socket has no peer, so its identity is not known.
TEST(PeerIdentityTest, TheKernelNamesThePeersUserAndGroups) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const LocalSocket one(ends[0]), other(ends[1]);
    const PeerIdentity peer = one.peerIdentity();
    const PeerIdentity own = ownIdentity();
    EXPECT_EQ(peer.user, static_cast<int>(::geteuid()));
    EXPECT_EQ(peer.group, static_cast<int>(::getegid()));
    EXPECT_TRUE(peer.inGroup(static_cast<int>(::getegid()))) << "the primary group counts as a group";
    EXPECT_EQ(peer.name, own.name);
    EXPECT_EQ(peer.home, own.home);
    EXPECT_FALSE(LocalSocket().peerIdentity().known());
}

// The failure value is an out-parameter: a path with no listener sets NobodyListens, and a
// successful connect overwrites it back to None.
TEST(PeerIdentityTest, ConnectingSaysWhyItFailed) {
    nvrtest::TempDir scratch("peer-connect");
    ConnectFailure failure = ConnectFailure::None;
    EXPECT_FALSE(LocalSocket::connectTo(scratch.file("nobody"), failure).valid());
    EXPECT_EQ(failure, ConnectFailure::NobodyListens);
    auto listener = LocalListener::create(scratch.file("listening"), {0600, -1, -1});
    ASSERT_TRUE(listener.valid());
    EXPECT_TRUE(LocalSocket::connectTo(scratch.file("listening"), failure).valid());
    EXPECT_EQ(failure, ConnectFailure::None);
}

// The test account is made once for the whole suite. If it cannot be made, every test is skipped
// with the reason left in whyNot_.
class OpenAsUserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        accounts_ = nvrtest::TestAccounts::make(whyNot_);
        if (!accounts_) return;
        const nvrtest::TestAccount made = accounts_->addUser("open");
        user_.user = made.uid;
        user_.group = made.gid;
        // The identity lists only the account's primary group, so the user gets that group's
        // rights and no others.
        user_.groups = {made.gid};
        user_.home = made.home;
        user_.name = made.name;
    }
    static void TearDownTestSuite() { accounts_.reset(); }
    void SetUp() override {
        if (!accounts_) GTEST_SKIP() << whyNot_;
    }
    

    static inline std::string whyNot_;
    static inline std::unique_ptr<nvrtest::TestAccounts> accounts_;
    static inline PeerIdentity user_;
};

TEST_F(OpenAsUserTest, AFileMadeForTheUserBelongsToIt) {
    const std::string path = user_.home + "/made.txt";
    const int descriptor = openAsUser(user_, path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    // openAsUser returns a negative errno on failure, so the message shows the positive error
    // number.
    ASSERT_GE(descriptor, 0) << -descriptor;
    ::close(descriptor);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The new file is owned by the target user's uid and gid, not the caller's.
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(user_.user));
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(user_.group));
}

TEST_F(OpenAsUserTest, TheUserGetsNoMoreThanItsOwnRightsAndTheCallerKeepsItsOwn) {
    nvrtest::TempDir scratch("open-as-user");
    ::chmod(scratch.path().c_str(), 0755);
    const std::string secret = scratch.file("secret");
    std::ofstream(secret) << "root's";
    ::chmod(secret.c_str(), 0600);
    const std::string link = user_.home + "/link";
    // The link's target does not exist, so the ELOOP below can only come from O_NOFOLLOW refusing
    // the link itself.
    ASSERT_EQ(::symlink((user_.home + "/target").c_str(), link.c_str()), 0);
    const struct {
        const char* what;
        std::string path;
        int flags;
        int error;
    } cases[] = {
        {"root's file", secret, O_RDONLY, EACCES},
        {"a file in root's folder", scratch.file("new"), O_WRONLY | O_CREAT, EACCES},
        {"through a link", link, O_WRONLY | O_CREAT | O_NOFOLLOW, ELOOP},
    };
    for (const auto& entry : cases) EXPECT_EQ(openAsUser(user_, entry.path, entry.flags, 0644), -entry.error) << entry.what;
    // After the refused opens, this thread can still read the secret and its effective uid is
    // still 0.
    const int mine = ::open(secret.c_str(), O_RDONLY);
    EXPECT_GE(mine, 0) << "this thread still has root's rights";
    if (mine >= 0) ::close(mine);
    EXPECT_EQ(::geteuid(), 0u);
}

}  // namespace
}  // namespace platform
