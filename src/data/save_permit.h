// Whether saving is permitted: a process-wide switch (0 or 1) that the
// system menu and the script's save functions read and the battle's
// developer console toggles. It keeps its value after a battle.
#pragma once

#include <cstdint>

namespace dunvel::data {

inline int32_t& save_permit() {
    static int32_t value = 0;
    return value;
}

}  // namespace dunvel::data
