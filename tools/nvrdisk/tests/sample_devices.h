// A sample device directory written by the real `nvrdisk sample`, and nvrdisk run on it: what the
// program tests of recordings and exports share. A suite makes one in SetUpTestSuite.
#pragma once

#include <string>
#include <vector>

#include "run_process.h"
#include "disk_image_builder.h"

namespace nvrdisk::testing {

class SampleDevices {
public:
    explicit SampleDevices(const std::string& prefix)
        : scratch_(prefix), made_(nvrtest::runProcess({NVRDISK_PROGRAM, "sample", scratch_.file("devices")})) {}
    // How `nvrdisk sample` went; a suite asserts that it succeeded.
    const nvrtest::ProcessResult& made() const { return made_; }
    std::string devices() const { return scratch_.file("devices"); }
    // A path in the scratch directory beside the devices.
    std::string file(const std::string& name) const { return scratch_.file(name); }
    // nvrdisk with --devices and the arguments.
    nvrtest::ProcessResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", devices()});
        return nvrtest::runProcess(arguments);
    }

private:
    nvrtest::TempDir scratch_;
    nvrtest::ProcessResult made_;
};

}  // namespace nvrdisk::testing
