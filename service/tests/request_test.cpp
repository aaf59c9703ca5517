// Requests and replies: codes outside the table, requests split or joined, the handle table, and
// many sessions that leave handles open.
#include <thread>

#include "protocol/records.h"
#include "service_fixture.h"

namespace halvextest {
namespace {

using RequestTest = ServiceTest;

// Opens a file by name and returns the handle carried in the reply's value. A missing reply fails
// the test without stopping it and yields 0, which the tests treat as no handle.
uint32_t openFile(RawClient& client, const std::string& name) {
    const auto reply = client.call(byName(protocol::kOpenFileByRName, name));
    EXPECT_TRUE(reply);
    return reply ? reply->value : 0;
}

// Rebuilds a 64-bit length with value as the upper 32 bits and extra as the lower 32, so value 1
// and extra 5 give 4294967301. A missing reply gives -2, which stays apart from the -1 that value
// and extra of all ones produce for a refused handle.
int64_t lengthOf(RawClient& client, uint32_t handle) {
    const auto reply = client.call(onHandle(protocol::kGetFileLength, handle));
    EXPECT_TRUE(reply);
    return reply ? static_cast<int64_t>(uint64_t{reply->value} << 32 | reply->extra) : -2;
}

TEST_F(RequestTest, CodesOutsideTheTableGetThreeZeroWords) {
    RawClient client = connected();
    // Each request is written as raw bytes, not through encodeRequest. Every code must get a reply
    // that decodes, with status, extra and value all zero. The loop then sends the next code on
    // the same connection, so an unknown code must not end the session.
    for (uint8_t code : {1, 2, 3, 35, 40, 57, 59, 61, 200}) {
        const std::vector<uint8_t> request = {code, 0, 8, 0, 9, 9, 9, 9};
        ASSERT_TRUE(client.send(request));
        const auto message = client.readMessage();
        ASSERT_TRUE(message) << int(code);
        const auto reply = protocol::decodeReply(*message);
        ASSERT_TRUE(reply) << int(code);
        EXPECT_EQ(reply->status, 0u);
        EXPECT_EQ(reply->extra, 0u);
        EXPECT_EQ(reply->value, 0u);
    }
}

// The service checks the drive texts of a copy itself: no copy starts, no handle is published,
// and the session stays usable.
TEST_F(RequestTest, ACopyWhoseDrivesAreNoNumbersIsRefusedAndTheSessionGoesOn) {
    RawClient client = connected();
    // Each pair spoils one side: an empty text, a trailing letter, a leading space, a leading plus
    // sign, or eleven digits, a value beyond 32 bits.
    const struct {
        const char* source;
        const char* target;
    } cases[] = {{"", "3"}, {"3", ""}, {"3x", "7"}, {"3", " 7"}, {"+3", "7"}, {"99999999999", "7"}};
    for (const auto& texts : cases) {
        // The copy request's drive texts are overwritten, so only the texts vary between cases.
        protocol::Request copy = protocol::makeDiskCopyRequest(0, 0);
        copy.text = texts.source;
        copy.secondText = texts.target;
        const auto reply = client.call(copy);
        ASSERT_TRUE(reply) << texts.source << "," << texts.target;
        EXPECT_EQ(reply->status, static_cast<uint32_t>(TQHD_E_PARAM)) << texts.source << "," << texts.target;
        EXPECT_EQ(reply->value, 0u) << texts.source << "," << texts.target;
    }
    // After six refused copies, the same client still opens and measures big.bin, which shows the
    // session went on.
    EXPECT_EQ(lengthOf(client, openFile(client, "/1/0/big.bin")), static_cast<int64_t>(kBigFileSize));
}

TEST_F(RequestTest, ARequestSplitOverTwoWritesIsHandledOnceAfterTheSecond) {
    RawClient client = connected();
    const uint32_t file = openFile(client, "/1/0/big.bin");
    const auto bytes = protocol::encodeRequest(onHandle(protocol::kGetFileLength, file)).value();
    // Only the first five bytes go out. The 100 ms read must time out, because the service has to
    // hold a partial request until the rest arrives.
    ASSERT_TRUE(client.send(std::span<const uint8_t>(bytes).first(5)));
    EXPECT_FALSE(client.readMessage(100ms)) << "no reply to half a request";
    ASSERT_TRUE(client.send(std::span<const uint8_t>(bytes).subspan(5)));
    const auto message = client.readMessage();
    ASSERT_TRUE(message);
    // The length comes back in extra alone because kBigFileSize (3000100) fits in the lower 32
    // bits.
    EXPECT_EQ(protocol::decodeReply(*message)->extra, kBigFileSize);
    // Two requests in one write: two replies, in order, and nothing more.
    auto both = protocol::encodeRequest(onHandle(40, 0)).value();
    both.insert(both.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(client.send(both));
    // Replies must come in request order: zeros for the unknown code, then the length.
    EXPECT_EQ(protocol::decodeReply(*client.readMessage())->extra, 0u);
    EXPECT_EQ(protocol::decodeReply(*client.readMessage())->extra, kBigFileSize);
    EXPECT_FALSE(client.readMessage(100ms));
}

TEST_F(RequestTest, DiskListsAndDiskHandlesAreSharedBySessions) {
    RawClient first = connected();
    RawClient second = connected();
    const auto list = first.call(onHandle(protocol::kGetHardDiskList, 0));
    ASSERT_TRUE(list);
    ASSERT_GE(list->value, 1u);
    // The disk list gives the record count in value and the bytes to fetch in extra, so three
    // disks give extra = 3 * kDiskInfoSize.
    EXPECT_EQ(list->extra, list->value * protocol::kDiskInfoSize);
    bool found = false;
    const auto records = first.receiveData(list->extra);
    for (size_t index = 0; index < list->value; ++index) {
        // Record index starts at byte index * kDiskInfoSize of the data received through the
        // shared section.
        const auto info = protocol::decodeDiskInfo(std::span<const uint8_t>(records).subspan(index * protocol::kDiskInfoSize));
        found = found || info.hdindex == kDataDrive;
    }
    EXPECT_TRUE(found);
    const auto disk = first.call(byName(protocol::kOpenHardDiskByRName, "/1/"));
    const auto again = second.call(byName(protocol::kOpenHardDiskByRName, "/1/"));
    ASSERT_TRUE(disk && again);
    EXPECT_NE(disk->value, 0u);
    // Two sessions opening the same disk name get the same nonzero number, so disk numbers are
    // shared across sessions, unlike file handles.
    EXPECT_EQ(disk->value, again->value);
    const auto volumes = second.call(onHandle(protocol::kGetDriverList, again->value));
    ASSERT_TRUE(volumes);
    EXPECT_EQ(volumes->status, 0u);
    // The second session lists volumes with the number the first session also holds. The data
    // drive is expected to show two volumes.
    EXPECT_EQ(volumes->value, 2u);
    EXPECT_EQ(volumes->extra, 2 * protocol::kDriverInfoSize);
}

TEST_F(RequestTest, ASessionUsesOnlyItsOwnHandlesAndDiskHandles) {
    RawClient owner = connected();
    RawClient other = connected();
    const uint32_t file = openFile(owner, "/1/0/big.bin");
    ASSERT_NE(file, 0u);
    EXPECT_EQ(lengthOf(owner, file), static_cast<int64_t>(kBigFileSize));
    // A file handle used from another session yields -1, the all-ones length.
    EXPECT_EQ(lengthOf(other, file), -1) << "another session's handle reaches the library as none";
    const auto close = other.call(onHandle(protocol::kCloseHandle, file));
    ASSERT_TRUE(close);
    // The other session's close is refused with TQHD_E_BADHANDLE and must leave the owner's handle
    // working.
    EXPECT_EQ(close->status, static_cast<uint32_t>(TQHD_E_BADHANDLE));
    EXPECT_EQ(lengthOf(owner, file), static_cast<int64_t>(kBigFileSize)) << "still open for its owner";
    const uint32_t disk = owner.call(byName(protocol::kOpenHardDiskByRName, "/1/"))->value;
    // Reading 10 bytes through a disk number gives -1 once value is read as a signed 32-bit
    // number.
    EXPECT_EQ(static_cast<int32_t>(owner.call(onHandle(protocol::kReadFile, disk, 10))->value), -1) << "a disk number is no file";
    // 18 << 20 is 18874368 bytes.
    EXPECT_EQ(lengthOf(owner, disk), 18 << 20) << "but has a length: its drive's";
    EXPECT_EQ(owner.call(onHandle(protocol::kCloseHandle, disk))->status, 0u) << "closing a disk leaves it alone";
    EXPECT_EQ(owner.call(onHandle(protocol::kCloseHandle, file))->status, 0u);
    // Once its owner closes it, the file number yields -1 like any unknown number.
    EXPECT_EQ(lengthOf(owner, file), -1) << "a closed number is gone";
}

// True when the disk list names `drive`.
bool listed(RawClient& client, int drive) {
    // The list is fetched afresh on every call, so repeated calls see drives come and go.
    const auto list = client.call(onHandle(protocol::kGetHardDiskList, 0));
    if (!list) return false;
    const auto records = client.receiveData(list->extra);
    // The loop walks the bytes actually received, not the count in value. A failed transfer, which
    // receiveData returns empty, therefore gives false instead of a read past the end.
    for (size_t index = 0; index * protocol::kDiskInfoSize < records.size(); ++index) {
        const auto info = protocol::decodeDiskInfo(std::span<const uint8_t>(records).subspan(index * protocol::kDiskInfoSize));
        if (info.hdindex == drive) return true;
    }
    return false;
}

// Waits (bounded) until the library has seen the drive come or go.
bool becomesListed(RawClient& client, int drive, bool expected) {
    // Polls every 10 ms for up to kPatience (30 s) and returns false on timeout, so the caller's
    // ASSERT fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (listed(client, drive) != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The library frees an unplugged disk, and its address may come back as any other object, even
// another session's file: the disk's number is refused from then on and is gone, and the disk
// that comes back gets a number of its own.
TEST_F(RequestTest, AnUnpluggedDisksNumberIsRefusedAndGone) {
    RawClient client = connected();
    // For drive 15 the name is "/15/".
    const std::string name = "/" + std::to_string(kUnplugDrive) + "/";
    const uint32_t disk = client.call(byName(protocol::kOpenHardDiskByRName, name))->value;
    ASSERT_NE(disk, 0u);
    // The length is kept to compare with the disk that comes back later.
    const int64_t length = lengthOf(client, disk);
    ASSERT_GT(length, 0);

    const nvrtest::DeviceDirectory devices(sharedService().deviceDirectory);
    devices.remove(kUnplugDrive);
    // The test waits until the list drops the drive before it uses the old number, so every
    // request below runs after the library has freed the disk.
    ASSERT_TRUE(becomesListed(client, kUnplugDrive, false));
    EXPECT_EQ(lengthOf(client, disk), -1);
    protocol::Request program = onHandle(protocol::kSetExeFileName, disk);
    program.text = "viewer";
    // A program name set on the stale number must not report 0.
    EXPECT_NE(client.call(program)->value, 0u);
    EXPECT_EQ(client.call(onHandle(protocol::kCloseHandle, disk))->status, static_cast<uint32_t>(TQHD_E_BADHANDLE))
        << "the number no longer exists";

    // The disk goes back with the same plan, so the new number must show the same length.
    devices.addDisk(kUnplugDrive, unplugDiskPlan());
    ASSERT_TRUE(becomesListed(client, kUnplugDrive, true));
    const uint32_t again = client.call(byName(protocol::kOpenHardDiskByRName, name))->value;
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, disk);
    EXPECT_EQ(lengthOf(client, again), length);
}

// Handles opened every way and left open: the service closes them when each session ends, so
// the disk can be formatted afterwards (the library refuses while objects are open on it) and
// the service's descriptors and threads come back to where they were.
TEST_F(RequestTest, ThousandsOfSessionsLeaveNoHandleBehind) {
    // Baselines come from the service's /proc entries and are taken before any session of this
    // test.
    const size_t descriptorsBefore = service().openDescriptors();
    const size_t threadsBefore = service().threads();
    // Each of the 1000 sessions opens a disk, a find handle on it and a file, and every hundredth
    // also a find by name. The client then goes out of scope at the end of the iteration without
    // closing any of them.
    for (int session = 0; session < 1000; ++session) {
        RawClient client = connected();
        const uint32_t disk = client.call(byName(protocol::kOpenHardDiskByRName, "/9/"))->value;
        protocol::Request byFind = onHandle(protocol::kOpenFindFile, disk);
        ASSERT_NE(client.call(byFind)->value, 0u);
        ASSERT_NE(openFile(client, "/9/0/a.txt"), 0u);
        if (session % 100 == 0) {
            ASSERT_NE(client.call(byName(protocol::kOpenFindFileByRName, "/9/0/"))->value, 0u);
        }
    }
    // Sessions end after their clients are gone, so the counts are polled for up to kPatience
    // before they are checked.
    const auto settled = std::chrono::steady_clock::now() + kPatience;
    while ((service().threads() > threadsBefore || service().openDescriptors() > descriptorsBefore) &&
           std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(10ms);
    }
    // The checks use at-most rather than equality, so ending below the baselines also passes.
    EXPECT_LE(service().threads(), threadsBefore);
    EXPECT_LE(service().openDescriptors(), descriptorsBefore);

    // The holder keeps one file open on drive 9, so the first format must be refused.
    RawClient holder = connected();
    ASSERT_NE(openFile(holder, "/9/0/a.txt"), 0u);
    RawClient formatter = connected();
    protocol::Request format = byName(protocol::kFormatHDDByRName, "/9/");
    format.number = 1;
    const auto refused = formatter.call(format);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, static_cast<uint32_t>(TQHD_E_INUSE)) << "an open file keeps the disk in use";
    // The service learns of the closed session on its own schedule, so the format is retried until
    // it is no longer TQHD_E_INUSE or the deadline passes.
    holder.close();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<protocol::Reply> started;
    do {
        started = formatter.call(format);
    } while (started && started->status == static_cast<uint32_t>(TQHD_E_INUSE) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(started);
    // A started format shows that no handle from the thousand earlier sessions is still open on
    // drive 9.
    EXPECT_EQ(started->status, 0u) << "every session's handles were closed";
    EXPECT_NE(started->value, 0u);
}

}  // namespace
}  // namespace halvextest
