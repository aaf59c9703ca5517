// Makes, takes over and removes the private device folder of --image.
#include "image_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "command_error.h"

namespace nvrdisk {
namespace {

constexpr const char* kFolderPrefix = "nvrdisk-images-";

// Drive 0 is the empty placeholder, and images are numbered from 1 in their given order.
std::string driveName(size_t number) { return "PhysicalDrive" + std::to_string(number); }

std::string temporaryRoot() {
    const char* root = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

CommandError folderError(const std::string& what, const std::string& path) {
    // errno is read when the error is built, so this must be called straight after the failing
    // call, before anything else can change errno.
    return CommandError("cannot " + what + " " + path + " for --image: " + std::strerror(errno));
}

void writeUnreadList(const std::string& path, const std::vector<platform::ByteRange>& unread) {
    std::ofstream list(path, std::ios::trunc);
    list << platform::formatUnreadRanges(unread);
    list.close();
    // Checking after close catches a failed open, write or flush.
    if (!list) throw folderError("write", path);
}

struct stat statusOf(const std::string& path, bool& found) {
    struct stat status {};
    // lstat reports a symbolic link as itself, not its target. When the path is missing, found is
    // false and the zeroed status is returned.
    found = ::lstat(path.c_str(), &status) == 0;
    return status;
}

// Only the folder this user's first run made: its name, owner and mode, an empty drive 0, and
// links to exactly these images; any unread lists are regular files.
bool servesExactly(const std::string& path, const std::vector<std::string>& images) {
    // When there is no slash, npos + 1 wraps to 0 and the whole path is taken.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    bool found = false;
    const struct stat folder = statusOf(path, found);
    // The mask 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly
    // 0700. The lstat above means a link to a directory is refused.
    if (base.rfind(kFolderPrefix, 0) != 0 || !found || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 07777) != 0700)
        return false;
    const struct stat zero = statusOf(path + "/" + driveName(0), found);
    if (!found || !S_ISREG(zero.st_mode) || zero.st_size != 0) return false;
    for (size_t index = 0; index < images.size(); ++index) {
        const std::string link = path + "/" + driveName(index + 1);
        char target[4096];
        // readlink writes no terminator, so its length bounds the string. The target must equal
        // the image path text exactly.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length < 0 || std::string(target, static_cast<size_t>(length)) != images[index]) return false;
        const struct stat list = statusOf(link + ".unread", found);
        // A missing unread list is accepted; only something other than a regular file in its place
        // is refused.
        if (found && !S_ISREG(list.st_mode)) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<ImageFolder> ImageFolder::create(const std::vector<ServedImage>& images) {
    // mkdtemp replaces XXXXXX in place, so pattern becomes the folder's path.
    std::string pattern = temporaryRoot() + "/" + kFolderPrefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw folderError("make a folder like", pattern);
    // The folder is owned before chmod and the adds, so if any of them throws, the destructor
    // removes the entries made so far and the folder.
    std::unique_ptr<ImageFolder> folder(new ImageFolder(pattern));
    // Whatever the umask, so the re-executed run recognises it.
    if (::chmod(pattern.c_str(), 0700) != 0) throw folderError("set the mode of", pattern);
    folder->add(driveName(0), nullptr);
    for (size_t index = 0; index < images.size(); ++index) folder->add(driveName(index + 1), &images[index]);
    return folder;
}

std::unique_ptr<ImageFolder> ImageFolder::adopt(const std::string& path, const std::vector<std::string>& images) {
    if (!servesExactly(path, images)) return nullptr;
    std::unique_ptr<ImageFolder> folder(new ImageFolder(path));
    // Every possible entry is recorded, including .unread lists that may not exist. Their unlink
    // in the destructor then simply fails, and its result is not checked.
    folder->entries_.push_back(path + "/" + driveName(0));
    for (size_t index = 0; index < images.size(); ++index) {
        folder->entries_.push_back(path + "/" + driveName(index + 1));
        folder->entries_.push_back(path + "/" + driveName(index + 1) + ".unread");
    }
    return folder;
}

// Drive 0 (no image) is an empty file; an image is a link, with its unread list when it has a map.
void ImageFolder::add(const std::string& name, const ServedImage* image) {
    const std::string entry = path_ + "/" + name;
    if (image == nullptr) {
        // O_EXCL makes the open fail if the entry already exists.
        const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw folderError("make", entry);
        // The entry is recorded before close, so it is removed even though close is not checked.
        entries_.push_back(entry);
        ::close(fd);
        return;
    }
    if (::symlink(image->path.c_str(), entry.c_str()) != 0) throw folderError("link", entry);
    entries_.push_back(entry);
    if (!image->unread) return;
    // The list is recorded before it is written, so a file left by a failed write is still
    // removed.
    entries_.push_back(entry + ".unread");
    writeUnreadList(entry + ".unread", *image->unread);
}

ImageFolder::~ImageFolder() {
    // Entries are unlinked first because rmdir removes only an empty directory. Neither call's
    // result is checked.
    for (const std::string& entry : entries_) ::unlink(entry.c_str());
    ::rmdir(path_.c_str());
}

}  // namespace nvrdisk
