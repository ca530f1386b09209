/*
 * Starts skill effects for key presses, placed at fixed points around the origin. S walks a table
 * of names and functions by a file-wide index, one entry a press, while the other keys each start
 * a fixed effect or group. Objects made with new are not kept here, so nothing in this code can
 * stop or delete an effect once it has started. The key function returns true for the keys it
 * handles and false for the rest.
 */
#include "app/skill_showcase.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_param.h"
#include "effect/skills/circles.h"
#include "effect/skills/impacts.h"
#include "effect/skills/knife.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/laser.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/sword_beam.h"
#include "effect/skills/thrust.h"
#include "effect/skills/upper.h"
#include "effect/skills/god_power.h"
#include "effect/skills/knife_flurry.h"
#include "effect/skills/marro_skill7.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/sword_skill05.h"
#include "engine/log.h"

#include <iterator>

namespace dunvel::startup {
namespace {

void play_skill_smoke(const D3DXVECTOR3& centre) {
    using namespace efEffect;
    DebugPrintA("Skill showcase: smoke");
    // The three kinds of smoke stand side by side for comparison: the column at x -3, the ball at
    // the centre and the burst at x +3. Only the ball is made directly with new; the other two
    // come from spawn functions whose results are dropped.
    static_cast<void>(SpawnSmokeColumn(centre + D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x78F0F0F0u, 2.0f, nullptr, 0.0));
    new CSmokeBall(centre, 1.0);  // left to the table
    static_cast<void>(
        SpawnSmokeBurst(centre + D3DXVECTOR3(3.0f, -1.0f, 0.0f), 0xA0B4B4B4u, 1.5f, nullptr, 0.0, 1.0));
}

// Builds the record for table entries whose effect takes an EffectParam instead of separate
// arguments. One scale serves all three axes, and the fields not set here keep the defaults of
// EffectParam.
EffectParam skill_record_at(const D3DXVECTOR3& centre, int32_t number, float scale) {
    EffectParam record;
    record.number = number;
    record.position = centre;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

// What S steps through, in order, each played at the centre and named in
// the log.
struct skill_entry {
    const char* name;
    // A plain function pointer, so a lambda in the table must not capture anything; what it needs
    // comes in through centre or from file-level constants.
    void (*play)(const D3DXVECTOR3& centre);
};

// Added to the centre for effects that should start lower: with the centre at the origin they
// begin at y -2. The lambdas can use it without a capture because it has static storage.
const D3DXVECTOR3 kSkillBelow(0.0f, -2.0f, 0.0f);
// The order here is the order of play. The stepper takes its length from std::size, so an entry
// added or removed changes the cycle with no other edit; with these 34 entries the index runs from
// 0 to 33.
constexpr skill_entry kSkillEntries[] = {
    {"smoke", play_skill_smoke},
    {"CreateUpperOrange", [](const D3DXVECTOR3& c) { efEffect::CreateUpperOrange(c + kSkillBelow, 1.5f); }},
    {"SpawnUpperWavesRed", [](const D3DXVECTOR3& c) { efEffect::SpawnUpperWavesRed(c + kSkillBelow, 1.5f); }},
    {"PlayHitThrust3",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::PlayHitThrust3AtAngle(c, 2.0f, 1.5707964f)); }},
    {"SpawnHitThrust3Blue", [](const D3DXVECTOR3& c) { efEffect::SpawnHitThrust3BlueAtAngle(c, 2.0f, -1.5707964f); }},
    {"SpawnThunderThrust", [](const D3DXVECTOR3& c) { efEffect::SpawnThunderThrust(c, 2.0f, 1.5707964f); }},
    {"SpawnSparkStreakBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnSparkStreakBurst(c, 0xC83232, 3.0f); }},
    {"CLaser",
     [](const D3DXVECTOR3& c) {
         // Starts six units to the left of the centre. The angle 1.5707964 is a quarter turn in
         // radians, as in the thrust entries above.
         new efEffect::CLaser(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), 1.0f, 2.0, 1.5707964f, 200.0f);  // left to the table
     }},
    {"CLastCurse",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::BuildLastCurse(skill_record_at(c, 221, 3.0f))); }},
    {"CFireStorm", [](const D3DXVECTOR3& c) { new efEffect::CFireStorm(c + kSkillBelow, false, 0.5f); }},
    {"CreateFireStormSmall",
     [](const D3DXVECTOR3& c) { efEffect::CreateFireStormSmall(skill_record_at(c + kSkillBelow, 210, 3.0f)); }},
    {"CSwordSkill04", [](const D3DXVECTOR3& c) { new efEffect::CSwordSkill04(c + kSkillBelow, 1.5f); }},
    {"SpawnSlashBurst",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::SpawnSlashBurst(c, 0x8CC85032u, 2.0f, 0.5f, 0xC8C85032u));  // times nothing here
     }},
    {"SpawnSpiralSlash", [](const D3DXVECTOR3& c) { efEffect::SpawnSpiralSlash(c, 2.0f, 0.5f); }},
    {"SpawnBlueHit", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::SpawnBlueHit(c, 2.0f, 0.5f); }},
    {"SpawnBlueHitRings", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::SpawnBlueHitRings(c, 2.0f, 0.5f); }},
    {"SpawnOrangeHit", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::SpawnOrangeHit(c, 2.0f, 0.5f); }},
    {"SpawnOrangeHitRings", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::SpawnOrangeHitRings(c, 2.0f, 0.5f); }},
    {"SpawnRedHitRing", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::SpawnRedHitRing(c, 2.0f); }},
    {"CreateComboFlash", [](const D3DXVECTOR3& c) { efEffect::hit_flashes::CreateComboFlash(c, 6, 2.0f); }},
    // The god power, rotating blow, spinning strikes, knife skills and pillars of light.
    {"CGodPower",
     [](const D3DXVECTOR3& c) {
         // The second vector is a unit vector pointing straight up.
         new efEffect::CGodPower(c + kSkillBelow, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1.0f, 6);  // left to the table
     }},
    {"SpawnRotateBlow", [](const D3DXVECTOR3& c) { efEffect::SpawnRotateBlow(c + kSkillBelow, 3.0f); }},
    {"SpawnSwordSkill05", [](const D3DXVECTOR3& c) { efEffect::SpawnSwordSkill05(c + kSkillBelow, 3.0f); }},
    {"SpawnSkillHitSmoke", [](const D3DXVECTOR3& c) { efEffect::SpawnSkillHitSmoke(c + kSkillBelow, 2.0f); }},
    {"SpawnLightningSpin", [](const D3DXVECTOR3& c) { efEffect::SpawnLightningSpin(c + kSkillBelow, 3.0f); }},
    {"SpawnBlowSpin", [](const D3DXVECTOR3& c) { efEffect::SpawnBlowSpin(c + kSkillBelow, 3.0f); }},
    {"SpawnKnifeSkill04", [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeSkill04(c, 2.0f, 1.5707964f); }},
    {"SpawnKnifeCrossSeries", [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeCrossSeries(c, 5, 1.0f, 0.15); }},
    {"SpawnKnifeFlurry",
     [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeFlurry(c + kSkillBelow, 24, 1.5f, true, 0xA06464C8u, 0.03); }},
    {"SpawnKnifeFlurryFixed", [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeFlurryFixed(c + kSkillBelow, 1.5f); }},
    {"SpawnKnifeFlurrySlow",
     [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeFlurrySlow(c + kSkillBelow, 0, 1.5f, 0.0); }},
    {"SpawnKnifeFlurryFast",
     [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeFlurryFast(c + kSkillBelow, 0, 1.5f, 0.0); }},
    {"CMarroSkill7",
     [](const D3DXVECTOR3& c) { new efEffect::CMarroSkill7(c + kSkillBelow, 2.0f, false, 0.5); }},  // left to the table
    {"CHoumeizan", [](const D3DXVECTOR3& c) { new efEffect::CHoumeizan(c + kSkillBelow, 2.0f); }},  // left to the table
};
// Index of the entry that the next step plays. It must stay below the table's length, because
// StepSkillEffect reads the entry before it wraps the index.
size_t g_next_skill_entry = 0;

}  // namespace

void StepSkillEffect() {
    // The entry is taken before the index moves, so the name logged and the effect played belong
    // to the same entry.
    const skill_entry& entry = kSkillEntries[g_next_skill_entry];
    // Wraps at the end: after entry 33, (33 + 1) % 34 = 0 brings back the first one.
    g_next_skill_entry = (g_next_skill_entry + 1) % std::size(kSkillEntries);
    DebugPrintA("Skill effect: %s", entry.name);
    // The stepper plays at the origin; an entry that needs another place adds its own offset.
    entry.play(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

// Moves only the index: the next step plays "smoke" again, and effects already running are left
// alone.
void ResetSkillEffectStepper() { g_next_skill_entry = 0; }

// Virtual key codes of letters equal their upper-case ASCII codes, so vk can be compared with
// character literals, and Shift makes no difference.
bool PlaySkillShowcaseKey(uint32_t vk) {
    using namespace efEffect;
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    switch (vk) {
        case 'Y':
            DebugPrintA("Skill showcase: a sparkle hit, a fountain hit and blood");
            // The three hits are spread over x -3, 0 and 3 so that they can be told apart when
            // they play together.
            SpawnSparkleHit(D3DXVECTOR3(-3.0f, 0.0f, 0.0f), 0xC8C86432u, 2.0f, 0x00C86432u, 0x00C83232u);
            SpawnFountainHit(centre, 1.5f);
            SpawnBloodBurst(D3DXVECTOR3(3.0f, 0.0f, 0.0f), 1.5f);
            return true;
        case 'S': StepSkillEffect(); return true;
        case 'X':
            DebugPrintA("Skill showcase: an explosion");
            SpawnExplosion(D3DXVECTOR3(0.0f, -1.5f, 0.0f), 0xA0C85032u, 4.0f);
            return true;
        case 'U':
            DebugPrintA("Skill showcase: status puffs");
            // The two bursts differ in kind but share height and scale, 2.5 units to either side
            // of the centre.
            static_cast<void>(SpawnYellowStatusBurst(D3DXVECTOR3(-2.5f, -2.0f, 0.0f), 3.0f));
            static_cast<void>(SpawnDarkStatusBurst(D3DXVECTOR3(2.5f, -2.0f, 0.0f), 3.0f));
            return true;
        // The braces are needed: record is an initialised local, and without a scope of its own
        // the jumps to the later case labels would cross its initialisation, which C++ rejects.
        case 'J': {
            DebugPrintA("Skill showcase: a thrust and an ice thrust");
            new CHitThrust2(D3DXVECTOR3(-2.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f), 0, 1.0f);
            // Filled by hand, not by skill_record_at, because this effect also needs a rotation
            // and leaves the number at its default.
            EffectParam record;
            record.position = D3DXVECTOR3(2.0f, 0.0f, 0.0f);
            record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
            record.rotation.x = -1.0f;
            static_cast<void>(PlayIceThrust(record));  // left to the table
            return true;
        }
        case 'V':
            DebugPrintA("Skill showcase: a spin hit");
            PlaySpinHitSmall(D3DXVECTOR3(0.0f, -1.0f, 0.0f));
            return true;
        case 'M':
            DebugPrintA("Skill showcase: casting circles");
            // Two squares share one point, with the same last two arguments. They differ in the
            // top byte of the colour (0x28 against 0x50) and in the sign of the third argument.
            // The third object stands six units to the right, clear of both.
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x286464C8u, -1.0f, 1.0, 2.5f);  // left to the table
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x506464C8u, 1.0f, 1.0, 2.5f);
            new CSkill(D3DXVECTOR3(3.0f, -2.0f, 0.0f), 0xC86464C8u, 1.0, 1.5f, 6.0f);
            return true;
        case 'Q':
            DebugPrintA("Skill showcase: a knife slash, a spark impact, a thrust skill hit, a spin attack and a sword skill");
            // Five effects start together, so four are spread along x from -4 to 4 at heights that
            // suit them, and the last sits off that row at z -3.
            SpawnKnifeSlash(D3DXVECTOR3(-4.0f, 1.0f, 0.0f), 0xC8643296u, 1.0f);
            SpawnSparkImpact(D3DXVECTOR3(-1.5f, 1.0f, 0.0f), true, 1.5f, -90.0f, 1.0f, 3.0f, 3.0f, true, 4, 0.0);
            SpawnSkillHit10(D3DXVECTOR3(1.5f, -2.0f, 0.0f), 2.0f, 0.0);
            SpawnRotateAttack(D3DXVECTOR3(4.0f, -1.0f, 0.0f), 3.0f);
            new CSwordSkill(D3DXVECTOR3(0.0f, -2.5f, -3.0f), 0.0f, 1, 4.0f, 2.5f);  // left to the table
            return true;
        // No effect has been started and the stepper has not moved, so the caller can offer the
        // key to other handlers.
        default: return false;
    }
}

}  // namespace dunvel::startup
