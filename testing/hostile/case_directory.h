// Lays out a case's device directory: damaged copies of the drives the case changes, links to
// the clean sample for the others, and the case's odd entry as drive 4.
#pragma once

#include <string>

#include "hostile_case.h"

namespace hostile {

// Drives 0 to 3 of the sample, as `nvrdisk sample` writes them.
constexpr int kSampleDrives = 4;

// Makes `devices` (which must not exist yet) for the case. Throws std::runtime_error or
// std::system_error when a file cannot be made.
void buildCaseDirectory(const Sample& sample, const Case& hostileCase, const std::string& devices);

// Copies a file keeping its holes, so a damaged drive costs only the sample's written bytes.
void sparseCopy(const std::string& from, const std::string& to);

}  // namespace hostile
