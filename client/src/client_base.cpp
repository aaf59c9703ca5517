#include "client_base.h"

#include <cstring>
#include <thread>

#include "platform/runtime_dir.h"
#include "protocol/constants.h"
#include "protocol/names.h"
#include "protocol/section_transfer.h"
#include "trace.h"

namespace tolvern {
namespace {

using namespace std::chrono_literals;

// Bounds on waits for the service: a registration step, a write the service does not take.
constexpr auto kRegistrationLimit = 10s;
constexpr auto kWriteLimit = 10s;
// A reply has no time limit (a read over bad sectors that the kernel retries may take minutes);
// it is waited for in steps of this length while the service keeps the session open.
constexpr auto kReplyStep = 1s;
// The session socket exists before its name is announced; it must take the connection this soon.
constexpr auto kSessionOpenLimit = 100ms;
constexpr auto kReplySpin = std::chrono::microseconds(200);

}  // namespace

CClientBase::CClientBase() : m_hello(protocol::makeHello()) {}

CClientBase::~CClientBase() {
    if (m_listener.joinable()) {
        m_bListenerRun = false;
        // Wakes a listener blocked in a read; the service sees the session end.
        m_socket.shutdownBoth();
        m_listener.join();
    }
}

uint32_t CClientBase::Connect() {
    Trace("at %d，步骤测试 01, 准备连接服务器\n");
    if (m_socket.valid()) return 0;
    return Register();
}

uint32_t CClientBase::Register() {
    Trace("at %d，步骤测试 02, 开始连接服务器\n");
    const std::string commandPath = protocol::runtimePathOf(protocol::kCommandSocketName);
    platform::ConnectFailure failure = platform::ConnectFailure::None;
    m_socket = platform::LocalSocket::connectTo(commandPath, failure);
    m_bRefused = failure == platform::ConnectFailure::NotAllowed;
    if (!m_socket.valid()) return 0;  // the service is not running, or does not admit this user
    Trace("at %d，步骤测试 04, 已连接服务器，准备发送注册包\n");
    if (Send(m_hello) != 0) return 0;
    Trace("at %d，步骤测试 06, 开始读取返馈信息\n");
    Trace("at %d，步骤测试 10, 准备接收新的管道名称了\n");
    if (ReceiveAnnouncement(ReceiveMode::SessionName) != 0) {
        CloseSocket();
        return 0;
    }
    ResetReceiveState();
    if (ReceiveAnnouncement(ReceiveMode::SectionName) != 0) {
        CloseSocket();
        return 0;
    }
    return 1;
}

platform::IoStatus CClientBase::ReadIntoBuffer(std::chrono::milliseconds timeout) {
    const std::span<uint8_t> room = m_receive.freeSpace();
    if (room.empty()) return platform::IoStatus::Failed;  // a full buffer without a whole message
    // Most replies come within tens of microseconds: looking again for a short while saves the
    // wake-up of a blocked read on every request. Each look yields first, so a service thread
    // waiting for this processor (one processor, or a busy machine) runs at once.
    const auto spinEnd = std::chrono::steady_clock::now() + kReplySpin;
    platform::ReadResult result = m_socket.readSome(room.data(), room.size(), 0ms);
    while (result.status == platform::IoStatus::TimedOut && std::chrono::steady_clock::now() < spinEnd) {
        std::this_thread::yield();
        result = m_socket.readSome(room.data(), room.size(), 0ms);
    }
    if (result.status == platform::IoStatus::TimedOut) result = m_socket.readSome(room.data(), room.size(), timeout);
    if (result.status == platform::IoStatus::Done) m_receive.added(result.count);
    return result.status;
}

bool CClientBase::ReadWhileServiceListens() {
    platform::IoStatus status = ReadIntoBuffer(kReplyStep);
    while (status == platform::IoStatus::TimedOut && m_socket.peerOpen()) status = ReadIntoBuffer(kReplyStep);
    return status == platform::IoStatus::Done;
}

int32_t CClientBase::ReceiveAnnouncement(ReceiveMode mode) {
    for (;;) {
        if (ReadIntoBuffer(kRegistrationLimit) != platform::IoStatus::Done) {
            ResetReceiveState();
            return protocol::kReadFailed;
        }
        Trace("at %d，步骤测试 12, 收到了数据，准备分析\n");
        const protocol::MessageView front = m_receive.front();
        if (front.state == protocol::MessageState::Incomplete) continue;
        if (front.state == protocol::MessageState::Malformed) return protocol::kWrongAnnouncement;
        const size_t length = front.bytes.size();
        const int32_t result = HandleAnnouncement(mode, front.bytes);
        if (result == 0) m_receive.consume(length);
        return result;
    }
}

int32_t CClientBase::HandleAnnouncement(ReceiveMode mode, std::span<const uint8_t> message) {
    if (const auto refusal = protocol::decodeReply(message);
        refusal && static_cast<int32_t>(refusal->status) == protocol::kNotAllowed) {
        m_bRefused = true;
        return protocol::kNotAllowed;
    }
    const auto announcement = protocol::decodeAnnouncement(message);
    if (!announcement) return protocol::kWrongAnnouncement;
    if (mode == ReceiveMode::SessionName && announcement->sort == protocol::kSortSessionSocket)
        return OpenSessionSocket(announcement->name);
    if (mode == ReceiveMode::SectionName && announcement->sort == protocol::kSortSection)
        return MapSection(announcement->name);
    return protocol::kWrongAnnouncement;
}

int32_t CClientBase::OpenSessionSocket(const std::string& wireName) {
    m_socket.close();
    m_sessionSocketName = wireName;
    Trace("at %d，步骤测试 13, 收到了新的管道名称，旧管道已关闭，新管道开始连接=%s\n", wireName.c_str());
    const std::string path = protocol::runtimePathOf(wireName);
    if (path.empty()) return protocol::kWrongAnnouncement;
    Trace("at %d，步骤测试 14, 新管道已连接，正准备打开，服务端应该有客户端已连接的打印\n");
    // The service listens on the session socket before it announces it, so the first attempt
    // is made at once; later ones follow 2 ms apart until the open limit passes.
    const auto deadline = std::chrono::steady_clock::now() + kSessionOpenLimit;
    m_socket = platform::LocalSocket::connectTo(path);
    while (!m_socket.valid() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        m_socket = platform::LocalSocket::connectTo(path);
    }
    if (!m_socket.valid()) return protocol::kNoSessionSocket;
    Trace("at %d，步骤测试 15, 新管道已打开，准备发送注册包\n");
    const int32_t sent = Send(m_hello);
    Trace("at %d，步骤测试 16, 通过新的管理发送注册包结束\n");
    return sent;
}

int32_t CClientBase::MapSection(const std::string& wireName) {
    m_sectionName = wireName;
    Trace("at %d，步骤测试 19, 通过新管道收到了共享内存的名称=%s\n", wireName.c_str());
    const std::string path = protocol::runtimePathOf(wireName);
    if (path.empty()) return protocol::kSectionFailed;
    m_section = platform::SharedSection::open(path, protocol::kSectionSize);
    return m_section.valid() ? 0 : protocol::kSectionFailed;
}

void CClientBase::CloseSocket() {
    m_socket.close();
    m_receive.clear();
}

void CClientBase::ResetReceiveState() { m_receive.clear(); }

int32_t CClientBase::Send(std::span<const uint8_t> message) {
    if (!m_socket.valid()) return protocol::kWriteFailed;
    const platform::IoStatus status = WriteWhole(message, kWriteLimit);
    if (status == platform::IoStatus::Done) return 0;
    // A running listener reads this socket: it is shut down, which ends the listener, and closed
    // when the connection goes.
    if (m_bListenerStarted) m_socket.shutdownBoth();
    else CloseSocket();
    return status == platform::IoStatus::Closed ? protocol::kSocketClosing : protocol::kWriteFailed;
}

platform::IoStatus CClientBase::WriteWhole(std::span<const uint8_t> message, std::chrono::milliseconds limit) {
    std::lock_guard guard(m_writeLock);
    return m_socket.writeAll(message.data(), message.size(), limit);
}

int32_t CClientBase::WaitForReply() {
    m_bReplyReceived = false;
    if (m_listener.joinable() && !m_bListenerFinished) return WaitForListenerReply();
    if (!m_socket.valid()) return protocol::kReadFailed;
    for (;;) {
        const protocol::MessageView front = m_receive.front();
        if (front.state == protocol::MessageState::Malformed) {
            CloseSocket();
            return protocol::kNotAReply;
        }
        if (front.state == protocol::MessageState::Complete) {
            const auto reply = protocol::decodeReply(front.bytes);
            m_receive.consume(front.bytes.size());
            if (!reply) {
                CloseSocket();  // a real reply may still come and would answer the next request
                return protocol::kNotAReply;
            }
            m_reply = *reply;
            m_bReplyReceived = true;
            return static_cast<int32_t>(m_reply.status);
        }
        if (!ReadWhileServiceListens()) {
            CloseSocket();
            return protocol::kReadFailed;
        }
    }
}

// No time limit either: the listener ends when the service closes the socket.
int32_t CClientBase::WaitForListenerReply() {
    for (;;) {
        const bool finished = m_bListenerFinished;  // read first: a reply taken before the end still counts
        if (m_bListenerReply.exchange(false)) break;
        if (finished) return protocol::kReadFailed;
        std::this_thread::sleep_for(1ms);
    }
    m_reply = m_listenerReply;
    m_bReplyReceived = true;
    return static_cast<int32_t>(m_reply.status);
}

void CClientBase::OnReply(const protocol::Reply& reply) {
    m_listenerReply = reply;
    m_bListenerReply = true;
}

bool CClientBase::SectionTake(uint64_t count, const protocol::ChunkTaker& take) {
    if (count == 0 || !m_section.valid()) return count == 0;
    const std::span<uint8_t> section(m_section.data(), m_section.size());
    protocol::TransferGuard guard;
    guard.peerAlive = [this] { return m_socket.peerOpen(); };
    const int32_t result = protocol::receiveSectionData(section, count, take, guard);
    if (result != 0) CloseSocket();  // the stream is out of step with the service now
    return result == 0;
}

bool CClientBase::SectionRead(void* buffer, uint64_t count) {
    if (buffer == nullptr || count == 0 || !m_section.valid()) return count == 0;
    // One piece: copied out and left as it is. The service overwrites it before the next reply,
    // and the bytes are this session's own, so clearing them would only cost a second pass.
    if (count <= m_section.size()) {
        std::memcpy(buffer, m_section.data(), count);
        return true;
    }
    const std::span<uint8_t> section(m_section.data(), m_section.size());
    protocol::TransferGuard guard;
    guard.peerAlive = [this] { return m_socket.peerOpen(); };
    const int32_t result =
        protocol::receiveSectionData(section, std::span<uint8_t>(static_cast<uint8_t*>(buffer), count), guard);
    if (result != 0) CloseSocket();  // the stream is out of step with the service now
    return result == 0;
}

void CClientBase::SectionWrite(const void* buffer, uint64_t count) {
    if (buffer == nullptr || !m_section.valid() || count > m_section.size()) return;
    protocol::placeInSection(std::span<uint8_t>(m_section.data(), m_section.size()),
                             std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), count));
}

}  // namespace tolvern
