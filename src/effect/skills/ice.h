// Ice needles and special ice.
//
// CIceNeedle (pass 5; holds "ice_00", "cross_00", "wind_00"): a row of
// crystal clusters, the first on the first update and one more per 0.18 s
// crossed, each 1.5 × its size further along x in the sense of the
// direction and growing from about half the size to the whole; a cluster is
// five faceted shards (effect models shooting up within the first fifth of
// their 0.8 s, shattering when it is over), two glows, two wind rings, an
// invisible guide quad (its screen rectangle) and "ef051". From 0.8 s on it
// asks for "ef095" every frame. Ends when elapsed reaches
// 0.8 + (count - 1) × 0.18. Clusters made late are as old as if made on time.
//
// CIceSpecial (pass 5, made unregistered): CreateIceSpecial stacks six
// levels of three one-cluster needle rows from 20 × 1.5 × scale above down
// to the ground, 0.04 s apart (18 registered rows); the special ice itself
// is a hanging column guide that ends at 1.2 s.
//
// SpawnIceGlint / SpawnIceSparkle: a flickering "ball_02" glint, or a
// twinkling "cross_00" sparkle with after-images, thrown from a point to a
// target. ShatterIceShard, a shard's end: its mesh flies apart ("ice_00",
// speed 13, 1 s) with, for a sparkle count above 0, two sparkles and four
// "ice_01" glints.
//
// A shard whose mesh cannot be built is deleted; the cluster's glows, rings
// and sound still come.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

class CIceNeedle : public CSkillEffect {
public:
    CIceNeedle(const D3DXVECTOR3& position, int32_t count, uint8_t register_flag, double start_elapsed, float direction,
               float size);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    double cluster_life = 0.8;
    double cluster_interval = 0.18;
    EffectResources resources;
    D3DXVECTOR3 position;
    float direction;
    D3DXVECTOR3 unit;
    float size;
    int32_t made = 0;
    int32_t count;
    std::vector<std::unique_ptr<CBillboard>> guides;

private:
    void MakeCluster(double now);
};

class CIceSpecial : public CSkillEffect {
public:
    CIceSpecial(const D3DXVECTOR3& top, float column, float width, double start_elapsed);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    double life = 1.2;
    double interval = 0.1;
    D3DXVECTOR3 top;
    float column;
    float width;
    std::vector<std::unique_ptr<CBillboard>> guides;
};

CIceNeedle* CreateIceNeedle(const EffectParam& record);
CIceSpecial* CreateIceSpecial(const EffectParam& record);

CBillboard* SpawnIceGlint(const D3DXVECTOR3& position, const D3DXVECTOR3& target, D3DCOLOR colour, double life,
                          float size);
CBBAfter* SpawnIceSparkle(const D3DXVECTOR3& position, const D3DXVECTOR3& target, D3DCOLOR colour, double life,
                          float size);
bool ShatterIceShard(CEffectModel* shard);

// A registered effect model of the ice pieces: the param's position, scale
// and texture block, both colours 0x006464C8, rotation as given; its mesh a
// sphere band (a double cone for 2 rings) of `segments` and `rings` with
// the vertex alpha running from 255 to `tip_alpha`, texture "ice_00", full
// alpha from the first frame. Null (and deleted) when the mesh cannot be built.
CEffectModel* MakeIceModel(double lifetime, const D3DXVECTOR3& position, const D3DXVECTOR3& scale, float rotation,
                           const float block[4], UINT segments, UINT rings, int tip_alpha);
// The ice texture slides a little: the block's track to (0.1 r, 0.1 + 0.2 r, w, h).
void SlideIceTexture(CEffectModel* model, float width, float height);
// The texture matrix of a model's block: scaled by its extent, moved by its origin.
D3DXMATRIX IceBlockMatrix(const CEffectModel& model);

}  // namespace efEffect
