// The connection against a scripted service: what the listener answers, when it ends, and that
// neither a broken service nor a destroyed connection leaves a thread waiting without end.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "client_file_op.h"
#include "disk_image_builder.h"
#include "fake_service.h"
#include "platform/message_sink.h"
#include "protocol/constants.h"
#include "protocol/messages.h"
#include "protocol/records.h"
#include "protocol/section_transfer.h"
#include "bounded_wait.h"

namespace clienttest {
namespace {

constexpr int32_t kQuestion = 0x4000003;

// What the test's event handler saw and how it behaves.
struct Handler {
    static inline std::atomic<int> calls{0};
    static inline std::atomic<bool> throws{false};

    static void receive(uint32_t, TQHD_EVENT* event) {
        calls += 1;
        if (event->lValue == kQuestion) event->lValue = 1;
        if (throws) {
            event->lValue = 7;
            throw std::runtime_error("handler failure");
        }
    }
};

// A registered connection with its listener running: the state every listener case starts from.
struct Listening {
    FakeService service;
    std::unique_ptr<tolvern::CClientFileOp> connection = std::make_unique<tolvern::CClientFileOp>();
    std::atomic<int32_t> keepAlive{600};

    // Registers and, with `withCallback`, starts the listener with the test's handler.
    bool start(bool withCallback = true) {
        auto served = std::async(std::launch::async, [this] { return service.registerClient(); });
        if (connection->Connect() != 1 || !served.get()) return false;
        auto subscribed = std::async(std::launch::async, [this] {
            const auto request = service.receive();
            return request.size() == 8 && request[0] == protocol::kRegistIntCallBack && service.reply(0, 0, 0);
        });
        if (connection->RegistIntCallBack(5) != 0 || !subscribed.get()) return false;
        Handler::calls = 0;
        Handler::throws = false;
        if (withCallback) connection->SetCallback(11, &Handler::receive, &keepAlive);
        return true;
    }
    // Sends an event and returns the value of the client's answer; nothing when none came.
    std::optional<int32_t> exchange(int32_t code, int32_t value) {
        if (!service.sendEvent(code, value)) return std::nullopt;
        const auto answer = protocol::decodeNotification(service.receive());
        if (!answer || answer->lCode != code) return std::nullopt;
        return answer->lValue;
    }
};

// A registered connection without a listener: requests and their replies.
struct Registered {
    FakeService service;
    tolvern::CClientFileOp connection;

    bool start() {
        auto served = std::async(std::launch::async, [this] { return service.registerClient(); });
        return connection.Connect() == 1 && served.get();
    }
};

TEST(ClientConnection, AnswersCarryTheHandlersValueAndTheFinalEventEndsTheListener) {
    Listening listening;
    ASSERT_TRUE(listening.start());
    EXPECT_EQ(listening.exchange(TQHD_EVENT_COPY_PROGRESS, kQuestion), 1);
    EXPECT_EQ(listening.exchange(TQHD_EVENT_COPY_PROGRESS, 0x1000001), 0x1000001);
    EXPECT_EQ(listening.keepAlive, 600) << "each batch of events renews the keep-alive";
    EXPECT_EQ(listening.exchange(TQHD_EVENT_COPY_DONE, 0), 0);
    EXPECT_TRUE(eventually([&] { return listening.connection->listenerFinished(); }));
    EXPECT_EQ(listening.keepAlive, 0) << "the owner's keep-alive releases the connection now";
    listening.service.sendEvent(TQHD_EVENT_COPY_PROGRESS, 1);
    EXPECT_EQ(Handler::calls, 3) << "nothing is delivered after the final event";
}

TEST(ClientConnection, AHandlerThatThrowsStillAnswers) {
    Listening listening;
    ASSERT_TRUE(listening.start());
    Handler::throws = true;
    EXPECT_EQ(listening.exchange(TQHD_EVENT_FORMAT_PROGRESS, 3), 7) << "the event as the handler left it";
    EXPECT_EQ(listening.exchange(TQHD_EVENT_FORMAT_PROGRESS, 4), 7) << "and the listener goes on";
    EXPECT_EQ(Handler::calls, 2);
}

TEST(ClientConnection, AMessageSinkGetsTheEventAndItsAnswerGoesBack) {
    Listening listening;
    ASSERT_TRUE(listening.start(false));
    uint32_t seenMessage = 0;
    uintptr_t seenUser = 0;
    platform::MessageSink sink([&](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        seenMessage = message;
        seenUser = wParam;
        reinterpret_cast<TQHD_EVENT*>(lParam)->lValue = 10;  // cancel a resume question
    });
    listening.connection->SetMsg(21, sink.handle(), 0x401, &listening.keepAlive);
    EXPECT_EQ(listening.exchange(TQHD_EVENT_COPY_PROGRESS, kQuestion), 10);
    EXPECT_EQ(seenMessage, 0x401u);
    EXPECT_EQ(seenUser, 21u);
}

TEST(ClientConnection, AMalformedNotificationEndsTheListenerCleanly) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length field 0", std::vector<uint8_t>(24, 0)},
        {"a notification of 20 bytes", {34, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x31, 0, 0, 0x10}},
        {"a length beyond any message", {34, 0, 0x88, 0x13, 0, 0, 0, 0}},
    };
    for (auto c : cases) {
        Listening listening;
        ASSERT_TRUE(listening.start()) << c.what;
        if (c.bytes[0] == 0) c.bytes[0] = protocol::kKindNotification;
        ASSERT_TRUE(listening.service.send(c.bytes)) << c.what;
        EXPECT_TRUE(eventually([&] { return listening.connection->listenerFinished(); })) << c.what;
        EXPECT_EQ(listening.keepAlive, 0) << c.what;
        EXPECT_EQ(Handler::calls, 0) << c.what;
    }
}

// A request on a connection whose listener runs: the listener hands the reply over while it goes
// on answering events, and the caller's request and the listener's answers reach the service whole.
TEST(ClientConnection, ARequestWhileTheListenerAnswersEventsGetsItsReply) {
    constexpr int kEvents = 3;
    Listening listening;
    ASSERT_TRUE(listening.start());
    auto served = std::async(std::launch::async, [&] {
        int answers = 0;
        int requests = 0;
        for (int event = 0; event < kEvents; ++event)
            if (!listening.service.sendEvent(TQHD_EVENT_COPY_PROGRESS, kQuestion)) return false;
        for (int message = 0; message < kEvents + 1; ++message) {
            const auto bytes = listening.service.receive();
            const auto answer = protocol::decodeNotification(bytes);
            if (answer && answer->lValue == 1) answers += 1;
            else if (bytes.size() == 8 && bytes[0] == protocol::kGetFileLength) requests += 1;
        }
        return answers == kEvents && requests == 1 && listening.service.reply(0, 9, 0);
    });
    EXPECT_EQ(listening.connection->GetFileLength(3), 0);
    EXPECT_TRUE(served.get()) << "every event answered, the request whole";
    EXPECT_EQ(listening.connection->reply().extra, 9u);
    EXPECT_EQ(Handler::calls, kEvents);
}

TEST(ClientConnection, DestroyingAConnectionWhoseListenerWaitsReturnsAndHangsUp) {
    Listening listening;
    ASSERT_TRUE(listening.start());
    listening.connection.reset();  // the listener is blocked in a read: no event is coming
    EXPECT_TRUE(listening.service.clientGone());
}

TEST(ClientConnection, ConnectFailsWithoutAServiceOrWithAWrongAnnouncement) {
    {
        nvrtest::TempDir empty("tolvern-no-service");
        setenv("NVRDISK_RUNTIME_DIR", empty.path().c_str(), 1);
        tolvern::CClientFileOp connection;
        EXPECT_EQ(connection.Connect(), 0u) << "no service";
    }
    FakeService service;
    auto served = std::async(std::launch::async, [&] { return service.registerClient(protocol::kSortSection); });
    tolvern::CClientFileOp connection;
    EXPECT_EQ(connection.Connect(), 0u) << "a section announced where the session socket was due";
    EXPECT_TRUE(served.get());
    EXPECT_FALSE(connection.usable());
}

// The session socket may start listening a little after its name was announced: the client
// tries again for 100 ms, then gives up with its own result rather than waiting on.
TEST(ClientConnection, TheSessionSocketIsTriedAgainUntilItsOpenLimit) {
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> listensAfter;
        uint32_t connected;
    };
    const Case cases[] = {
        {"listening at once", std::chrono::milliseconds(0), 1},
        {"listening 30 ms late", std::chrono::milliseconds(30), 1},
        {"never listening", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        FakeService service;
        auto served = std::async(std::launch::async, [&] { return service.registerClientLate(c.listensAfter); });
        tolvern::CClientFileOp connection;
        EXPECT_EQ(connection.Connect(), c.connected) << c.what;
        EXPECT_TRUE(served.get()) << c.what;
        EXPECT_EQ(connection.usable(), c.connected == 1) << c.what;
    }
}

TEST(ClientConnection, BulkRepliesBeyondTheSectionArriveWholeOrFailWhenTheServiceGoes) {
    constexpr size_t kBytes = protocol::kSectionSize + 5000;
    const std::vector<uint8_t> data = nvrtest::patternBytes(3, kBytes);
    for (const bool serviceStays : {true, false}) {
        FakeService service;
        auto served = std::async(std::launch::async, [&] { return service.registerClient(); });
        tolvern::CClientFileOp connection;
        ASSERT_EQ(connection.Connect(), 1u);
        ASSERT_TRUE(served.get());
        auto streamed = std::async(std::launch::async, [&] {
            if (service.receive().size() != 12) return false;
            const std::span<uint8_t> section(service.section().data(), service.section().size());
            protocol::armChunkedTransfer(section);
            if (!service.reply(0, 0, kBytes)) return false;
            if (!serviceStays) {
                service.hangUp();
                return true;
            }
            return protocol::sendChunked(section, data, {}) == 0;
        });
        ASSERT_EQ(connection.ReadFile(1, kBytes), 0);
        std::vector<uint8_t> received(kBytes);
        EXPECT_EQ(connection.SectionRead(received.data(), received.size()), serviceStays);
        EXPECT_TRUE(streamed.get());
        if (serviceStays) EXPECT_TRUE(received == data);
        else EXPECT_FALSE(connection.usable()) << "a broken transfer ends the connection";
    }
}

// A listing larger than the section whose transfer breaks is a failure, not an empty listing.
TEST(ClientConnection, AListingThatDoesNotArriveIsReportedAsNotRead) {
    constexpr uint32_t kRecords = 3800;  // beyond the section: a chunked transfer after the reply
    FakeService service;
    auto served = std::async(std::launch::async, [&] { return service.registerClient(); });
    tolvern::CClientFileOp connection;
    ASSERT_EQ(connection.Connect(), 1u);
    ASSERT_TRUE(served.get());
    auto replied = std::async(std::launch::async, [&] {
        if (service.receive().size() != 8) return false;
        protocol::armChunkedTransfer(std::span<uint8_t>(service.section().data(), service.section().size()));
        const bool sent = service.reply(0, kRecords * protocol::kFindDataSize, kRecords);
        service.hangUp();
        return sent;
    });
    ASSERT_EQ(connection.GetFindFile(7), 0);
    EXPECT_TRUE(replied.get());
    EXPECT_FALSE(connection.ReadListing(connection.reply().extra, connection.reply().value));
    EXPECT_EQ(connection.ListingHead(), nullptr);
}

// A reply has no time limit: a slow one (a read retried over bad sectors) still arrives, and
// only the service closing the session ends the wait.
TEST(ClientConnection, AReplyIsAwaitedWhileTheServiceKeepsTheSessionOpen) {
    const struct {
        const char* what;
        bool replies;
        int32_t result;
    } cases[] = {
        {"a reply after more than one step", true, 5},
        {"the service hangs up without a reply", false, protocol::kReadFailed},
    };
    for (const auto& c : cases) {
        Registered registered;
        ASSERT_TRUE(registered.start()) << c.what;
        auto answered = std::async(std::launch::async, [&] {
            if (registered.service.receive().empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (c.replies) return registered.service.reply(5, 0, 0);
            registered.service.hangUp();
            return true;
        });
        EXPECT_EQ(registered.connection.GetFileLength(3), c.result) << c.what;
        EXPECT_TRUE(answered.get()) << c.what;
        EXPECT_EQ(registered.connection.usable(), c.replies) << c.what;
    }
}

// A whole message that is no reply leaves the stream out of step: a real reply that comes late
// would answer the next request, so the connection is closed.
TEST(ClientConnection, AMessageThatIsNoReplyFailsTheRequestAndClosesTheConnection) {
    const auto notification = protocol::encodeNotification(TQHD_EVENT{TQHD_EVENT_COPY_PROGRESS, 1});
    const struct {
        const char* what;
        std::vector<uint8_t> message;
    } cases[] = {
        {"a notification", {notification.begin(), notification.end()}},
        {"an announcement", protocol::encodeAnnouncement({protocol::kSortSection, "Global\\late"})},
    };
    for (const auto& c : cases) {
        Registered registered;
        ASSERT_TRUE(registered.start()) << c.what;
        auto answered = std::async(std::launch::async, [&] {
            return !registered.service.receive().empty() && registered.service.send(c.message) &&
                   registered.service.reply(0, 0, 77);
        });
        EXPECT_EQ(registered.connection.GetFileLength(3), protocol::kNotAReply) << c.what;
        EXPECT_TRUE(answered.get()) << c.what;
        EXPECT_FALSE(registered.connection.usable()) << c.what;
        EXPECT_EQ(registered.connection.GetFileLength(3), protocol::kWriteFailed) << c.what << ": not the late reply";
    }
}

// A listing reply announces its records and their bytes; bytes that are not that many whole
// records (at worst 4 GiB to allocate) are refused as a failed read.
TEST(ClientConnection, AListingWhoseSizeIsNotItsRecordsIsRefused) {
    const struct {
        const char* what;
        uint32_t bytes;
        uint32_t records;
    } cases[] = {
        {"one byte short of a record", protocol::kFindDataSize - 1, 1},
        {"a record more than counted", 2 * protocol::kFindDataSize, 1},
        {"4 GiB for one record", 0xFFFFFFFF, 1},
        {"bytes without records", protocol::kFindDataSize, 0},
    };
    for (const auto& c : cases) {
        Registered registered;
        ASSERT_TRUE(registered.start()) << c.what;
        auto replied = std::async(std::launch::async, [&] {
            return registered.service.receive().size() == 8 && registered.service.reply(0, c.bytes, c.records);
        });
        ASSERT_EQ(registered.connection.GetFindFile(7), 0) << c.what;
        EXPECT_TRUE(replied.get()) << c.what;
        EXPECT_FALSE(registered.connection.ReadListing(registered.connection.reply().extra,
                                                       registered.connection.reply().value))
            << c.what;
        EXPECT_EQ(registered.connection.ListingHead(), nullptr) << c.what;
        EXPECT_FALSE(registered.connection.usable()) << c.what << ": what follows cannot be read";
    }
}

}  // namespace
}  // namespace clienttest
