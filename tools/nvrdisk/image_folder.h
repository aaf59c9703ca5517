// The private device folder behind --image: an empty PhysicalDrive0 (so this process reads the
// drives itself), PhysicalDrive<N> a link to the N-th image and PhysicalDrive<N>.unread the ranges
// its mapfile does not mark read. Destroying the object removes what it made, and nothing else.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unread_ranges.h"

namespace nvrdisk {

struct ServedImage {
    std::string path;                                         // absolute
    std::optional<std::vector<platform::ByteRange>> unread;  // nothing: no mapfile
};

class ImageFolder {
public:
    // Makes $TMPDIR/nvrdisk-images-XXXXXX (/tmp without TMPDIR), mode 0700, and fills it; throws
    // CommandError, leaving nothing behind, when it cannot.
    static std::unique_ptr<ImageFolder> create(const std::vector<ServedImage>& images);
    // Takes over the folder a first run made and named: null unless `path` is such a folder of
    // this user, serving exactly `images` (absolute paths, in order).
    static std::unique_ptr<ImageFolder> adopt(const std::string& path, const std::vector<std::string>& images);
    ~ImageFolder();
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    const std::string& path() const { return path_; }
    // The entries made in the folder, removed with it.
    const std::vector<std::string>& entries() const { return entries_; }

private:
    explicit ImageFolder(std::string path) : path_(std::move(path)) {}
    void add(const std::string& name, const ServedImage* image);

    std::string path_;
    std::vector<std::string> entries_;
};

}  // namespace nvrdisk
