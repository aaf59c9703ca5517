// The global --image option: rescued images (or any disk images) become drives 1, 2, ... in
// direct mode. The disk library reads its device directory once, when it loads, so nvrdisk makes a
// private device folder, names it in NVRDISK_DEVICE_DIR and starts itself again; the new run
// removes the folder when it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image_folder.h"

namespace nvrdisk {

struct ImageArguments {
    std::vector<std::string> images;
    std::vector<std::string> mapfiles;  // the i-th belongs to the i-th image
};

// In the first run: checks the images and their mapfiles, says on standard error which mapfile
// serves which image and what is unread, makes the folder and re-executes (returns only by
// throwing CommandError, having removed the folder). In the re-executed run: returns the folder,
// removed when the returned object is destroyed or an ending signal arrives.
std::unique_ptr<ImageFolder> serveImages(const ImageArguments& arguments, char** argv);

}  // namespace nvrdisk
