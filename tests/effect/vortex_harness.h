// The fixture of the snow storm, black hole, fire barrage, heal cross and
// cut-in tests: the particle harness with the further textures these
// effects load, and the pieces a gate saw handed over (in order).
#pragma once

#include "particle_harness.h"

#include <vector>

namespace effecttest {

class vortex_harness : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        for (const char* name : {"circle_02", "circle_10", "circle_19", "explo_16", "stone_01", "cutin"})
            write_texture(name);
        handed().clear();
    }
    void TearDown() override {
        SetActiveLayerMask(0xFFFFFFFFu);
        particle_harness::TearDown();
    }

    // Watches every piece offered to a batcher from now on (all taken).
    static void watch_pieces() {
        handed().clear();
        efEffect::PieceGate() = [](const CBillboard* piece) {
            handed().push_back(*piece);
            return true;
        };
    }
    struct seen_piece {
        seen_piece(const CBillboard& b) : pass(b.pass), position(b.position), half_size(b.half_size),
                                          rotation(b.rotation), colour(b.colour), lifetime(b.lifetime) {}
        int32_t pass;
        D3DXVECTOR3 position;
        D3DXVECTOR2 half_size;
        float rotation;
        D3DCOLOR colour;
        double lifetime;
    };
    static std::vector<seen_piece>& handed() {
        static std::vector<seen_piece> list;
        return list;
    }
};

}  // namespace effecttest
