/*
 * Turns a catalogue record into running effects. The constructors reduce the record to the few
 * values an effect needs later: a place, a scale, and a flight time or count worked out from them.
 * The builders construct the effect first, then start the extra pieces and sounds that go with it,
 * often from values the new object holds. The registration mode given to the base decides who
 * keeps the object: builders of classes marked kRegistered drop the pointer and answer null, while
 * those of classes marked kLeftOut must answer it, because their caller is the one to hold it.
 */
#include "effect/catalogue/catalogue_effects.h"

#include "effect/billboard.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/healing.h"
#include "effect/skills/skill_hit10.h"

#include "engine/graphic_services.h"
#include "engine/log.h"
#include "field/field_map.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace efEffect {
namespace {

constexpr int kRegistered = 5;
constexpr int kLeftOut = 0;
// Reached at a record value of about 51.2, since one breath stands for 0.2 of the value.
constexpr int kMaxBreaths = 256;

float length_between(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

// The record moved to another point (a creator reads its position).
EffectParam at_point(const EffectParam& record, const D3DXVECTOR3& point) {
    // Works on a copy, so the caller's record keeps its own position while scale, rotation and the
    // other fields carry over to the creator.
    EffectParam moved = record;
    moved.position = point;
    return moved;
}

}  // namespace

// The record gives only the depth and the start time; its x and y are ignored. The look-at point
// is read once here, so later camera moves do not shift the origin.
CPlanetThunderSpark::CPlanetThunderSpark(const EffectParam& record)
    : CCatalogueEffect(5, 1, 1, record.start, kLeftOut) {
    const D3DXVECTOR3& look_at = dunvel::graphic_services::d3d().at;
    origin = D3DXVECTOR3(look_at.x, look_at.y, record.position.z - 1.0f);
}

// The flash is null until the builder sets it, and deleting null does nothing, so a spark without
// one can be destroyed too.
CPlanetThunderSpark::~CPlanetThunderSpark() { delete flash; }

// A scale of 7 gives a shrink of 1, and a record heading of 0 becomes pi.
CPlimStrike::CPlimStrike(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kRegistered),
      shrink(record.scale.x / 7.0f),
      scale(record.scale.x),
      position(record.position),
      heading(record.rotation.x + std::numbers::pi_v<float>) {}

// Points 250 units apart give a flight time of 2.5 s; coinciding points give 0. A negative start
// holds the breath back by that many seconds.
CFireBreath::CFireBreath(const EffectParam& record, double start, D3DCOLOR colour)
    : CCatalogueEffect(16, 1, 1, start, kRegistered),
      length(static_cast<double>(length_between(record.position, record.target)) / 100.0),
      from(record.position),
      to(record.target),
      scale(record.scale.x),
      colour(colour) {}

// In the initialiser list the names from and to mean the parameters, not the members. This matters
// because length is declared first and so is set while both members are still uninitialised.
CFireBreath::CFireBreath(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float scale, D3DCOLOR colour, double start)
    : CCatalogueEffect(16, 1, 1, start, kRegistered),
      length(static_cast<double>(length_between(from, to)) / 100.0),
      from(from),
      to(to),
      scale(scale),
      colour(colour) {}

CLastCurse::CLastCurse(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kRegistered), position(record.position), size(record.scale.x / 10.0f) {}

CSimpleHeal::CSimpleHeal(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kLeftOut), position(record.position), scale(record.scale.x) {}

CBatBlind::CBatBlind(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kRegistered), position(record.position), scale(record.scale.x) {}

// The value lifts only the starting position; the landing height stays at the record's own y, so
// the value is the height of the fall. A scale of 1 gives 13 bursts, and a scale of 5 would give
// 65 and is held at 64.
CSakura::CSakura(const EffectParam& record, double start)
    : CCatalogueEffect(16, 1, 1, start, kRegistered),
      position(record.position + D3DXVECTOR3(0.0f, record.value.AsFloat(), 0.0f)),
      travel(1.82f * record.scale.x),
      count_limit(RecordCount("CSakura", "leaf bursts", 13.0f * record.scale.x, kMostBursts)),
      landing_height(record.position.y) {}

// The delay is negated into a start time, so 0.5 starts the clock at -0.5. A null texture name
// becomes an empty string, because a std::string must not be built from a null pointer.
CSakura::CSakura(const char* texture, const D3DXVECTOR3& position, float size, D3DCOLOR colour, float travel,
                 int32_t count_limit, float landing_height, int32_t piece_pass, bool long_path, double lifetime,
                 double start_delay)
    : CCatalogueEffect(16, 1, 1, -start_delay, 1),
      texture(texture ? texture : ""),
      lifetime(lifetime),
      position(position),
      size(size),
      colour(colour),
      travel(travel),
      count_limit(count_limit),
      landing_height(landing_height),
      piece_pass(piece_pass),
      long_path(long_path) {}

// Colours, period and ring count keep their class defaults, which BuildWaveImpact reads back for
// the first ring.
CWaveImpact::CWaveImpact(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kRegistered), position(record.position), scale(record.scale.x) {}

CResonance::CResonance(const EffectParam& record)
    : CCatalogueEffect(16, 1, 1, 0.0, kRegistered), position(record.position), scale(record.scale.x) {}

CEnergyBall::CEnergyBall(const EffectParam& record)
    : CCatalogueEffect(5, 1, 1, 0.0, kLeftOut),
      position(record.position),
      scale(record.scale.x),
      variant(record.variant) {}

CMagma::CMagma(const EffectParam& record)
    : CCatalogueEffect(5, 1, 1, 0.0, kLeftOut), position(record.position), scale(record.scale.x) {}

// ---- builders ----

CEffect* BuildPlanetThunderSpark(const EffectParam& record) {
    // Made first because its constructor works out the origin that both the flash and the beam are
    // placed at.
    auto* spark = new CPlanetThunderSpark(record);
    BillboardParam param;
    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, spark->origin, D3DXVECTOR2(50.0f, 50.0f), 0xFFFFFFFFu, full, 0.0f);
    spark->flash = new CBillboard(1.0, param, 5);
    EffectCreatorArgs beam;
    beam.values[0] = 0.4f;
    beam.values[1] = 20.0f;
    beam.values[2] = 1.2f;
    // The beam creator takes its place from the record, so it gets a copy moved to the spark's
    // origin.
    static_cast<void>(CreateEffectBy(EffectCreator::CThunderBeam, at_point(record, spark->origin), beam));
    // Counts the beam just made, so it is one of the four the timeline allows.
    spark->beam_count = 1;
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef077b", 100, 0.0);
    PlaySE("ef940", 100, 0.0);
    return spark;
}

CEffect* BuildSkillHit10Ring(const EffectParam& record) {
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSkillHit10, record));  // a spawner answers nothing
    // Six upward thrusts of length 0.72 × scale round the point.
    for (int i = 0; i < 6; ++i) {
        // Steps of 60 degrees: at scale 10 the radius is 8, and i = 1 lies at about (4, 0, 6.93)
        // from the point.
        const float angle = static_cast<float>(i) * std::numbers::pi_v<float> / 3.0f;
        const D3DXVECTOR3 centre =
            record.position + 0.8f * record.scale.x * D3DXVECTOR3(std::cos(angle), 0.0f, std::sin(angle));
        new CSkillHit10(centre, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1, 0.06f * record.scale.x);  // left to the table
    }
    PlaySE("ef078c", 100, 0.0);
    PlaySE("ef079", 100, 0.0);
    return nullptr;
}

CEffect* BuildPlimStrike(const EffectParam& record) {
    auto* strike = new CPlimStrike(record);
    // Without its mesh the strike still runs and sounds; it just has no
    // model to place.
    if (strike->mesh.Load("effect\\obj033", 20, true)) {
        // A mesh whose model is of another type, or a map without a model inside, skips the
        // placement and the strike goes on.
        if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(strike->mesh.model); map && map->model) {
            const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
            const D3DXVECTOR3 above(record.position.x, record.position.y + 25.0f, record.position.z);
            D3DXMATRIX matrix;
            // The third pointer is the scaling and the last the translation. Zero scaling
            // collapses the model to a point, so it shows nothing until another matrix is set. The
            // 25 equals the height a new strike starts with; keep the two in step.
            D3DXMatrixTransformation(&matrix, nullptr, nullptr, &zero, nullptr, nullptr, &above);
            static_cast<void>(map->model->SetWorldMatrix(matrix));  // the mesh it answers is the map's
        }
    }
    PlaySE("ef70z", 100, 0.0);
    return nullptr;
}

// A value of 0.5 gives 2.5, truncated to 2 breaths. Zero and negative values are raised to 1, so a
// record yields at least one breath.
int FireBreathCount(float value) {
    // Every breath is a live effect: an unbounded count would stall the frame.
    return std::max(1, RecordCount("CFireBreath", "breaths", static_cast<double>(value) / 0.2, kMaxBreaths));
}

CEffect* BuildFireBreaths(const EffectParam& record, D3DCOLOR colour) {
    const int n = FireBreathCount(record.value.AsFloat());
    // All breaths are created now with starts of 0, -0.2, -0.4 and so on, and the negative ones
    // wait their turn. The sounds below play once for the whole group.
    for (int i = 0; i < n; ++i) new CFireBreath(record, -0.2 * i, colour);
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
    return nullptr;
}

CEffect* BuildLastCurse(const EffectParam& record) {
    new CLastCurse(record);
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef104", 100, 0.0);
    return nullptr;
}

CEffect* BuildSimpleHeal(const EffectParam& record) { return new CSimpleHeal(record); }

CEffect* BuildBatBlind(const EffectParam& record) {
    new CBatBlind(record);
    for (const char* name : {"ef072", "ef103", "ef098", "ef077b"}) PlaySE(name, 100, 0.0);
    return nullptr;
}

CEffect* BuildSakura(const EffectParam& record) {
    static_cast<void>(CreateHealingBlue(record.position, record.scale.x, record.value.AsFloat()));  // left to the table
    // The second shower starts at -0.2, so it follows the first by 0.2 s.
    for (int i = 0; i < 2; ++i) new CSakura(record, -0.2 * i);
    return nullptr;
}

CEffect* BuildFlowerLight(const EffectParam& record) { return new CFlowerLight(record); }

CEffect* BuildWaveImpact(const EffectParam& record) {
    PlaySE("ef073", 100, 0.0);
    // Made before the ring, whose colours, scale and period are copied from it, so the first ring
    // matches the later ones' settings.
    auto* wave = new CWaveImpact(record);
    EffectCreatorArgs ring;
    ring.colours[0] = wave->inner;
    ring.colours[1] = wave->outer;
    ring.values[0] = wave->scale;
    ring.values[1] = 1.0f;
    ring.values[2] = static_cast<float>(wave->period);
    static_cast<void>(CreateEffectBy(EffectCreator::CreateCylinderFlashB, record, ring));  // left to the table
    wave->made = 2;
    return nullptr;
}

CEffect* BuildResonance(const EffectParam& record) {
    auto* resonance = new CResonance(record);
    EffectCreatorArgs ring;
    ring.name = "circle_11";
    ring.values[0] = 0.4f;
    ring.values[1] = 4.0f * resonance->scale;
    // The alpha byte 0x64 is 100 of 255, about 0.39, over white.
    ring.colours[0] = 0x64FFFFFFu;
    for (int i = 0; i < 2; ++i) {
        EffectParam at = record;
        // Only the start differs between the two rings: 0, then -0.08 for the later one.
        at.start = -0.08 * i;
        static_cast<void>(CreateEffectBy(EffectCreator::CreatePrimitiveFading, at, ring));  // the batcher owns it
    }
    for (const char* name : {"ef109", "ef805", "se910", "se911", "ef060", "ef073"}) PlaySE(name, 100, 0.0);
    return nullptr;
}

CEffect* BuildEnergyBall(const EffectParam& record) { return new CEnergyBall(record); }
CEffect* BuildMagma(const EffectParam& record) { return new CMagma(record); }

CEffect* BuildMagicBarrier(const EffectParam& record) {
    auto* barrier = new CMagicBarrier(record);
    // Ages run from 0 to 17.7 s, so the 60 rings begin spread out in age instead of moving
    // together.
    for (int i = 0; i < 60; ++i) barrier->SpawnRing(0.3 * i);
    return barrier;
}

CEffect* BuildEncount(const EffectParam& record) { return new CEncount(record); }
CEffect* BuildYinyang(const EffectParam& record) { return new CYinyang(record); }

}  // namespace efEffect
