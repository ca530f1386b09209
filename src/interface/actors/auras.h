// Auras: lasting visuals an actor shows for a state of its unit. Every actor
// has 22 slots, one per kind 0 to 21; switching a kind on makes a new aura
// of the kind (restarting its timing), switching it off empties the slot,
// and the slot's shared pointer is the aura's only owner.
//
//   | kind     | class                  | singly id | period (s) | each burst                        |
//   |----------|------------------------|-----------|------------|-----------------------------------|
//   | 0        | none (the slot empties)|           |            |                                   |
//   | 1        | smoke_aura_t           | 33        | 0.1        | SpawnBlueSparkBurst(p, s*a, b*0.7)|
//   | 2        | watery_aura_t          | 36        | 0.1        | SpawnBlueSparks(p, s*a, b*1.2)    |
//   | 3        | smoke2_aura_t          | 37        | 0.1        | as 1 at p.z - 1                   |
//   | 4        | twinkle_aura_t         | 38        | resident   | the record's catalogued effect    |
//   | 5        | red_aura_t             | 90        | 0.075      | SpawnOrangeSparks(p, s*a, b*1.2)  |
//   | 6,7,9-12 | pulse2_aura_t<k, id>   | 91-96     | 0.3        | SpawnColoredSparks(p, k, s*a, b*1.2) colours
//   4,1,3,2,6,7 | | 8        | angry_aura_t           |           |            | emotion marks 1019, 1020          | |
//   13       | evasion_aura_t         | 97        | 0.15       | SpawnBlueWhiteSparks(p, s*a, b*1.2)| | 14-20    |
//   element_aura_t         | 98        | 0.1        | SpawnTypedSparks(p, kind-14, s*a, b*1.2) | | 21       |
//   element_aura_t         | 98        | 0.1        | the same with element 12          |
//
// Kinds outside 0 to 21 have no slot and are ignored.
//
// Pulse auras emit at once and then every period; while the figure's alpha
// is 0.25 or less they skip the burst but keep the rhythm; once the actor is
// gone they never emit again. An aura of a `stoppable` actor is listed in
// `running_auras` (the effects sweep ticks it), pauses while the actor is
// stopped, and spawns outside effect layer 2; any other aura spawns in it.
//
// A resident aura keeps its catalogued effect: the effect is kept from the
// table's deletion (keep flag) and dropped by the aura as soon as the table
// no longer lists it (self-driven) or its own update ends it.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "interface/effects/singly_table.h"
#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CEffect;

namespace dunvel::Interface {

class actor_t;
class manpu_t;

// A kind with its two parameters: a scales the size, b goes to the spawner.
struct aura_request_t {
    int32_t kind = 0;
    float a = 0.0f;
    float b = 0.0f;
};

class aura_i {
public:
    virtual ~aura_i() = default;
    virtual void tick(double dt) = 0;
};

// The radius an aura's particles start on and how far it is pulled toward
// the camera.
struct aura_size_t {
    float radius = 0.0f;
    float lift = 0.0f;
};

class base_aura_t {
public:
    virtual ~base_aura_t() = default;
};

class aura_t : public base_aura_t {
public:
    aura_t(const std::shared_ptr<actor_t>& actor, aura_size_t size, std::array<float, 2> params);
    virtual void set_parameters(float a, float b);

    std::weak_ptr<actor_t> actor;
    aura_size_t size;
    uint8_t registered = 0;
    std::array<float, 2> params{};
};

// Where an aura emits now.
struct emit_point_t {
    int result = 0;  // 0 the actor is gone, -1 skip this time, 1 emit
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    float size = 0.0f;
    float alpha = 0.0f;
};

class pulse_aura_t : public aura_t, public aura_i, public advancer::node_t {
public:
    pulse_aura_t(const std::shared_ptr<actor_t>& actor, aura_size_t size, std::array<float, 2> params, double period);

    void tick(double dt) override;
    void advance(const advance_info& info) override;
    // One burst, with the effect layer flag set for this aura.
    virtual void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) = 0;

    double period;
    double countdown = 0.0;
};

class smoke_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
};
class smoke2_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
};
class watery_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
};
class red_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
};
class evasion_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
};
class element_aura_t final : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
    int32_t element = 0;
};

template <int K, int Id>
class pulse2_aura_t;
template <>
class pulse2_aura_t<0, 0> : public pulse_aura_t {
public:
    using pulse_aura_t::pulse_aura_t;
    void emit(const D3DXVECTOR3& position, const std::array<float, 2>& params, float size) override;
    int32_t color_index = 0;
};
template <int K, int Id>
class pulse2_aura_t final : public pulse2_aura_t<0, 0> {
public:
    static constexpr int colour = K;
    static constexpr int singly_id = Id;
    using pulse2_aura_t<0, 0>::pulse2_aura_t;
};

class pre_resident_aura_t {
public:
    virtual ~pre_resident_aura_t() = default;
};

class resident_aura_t : public pre_resident_aura_t, public aura_t, public aura_i, public advancer::node_t {
public:
    resident_aura_t(const std::shared_ptr<actor_t>& actor, singlyinf_t record, aura_size_t size,
                    std::array<float, 2> params);
    ~resident_aura_t() override;

    void tick(double dt) override;
    void advance(const advance_info& info) override;
    // Plays the record's effect at the emit point (made at construction).
    void start();
    // Deletes the effect; the aura stays silent until it is replaced.
    void drop_effect();

    singlyinf_t record;
    CEffect* effect = nullptr;
    // Set while the kept effect is one the effect table steps; an effect the
    // table does not list is stepped by the aura itself.
    uint8_t effect_registered = 0;
};

class twinkle_aura_t final : public resident_aura_t {
public:
    using resident_aura_t::resident_aura_t;
};

// An aura that draws nothing itself: it owns emotion marks.
class manpu_aura_t : public aura_t, public pre_shared::enable_pre_shared_from_this<manpu_aura_t> {
public:
    using aura_t::aura_t;
    // Also hands `a` to the marks as their width.
    void set_parameters(float a, float b) override;

    std::shared_ptr<manpu_t> mark_images;
};

class angry_aura_t final : public manpu_aura_t {
public:
    using manpu_aura_t::manpu_aura_t;
};

// The live auras of stoppable actors (weak); expired entries are dropped
// before each append.
std::vector<std::weak_ptr<aura_i>>& running_auras();
// Ticks every live listed aura thirty times by 1/30 s.
void tick_running_auras();

// The size of an aura of `record` on the actor: {record scale, pull} with a
// NaN scale rate, {actor radius x rate, pull} with one, {actor radius, 0}
// without a record.
[[nodiscard]] aura_size_t aura_size(singlyinf_t record, const actor_t* actor);
// The emit point of an aura now: the figure's place pulled toward the camera.
[[nodiscard]] emit_point_t emit_point(const aura_t& aura);

// Makes the aura of a kind (1 to 21) for the actor; none for other kinds.
[[nodiscard]] std::shared_ptr<base_aura_t> make_aura(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                                     const aura_request_t& request);
[[nodiscard]] std::shared_ptr<angry_aura_t> make_angry_aura(core::core_t* core, const std::shared_ptr<actor_t>& actor,
                                                            std::array<float, 2> params);

}  // namespace dunvel::Interface
