// Applies --image (and --mapfile) by re-executing the program on a private device folder.
#include "image_option.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "command_error.h"
#include "format.h"
#include "image_map.h"
#include "platform/drive.h"
#include "removal_on_signals.h"

namespace nvrdisk {
namespace {

constexpr const char* kDeviceDirectoryVariable = "NVRDISK_DEVICE_DIR";
// The folder the first run made, for the re-executed run to remove.
constexpr const char* kFolderVariable = "NVRDISK_IMAGE_FOLDER";
// The signals the first run held back across the re-execution, for the new run to release.
constexpr const char* kHeldSignalsVariable = "NVRDISK_IMAGE_HELD_SIGNALS";
constexpr size_t kMostImages = 25;  // drives 1 to 25

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> absolutePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> absolute;
    for (const std::string& path : paths) absolute.push_back(std::filesystem::absolute(path).lexically_normal().string());
    return absolute;
}

// The image's size; a clear error when it cannot be read as a drive.
uint64_t imageBytes(const std::string& image) {
    const auto drive = platform::openDrivePath(image, platform::Access::Read, platform::kShareRead | platform::kShareWrite);
    if (!drive) {
        if (errno == ENODEV) throw CommandError("the image " + image + " is neither a file nor a block device");
        throw CommandError("the image " + image + " cannot be read: " + std::strerror(errno));
    }
    const int64_t length = drive->length();
    if (length < 0) throw CommandError("the size of the image " + image + " cannot be found");
    return static_cast<uint64_t>(length);
}

std::string namesLookedFor(const std::string& image) {
    std::string names;
    for (const std::string& name : mapfileNamesBeside(image)) names += (names.empty() ? "" : " or ") + name;
    return names;
}

// What the user must know before any answer: which drive is which image, and what of it is unknown.
void sayWhatIsServed(size_t drive, const std::string& image, const ImageMap& map) {
    const std::string served = "nvrdisk: drive " + std::to_string(drive) + " is " + image;
    if (map.mapfile.empty()) {
        std::fprintf(stderr, "%s, without a mapfile (none given, no %s): every byte counts as read, also zeros where a rescue read nothing\n",
                     served.c_str(), namesLookedFor(image).c_str());
    } else if (map.unread.empty()) {
        std::fprintf(stderr, "%s, mapfile %s: every byte was read\n", served.c_str(), map.mapfile.c_str());
    } else {
        std::fprintf(stderr, "%s, mapfile %s: %s bytes (%s) in %zu area%s were not read; reads there fail as bad sectors\n",
                     served.c_str(), map.mapfile.c_str(), std::to_string(map.unreadBytes()).c_str(),
                     humanSize(map.unreadBytes()).c_str(), map.unread.size(), map.unread.size() == 1 ? "" : "s");
    }
}

std::vector<ServedImage> checkedImages(const ImageArguments& arguments, const std::vector<std::string>& absolute) {
    if (arguments.images.size() > kMostImages) throw CommandError("--image: at most 25 images (drives 1 to 25)");
    if (arguments.mapfiles.size() > arguments.images.size())
        throw CommandError("--mapfile: more mapfiles than images; the i-th --mapfile belongs to the i-th --image");
    std::vector<ServedImage> served;
    std::vector<ImageMap> maps;
    for (size_t index = 0; index < absolute.size(); ++index) {
        const std::string& image = arguments.images[index];
        const uint64_t bytes = imageBytes(image);
        maps.push_back(mapOfImage(image, bytes, index < arguments.mapfiles.size() ? arguments.mapfiles[index] : ""));
        served.push_back({absolute[index], std::nullopt});
        if (!maps.back().mapfile.empty()) served.back().unread = maps.back().unread;
    }
    for (size_t index = 0; index < maps.size(); ++index) sayWhatIsServed(index + 1, arguments.images[index], maps[index]);
    return served;
}

[[noreturn]] void restartOn(const ImageFolder& folder, const std::string& held, char** argv) {
    if (setenv(kDeviceDirectoryVariable, folder.path().c_str(), 1) != 0 ||
        setenv(kFolderVariable, folder.path().c_str(), 1) != 0 || setenv(kHeldSignalsVariable, held.c_str(), 1) != 0)
        throw CommandError(std::string("cannot set the device directory for --image: ") + std::strerror(errno));
    execv("/proc/self/exe", argv);
    throw CommandError(std::string("cannot restart with the images: ") + std::strerror(errno));
}

// Releases the held signals when the first run fails before it re-executes.
class HeldSignals {
public:
    HeldSignals() : held_(holdEndingSignals()) {}
    ~HeldSignals() { releaseSignals(held_); }
    const std::string& held() const { return held_; }

private:
    std::string held_;
};

// The re-executed run: the folder named to it. One that does not serve these images is an error,
// never a reason to start again.
std::unique_ptr<ImageFolder> takeOverFolder(const std::vector<std::string>& absolute) {
    const std::string named = variable(kFolderVariable);
    if (named.empty() || named != variable(kDeviceDirectoryVariable)) return nullptr;
    auto folder = ImageFolder::adopt(named, absolute);
    if (!folder) throw CommandError("the device folder " + named + " in " + kFolderVariable + " does not serve these images");
    removeOnEndingSignals(folder->entries(), folder->path());
    releaseSignals(variable(kHeldSignalsVariable));
    unsetenv(kFolderVariable);
    unsetenv(kHeldSignalsVariable);
    return folder;
}

}  // namespace

std::unique_ptr<ImageFolder> serveImages(const ImageArguments& arguments, char** argv) {
    const std::vector<std::string> absolute = absolutePaths(arguments.images);
    if (auto folder = takeOverFolder(absolute)) return folder;
    const std::vector<ServedImage> images = checkedImages(arguments, absolute);
    const HeldSignals signals;
    const auto folder = ImageFolder::create(images);
    restartOn(*folder, signals.held(), argv);
}

}  // namespace nvrdisk
