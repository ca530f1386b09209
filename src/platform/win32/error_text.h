// The system's own words for an error the layer reports: what a message to a
// person on this system says, where the callers' error codes are Windows
// codes.
#pragma once

#include "platform/win32/win32_base.h"

#include <string>

namespace platform {

// strerror's text for an error code of the layer: that of the errno behind
// the code when the calling thread's last failed file call set it, else that
// of the errno nearest the code; "error <code>" for a code no errno is near.
std::string error_text(DWORD code);

}  // namespace platform
