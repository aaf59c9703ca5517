// The command server's thread: accept, check hellos, start sessions, join finished ones.
#include "shake_hands.h"

#include "platform/service_host.h"
#include "protocol/names.h"
#include "service_io.h"

namespace halvex {
namespace {

using Clock = std::chrono::steady_clock;

// Connections still saying hello; beyond this many the newest are refused.
constexpr size_t kPendingLimit = 256;

// The library answers a driver list only for a disk it lists: a freed disk's address, or
// whatever object now lives there, fails.
bool isListedDisk(TQHD_HANDLE handle) {
    // The count pointer is needed even though no list is wanted.
    int32_t count = 0;
    return TQHD_GetDriverList(handle, nullptr, &count) == TQHD_OK;
}

}  // namespace

// A connection that has not finished its hello yet; `deadline` is helloLimit after it was
// accepted.
struct CShakeHands::Pending {
    platform::LocalSocket socket;
    protocol::ReceiveBuffer received;
    Clock::time_point deadline;
};

// The handle table gets isListedDisk to judge whether a disk handle is still live.
CShakeHands::CShakeHands(const ServiceSettings& settings)
    : CServiceBase(settings, nullptr), readBudget_(settings.largeReads), handles_(isListedDisk) {}

CShakeHands::~CShakeHands() { Stop(); }

int32_t CShakeHands::Start() {
    listener_ = platform::LocalListener::create(protocol::runtimePathOf(protocol::kCommandSocketName), settings_.access);
    if (!listener_.valid()) return protocol::kSocketCreate;
    return StartThread() ? 0 : protocol::kThreadFailed;
}

void CShakeHands::RunEndpoint() {
    std::vector<Pending> pending;
    while (!StopRequested()) {
        platform::ReadinessSet readiness;
        readiness.add(listener_);
        for (const Pending& connection : pending) readiness.add(connection.socket);
        const std::vector<bool> ready = readiness.wait(settings_.pollStep);
        // Slot 0 of `ready` is the listener and pending[i] is slot i + 1. The walk runs backwards,
        // so erasing one entry never shifts an entry not yet visited. A connection stays only
        // while unfinished and before its deadline, even if its data arrived.
        for (size_t index = pending.size(); index-- > 0;) {
            const bool keep = (!ready[index + 1] || Advance(pending[index])) && Clock::now() < pending[index].deadline;
            if (!keep) pending.erase(pending.begin() + static_cast<long>(index));
        }
        // Accepted only after the walk, so `ready` still matches the pending list it was built
        // from.
        if (ready[0]) AcceptNew(pending);
        ReapFinished();
    }
    listener_.close();
}

void CShakeHands::AcceptNew(std::vector<Pending>& pending) {
    // Drains every waiting connection without blocking.
    for (platform::LocalSocket socket = listener_.accept(std::chrono::milliseconds(0)); socket.valid();
         socket = listener_.accept(std::chrono::milliseconds(0))) {
        // Past the limit the socket is destroyed at the end of this pass, which closes it.
        if (pending.size() >= kPendingLimit) continue;  // dropped: closing tells the client
        pending.push_back({std::move(socket), {}, Clock::now() + settings_.helloLimit});
    }
}

// Reads what arrived; false when the connection is done with (answered, refused or closed).
bool CShakeHands::Advance(Pending& connection) {
    const auto space = connection.received.freeSpace();
    const auto result = connection.socket.readSome(space.data(), space.size(), std::chrono::milliseconds(0));
    if (result.status == platform::IoStatus::TimedOut) return true;
    if (result.status != platform::IoStatus::Done) return false;
    connection.received.added(result.count);
    const auto held = connection.received.held();
    const int32_t check = protocol::checkFirstHello(held);
    if (check == protocol::kIncomplete) return true;
    if (check != 0) return false;  // refused: the connection is closed
    // Kept in a member because OnHello takes only the hello bytes and reads the peer from there.
    helloPeer_ = connection.socket.peerIdentity();
    if (standingOf(helloPeer_, settings_.groups) == Standing::Stranger) {
        Refuse(connection, helloPeer_);
        return false;
    }
    if (OnHello(held) != 0) return false;
    const auto announcement = protocol::encodeAnnouncement({protocol::kSortSessionSocket, announcedName_});
    connection.socket.writeAll(announcement.data(), announcement.size(), settings_.stallLimit);
    // Returning false erases the entry and closes the command connection; the session goes on over
    // its own socket.
    return false;  // the client reads the announcement, then uses its session socket
}

void CShakeHands::Refuse(Pending& connection, const platform::PeerIdentity& peer) {
    protocol::Reply refusal;
    refusal.status = static_cast<uint32_t>(protocol::kNotAllowed);
    const auto bytes = protocol::encodeReply(refusal);
    connection.socket.writeAll(bytes.data(), bytes.size(), settings_.stallLimit);
    // The reason is given for Member, the least standing a hello needs.
    platform::systemLog("halvex", "refused " + describePeer(peer) + ": " + refusalReason(Standing::Member, settings_.groups),
                        platform::LogSeverity::Notice);
}

// The lock orders this against TakeAllSessions: once stopped_ is set, no new session starts. The
// key is the first kHelloSize bytes of the hello. A session that fails to start is dropped here
// and never recorded.
int32_t CShakeHands::OnHello(std::span<const uint8_t> hello) {
    nvr::CAutoCri lock(serviceLock_);
    if (stopped_) return protocol::kBadHello;
    auto session = std::make_shared<CServiceFileOp>(settings_, this, handles_, readBudget_, nextSerial_++);
    session->SetKey(hello.first(protocol::kHelloSize));
    session->SetPeer(helloPeer_);
    const int32_t started = session->Start();
    if (started != 0) return started;
    announcedName_ = session->SocketName();
    sessions_[session->Serial()] = std::move(session);
    return 0;
}

// Called from the ending session's own thread, which cannot join itself; the command thread joins
// it later through finished_. An unknown serial is ignored.
void CShakeHands::OnSessionEnd(uint64_t serial) {
    nvr::CAutoCri lock(serviceLock_);
    const auto found = sessions_.find(serial);
    if (found == sessions_.end()) return;
    finished_.push_back(std::move(found->second));
    sessions_.erase(found);
}

void CShakeHands::ReapFinished() {
    std::vector<std::shared_ptr<CServiceIO>> finished;
    {
        nvr::CAutoCri lock(serviceLock_);
        // Joins happen outside the lock, so sessions that end meanwhile can still call
        // OnSessionEnd.
        finished.swap(finished_);
    }
    for (const auto& session : finished) session->Join();
}

// Copies without erasing: sessions that end during Stop still find themselves in OnSessionEnd and
// move to finished_.
std::vector<std::shared_ptr<CServiceIO>> CShakeHands::TakeAllSessions() {
    nvr::CAutoCri lock(serviceLock_);
    stopped_ = true;
    std::vector<std::shared_ptr<CServiceIO>> all;
    for (auto& [serial, session] : sessions_) all.push_back(session);
    return all;
}

// The order matters: the command thread stops first, then every session is asked to stop before
// any is joined, so they all wind down at once. The joins run without the lock, which ending
// sessions need.
void CShakeHands::Stop() {
    CServiceBase::Stop();  // no new sessions from here on
    const auto sessions = TakeAllSessions();
    for (const auto& session : sessions) session->RequestStop();
    for (const auto& session : sessions) session->Join();
    ReapFinished();
    nvr::CAutoCri lock(serviceLock_);
    sessions_.clear();
}

// Counts sessions that have started and not yet ended.
size_t CShakeHands::SessionCount() {
    nvr::CAutoCri lock(serviceLock_);
    return sessions_.size();
}

}  // namespace halvex
