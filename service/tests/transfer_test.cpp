// Data through the section: reads and listings on both sides of S, a short read at the end of a
// file, and clients that vanish or stop reading in the middle of a chunked transfer.
#include <algorithm>
#include <set>

#include "protocol/records.h"
#include "service_fixture.h"

namespace halvextest {
namespace {

using TransferTest = ServiceTest;

// Returns the handle of the opened file, or 0 when no reply came; the EXPECT marks the test failed
// but lets the caller go on.
uint32_t openBigFile(RawClient& client) {
    const auto reply = client.call(byName(protocol::kOpenFileByRName, "/1/0/big.bin"));
    EXPECT_TRUE(reply);
    return reply ? reply->value : 0;
}

// Sets the file position through the request's wide field. An ASSERT here returns only from this
// helper, so a failed seek marks the test failed while the caller goes on.
void seek(RawClient& client, uint32_t file, int64_t offset) {
    protocol::Request request = onHandle(protocol::kSeekFile, file);
    request.wide = offset;
    const auto reply = client.call(request);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 0u);
}

// The pattern depends only on seed and offset, so the expected bytes of any slice of the big file
// are computed without keeping the file.
std::vector<uint8_t> expectedBytes(uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    nvrtest::fillPattern(kBigFileSeed, offset, bytes);
    return bytes;
}

TEST_F(TransferTest, ReadsOnBothSidesOfTheSectionSizeAndAtTheEndOfTheFile) {
    struct Case {
        const char* what;
        uint64_t offset;
        uint32_t wanted;
        uint32_t got;
    };
    const Case cases[] = {
        {"exactly S bytes: one piece at offset 0", 0, 1048577, 1048577},
        {"S + 1 bytes: chunks of 1,048,576 and 2", 0, 1048578, 1048578},
        {"three chunks from the middle", 5, 2999000, 2999000},
        {"2,000,000 wanted with 100 left", kBigFileSize - 100, 2000000, 100},
        {"at the end", kBigFileSize, 2000000, 0},
    };
    RawClient client = connected();
    const uint32_t file = openBigFile(client);
    // All cases share one handle, and each seeks first, so the position a previous read left
    // behind does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seek(client, file, static_cast<int64_t>(c.offset));
        const auto reply = client.call(onHandle(protocol::kReadFile, file, c.wanted));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0u);
        // This is the count served, not the count wanted: with 100 bytes left the reply carries
        // 100, and at the end it carries 0, so the comparison below then expects no bytes.
        ASSERT_EQ(reply->value, c.got);
        EXPECT_TRUE(client.receiveData(c.got) == expectedBytes(c.offset, c.got));
    }
}

// One read holds at most 256 MiB of the service's memory: a count above that is served as a
// short read of exactly 256 MiB, whole and right, and the file position moves by that much.
TEST_F(TransferTest, AReadAboveThePerReadLimitIsServedShort) {
    // 256 << 20 = 268,435,456 bytes; the request below asks for one byte more.
    constexpr uint32_t kPerReadLimit = 256u << 20;
    RawClient client = connected();
    const uint32_t file = client.call(byName(protocol::kOpenFileByRName, "/" + std::to_string(kLargeDrive) + "/0/hole.bin"))->value;
    ASSERT_NE(file, 0u);
    const auto reply = client.call(onHandle(protocol::kReadFile, file, kPerReadLimit + 1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0u);
    ASSERT_EQ(reply->value, kPerReadLimit);
    const std::vector<uint8_t> bytes = client.receiveData(reply->value);
    ASSERT_EQ(bytes.size(), kPerReadLimit);
    // The file is a hole, so every byte must be zero; counting zeros checks the whole buffer at
    // once.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(kPerReadLimit)) << "the hole reads as zeros";
    const auto position = client.call(onHandle(protocol::kGetFileCurrentPosition, file));
    ASSERT_TRUE(position);
    // The position reply carries the offset in extra. It starts at 0 and moves by the 268,435,456
    // bytes served, not by the count asked for.
    EXPECT_EQ(position->extra, kPerReadLimit);
}

TEST_F(TransferTest, AFailedLargeReadSendsTheReplyOnly) {
    RawClient client = connected();
    // Handle 0 is used as one that is not open, so the read fails with value -1 taken as a signed
    // number.
    const auto reply = client.call(onHandle(protocol::kReadFile, 0, 2000000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(static_cast<int32_t>(reply->value), -1);
    // Had data followed the failed reply, this call would read it in place of its own reply, so a
    // reply with value 0 shows nothing was sent after the failure.
    const auto next = client.call(onHandle(40, 0));
    ASSERT_TRUE(next) << "no data stream stands between the reply and the next one";
    EXPECT_EQ(next->value, 0u);
}

TEST_F(TransferTest, ListingsOf3799And3800Records) {
    struct Case {
        const char* directory;
        uint32_t records;
    };
    RawClient client = connected();
    for (const Case& c : {Case{"/1/0/d3799/", 3799}, Case{"/1/0/d3800/", 3800}}) {
        SCOPED_TRACE(c.directory);
        const auto opened = client.call(byName(protocol::kOpenFindFileByRName, c.directory));
        ASSERT_TRUE(opened && opened->value != 0);
        const auto listing = client.call(onHandle(protocol::kGetFindFile, opened->value));
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->status, 0u);
        ASSERT_EQ(listing->value, c.records);
        // extra is the listing's byte length, records times the fixed record size, e.g. 3800 ×
        // kFindDataSize.
        ASSERT_EQ(listing->extra, c.records * protocol::kFindDataSize);
        const auto bytes = client.receiveData(listing->extra);
        ASSERT_EQ(bytes.size(), listing->extra);
        std::set<std::string> names;
        for (size_t index = 0; index < c.records; ++index) {
            // Records are packed at a fixed size, so record i starts at i × kFindDataSize.
            const auto record = protocol::decodeFindData(std::span<const uint8_t>(bytes).subspan(index * protocol::kFindDataSize));
            EXPECT_EQ(record.lType, TQHD_TYPE_FILE);
            names.insert(record.szName);
        }
        // A set keeps one copy of each name, so an equal size proves that no record repeats.
        EXPECT_EQ(names.size(), c.records);
        EXPECT_EQ(*names.begin(), "f0000");
        // The names are zero-padded to four digits, so string order is numeric order: f0000 comes
        // first, and the last is f3798 for 3799 records and f3799 for 3800.
        EXPECT_EQ(*names.rbegin(), c.records == 3800 ? "f3799" : "f3798");
    }
}

TEST_F(TransferTest, AListingOnAHandleThatIsNoDirectoryCarriesNoRecords) {
    RawClient client = connected();
    const uint32_t file = openBigFile(client);
    const auto listing = client.call(onHandle(protocol::kGetFindFile, file));
    ASSERT_TRUE(listing);
    // A file handle is refused with a nonzero status, and value and extra stay 0, so the client
    // expects no records.
    EXPECT_NE(listing->status, 0u);
    EXPECT_EQ(listing->value, 0u);
    EXPECT_EQ(listing->extra, 0u);
}

// A client that takes the reply of a chunked read and then goes away, or stays and reads
// nothing, costs only its own session: another client reads and lists meanwhile.
TEST_F(TransferTest, AClientThatLeavesOrStallsMidTransferCostsOnlyItsSession) {
    // The stalling client stays in scope until the iteration ends, so in the stall case its
    // session still holds an unread transfer while the other client works.
    for (bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "leaves" : "stalls");
        RawClient stalling = connected();
        const uint32_t file = openBigFile(stalling);
        const auto reply = stalling.call(onHandle(protocol::kReadFile, file, 3000000));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->value, 3000000u);
        if (leaves) stalling.close();

        RawClient other = connected();
        const uint32_t otherFile = openBigFile(other);
        const auto read = other.call(onHandle(protocol::kReadFile, otherFile, 2000000));
        ASSERT_TRUE(read);
        ASSERT_EQ(read->value, 2000000u);
        // otherFile is freshly opened at position 0, so the expected bytes start at offset 0.
        EXPECT_TRUE(other.receiveData(read->value) == expectedBytes(0, 2000000));
    }
}

// A refused format writes the programs that use the disk into the section as text; what an
// earlier chunked transfer left in the section must not become part of it.
TEST_F(TransferTest, ARefusedFormatListsTheProgramsUsingTheDiskInTheSection) {
    RawClient user = connected();
    // A file held open with a program name set makes its disk busy, so the format below must be
    // refused.
    const uint32_t file = user.call(byName(protocol::kOpenFileByRName, "/14/0/a.txt"))->value;
    ASSERT_NE(file, 0u);
    protocol::Request name = onHandle(protocol::kSetExeFileName, file);
    name.text = "viewer";
    ASSERT_EQ(user.call(name)->value, 0u);

    RawClient client = connected();
    const uint32_t big = openBigFile(client);
    // 1,500,000 bytes go out in chunks, which leaves bytes of the big file in the section before
    // the format call.
    const auto read = client.call(onHandle(protocol::kReadFile, big, 1500000));
    ASSERT_TRUE(read && read->value == 1500000);
    ASSERT_EQ(client.receiveData(read->value).size(), read->value);  // the window keeps its last chunk

    protocol::Request byName25 = byName(protocol::kFormatHDDByRName, "/14/");
    const auto refused = client.call(byName25);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, static_cast<uint32_t>(TQHD_E_INUSE));
    // In the by-name form the reply gives the whole section as extra. EXPECT_STREQ stops at the
    // first zero, so the text must end with a zero or leftover file bytes would run on.
    EXPECT_EQ(refused->extra, protocol::kSectionSize);
    const auto text = client.receiveData(refused->extra);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "viewer(1)");

    // This is the same refusal through the find-record form, which names the disk by index and
    // reports the text's exact length instead.
    protocol::Request byFind = onHandle(protocol::kFormatHDDByFind, 0);
    byFind.disk.hdindex = kBusyDrive;
    const auto again = client.call(byFind);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, static_cast<uint32_t>(TQHD_E_INUSE));
    // "viewer" plus "(1)" gives 6 + 3 = 9 bytes, with no terminator counted.
    ASSERT_EQ(again->extra, 9u) << "the text's length";
    const auto shortText = client.receiveData(again->extra);
    EXPECT_EQ(std::string(shortText.begin(), shortText.end()), "viewer(1)");
}

}  // namespace
}  // namespace halvextest
