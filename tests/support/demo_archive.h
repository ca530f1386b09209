// The packed demo content the build makes beside the program: tests that
// play the demo's own files mount it as the only archive.
#pragma once

#include "engine/archive.h"

#include <string>

#ifndef DV_BINARY_DIR
#error "the demo archive's tests need DV_BINARY_DIR"
#endif

namespace dunvel::testing_support {

inline bool mount_demo_archive() {
    ResetArchives();
    const std::string pak = DV_BINARY_DIR "/demo/data.pak";
    return MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr) != FALSE;
}

}  // namespace dunvel::testing_support
