// The two ways to learn an entry's size and recording times: the client library's objects, or
// requests on one session with the service.
#include "entry_facts.h"

#include <array>

#include "library_handle.h"
#include "protocol/plain_session.h"

namespace nvrdisk {
namespace {

// A size, then for an index file its header and whether its recording opens with a length.
template <typename Session>
EntryFacts gatherFacts(Session& session, const TQHD_FIND_DATA& entry) {
    // A default EntryFacts has size -1 and no recording, so an entry that does not open comes back
    // exactly like this.
    EntryFacts facts;
    std::array<uint8_t, kIndexHeaderSize> header{};
    // Only entries that namesRecording accepts have their header read; any other entry gets a size
    // and nothing more.
    const bool recordingName = namesRecording(entry);
    bool headerRead = false;
    if (!session.openFile(entry)) return facts;
    facts.size = session.fileLength();
    // headerRead is true only when readFile delivers all kIndexHeaderSize bytes; a short read
    // leaves the recording unasked.
    if (recordingName) headerRead = session.readFile(header.data(), header.size());
    // Each session keeps a single open file in file_, so the file is closed before the recording
    // open replaces it.
    session.closeFile();
    if (headerRead && session.openRecording(entry)) {
        // The times come from the header read as a plain file, and only when the entry also opens
        // as a recording that reports a length of 0 or more; the service session reports -1 when
        // the length request fails.
        if (session.fileLength() >= 0) facts.recording = timesOfIndexHeader(header);
        session.closeFile();
    }
    return facts;
}

// One client-library object per open.
class LibrarySession {
public:
    explicit LibrarySession(TQHDC_HANDLE disk) : disk_(disk) {}
    bool openFile(const TQHD_FIND_DATA& entry) { return take(TQHDC_OpenFileByFind(disk_, &entry)); }
    bool openRecording(const TQHD_FIND_DATA& entry) { return take(TQHDC_OpenAVFileByFind(disk_, &entry)); }
    int64_t fileLength() { return TQHDC_GetFileLength(file_.get()); }
    bool readFile(uint8_t* out, size_t count) {
        // A read succeeds only when it returns exactly count bytes; the count is narrowed to
        // int32_t, which the header size fits.
        return TQHDC_ReadFile(file_.get(), out, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
    }
    void closeFile() { file_ = LibraryHandle(); }

private:
    // Stores the newly opened object in file_, replacing the one held there, and succeeds when the
    // handle tests true.
    bool take(TQHDC_HANDLE opened) {
        file_ = LibraryHandle(opened);
        return static_cast<bool>(file_);
    }
    TQHDC_HANDLE disk_;
    LibraryHandle file_;
};

// The same questions as requests on one session; the service numbers the handles.
class ServiceSession {
public:
    // Must run before any open: it sets disk_, which every file request carries. A missing reply
    // or a value of 0 counts as failure.
    bool connect(const std::string& rname) {
        if (!session_.connect()) return false;
        protocol::Request open = request(protocol::kOpenHardDiskByRName, 0);
        open.text = rname;
        disk_ = valueOf(session_.call(open));
        return disk_ != 0;
    }
    bool openFile(const TQHD_FIND_DATA& entry) { return openOnDisk(protocol::kOpenFileByFind, entry); }
    bool openRecording(const TQHD_FIND_DATA& entry) { return openOnDisk(protocol::kOpenAVFileByFind, entry); }
    // A 64-bit length travels as the reply's extra (low half) and value (high half).
    int64_t fileLength() {
        const auto reply = session_.call(request(protocol::kGetFileLength, file_));
        if (!reply || reply->status != 0) return -1;
        // Example: value 1 and extra 0x2000 give 4294967296 + 8192 = 4294975488. A missing reply
        // or a nonzero status gives -1, the same as the size of an entry that does not open.
        return static_cast<int64_t>(uint64_t{reply->value} << 32 | reply->extra);
    }
    bool readFile(uint8_t* out, size_t count) {
        protocol::Request read = request(protocol::kReadFile, file_);
        read.number = static_cast<uint32_t>(count);
        const auto reply = session_.call(read);
        // The reply's value is the byte count the service is about to send. Bytes are received
        // into out only when that count equals the request; otherwise the call stops before
        // receiving anything.
        return reply && reply->value == count && session_.receive(out, count);
    }
    void closeFile() {
        (void)session_.call(request(protocol::kCloseHandle, file_));
        // file_ is reset whatever the close reply says; 0 stands for "no file open".
        file_ = 0;
    }

private:
    static protocol::Request request(uint8_t code, uint32_t handle) {
        protocol::Request made;
        made.code = code;
        made.handle = handle;
        return made;
    }
    // A missing reply reads as 0, which connect and openOnDisk treat as failure.
    static uint32_t valueOf(const std::optional<protocol::Reply>& reply) { return reply ? reply->value : 0; }
    bool openOnDisk(uint8_t code, const TQHD_FIND_DATA& entry) {
        protocol::Request open = request(code, disk_);
        open.find = entry;
        file_ = valueOf(session_.call(open));
        return file_ != 0;
    }

    // All requests share this one session: disk_ stays 0 until connect, and file_ is 0 whenever no
    // file is open.
    protocol::PlainSession session_;
    uint32_t disk_ = 0;
    uint32_t file_ = 0;
};

template <typename Session>
class Inspector final : public EntryInspector {
public:
    explicit Inspector(Session session) : session_(std::move(session)) {}
    // Every inspect call reuses the same session, so a service inspector asks about a whole
    // listing over one connection.
    EntryFacts inspect(const TQHD_FIND_DATA& entry) override { return gatherFacts(session_, entry); }
    // serviceInspector uses this to connect the session the inspector owns, which is the one later
    // inspections use.
    Session& session() { return session_; }

private:
    Session session_;
};

}  // namespace

std::unique_ptr<EntryInspector> libraryInspector(TQHDC_HANDLE disk) {
    return std::make_unique<Inspector<LibrarySession>>(LibrarySession(disk));
}

std::unique_ptr<EntryInspector> serviceInspector(const std::string& rname) {
    auto inspector = std::make_unique<Inspector<ServiceSession>>(ServiceSession());
    // The connect runs after the move into the inspector, so the connected state is the one later
    // inspections see; a failed connect returns null.
    if (!inspector->session().connect(rname)) return nullptr;
    return inspector;
}

}  // namespace nvrdisk
