// Why an RName on a listed disk does not open. The library answers every failed open with a null
// handle, so a name that is missing and a directory whose blocks cannot be read would look alike;
// walking the name from its volume's root tells them apart.
#pragma once

#include <string>

#include "command_error.h"

namespace nvrdisk {

// The error for `rname`, which did not open: TQHD_E_READ naming the first directory or file on the
// way that is listed but cannot be read; otherwise `notFound` with TQHD_E_PARAM.
CommandError explainUnopened(const std::string& rname, const std::string& notFound);

}  // namespace nvrdisk
