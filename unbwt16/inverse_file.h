#pragma once
// The unbwt16 program's run: files, progress lines and status. main only
// prepares the process and checks the argument count; the fuzz targets and
// tests call this too.

#include "symbolfile/status.h"

namespace bwt16::detail {

status inverse_file(const char* in_path, const char* out_path);

}  // namespace bwt16::detail
