// Local sockets, listeners and readiness sets over real sockets in a private directory, with
// real threads.
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "another_group.h"
#include "temporary_directory.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// Long enough never to expire on a loaded machine; a test only waits this long when it fails.
constexpr auto kPatience = 30s;
// How long a test lets a call wait for something that must not come.
constexpr auto kShortWait = 20ms;
// Far more than a local socket buffers, so a writer must wait for its peer.
constexpr size_t kLargeWrite = 8u << 20;

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool isSocketFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<uint8_t>(index * 7 + index / 251);
    return bytes;
}

// Leaves a socket file at `path` that nobody listens on, as a crashed service would.
void leaveStaleSocketFile(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    const int bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(descriptor);
    ASSERT_EQ(bound, 0);
    ASSERT_TRUE(isSocketFile(path));
}

pid_t currentTaskId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Waits until the task sleeps in the kernel, so a wake-up test really wakes a blocked call.
bool waitUntilSleeping(pid_t task) {
    const std::string path = "/proc/self/task/" + std::to_string(task) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t nameEnd = text.rfind(')');  // the state follows the parenthesised name
        if (nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S') return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Runs `call` on a thread of its own and returns once that thread is blocked in the kernel.
template <typename Call>
auto startBlocked(Call call) {
    auto task = std::make_shared<std::atomic<pid_t>>(0);
    auto result = std::async(std::launch::async, [task, call]() mutable {
        task->store(currentTaskId());
        return call();
    });
    while (task->load() == 0) std::this_thread::yield();
    EXPECT_TRUE(waitUntilSleeping(task->load()));
    return result;
}

struct Connection {
    LocalSocket self;
    LocalSocket peer;
};

struct Received {
    IoStatus status;
    std::string bytes;
};

Received readText(LocalSocket& socket, size_t capacity, std::chrono::milliseconds timeout) {
    std::string buffer(capacity, '\0');
    const ReadResult result = socket.readSome(buffer.data(), buffer.size(), timeout);
    buffer.resize(result.status == IoStatus::Done ? result.count : 0);
    return {result.status, buffer};
}

IoStatus writeText(LocalSocket& socket, const std::string& text) {
    return socket.writeAll(text.data(), text.size(), kPatience);
}

class LocalSocketTest : public ::testing::Test {
protected:
    // Two connected ends through a real listener.
    Connection connect() {
        LocalListener listener = LocalListener::create(directory_.file("pair"), {});
        LocalSocket self = LocalSocket::connectTo(listener.path());
        LocalSocket peer = listener.accept(kPatience);
        EXPECT_TRUE(self.valid());
        EXPECT_TRUE(peer.valid());
        return {std::move(self), std::move(peer)};
    }

    TemporaryDirectory directory_;
};

// --- connecting and accepting ---

TEST_F(LocalSocketTest, ConnectGivesAnInvalidSocketWhereNobodyListens) {
    struct Case {
        const char* name;
        std::function<std::string(const TemporaryDirectory&)> prepare;  // the path to connect to
    };
    const std::vector<Case> cases = {
        {"nothing at the path", [](const TemporaryDirectory& dir) { return dir.file("absent"); }},
        {"empty path", [](const TemporaryDirectory&) { return std::string(); }},
        {"path too long for a socket address",
         [](const TemporaryDirectory& dir) { return dir.file(std::string(200, 'n')); }},
        {"stale socket file", [](const TemporaryDirectory& dir) {
             leaveStaleSocketFile(dir.file("stale"));
             return dir.file("stale");
         }},
        {"regular file", [](const TemporaryDirectory& dir) {
             testing::writeTextFile(dir.file("plain"), "not a socket");
             return dir.file("plain");
         }},
        {"directory", [](const TemporaryDirectory& dir) { return dir.path(); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string path = entry.prepare(directory_);
        LocalSocket socket = LocalSocket::connectTo(path);
        EXPECT_FALSE(socket.valid());
        EXPECT_EQ(socket.descriptor(), -1);
    }
}

// The address holds the path and its terminating zero: one byte less than the field fits, the
// full field does not, for the listener and the client alike.
TEST_F(LocalSocketTest, PathLengthLimitIsTheSocketAddressLessItsTerminator) {
    const size_t fieldSize = sizeof(sockaddr_un{}.sun_path);
    const std::string prefix = directory_.path() + "/";
    ASSERT_LT(prefix.size(), fieldSize - 1);
    const std::string longest = prefix + std::string(fieldSize - 1 - prefix.size(), 'a');
    const std::string tooLong = prefix + std::string(fieldSize - prefix.size(), 'b');

    LocalListener listener = LocalListener::create(longest, {});
    ASSERT_TRUE(listener.valid());
    LocalSocket client = LocalSocket::connectTo(longest);
    EXPECT_TRUE(client.valid());
    EXPECT_TRUE(listener.accept(kPatience).valid());

    EXPECT_FALSE(LocalListener::create(tooLong, {}).valid());
    EXPECT_FALSE(exists(tooLong));
    EXPECT_FALSE(LocalSocket::connectTo(tooLong).valid());
}

TEST_F(LocalSocketTest, AcceptWithoutAClientReturnsAnInvalidSocketAfterItsBound) {
    LocalListener listener = LocalListener::create(directory_.file("quiet"), {});
    ASSERT_TRUE(listener.valid());
    for (const auto bound : {0ms, kShortWait}) {
        SCOPED_TRACE(bound.count());
        EXPECT_FALSE(listener.accept(bound).valid());
    }
    // The listener still works after coming back empty-handed.
    LocalSocket client = LocalSocket::connectTo(listener.path());
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(listener.accept(kPatience).valid());

    LocalListener never;
    EXPECT_FALSE(never.accept(kShortWait).valid());
}

TEST_F(LocalSocketTest, AcceptWakesForAClientThatConnectsWhileItWaits) {
    LocalListener listener = LocalListener::create(directory_.file("late"), {});
    ASSERT_TRUE(listener.valid());
    auto accepted = startBlocked([&listener] { return listener.accept(kPatience); });
    LocalSocket client = LocalSocket::connectTo(listener.path());
    ASSERT_TRUE(client.valid());
    LocalSocket server = accepted.get();
    ASSERT_TRUE(server.valid());
    ASSERT_EQ(writeText(client, "hello"), IoStatus::Done);
    EXPECT_EQ(readText(server, 16, kPatience).bytes, "hello");
}

// --- reading ---

TEST_F(LocalSocketTest, ReadSomeReportsWhatThePeerDid) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> act;
        std::vector<Received> reads;  // in order, each waiting at most kShortWait
    };
    const std::vector<Case> cases = {
        {"peer wrote", [](Connection& c) { writeText(c.peer, "abc"); },
         {{IoStatus::Done, "abc"}, {IoStatus::TimedOut, ""}}},
        {"peer silent", [](Connection&) {}, {{IoStatus::TimedOut, ""}}},
        {"peer closed", [](Connection& c) { c.peer.close(); }, {{IoStatus::Closed, ""}, {IoStatus::Closed, ""}}},
        {"peer wrote, then closed",
         [](Connection& c) {
             writeText(c.peer, "last words");
             c.peer.close();
         },
         {{IoStatus::Done, "last words"}, {IoStatus::Closed, ""}}},
        {"peer closed with our bytes unread",
         [](Connection& c) {
             writeText(c.self, "unheard");
             c.peer.close();
         },
         {{IoStatus::Closed, ""}}},
        {"peer shut down both directions", [](Connection& c) { c.peer.shutdownBoth(); }, {{IoStatus::Closed, ""}}},
        {"this end shut down", [](Connection& c) { c.self.shutdownBoth(); }, {{IoStatus::Closed, ""}}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Connection connection = connect();
        entry.act(connection);
        for (const Received& expected : entry.reads) {
            const Received got = readText(connection.self, 64, kShortWait);
            EXPECT_EQ(got.status, expected.status);
            EXPECT_EQ(got.bytes, expected.bytes);
        }
    }
}

TEST_F(LocalSocketTest, ReadSomeTakesAtMostItsCapacityAndLeavesTheRest) {
    Connection connection = connect();
    ASSERT_EQ(writeText(connection.peer, "0123456789"), IoStatus::Done);
    const Received first = readText(connection.self, 4, kPatience);
    EXPECT_EQ(first.status, IoStatus::Done);
    EXPECT_EQ(first.bytes, "0123");
    const Received rest = readText(connection.self, 64, kPatience);
    EXPECT_EQ(rest.status, IoStatus::Done);
    EXPECT_EQ(rest.bytes, "456789");
}

TEST_F(LocalSocketTest, ReadAndWriteFailOnAnInvalidSocketOrAnEmptyBuffer) {
    Connection connection = connect();
    ASSERT_EQ(writeText(connection.peer, "x"), IoStatus::Done);
    uint8_t byte = 0;
    EXPECT_EQ(connection.self.readSome(&byte, 0, kShortWait).status, IoStatus::Failed);
    EXPECT_EQ(readText(connection.self, 1, kPatience).bytes, "x");  // the empty read took nothing

    LocalSocket invalid;
    EXPECT_EQ(invalid.readSome(&byte, 1, kShortWait).status, IoStatus::Failed);
    EXPECT_EQ(invalid.writeAll(&byte, 1, kShortWait), IoStatus::Failed);
}

TEST_F(LocalSocketTest, ShutdownBothWakesAThreadBlockedInReadSome) {
    Connection connection = connect();
    auto blocked = startBlocked([&connection] { return readText(connection.self, 64, kPatience); });
    connection.self.shutdownBoth();
    EXPECT_EQ(blocked.get().status, IoStatus::Closed);  // TimedOut would mean it slept its whole bound
    // The peer sees the end as well.
    EXPECT_EQ(readText(connection.peer, 64, kPatience).status, IoStatus::Closed);
    EXPECT_TRUE(connection.peer.waitPeerClosed(kPatience));
}

TEST_F(LocalSocketTest, ReadSomeWakesForBytesThatArriveWhileItWaits) {
    Connection connection = connect();
    auto blocked = startBlocked([&connection] { return readText(connection.self, 64, kPatience); });
    ASSERT_EQ(writeText(connection.peer, "wake"), IoStatus::Done);
    const Received got = blocked.get();
    EXPECT_EQ(got.status, IoStatus::Done);
    EXPECT_EQ(got.bytes, "wake");
}

// --- writing ---

TEST_F(LocalSocketTest, WriteAllDeliversFarMoreThanTheSocketBuffersToAReadingPeer) {
    Connection connection = connect();
    const std::vector<uint8_t> sent = pattern(kLargeWrite);
    auto reader = std::async(std::launch::async, [&connection] {
        std::vector<uint8_t> received;
        std::vector<uint8_t> buffer(64 * 1024);
        while (received.size() < kLargeWrite) {
            const ReadResult result = connection.peer.readSome(buffer.data(), buffer.size(), kPatience);
            if (result.status != IoStatus::Done) break;
            received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<long>(result.count));
        }
        return received;
    });
    EXPECT_EQ(connection.self.writeAll(sent.data(), sent.size(), kPatience), IoStatus::Done);
    EXPECT_TRUE(reader.get() == sent);
}

TEST_F(LocalSocketTest, WriteAllGivesUpOnAPeerThatReadsNothing) {
    Connection connection = connect();
    const std::vector<uint8_t> sent = pattern(kLargeWrite);
    EXPECT_EQ(connection.self.writeAll(sent.data(), sent.size(), kShortWait), IoStatus::TimedOut);
    // What did go through is the start of the stream, in order.
    std::vector<uint8_t> buffer(4096);
    const ReadResult result = connection.peer.readSome(buffer.data(), buffer.size(), kPatience);
    ASSERT_EQ(result.status, IoStatus::Done);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(result.count), sent.begin()));
}

// Runs in a forked child with SIGPIPE at its default action, so a write that raised it would
// end the child, not the test program. The exit code is 0 when the write reported Closed.
TEST_F(LocalSocketTest, WriteAllToAClosedPeerReportsClosedWithoutSigpipe) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> endPeer;
    };
    const std::vector<Case> cases = {
        {"peer closed", [](Connection& c) { c.peer.close(); }},
        {"peer closed with our bytes unread",
         [](Connection& c) {
             writeText(c.self, "unheard");
             c.peer.close();
         }},
        {"peer shut down both directions", [](Connection& c) { c.peer.shutdownBoth(); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Connection connection = connect();
        entry.endPeer(connection);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            const std::vector<uint8_t> bytes = pattern(1024);
            const IoStatus status = connection.self.writeAll(bytes.data(), bytes.size(), kPatience);
            ::_exit(status == IoStatus::Closed ? 0 : 1);
        }
        int waitStatus = 0;
        ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
        EXPECT_FALSE(WIFSIGNALED(waitStatus)) << "child ended by signal " << WTERMSIG(waitStatus);
        EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << "the write did not report Closed";
    }
}

TEST_F(LocalSocketTest, WriteAllWaitingForSpaceReportsClosedWhenThePeerCloses) {
    Connection connection = connect();
    const std::vector<uint8_t> sent = pattern(kLargeWrite);
    auto blocked = startBlocked([&connection, &sent] { return connection.self.writeAll(sent.data(), sent.size(), kPatience); });
    connection.peer.close();
    EXPECT_EQ(blocked.get(), IoStatus::Closed);
}

// --- the peer's state ---

TEST_F(LocalSocketTest, PeerOpenAndWaitPeerClosedFollowThePeerNotPendingBytes) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> act;
        bool peerOpen;
    };
    const std::vector<Case> cases = {
        {"peer open and silent", [](Connection&) {}, true},
        {"peer open with bytes waiting for us", [](Connection& c) { writeText(c.peer, "pending"); }, true},
        {"peer open with our bytes unread", [](Connection& c) { writeText(c.self, "unread"); }, true},
        {"peer closed", [](Connection& c) { c.peer.close(); }, false},
        {"peer closed after writing",
         [](Connection& c) {
             writeText(c.peer, "pending");
             c.peer.close();
         },
         false},
        {"peer shut down both directions", [](Connection& c) { c.peer.shutdownBoth(); }, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Connection connection = connect();
        entry.act(connection);
        EXPECT_EQ(connection.self.peerOpen(), entry.peerOpen);
        EXPECT_EQ(connection.self.waitPeerClosed(kShortWait), !entry.peerOpen);
        EXPECT_EQ(connection.self.peerOpen(), entry.peerOpen) << "looking must not consume anything";
    }
    LocalSocket invalid;
    EXPECT_FALSE(invalid.peerOpen());
    EXPECT_TRUE(invalid.waitPeerClosed(kShortWait));
}

TEST_F(LocalSocketTest, WaitPeerClosedWakesWhenThePeerClosesAndLeavesTheBytes) {
    Connection connection = connect();
    auto waiting = startBlocked([&connection] { return connection.self.waitPeerClosed(kPatience); });
    ASSERT_EQ(writeText(connection.peer, "bye"), IoStatus::Done);  // bytes alone do not end the wait
    connection.peer.close();
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(readText(connection.self, 16, kPatience).bytes, "bye");
}

TEST_F(LocalSocketTest, PeerUserIsThisProcessUserOnBothEnds) {
    Connection connection = connect();
    EXPECT_EQ(connection.self.peerUser(), static_cast<int>(::geteuid()));
    EXPECT_EQ(connection.peer.peerUser(), static_cast<int>(::geteuid()));
    EXPECT_EQ(LocalSocket().peerUser(), -1);
}

TEST_F(LocalSocketTest, MovingASocketHandsOverTheConnectionAndClosesOnlyOnce) {
    Connection connection = connect();
    LocalSocket moved(std::move(connection.self));
    EXPECT_FALSE(connection.self.valid());
    connection.self.close();  // closing the emptied object must not touch the moved descriptor
    ASSERT_EQ(writeText(moved, "via move"), IoStatus::Done);
    EXPECT_EQ(readText(connection.peer, 16, kPatience).bytes, "via move");

    Connection other = connect();
    moved = std::move(other.self);  // closes the first connection's end
    EXPECT_FALSE(other.self.valid());
    EXPECT_EQ(readText(connection.peer, 16, kPatience).status, IoStatus::Closed);
    ASSERT_EQ(writeText(moved, "second"), IoStatus::Done);
    EXPECT_EQ(readText(other.peer, 16, kPatience).bytes, "second");
}

// --- listeners and their socket files ---

TEST_F(LocalSocketTest, ListenerReplacesAStaleSocketFile) {
    const std::string path = directory_.file("command");
    leaveStaleSocketFile(path);
    ASSERT_FALSE(LocalSocket::connectTo(path).valid());
    LocalListener listener = LocalListener::create(path, {});
    ASSERT_TRUE(listener.valid());
    LocalSocket client = LocalSocket::connectTo(path);
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(listener.accept(kPatience).valid());
}

TEST_F(LocalSocketTest, ListenerRemovesItsPathWhenItEnds) {
    struct Case {
        const char* name;
        std::function<void(std::optional<LocalListener>&, const TemporaryDirectory&)> end;
    };
    const std::vector<Case> cases = {
        {"close", [](std::optional<LocalListener>& listener, const TemporaryDirectory&) { listener->close(); }},
        {"destruction", [](std::optional<LocalListener>& listener, const TemporaryDirectory&) { listener.reset(); }},
        {"assigned another listener",
         [](std::optional<LocalListener>& listener, const TemporaryDirectory& dir) {
             *listener = LocalListener::create(dir.file("other"), {});
             EXPECT_TRUE(isSocketFile(dir.file("other"))) << "the assigned listener keeps its own path";
         }},
        {"assigned an empty listener",
         [](std::optional<LocalListener>& listener, const TemporaryDirectory&) { *listener = LocalListener(); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string path = directory_.file("ending");
        std::optional<LocalListener> listener(LocalListener::create(path, {}));
        ASSERT_TRUE(listener->valid());
        ASSERT_TRUE(isSocketFile(path));
        entry.end(listener, directory_);
        EXPECT_FALSE(exists(path));
        EXPECT_FALSE(LocalSocket::connectTo(path).valid());
    }
}

// A listener that takes over a path (a restarted endpoint) must stay reachable when the one it
// replaced goes away afterwards.
TEST_F(LocalSocketTest, ListenerReplacedAtItsPathLeavesTheNewSocketInPlace) {
    const std::string path = directory_.file("restarted");
    struct Case {
        const char* name;
        bool byAssignment;  // else the older listener is closed after the newer one exists
    };
    for (const Case entry : {Case{"assigned a new listener at the same path", true},
                             Case{"older listener closed after a newer one took the path", false}}) {
        SCOPED_TRACE(entry.name);
        LocalListener older = LocalListener::create(path, {});
        ASSERT_TRUE(older.valid());
        LocalListener newer;
        LocalListener& serving = entry.byAssignment ? older : newer;
        if (entry.byAssignment) {
            older = LocalListener::create(path, {});
        } else {
            newer = LocalListener::create(path, {});
            older.close();
        }
        ASSERT_TRUE(serving.valid());
        EXPECT_TRUE(isSocketFile(path));
        LocalSocket client = LocalSocket::connectTo(path);
        ASSERT_TRUE(client.valid());
        EXPECT_TRUE(serving.accept(kPatience).valid());
        serving.close();
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(LocalSocketTest, MovedListenerKeepsItsPathAndTheEmptiedOneLeavesItAlone) {
    const std::string path = directory_.file("moved");
    LocalListener movedFrom = LocalListener::create(path, {});
    ASSERT_TRUE(movedFrom.valid());
    LocalListener moved(std::move(movedFrom));
    EXPECT_FALSE(movedFrom.valid());
    movedFrom.close();
    ASSERT_TRUE(isSocketFile(path));
    EXPECT_EQ(moved.path(), path);
    LocalSocket client = LocalSocket::connectTo(path);
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(moved.accept(kPatience).valid());
}

TEST_F(LocalSocketTest, ListenerRefusesAPathItCannotBind) {
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"empty path", ""},
        {"missing directory", directory_.file("missing/command")},
        {"path too long", directory_.file(std::string(200, 'l'))},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        LocalListener listener = LocalListener::create(entry.path, {});
        EXPECT_FALSE(listener.valid());
        EXPECT_TRUE(listener.path().empty());
    }
}

TEST_F(LocalSocketTest, ListenerGivesItsSocketFileTheRuleMode) {
    for (const unsigned mode : {0666u, 0660u, 0600u, 0640u}) {
        SCOPED_TRACE(mode);
        const std::string path = directory_.file("mode");
        LocalListener listener = LocalListener::create(path, AccessRule{mode, -1, -1});
        ASSERT_TRUE(listener.valid());
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

TEST_F(LocalSocketTest, ListenerGivesItsSocketFileTheRuleGroup) {
    const std::optional<gid_t> group = anotherGroup();
    if (!group) GTEST_SKIP() << "no second group this user may give files to";
    const std::string path = directory_.file("grouped");
    LocalListener listener = LocalListener::create(path, AccessRule{0660, static_cast<int>(*group), -1});
    ASSERT_TRUE(listener.valid());
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, *group);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

// --- waiting on several at once ---

TEST_F(LocalSocketTest, ReadinessSetFlagsTheReadyEntriesInOrder) {
    Connection quiet = connect();
    Connection withBytes = connect();
    Connection peerGone = connect();
    LocalListener idleListener = LocalListener::create(directory_.file("idle"), {});
    LocalListener calledListener = LocalListener::create(directory_.file("called"), {});
    ASSERT_TRUE(idleListener.valid() && calledListener.valid());
    ASSERT_EQ(writeText(withBytes.peer, "ready"), IoStatus::Done);
    peerGone.peer.close();
    LocalSocket caller = LocalSocket::connectTo(calledListener.path());
    ASSERT_TRUE(caller.valid());

    ReadinessSet set;
    set.add(quiet.self);
    set.add(calledListener);
    set.add(withBytes.self);
    set.add(idleListener);
    set.add(peerGone.self);
    EXPECT_EQ(set.wait(kPatience), (std::vector<bool>{false, true, true, false, true}));
    // Waiting reads nothing: the same entries are still ready.
    EXPECT_EQ(set.wait(kPatience), (std::vector<bool>{false, true, true, false, true}));
}

TEST_F(LocalSocketTest, ReadinessSetWithNothingReadyReturnsAllFalseAfterItsBound) {
    Connection quiet = connect();
    LocalListener idle = LocalListener::create(directory_.file("idle"), {});
    ReadinessSet set;
    set.add(quiet.self);
    set.add(idle);
    EXPECT_EQ(set.wait(kShortWait), (std::vector<bool>{false, false}));
    EXPECT_TRUE(ReadinessSet().wait(0ms).empty());
}

// A negative bound (a deadline already passed) means no wait at all, never an endless one.
TEST_F(LocalSocketTest, ReadinessSetWithANegativeBoundDoesNotWaitForever) {
    Connection quiet = connect();
    ReadinessSet set;
    set.add(quiet.self);
    auto waited = std::async(std::launch::async, [&set] { return set.wait(-1ms); });
    if (waited.wait_for(kPatience) != std::future_status::ready) {
        writeText(quiet.peer, "x");  // release the stuck wait so the test can end
        ADD_FAILURE() << "ReadinessSet::wait(-1ms) blocked";
    }
    EXPECT_EQ(waited.get(), std::vector<bool>{false});
}

TEST_F(LocalSocketTest, ReadinessSetWakesForBytesThatArriveWhileItWaits) {
    Connection quiet = connect();
    Connection woken = connect();
    ReadinessSet set;
    set.add(quiet.self);
    set.add(woken.self);
    auto waited = startBlocked([&set] { return set.wait(kPatience); });
    ASSERT_EQ(writeText(woken.peer, "now"), IoStatus::Done);
    EXPECT_EQ(waited.get(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace platform
