// Whole files read in place: a view of a file open for reading, shared with
// the system's file cache, so that reading it copies nothing (the archives'
// whole-entry reads inflate straight from it).
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>

namespace platform {

// A read-only view of the whole of a file open for reading; `size` is the
// file's size when mapped. Null (size 0) for an empty file or one that cannot
// be mapped. The view outlives the handle until unmap_file. A file cut short
// meanwhile must not be read past its new end (the read would fault): a
// holder checks the size before each use.
const void* map_file(HANDLE file, uint64_t* size);
void unmap_file(const void* view, uint64_t size);

}  // namespace platform
