// The core the battle-screen benchmarks hang their layers on: a 3D layer that
// is its own core, as the battle screen's is.
#pragma once

#include "engine/core.h"

#include <memory>

namespace dunvel::bench {

class battle_core final : public core::has_3d_t, public core::core_t {
public:
    explicit battle_core(const std::shared_ptr<battle_core>& self) : core::has_3d_t(), core::core_t(self, this, nullptr) {
        core::has_3d_t::core = this;
    }
};

}  // namespace dunvel::bench
