// Where the registry's store lives, for telling a user which file the
// settings could not be written to.
#pragma once

#include <string>

namespace platform {

// The store file, as this system names it (UTF-8); empty when there is no
// folder for it.
std::string registry_store_file();

}  // namespace platform
