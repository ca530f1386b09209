// The HUD benchmarks' DP cards: their maximum set to a top tier of the
// benchmark's choosing (none: built from the tables at the next use).
#pragma once

#include "data/shop_tables.h"
#include "interface/hud/hud_panels.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace benchhud {

inline void use_dp_maximum(std::optional<int32_t> tier) {
    std::unique_ptr<dunvel::data::deviltry_skills_t> set;
    if (tier) {
        set = std::make_unique<dunvel::data::deviltry_skills_t>();
        set->max_tier = *tier;
    }
    dunvel::data::deviltry_holder_reset(dunvel::Interface::dp_deviltry_holder(), std::move(set));
}

}  // namespace benchhud
