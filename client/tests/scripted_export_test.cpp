// The exported registrations in service mode against a scripted service: what they report when
// the service fails them. This program's device directory has no drive 0, so every client
// object connects to the service.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "bounded_wait.h"
#include "disk_image_builder.h"
#include "fake_service.h"
#include "platform/message_sink.h"
#include "protocol/constants.h"
#include "protocol/messages.h"
#include "tqhdc.h"

namespace clienttest {
namespace {

void ignoreEvent(uint32_t, TQHD_EVENT*) {}

std::atomic<int> finalEvents{0};
void countFinalEvent(uint32_t, TQHD_EVENT* event) {
    if (event->lCode == TQHD_EVENT_COPY_DONE) finalEvents += 1;
}

// The two by-name registrations with a target each.
struct ByName {
    const char* what;
    std::function<int32_t(TQHD_HWND window)> registers;
};

const ByName kByName[] = {
    {"callback by name", [](TQHD_HWND) { return TQHDC_RegistIntCallBackByRName("/2/", 1, &ignoreEvent); }},
    {"message by name", [](TQHD_HWND window) { return TQHDC_RegistIntMsgByRName("/2/", 1, window, 0x401); }},
};

// How the service fails the subscription request, and the code the registration reports.
struct Failure {
    const char* what;
    bool serviceRuns;
    std::function<bool(FakeService&)> answers;  // after it received the request
    int32_t result;
};

TEST(ClientScriptedExports, AByNameRegistrationThatGetsNoAnswerReportsTheFailure) {
    const auto notification = protocol::encodeNotification(TQHD_EVENT{TQHD_EVENT_COPY_PROGRESS, 1});
    const Failure failures[] = {
        {"no service", false, nullptr, TQHD_E_FAIL},
        {"the service hangs up instead of replying", true,
         [](FakeService& service) {
             service.hangUp();
             return true;
         },
         protocol::kReadFailed},
        {"the service answers with no reply", true,
         [&](FakeService& service) { return service.send(notification); }, protocol::kNotAReply},
    };
    platform::MessageSink sink([](uint32_t, uintptr_t, intptr_t) {});
    for (const ByName& registration : kByName) {
        for (const Failure& failure : failures) {
            const std::string what = std::string(registration.what) + ", " + failure.what;
            if (!failure.serviceRuns) {
                nvrtest::TempDir empty("tolvern-no-service");
                ASSERT_EQ(setenv("NVRDISK_RUNTIME_DIR", empty.path().c_str(), 1), 0);
                EXPECT_EQ(registration.registers(sink.handle()), failure.result) << what;
                continue;
            }
            FakeService service;
            auto served = std::async(std::launch::async, [&] {
                return service.registerClient() && !service.receive().empty() && failure.answers(service);
            });
            EXPECT_EQ(registration.registers(sink.handle()), failure.result) << what;
            EXPECT_TRUE(served.get()) << what;
        }
    }
}

// A copy that ends as the registration is made: its final event may arrive in the same read as
// the subscription's reply. It is delivered and answered, and the registration's connection
// closes at once rather than after the keep-alive's 600 s.
TEST(ClientScriptedExports, AFinalEventThatComesWithTheReplyEndsTheRegistrationAtOnce) {
    FakeService service;
    auto served = std::async(std::launch::async, [&] {
        if (!service.registerClient() || service.receive().empty()) return false;
        const auto reply = protocol::encodeReply({0, 0, TQHD_OK});
        std::vector<uint8_t> replyAndEvent(reply.begin(), reply.end());
        const auto event = protocol::encodeNotification(TQHD_EVENT{TQHD_EVENT_COPY_DONE, TQHD_OK});
        replyAndEvent.insert(replyAndEvent.end(), event.begin(), event.end());
        return service.send(replyAndEvent);  // one write: the client reads both at once
    });
    finalEvents = 0;
    ASSERT_EQ(TQHDC_RegistIntCallBackByRName("/2/", 1, &countFinalEvent), TQHD_OK);
    ASSERT_TRUE(served.get());
    const auto answer = protocol::decodeNotification(service.receive());
    ASSERT_TRUE(answer.has_value()) << "the final event was answered";
    EXPECT_EQ(answer->lCode, TQHD_EVENT_COPY_DONE);
    EXPECT_EQ(finalEvents, 1);
    EXPECT_TRUE(service.clientGone()) << "the registration was released";
}

}  // namespace
}  // namespace clienttest
