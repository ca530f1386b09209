// The fixture of the impact and projectile tests: the skill harness with the
// demo's effect meshes and every texture these effects load, a list of the
// sounds played (in order), a frame driver that draws the passes these
// effects draw in, and counts of what they hold.
#pragma once

#include "skill_harness.h"

#include "device/d3d_object.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace effecttest {

class impact_harness : public skill_harness {
protected:
    void SetUp() override {
        skill_harness::SetUp();
        for (const char* name : {"ball_03", "circle_01", "circle_04", "circle_11", "circle_18", "cross_00", "effect09",
                                 "recite_0", "throw"}) {
            write_texture(name);
        }
        for (const char* name : {"crush_break", "arrow01", "kunai", "syuriken", "rock01"}) copy_demo_mesh(name);
        sounds().clear();
        PlaySEWatch() = [](const char* name, int32_t, double) { sounds().push_back(name ? name : ""); };
    }
    void TearDown() override {
        PlaySEWatch() = nullptr;
        skill_harness::TearDown();
    }

    void copy_demo_mesh(const std::string& name) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/obj/" + name + ".x", std::ios::binary);
        ASSERT_TRUE(in) << name;
        content.folder().write("mesh/obj/" + name + ".x", std::string(std::istreambuf_iterator<char>(in), {}));
    }

    static std::vector<std::string>& sounds() {
        static std::vector<std::string> played;
        return played;
    }

    // One frame: every effect advanced by dt, then passes 0 and 5 drawn
    // (pass 0 only when asked).
    static void step(double dt, bool draw_pass_0 = true) {
        mark_pieces();
        UpdateAllEffects(dt);
        backend().log.clear();
        device()->BeginScene();
        if (draw_pass_0) DrawEffectPass(0, 0xFFFFFFFFu);
        DrawEffectPass(5, 0xFFFFFFFFu);
        device()->EndScene();
    }

    // Billboards of a pass (quads of either kind) with the texture of `name`.
    static std::vector<CBillboard*> pieces(int32_t pass, const char* name) {
        std::vector<CBillboard*> out;
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass)) {
            for (CBillboard* b : batcher->billboards) {
                if (b && b->texture && stem(b->texture->path) == name) out.push_back(b);
            }
        }
        return out;
    }
    // The file name of a path without its folders and extension.
    static std::string stem(const std::string& path) {
        const size_t slash = path.find_last_of("\\/");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return name.substr(0, name.find_last_of('.'));
    }
    // Pieces made since the last mark_pieces (step marks before its frame).
    static constexpr uint32_t kSeen = 1u << 31;
    static void mark_pieces() {
        for (int32_t pass = 0; pass < kBillboardPassCount; ++pass) {
            if (const CVertexMgr* batcher = GetBillboardBatcher(pass)) {
                for (CBillboard* b : batcher->billboards)
                    if (b) b->flags |= kSeen;
            }
        }
    }
    static bool is_fresh(const CBillboard* b) { return !(b->flags & kSeen); }
    static int fresh(int32_t pass, const char* name) {
        int n = 0;
        for (const CBillboard* b : pieces(pass, name)) n += is_fresh(b);
        return n;
    }

    template <class T> static std::vector<T*> live() {
        std::vector<T*> out;
        for (CEffect* e : GetEffectTable().entries) {
            if (auto* t = dynamic_cast<T*>(e)) out.push_back(t);
        }
        return out;
    }
    static size_t mesh_count() { return D3DObject::List().size(); }
};

}  // namespace effecttest
