// Shared sections over real files in a private directory, seen through a second mapping and
// from a forked child process.
#include "platform/shared_section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "another_group.h"
#include "temporary_directory.h"

namespace platform {
namespace {

using testing::TemporaryDirectory;

// The size the service uses: one byte past a whole number of pages.
constexpr size_t kServiceSize = 1048577;

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<struct stat> statusOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool allZero(const SharedSection& section) {
    return std::all_of(section.data(), section.data() + section.size(), [](uint8_t byte) { return byte == 0; });
}

void fill(const SharedSection& section, uint8_t seed) {
    for (size_t index = 0; index < section.size(); ++index) section.data()[index] = static_cast<uint8_t>(seed + index * 13);
}

bool holds(const SharedSection& section, uint8_t seed) {
    for (size_t index = 0; index < section.size(); ++index) {
        if (section.data()[index] != static_cast<uint8_t>(seed + index * 13)) return false;
    }
    return true;
}

// How many mappings of `path` this process holds (a removed file still shows, marked deleted).
size_t mappingsOf(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(" " + path) != std::string::npos) ++count;
    }
    return count;
}

// Runs `body` in a forked child and returns its exit code; 100 when it did not exit normally.
// The child leaves with _exit: it must not run the destructors of the parent's objects.
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    if (child < 0) return 101;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 102;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class SharedSectionTest : public ::testing::Test {
protected:
    TemporaryDirectory directory_;
    const std::string path_ = directory_.file("section");
};

// --- creating and opening ---

TEST_F(SharedSectionTest, CreateGivesAZeroFilledSectionOfTheExactSizeOverAnyStaleFile) {
    struct Case {
        size_t size;
        std::optional<size_t> staleBytes;  // a leftover file of this many 0xA5 bytes at the path
    };
    const std::vector<Case> cases = {
        {1, std::nullopt},     {4096, std::nullopt},   {5000, 5000},
        {4096, 3 * 4096 + 7},  {kServiceSize, 100},    {kServiceSize, kServiceSize},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.size) + " over " + std::to_string(entry.staleBytes.value_or(0)));
        if (entry.staleBytes) testing::writeFile(path_, std::vector<uint8_t>(*entry.staleBytes, 0xA5));
        SharedSection section = SharedSection::create(path_, entry.size, {});
        ASSERT_TRUE(section.valid());
        EXPECT_EQ(section.size(), entry.size);
        EXPECT_TRUE(allZero(section));
        const auto status = statusOf(path_);
        ASSERT_TRUE(status);
        EXPECT_EQ(static_cast<size_t>(status->st_size), entry.size);
    }
}

TEST_F(SharedSectionTest, CreateReplacesALiveOlderSectionWithoutDisturbingItsOpeners) {
    SharedSection older = SharedSection::create(path_, 4096, {});
    SharedSection opener = SharedSection::open(path_, 4096);
    ASSERT_TRUE(older.valid() && opener.valid());
    fill(older, 7);
    SharedSection fresh = SharedSection::create(path_, 4096, {});
    ASSERT_TRUE(fresh.valid());
    EXPECT_TRUE(allZero(fresh));
    EXPECT_TRUE(holds(opener, 7)) << "the old opener still sees the old section";
    fill(fresh, 9);
    EXPECT_TRUE(holds(opener, 7));
}

// The name is replaced, never written through: a link planted there leaves its target intact.
TEST_F(SharedSectionTest, CreateOverASymbolicLinkLeavesTheLinkTargetAlone) {
    const std::string target = directory_.file("target");
    const std::vector<uint8_t> kept(64, 0x5C);
    testing::writeFile(target, kept);
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
    SharedSection section = SharedSection::create(path_, 4096, {});
    ASSERT_TRUE(section.valid());
    EXPECT_TRUE(allZero(section));
    fill(section, 1);
    EXPECT_EQ(testing::readFile(target), kept);
    const auto status = statusOf(path_);
    ASSERT_TRUE(status);
    EXPECT_TRUE(S_ISREG(status->st_mode));
}

TEST_F(SharedSectionTest, CreateFailsCleanly) {
    struct Case {
        const char* name;
        std::string path;
        size_t size;
    };
    const std::vector<Case> cases = {
        {"empty section", path_, 0},
        {"missing directory", directory_.file("missing/section"), 4096},
        {"directory at the path", directory_.path(), 4096},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SharedSection section = SharedSection::create(entry.path, entry.size, {});
        EXPECT_FALSE(section.valid());
        EXPECT_EQ(section.data(), nullptr);
        EXPECT_EQ(section.size(), 0u);
    }
    EXPECT_FALSE(exists(path_)) << "a failed create leaves no file behind";
}

TEST_F(SharedSectionTest, OpenMapsOnlyAnExistingRegularFileOfExactlyTheGivenSize) {
    SharedSection creator = SharedSection::create(path_, 5000, {});
    ASSERT_TRUE(creator.valid());
    const std::string link = directory_.file("link");
    ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        size_t size;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"exact size", path_, 5000, true},
        {"one byte less", path_, 4999, false},
        {"one byte more", path_, 5001, false},
        {"a whole page less", path_, 5000 - 4096, false},
        {"zero", path_, 0, false},
        {"missing file", directory_.file("absent"), 5000, false},
        {"directory", directory_.path(), 5000, false},
        {"symbolic link to the section", link, 5000, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SharedSection section = SharedSection::open(entry.path, entry.size);
        EXPECT_EQ(section.valid(), entry.opens);
        EXPECT_EQ(section.size(), entry.opens ? entry.size : 0u);
    }
    EXPECT_EQ(statusOf(path_)->st_size, 5000) << "a refused open leaves the file as it was";
}

// --- sharing ---

TEST_F(SharedSectionTest, BytesWrittenThroughOneMappingAreSeenThroughTheOther) {
    SharedSection creator = SharedSection::create(path_, kServiceSize, {});
    SharedSection opener = SharedSection::open(path_, kServiceSize);
    ASSERT_TRUE(creator.valid() && opener.valid());
    EXPECT_NE(creator.data(), opener.data());
    fill(creator, 3);
    EXPECT_TRUE(holds(opener, 3));
    fill(opener, 200);
    EXPECT_TRUE(holds(creator, 200));
    opener.data()[kServiceSize - 1] = 0x77;  // the last byte, past the last whole page
    EXPECT_EQ(creator.data()[kServiceSize - 1], 0x77);
}

TEST_F(SharedSectionTest, AForkedChildOpensTheSectionAndBothSeeEachOthersBytes) {
    SharedSection creator = SharedSection::create(path_, kServiceSize, {});
    ASSERT_TRUE(creator.valid());
    fill(creator, 11);
    const int exitCode = inChild([this] {
        SharedSection own = SharedSection::open(path_, kServiceSize);
        if (!own.valid()) return 1;
        if (!holds(own, 11)) return 2;
        fill(own, 42);
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(holds(creator, 42));
    EXPECT_TRUE(exists(path_)) << "the child's exit does not remove the creator's file";
}

TEST_F(SharedSectionTest, CreatorsDestructionRemovesTheFileWhileAnOpenerKeepsItsMapping) {
    std::optional<SharedSection> creator(SharedSection::create(path_, 8192, {}));
    SharedSection opener = SharedSection::open(path_, 8192);
    ASSERT_TRUE(creator->valid() && opener.valid());
    fill(*creator, 5);
    creator.reset();
    EXPECT_FALSE(exists(path_));
    EXPECT_FALSE(SharedSection::open(path_, 8192).valid());
    ASSERT_TRUE(opener.valid());
    EXPECT_TRUE(holds(opener, 5));
    fill(opener, 6);
    EXPECT_TRUE(holds(opener, 6));
}

TEST_F(SharedSectionTest, AnOpenersDestructionLeavesTheFile) {
    SharedSection creator = SharedSection::create(path_, 4096, {});
    ASSERT_TRUE(creator.valid());
    { SharedSection opener = SharedSection::open(path_, 4096); }
    EXPECT_TRUE(exists(path_));
    EXPECT_TRUE(SharedSection::open(path_, 4096).valid());
}

// A section created again at the same name (a session that starts over) must stay reachable
// when the one it replaced goes away afterwards.
TEST_F(SharedSectionTest, ASectionReplacedAtItsPathLeavesTheNewFileInPlace) {
    {
        SCOPED_TRACE("assigned a new section at the same path");
        SharedSection section = SharedSection::create(path_, 4096, {});
        section = SharedSection::create(path_, 4096, {});
        ASSERT_TRUE(section.valid());
        fill(section, 8);
        SharedSection opener = SharedSection::open(path_, 4096);
        ASSERT_TRUE(opener.valid());
        EXPECT_TRUE(holds(opener, 8));
    }
    EXPECT_FALSE(exists(path_)) << "the last creator still removes its file";
    {
        SCOPED_TRACE("older creator destroyed after a newer one took the path");
        std::optional<SharedSection> older(SharedSection::create(path_, 4096, {}));
        SharedSection newer = SharedSection::create(path_, 4096, {});
        older.reset();
        EXPECT_TRUE(exists(path_));
        EXPECT_TRUE(SharedSection::open(path_, 4096).valid());
    }
    EXPECT_FALSE(exists(path_));
}

// --- ownership ---

TEST_F(SharedSectionTest, MovesHandOverTheMappingAndReleaseItExactlyOnce) {
    const std::string otherPath = directory_.file("other");
    SharedSection movedFrom = SharedSection::create(path_, 4096, {});
    ASSERT_TRUE(movedFrom.valid());
    fill(movedFrom, 21);
    uint8_t* const view = movedFrom.data();
    ASSERT_EQ(mappingsOf(path_), 1u);

    SharedSection moved(std::move(movedFrom));
    EXPECT_FALSE(movedFrom.valid());
    EXPECT_EQ(movedFrom.size(), 0u);
    EXPECT_EQ(moved.data(), view);
    movedFrom = SharedSection();  // releasing the emptied object touches nothing
    EXPECT_TRUE(exists(path_));
    EXPECT_EQ(mappingsOf(path_), 1u);
    EXPECT_TRUE(holds(moved, 21));

    SharedSection target = SharedSection::create(otherPath, 8192, {});
    ASSERT_TRUE(target.valid());
    target = std::move(moved);  // releases the other section, takes this one
    EXPECT_FALSE(exists(otherPath));
    EXPECT_EQ(mappingsOf(otherPath), 0u);
    EXPECT_EQ(target.data(), view);
    EXPECT_EQ(target.size(), 4096u);
    EXPECT_TRUE(exists(path_));

    SharedSection& alias = target;
    target = std::move(alias);  // assigning a section to itself keeps it
    EXPECT_TRUE(target.valid());
    EXPECT_TRUE(holds(target, 21));

    target = SharedSection();
    EXPECT_FALSE(exists(path_));
    EXPECT_EQ(mappingsOf(path_), 0u);
}

TEST_F(SharedSectionTest, OpenersMappingIsReleasedWithItsObject) {
    SharedSection creator = SharedSection::create(path_, 4096, {});
    ASSERT_TRUE(creator.valid());
    {
        SharedSection opener = SharedSection::open(path_, 4096);
        ASSERT_TRUE(opener.valid());
        EXPECT_EQ(mappingsOf(path_), 2u);
        SharedSection moved(std::move(opener));
        EXPECT_EQ(mappingsOf(path_), 2u);
    }
    EXPECT_EQ(mappingsOf(path_), 1u);
}

// --- access ---

TEST_F(SharedSectionTest, CreateGivesTheFileTheRuleMode) {
    for (const unsigned mode : {0666u, 0660u, 0644u, 0600u}) {
        SCOPED_TRACE(mode);
        SharedSection section = SharedSection::create(path_, 4096, AccessRule{mode, -1, -1});
        ASSERT_TRUE(section.valid());
        const auto status = statusOf(path_);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->st_mode & 07777, mode);
        EXPECT_EQ(status->st_uid, ::geteuid());
    }
}

TEST_F(SharedSectionTest, CreateGivesTheFileTheRuleGroup) {
    const std::optional<gid_t> group = anotherGroup();
    if (!group) GTEST_SKIP() << "no second group this user may give files to";
    SharedSection section = SharedSection::create(path_, 4096, AccessRule{0660, static_cast<int>(*group), -1});
    ASSERT_TRUE(section.valid());
    const auto status = statusOf(path_);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_gid, *group);
    EXPECT_EQ(status->st_uid, ::geteuid());
    EXPECT_EQ(status->st_mode & 07777, 0660u);
}

// The service gives a peer-only section to the client's user; only root may do that.
TEST_F(SharedSectionTest, CreateGivesTheFileTheRuleUserWhenRunningAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const uid_t user = 4243;
    SharedSection section = SharedSection::create(path_, 4096, AccessRule{0600, -1, static_cast<int>(user)});
    ASSERT_TRUE(section.valid());
    const auto status = statusOf(path_);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_uid, user);
    EXPECT_EQ(status->st_gid, ::getegid());
    EXPECT_EQ(status->st_mode & 07777, 0600u);
}

TEST_F(SharedSectionTest, CreateFailsCleanlyWhenTheRuleCannotBeApplied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may give files to anyone";
    SharedSection section = SharedSection::create(path_, 4096, AccessRule{0600, -1, static_cast<int>(::geteuid() + 1)});
    EXPECT_FALSE(section.valid());
    EXPECT_FALSE(exists(path_));
}

}  // namespace
}  // namespace platform
