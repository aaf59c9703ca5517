/*
 * Builds and writes the copy's bad-run logs. sourceLog and targetLog name a file in a home folder
 * and give it a header. open truncates the file and writes that header on the first pass, then
 * appends on later passes, and finishRun adds one line per run while a pass holds the file open.
 */
#include "bad_run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>

#include "platform/open_as_user.h"
#include "platform/user_folders.h"

namespace drelmo {

namespace {

// An empty home, the requester's or this process's, gives an empty path, which open treats as no
// log.
std::string inHome(const std::optional<platform::PeerIdentity>& requester, const char* name) {
    const std::string home = requester ? requester->home : platform::homeDirectory();
    return home.empty() ? std::string() : home + "/" + name;
}

}  // namespace

BadRunLog BadRunLog::sourceLog(const std::optional<platform::PeerIdentity>& requester) {
    return BadRunLog(inHome(requester, "原盘.txt"), "原盘坏块记录：\n坏块位置(字节), 坏块长度(字节)\n", requester);
}

BadRunLog BadRunLog::targetLog(const std::optional<platform::PeerIdentity>& requester) {
    return BadRunLog(inHome(requester, "目标盘.txt"), "目标盘坏块记录：\n坏块位置(字节), 坏块长度(字节)\n", requester);
}

BadRunLog::BadRunLog(std::string path, std::string header, std::optional<platform::PeerIdentity> owner)
    : path_(std::move(path)), header_(std::move(header)), owner_(std::move(owner)) {}

// For another user the file is opened with that user's rights and never through a symbolic
// link, so a log can neither land where the user may not write nor follow a link elsewhere.
std::FILE* BadRunLog::openFile(bool fresh) const {
    if (!owner_) return std::fopen(path_.c_str(), fresh ? "w" : "a");
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (fresh ? O_TRUNC : O_APPEND);
    const int descriptor = platform::openAsUser(*owner_, path_, flags, 0644);
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, fresh ? "w" : "a");
    if (file == nullptr) ::close(descriptor);
    return file;
}

void BadRunLog::open() {
    file_.reset();
    if (path_.empty()) return;
    // started_ is set only after the header is written, so a first open that fails is tried again
    // with truncation on the next pass.
    if (!started_) {
        file_.reset(openFile(true));
        if (!file_) return;
        std::fputs(header_.c_str(), file_.get());
        started_ = true;
        return;
    }
    file_.reset(openFile(false));
}

void BadRunLog::finishRun(BadRun& run) {
    if (!run.active()) return;
    if (file_) std::fprintf(file_.get(), "%" PRIu64 ", %" PRIu64 "\n", run.position, run.length);
    // Resetting the run makes it inactive, so a second call writes nothing.
    run = BadRun{};
}

}  // namespace drelmo
