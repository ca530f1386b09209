/*
 * Starts effects for the showcase when a key is pressed. PlaySkillShowcaseKey maps a key code to a
 * fixed group of effects and answers whether it took the key; S goes on to StepSkillEffect, which
 * picks an entry of the table, moves the shared index on, logs the name and plays the entry at the
 * world origin. An entry either calls an effect function or constructor directly, or fills an
 * EffectParam and plays it by number. Between presses the code remembers the index and the last
 * trap web. ResetSkillEffectStepper and SkipSkillEffectsTo move the index without playing
 * anything.
 */
#include "app/showcase/skill_showcase.h"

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
#include "effect/skills/arrows.h"
#include "effect/skills/enchant.h"
#include "effect/skills/thunder.h"
#include "effect/skills/fatal_hit.h"
#include "effect/skills/ice_needle2.h"
#include "effect/skills/plim_strike.h"
#include "effect/skills/shear_hit.h"
#include "effect/skills/skill_hit1.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/explosion.h"
#include "effect/skills/fire_bursts.h"
#include "effect/skills/fireball.h"
#include "effect/skills/line_blast.h"
#include "effect/skills/thunder_strikes.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/ground_rings.h"
#include "effect/skills/healing.h"
#include "effect/skills/leaves.h"
#include "effect/skills/recovery.h"
#include "effect/skills/god_power.h"
#include "effect/skills/knife_flurry.h"
#include "effect/skills/marro_skill7.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/sword_skill05.h"
#include "effect/skills/cut_picture.h"
#include "effect/skills/fire_barrage.h"
#include "effect/skills/heal_spiral.h"
#include "effect/skills/snowstorm.h"
#include "effect/skills/cross_slash.h"
#include "effect/skills/curling_sprites.h"
#include "effect/skills/maple_storm.h"
#include "effect/skills/morning_shot.h"
#include "effect/skills/reppa.h"
#include "effect/skills/dark_magic.h"
#include "effect/skills/glow_grids.h"
#include "effect/skills/ice_crystal.h"
#include "effect/skills/lime_bomb.h"
#include "effect/effect.h"
#include "effect/skills/drain.h"
#include "effect/skills/hokaku.h"
#include "effect/skills/paper_summon.h"
#include "effect/skills/rock_thrust.h"
#include "effect/skills/set_trap.h"
#include "effect/skills/curse_rain.h"
#include "effect/skills/fire_spear.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/vorin.h"
#include "effect/skills/byako.h"
#include "effect/skills/element_bursts.h"
#include "effect/skills/fire_vortex.h"
#include "effect/skills/resonance.h"
#include "effect/skills/spell_circles.h"
#include "effect/skills/wind_bursts.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dunvel::startup {
namespace {

// A catalogue number at the centre (lowered), with a heading, a length and
// a target ahead; what it hands back stays with the table.
void play_launch(const D3DXVECTOR3& centre, int32_t number, float scale, float length = 0.0f) {
    // Fields not set below keep EffectParam's defaults. With the centre at the origin the effect
    // sits at (0, -2, 0) and its target at (8, -2, 0).
    EffectParam record;
    record.number = number;
    record.position = centre + D3DXVECTOR3(0.0f, -2.0f, 0.0f);
    // Built from the lowered position and not from the centre, so the line to the target stays
    // level; it must therefore come after record.position is set.
    record.target = record.position + D3DXVECTOR3(8.0f, 0.0f, 0.0f);
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    // The length goes in as a float value. Entries that leave it out send 0, while number 136, for
    // example, sends 15.
    record.value = EffectValue::FromFloat(length);
    static_cast<void>(play_effect_by_number(record));  // the table holds what it made
}

// Starts three smoke effects at once, at x -3, 0 and 3 from the centre and lowered by 2, 0 and 1.
// It has the signature of skill_entry::play, which lets the table point to it directly; a change
// to its parameters would break that entry.
void play_skill_smoke(const D3DXVECTOR3& centre) {
    using namespace efEffect;
    DebugPrintA("Skill showcase: smoke");
    static_cast<void>(SpawnSmokeColumn(centre + D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x78F0F0F0u, 2.0f, nullptr, 0.0));
    new CSmokeBall(centre, 1.0);  // left to the table
    static_cast<void>(
        SpawnSmokeBurst(centre + D3DXVECTOR3(3.0f, -1.0f, 0.0f), 0xA0B4B4B4u, 1.5f, nullptr, 0.0, 1.0));
}

// Fills in just the number, the position and one scale for all three axes. Target, rotation and
// the values keep EffectParam's defaults, so an entry that wants others sets them afterwards.
// Unlike play_launch it neither lowers the position nor plays anything: callers add kSkillBelow
// themselves and pass the record on.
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
    // Serves both as the log text and as the key for SkipSkillEffectsTo, so renaming an entry also
    // changes the name that jumps to it.
    const char* name;
    // A plain function pointer: the table's lambdas convert to it only because they capture
    // nothing. What an entry has to remember between presses must live outside it, as g_shown_trap
    // does.
    void (*play)(const D3DXVECTOR3& centre);
};

// Moves an effect 2 units down; from the origin that gives (0, -2, 0). The entries read it when
// they are played, not when the table is built, so the constexpr table does not depend on it.
const D3DXVECTOR3 kSkillBelow(0.0f, -2.0f, 0.0f);

// The trap web the stepper set, told to fade by the entry after it.
CEffect* g_shown_trap = nullptr;
// Tells the last trap web to fade if the table still holds it, and forgets it in either case. With
// no web remembered, or when called twice in a row, it has no effect on the screen.
void fade_shown_trap() {
    // The effect table decides whether the web still exists: nothing here clears g_shown_trap when
    // a web ends by itself, so the table has to be asked first.
    const auto& entries = GetEffectTable().entries;
    // std::find compares addresses and does not look into the object, which matters because the
    // web may be gone by now. A null pointer is ruled out before the search.
    const bool held = g_shown_trap && std::find(entries.begin(), entries.end(), g_shown_trap) != entries.end();
    // The cast runs only on a pointer found in the table, since dynamic_cast reads the object. It
    // gives null if that address now belongs to an effect of another type, and then nothing is
    // told to fade.
    if (auto* trap = held ? dynamic_cast<efEffect::CSetTrap*>(g_shown_trap) : nullptr) trap->SetParam3(0);
    // Cleared even when the web was not found, so an old address is not compared with the table
    // again on a later call.
    g_shown_trap = nullptr;
}

// The order here is the order in which S plays. It matters for one pair: SpawnWebBurst follows
// CSetTrap and fades its web. An added entry needs no count changed, as the length is taken with
// std::size, but its name should be new, because SkipSkillEffectsTo stops at the first match.
// StepSkillEffect passes the world origin as the centre, so the offsets written in the entries are
// also world coordinates.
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
    // Lightning, arrows, enchants, arias and the combo flash.
    {"CThunder", [](const D3DXVECTOR3& c) { new efEffect::CThunder(c + kSkillBelow, 40.0f, 0.3f, 0.3f); }},
    {"CThunderVolt", [](const D3DXVECTOR3& c) { new efEffect::CThunderVolt(c + kSkillBelow, 0.5, 0.0, 2.0f); }},
    {"SpawnLightningBurst",
     [](const D3DXVECTOR3& c) {
         // The record carries number 103, but SpawnLightningBurst is called directly, so this
         // entry does no lookup by number. What skill_record_at leaves at the defaults is set
         // below, before the call.
         EffectParam record = skill_record_at(c + kSkillBelow, 103, 1.0f);
         // Here rotation.x holds pi / 2, while other records built in this code put 1 or -1 there,
         // so the value should not be copied from one entry to another unchecked.
         record.rotation.x = 1.5707964f;
         record.value = EffectValue::FromFloat(8.0f);
         static_cast<void>(efEffect::SpawnLightningBurst(record, true));  // left to the table
     }},
    {"SpawnRailgun",
     [](const D3DXVECTOR3& c) {
         EffectParam record = skill_record_at(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), 104, 1.0f);
         record.rotation.x = 1.0f;
         record.value = EffectValue::FromFloat(1.0f);
         static_cast<void>(efEffect::SpawnRailgun(record));  // left to the table
     }},
    {"SpawnMagicArrow3",
     [](const D3DXVECTOR3& c) {
         // The two points lie 6 units either side of the centre along x, 12 apart, which makes the
         // centre their midpoint.
         static_cast<void>(efEffect::SpawnMagicArrow3(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f),
                                                      c + D3DXVECTOR3(6.0f, 0.0f, 0.0f), 0.5f, false, 0.8));
     }},
    {"SpawnLobArrow3",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::SpawnLobArrow3(c + D3DXVECTOR3(-6.0f, -2.0f, 0.0f),
                                                    c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), 4.0f, 0.5f, 0.8));
     }},
    {"CThunderBeam",
     [](const D3DXVECTOR3& c) { new efEffect::CThunderBeam(c + kSkillBelow, 0.0f, true, true, 1.0, 0.2f, 6.0f); }},
    {"CThunderBomb", [](const D3DXVECTOR3& c) { new efEffect::CThunderBomb(c, 0.5f); }},
    {"SpawnEnchantFlash", [](const D3DXVECTOR3& c) { efEffect::SpawnEnchantFlash(c, 0xC8FFFFFFu, 4.0f); }},
    {"SpawnEnchantCharge", [](const D3DXVECTOR3& c) { efEffect::SpawnEnchantCharge(c, 2); }},
    {"CreateAria", [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::CreateAria(c + kSkillBelow, 7, 3.0f, 1.5)); }},
    {"CCombo",
     [](const D3DXVECTOR3& c) { new efEffect::CCombo(c + kSkillBelow, 0x64C86432u, 0x78C83232u, 1, 5, 2.0f); }},
    // The skill hit, machine-gun shot, shearing and blast hits, ice needle row, falling strike and fatal hit.
    {"CSkillHit1",
     [](const D3DXVECTOR3& c) { static_cast<void>(play_effect_by_number(skill_record_at(c, 185, 10.0f))); }},
    {"SpawnMachineGunShot",
     [](const D3DXVECTOR3& c) {
         EffectParam record = skill_record_at(c + D3DXVECTOR3(2.0f, 0.0f, 0.0f), 209, 1.5f);
         record.rotation.x = -1.0f;
         record.value = EffectValue::FromFloat(4.0f);
         // The pointer is tested before Register is called on it, so a null result is simply
         // passed over. No other entry of the table calls Register.
         if (CEffect* tracer = efEffect::SpawnMachineGunShot(record)) tracer->Register(1);  // it ends by itself
     }},
    {"SpawnShearHit", [](const D3DXVECTOR3& c) { efEffect::SpawnShearHit(c, 2.0f); }},
    {"SpawnShearHitGreen", [](const D3DXVECTOR3& c) { efEffect::SpawnShearHitGreen(c, 2.0f); }},
    {"SpawnBlastHit", [](const D3DXVECTOR3& c) { efEffect::SpawnBlastHit(c, true, 2.0f); }},
    {"CIceNeedle2",
     [](const D3DXVECTOR3& c) {
         new efEffect::CIceNeedle2(c + D3DXVECTOR3(-4.0f, -2.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f), 4, 1.0f);
     }},
    {"CPlimStrike",
     [](const D3DXVECTOR3& c) {
         // Goes by number instead of naming the class, so the entry's name is only a label: what
         // appears is whatever 208 selects. The same holds for the entries that use play_launch.
         static_cast<void>(play_effect_by_number(skill_record_at(c + kSkillBelow, 208, 3.0f)));  // nothing handed back
     }},
    {"SpawnStrikeImpact", [](const D3DXVECTOR3& c) { efEffect::SpawnStrikeImpact(c + kSkillBelow, 2.0f); }},
    {"CreateFatalHit",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::CreateFatalHit(c, 0xC8C83232u, 0xC8C83232u, 1.5f)); }},
    {"SpawnRingFlashBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnRingFlashBurst(c, 2.0f); }},
    // The blasts: line blast, explosion, thunder strikes, element crush, fire bursts and rings, fireball.
    {"SpawnLineBlast", [](const D3DXVECTOR3& c) { efEffect::SpawnLineBlast(c + kSkillBelow, true, 1.5707964f, 1.0f); }},
    {"SpawnExplosion", [](const D3DXVECTOR3& c) { efEffect::SpawnExplosion(skill_record_at(c, 264, 2.5f)); }},
    {"CExplosion blue",
     [](const D3DXVECTOR3& c) { new efEffect::CExplosion(c, 2.5f, true, 0.8f, 7); }},  // left to the table
    {"SpawnThunderGrid", [](const D3DXVECTOR3& c) { efEffect::SpawnThunderGrid(c + kSkillBelow, 2, 0.8f, true); }},
    {"SpawnThunderGridLoud",
     [](const D3DXVECTOR3& c) { efEffect::SpawnThunderGridLoud(c + kSkillBelow, 1, 1.2f, false); }},
    {"SpawnElementCrush", [](const D3DXVECTOR3& c) { efEffect::SpawnElementCrush(c + kSkillBelow); }},
    {"SpawnFireBlast", [](const D3DXVECTOR3& c) { efEffect::SpawnFireBlast(c, 2.0f); }},
    {"SpawnFireBlastSparks", [](const D3DXVECTOR3& c) { efEffect::SpawnFireBlastSparks(c, 2.0f); }},
    {"SpawnFireRingBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnFireRingBurst(c + kSkillBelow, 1.0f); }},
    {"SpawnMolotovStorm", [](const D3DXVECTOR3& c) { efEffect::SpawnMolotovStorm(c + kSkillBelow); }},
    {"SpawnSmokeScreen", [](const D3DXVECTOR3& c) { efEffect::SpawnSmokeScreen(c + kSkillBelow); }},
    {"CreateFireball",
     [](const D3DXVECTOR3& c) {
         // With the centre at the origin this goes from (-6, 0, 0) to (6, -2, 0), so the midpoint
         // is at y -1 and not at the centre. The blue entry below has the two x values swapped.
         efEffect::CreateFireball(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), 1, 1.0f, 0.8);
     }},
    {"CreateFireballBlue",
     [](const D3DXVECTOR3& c) {
         efEffect::CreateFireballBlue(c + D3DXVECTOR3(6.0f, 0.0f, 0.0f), c + D3DXVECTOR3(-6.0f, -2.0f, 0.0f), 0.8);
     }},
    {"SpawnHeartPop", [](const D3DXVECTOR3& c) { efEffect::SpawnHeartPop(c, 2.0f); }},
    {"SpawnSmallBlueHit", [](const D3DXVECTOR3& c) { efEffect::SpawnSmallBlueHit(c, 2.0f); }},
    {"SpawnRotateHitBlue", [](const D3DXVECTOR3& c) { efEffect::SpawnRotateHitBlue(c, 2.0f); }},
    // The status signs and healing: poison, blindness, whirlwind, stat-down,
    // webs and rings, cure and revival, blessings, leaves and area healing.
    {"SpawnPoisonCloud", [](const D3DXVECTOR3& c) { efEffect::SpawnPoisonCloud(c + kSkillBelow, 3.0f); }},
    {"SpawnPoisonCloudBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnPoisonCloudBurst(c + kSkillBelow, 3.0f); }},
    {"SpawnPoisonCloudLarge", [](const D3DXVECTOR3& c) { efEffect::SpawnPoisonCloudLarge(c + kSkillBelow, 2.0f); }},
    {"SpawnPoisonStrike", [](const D3DXVECTOR3& c) { efEffect::SpawnPoisonStrike(c + kSkillBelow, 2.0f); }},
    {"SpawnDarkPoisonCloud", [](const D3DXVECTOR3& c) { efEffect::SpawnDarkPoisonCloud(c + kSkillBelow, 3.0f); }},
    {"SpawnBallFountain",
     [](const D3DXVECTOR3& c) { efEffect::SpawnBallFountain(c + kSkillBelow, 0xC8C86432u, 1.5f, 5, 0.0); }},
    {"SpawnSmokeBillow",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::SpawnSmokeBillow(c, 0x78643296u, 2.0f, 5.0f, 5, 0.6, 0.0));  // the batcher owns it
     }},
    {"SpawnSmokeVortex",
     [](const D3DXVECTOR3& c) { efEffect::SpawnSmokeVortex(c, 3.0f, 4.0f, 6.2831855f, 0.9); }},
    {"CBatBlind",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::BuildBatBlind(skill_record_at(c + kSkillBelow, 365, 3.0f)));  // answers null
     }},
    {"CBatFailItem",
     [](const D3DXVECTOR3& c) { new efEffect::CBatFailItem(c + kSkillBelow, 1.0f, 0.8f, 0xA0C86432u, 0x78C86432u); }},
    {"SpawnBubblesAndSmoke",
     [](const D3DXVECTOR3& c) { efEffect::SpawnBubblesAndSmoke(c + kSkillBelow, 0xA0C86496u, 3.0f, 60); }},
    {"SpawnBubbleCloud", [](const D3DXVECTOR3& c) { efEffect::SpawnBubbleCloud(c + kSkillBelow, 3.0f); }},
    {"SpawnWhirlWisp",
     [](const D3DXVECTOR3& c) {
         // The step still counts: a press of S logs this name and moves on without a picture,
         // which does not mean that the stepper has stalled.
         static_cast<void>(efEffect::SpawnWhirlWisp(c, 1.0f, 2.0f, 2.0f, 0.0f, 1.5, 0.0));  // refused: nothing shown
     }},
    {"SpawnWhirlwindColumn",
     [](const D3DXVECTOR3& c) { efEffect::SpawnWhirlwindColumn(c + kSkillBelow, 3.0f, 6.6f, 0.0); }},
    {"CDowner", [](const D3DXVECTOR3& c) { new efEffect::CDowner(c + kSkillBelow, 3.0f, 3.0f, 0xC8643296u); }},
    {"SpawnStatDownRed", [](const D3DXVECTOR3& c) { efEffect::SpawnStatDownRed(c + kSkillBelow, 2.0f); }},
    {"SpawnStatDownOrange", [](const D3DXVECTOR3& c) { efEffect::SpawnStatDownOrange(c + kSkillBelow, 2.0f); }},
    {"SpawnCrossFall", [](const D3DXVECTOR3& c) { efEffect::SpawnCrossFall(c + kSkillBelow, 2.0f); }},
    {"SpawnSpiderWeb", [](const D3DXVECTOR3& c) { efEffect::SpawnSpiderWeb(c, 3.0f); }},
    {"SpawnSpiralRings", [](const D3DXVECTOR3& c) { efEffect::SpawnSpiralRings(c + kSkillBelow, 2.0f); }},
    {"SpawnShrinkingRings", [](const D3DXVECTOR3& c) { efEffect::SpawnShrinkingRings(c + kSkillBelow, 3.0f); }},
    {"SpawnPulsingRings", [](const D3DXVECTOR3& c) { efEffect::SpawnPulsingRings(c + kSkillBelow, 3.0f); }},
    {"CCureBadStatus",
     [](const D3DXVECTOR3& c) { new efEffect::CCureBadStatus(c + kSkillBelow, 4.0f, 0xA032C832u, 1.0f); }},
    {"SpawnCureSparkle", [](const D3DXVECTOR3& c) { efEffect::SpawnCureSparkle(c + kSkillBelow, 4.0f); }},
    {"SpawnCureShower", [](const D3DXVECTOR3& c) { efEffect::SpawnCureShower(c + kSkillBelow, 4.0f); }},
    {"CRevival", [](const D3DXVECTOR3& c) { new efEffect::CRevival(c + kSkillBelow, 1.0f, 3, 1.0f, true); }},
    {"CFortune",
     [](const D3DXVECTOR3& c) { new efEffect::CFortune(c + kSkillBelow, 3.0f, 0x50C83232u, 0x50969632u, 0.8); }},
    {"SpawnFortuneTrio", [](const D3DXVECTOR3& c) { efEffect::SpawnFortuneTrio(c + kSkillBelow, 3.0f); }},
    {"SpawnCrossBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnCrossBurst(c, 3.0f); }},
    {"CSakura",
     [](const D3DXVECTOR3& c) {
         // c.y - 2.0f is an absolute height and not an offset, so it has to be worked out from the
         // centre. For a centre at the origin it is -2, the same level that kSkillBelow gives.
         new efEffect::CSakura("sakura", c, 0.5f, 0xD2FFFFFFu, 10.0f, 120, c.y - 2.0f, 2, true, 2.0, 0.0);
     }},
    {"CreateSakura",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::CreateSakura("maple", c, 0.6f, 0xE1FFFFFFu, 8.0f, 100, c.y - 2.0f, 5, 1.5, 0.0));
     }},
    {"CreateAreaHealing",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::CreateAreaHealing(c + kSkillBelow, 3.0f, 4.0f)); }},
    {"CreateHealingBlue",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::CreateHealingBlue(c + kSkillBelow, 3.0f, 4.0f)); }},
    {"CreateHealingViolet",
     [](const D3DXVECTOR3& c) { static_cast<void>(efEffect::CreateHealingViolet(c + kSkillBelow, 3.0f, 4.0f)); }},
    {"SpawnLeafHealing", [](const D3DXVECTOR3& c) { efEffect::SpawnLeafHealing(c + kSkillBelow, 3.0f, 4.0f); }},
    {"SpawnHealingRain", [](const D3DXVECTOR3& c) { efEffect::SpawnHealingRain(c + kSkillBelow, 3.0f, 4.0f); }},
    // The god power, rotating blow, spinning strikes, knife skills and pillars of light.
    {"CGodPower",
     [](const D3DXVECTOR3& c) {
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
    // The snow storms, vortex, black hole, dots, stones, fire barrage, heals and cut-ins.
    {"CreateBlizzardQuad", [](const D3DXVECTOR3& c) { efEffect::CreateBlizzardQuad(c, 0.3f); }},
    {"SpawnInwardVortex", [](const D3DXVECTOR3& c) { efEffect::SpawnInwardVortex(c + kSkillBelow, 1.0f); }},
    {"CBlackHole", [](const D3DXVECTOR3& c) { new efEffect::CBlackHole(c, 0.0, 2.5f, 2.0); }},  // left to the table
    {"SpawnDotSphere", [](const D3DXVECTOR3& c) { efEffect::SpawnDotSphere(c, 2, 2.0f); }},
    {"SpawnDotRing", [](const D3DXVECTOR3& c) { efEffect::SpawnDotRing(c, 7, 2.0f); }},
    {"CCatasStone",
     [](const D3DXVECTOR3& c) {
         new efEffect::CCatasStone("effect\\space_stone01", D3DXVECTOR3(1.0f, 1.0f, 1.0f), c + D3DXVECTOR3(0, 4, 0),
                                   -6.0f, 6.0f, 1.5);  // left to the table
     }},
    {"CSpecialFire",
     [](const D3DXVECTOR3& c) { new efEffect::CSpecialFire(c + kSkillBelow, 1.0f, -0.4712389f); }},
    {"CHeal", [](const D3DXVECTOR3& c) { new efEffect::CHeal(c + kSkillBelow, 0xC85050F0u, 0, 4, 1, 1.0f, 1.0f); }},
    {"CHealing",
     [](const D3DXVECTOR3& c) { new efEffect::CHealing(c + kSkillBelow, 1.0f, 0xC86464C8u, 0, 6, 5.4f, 1.5f, 3.0f); }},
    {"CPointCure", [](const D3DXVECTOR3& c) { new efEffect::CPointCure(c, 0xC8C85032u, 1, 1.0f, 2.0f); }},
    {"CCutIn",
     [](const D3DXVECTOR3&) {
         // The centre is left unnamed because this entry passes a fixed zero vector instead, but
         // the parameter itself must stay: without it the lambda would not convert to
         // skill_entry::play.
         const float size[2] = {1.0f, 1.0f};
         new efEffect::CCutIn(10, -1, 0, 1.0f, D3DXVECTOR3(0, 0, 0), size, 0, 0, 1);  // slides out by itself
     }},
    {"CreateCutIn", [](const D3DXVECTOR3&) { efEffect::CreateCutIn(12, 0, 0.3f, -1, 0); }},  // stays until released
    // The burst slash, impact bursts, knife and leaf showers, cross slashes, morning shot and tornado.
    {"CReppa", [](const D3DXVECTOR3& c) { new efEffect::CReppa(c, 2.0f, 0.0); }},  // left to the table
    {"SpawnWindSpin",
     [](const D3DXVECTOR3& c) {
         efEffect::SpawnWindSpin(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), c + D3DXVECTOR3(6.0f, 0.0f, 0.0f), 3.0f,
                                 0xC86464C8u, 0.6, 0.0);
     }},
    {"SpawnImpactBurst",
     [](const D3DXVECTOR3& c) {
         efEffect::SpawnImpactBurst(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), c, 2.0f, false, false, 0.4);
     }},
    {"SpawnImpactBurstBlue",
     [](const D3DXVECTOR3& c) { efEffect::SpawnImpactBurstBlue(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), c, 2.0f, true, 0.4); }},
    {"SpawnKnifeVolley", [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeVolley(c + kSkillBelow); }},
    {"SpawnSakuraBlow", [](const D3DXVECTOR3& c) { efEffect::SpawnSakuraBlow(c + kSkillBelow); }},
    {"SpawnKnifeSakuraRing", [](const D3DXVECTOR3& c) { efEffect::SpawnKnifeSakuraRing(c + 2.0f * kSkillBelow); }},
    {"SpawnMapleLeaves", [](const D3DXVECTOR3& c) { efEffect::SpawnMapleLeaves(c, 4.0f, 0.0); }},
    {"SpawnShineHitCombo", [](const D3DXVECTOR3& c) { efEffect::SpawnShineHitCombo(c, 2.0f); }},
    {"SpawnBlueWhiteSparks", [](const D3DXVECTOR3& c) { efEffect::showers::SpawnBlueWhiteSparks(c, 2.0f, 0.5f); }},
    {"SpawnMapleStorm", [](const D3DXVECTOR3& c) { efEffect::SpawnMapleStorm(c + kSkillBelow); }},
    {"SpawnThrustStrike", [](const D3DXVECTOR3& c) { efEffect::SpawnThrustStrike(c, 3.0f, 45.0f, 1.0f, 1.0f, 0.0); }},
    {"SpawnCrossSlash", [](const D3DXVECTOR3& c) { efEffect::SpawnCrossSlash(c, false, true, 2.0f); }},
    {"SpawnCrossSlashWide", [](const D3DXVECTOR3& c) { efEffect::SpawnCrossSlashWide(c, 2.0f); }},
    {"SpawnCrossSlashBright", [](const D3DXVECTOR3& c) { efEffect::SpawnCrossSlashBright(c, 2.0f); }},
    {"SpawnConvergeRing", [](const D3DXVECTOR3& c) { efEffect::SpawnConvergeRing(c, 1.5f, true); }},
    {"SpawnCircleFlashEffect",
     [](const D3DXVECTOR3& c) { efEffect::SpawnCircleFlashEffect(c + kSkillBelow, 5, 2.0f, 0.0); }},
    {"CMorningShot", [](const D3DXVECTOR3& c) { new efEffect::CMorningShot(c + kSkillBelow, 1.0f); }},  // left to the table
    {"SpawnGridBursts", [](const D3DXVECTOR3& c) { efEffect::SpawnGridBursts(c + kSkillBelow, 1.0f); }},
    {"SpawnCurlingSprites",
     [](const D3DXVECTOR3& c) { efEffect::SpawnCurlingSprites(c + kSkillBelow, 0.6f, 2.0f, 2.0f, 1.0, 0.0); }},
    {"SpawnRisingStreaks", [](const D3DXVECTOR3& c) { efEffect::SpawnRisingStreaks(c + kSkillBelow, 0.4f, 2.0f, 0.0); }},
    {"SpawnTornado", [](const D3DXVECTOR3& c) { efEffect::SpawnTornado(c + kSkillBelow, 2.0f); }},
    // The lime and quill bombs, ice spikes and crystal, glow grids, crush fields and dark magic.
    {"CLimeBomb", [](const D3DXVECTOR3& c) { new efEffect::CLimeBomb(c + kSkillBelow, 3.0f, 3.0); }},  // left to the table
    {"CLimeBombMeteo",
     [](const D3DXVECTOR3& c) { new efEffect::CLimeBombMeteo(c + kSkillBelow, 1.0, 1.0f, 8.0f, true, true); }},
    {"CQuillBomb", [](const D3DXVECTOR3& c) { new efEffect::CQuillBomb(c + kSkillBelow, 3.0f, 3.0); }},
    {"CCrushIce",
     [](const D3DXVECTOR3& c) {
         new efEffect::CCrushIce(c + kSkillBelow, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1.0f, 1.5, true);  // left to the table
     }},
    {"SpawnIceSpikes",
     [](const D3DXVECTOR3& c) {
         static_cast<void>(efEffect::SpawnIceSpikes(c + kSkillBelow, 0.3f, 0.9f, 0.0f, 1.0f, 3.0f, 0.0));
     }},
    {"SpawnIceSpikeStack", [](const D3DXVECTOR3& c) { efEffect::SpawnIceSpikeStack(c + kSkillBelow, 0.6f, 0.0); }},
    {"SpawnBallGlowGrid", [](const D3DXVECTOR3& c) { efEffect::SpawnBallGlowGrid(c + kSkillBelow, 3, 8.0f, 0.2); }},
    {"SpawnGlowGridSlash", [](const D3DXVECTOR3& c) { efEffect::SpawnGlowGridSlash(c + kSkillBelow, 8.0f); }},
    {"SpawnCrushCross", [](const D3DXVECTOR3& c) { efEffect::SpawnCrushCross(c + kSkillBelow, 10.0f, 0.0); }},
    {"SpawnCrushDiamond", [](const D3DXVECTOR3& c) { efEffect::SpawnCrushDiamond(c + kSkillBelow, 10.0f); }},
    {"SpawnCrushDiamondWide", [](const D3DXVECTOR3& c) { efEffect::SpawnCrushDiamondWide(c + kSkillBelow, 12.0f); }},
    {"CDarkMagic", [](const D3DXVECTOR3& c) { new efEffect::CDarkMagic(c, true, 20, true, 1.0, 3.0f); }},
    // The drain beams, summons, notes and swirls, rock thrusts and ring pillars, the trap web, capture and seal.
    {"SpawnDrainBlue",
     [](const D3DXVECTOR3& c) {
         efEffect::SpawnDrainBlue(c + D3DXVECTOR3(-6.0f, -2.0f, 0.0f), c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), 3.0f);
     }},
    {"SpawnDrainPurpleDelayed",
     [](const D3DXVECTOR3& c) {
         // The two points are swapped against SpawnDrainBlue: the first is now at x 6 and the
         // second at x -6, both still 2 below the centre.
         efEffect::SpawnDrainPurpleDelayed(c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), c + D3DXVECTOR3(-6.0f, -2.0f, 0.0f),
                                           3.0f, 0.2);
     }},
    {"SpawnDrainFromOffset",
     [](const D3DXVECTOR3& c) {
         // The function takes a whole record, so skill_record_at lays down number, position and
         // scale and the lines below complete it. Without them rotation and both values would keep
         // their defaults.
         EffectParam record = skill_record_at(c + kSkillBelow, 155, 6.0f);
         record.rotation.x = 1.0f;
         record.value = EffectValue::FromFloat(-8.0f);
         record.value2 = EffectValue::FromFloat(2.0f);
         efEffect::SpawnDrainFromOffset(record);
     }},
    {"SpawnRisingMotes",
     [](const D3DXVECTOR3& c) { efEffect::SpawnRisingMotes(c + kSkillBelow, static_cast<int32_t>(0xC83232C8u), 3.0f, 5); }},
    {"SpawnPaperSummon", [](const D3DXVECTOR3& c) { efEffect::SpawnPaperSummon(c + kSkillBelow, 2.0f); }},
    {"SpawnMusicalNote",
     [](const D3DXVECTOR3& c) {
         // Four notes, 2 units apart and even about the centre: x is -3, -1, 1 and 3, and the
         // second argument is 0, 5, 10 and 15.
         for (int32_t i = 0; i < 4; ++i)
             efEffect::SpawnMusicalNote(c + D3DXVECTOR3(-3.0f + 2.0f * static_cast<float>(i), 0.0f, 0.0f), 5 * i, 1.5f);
     }},
    {"SpawnBallSwirl", [](const D3DXVECTOR3& c) { efEffect::SpawnBallSwirl(c + kSkillBelow, 1.0f, 0.0); }},
    {"SpawnRockThrust", [](const D3DXVECTOR3& c) { efEffect::SpawnRockThrust(c, 4.0f, 1.5707964f); }},
    {"SpawnRingPillar", [](const D3DXVECTOR3& c) { efEffect::SpawnRingPillar(c + kSkillBelow, 2.0f); }},
    {"SpawnRingPillars", [](const D3DXVECTOR3& c) { efEffect::SpawnRingPillars(c + kSkillBelow, 3.0f); }},
    {"CSetTrap",
     [](const D3DXVECTOR3& c) {
         // Must run before the pointer is overwritten, or an older web could no longer be reached
         // to make it fade. That case arises when this entry is played twice with no SpawnWebBurst
         // between, as after SkipSkillEffectsTo("CSetTrap").
         fade_shown_trap();
         // The pointer is remembered but not owned here, which is why fade_shown_trap looks it up
         // in the table before using it.
         g_shown_trap = new efEffect::CSetTrap(c + kSkillBelow, 4.0f);  // the table holds it until it fades
     }},
    {"SpawnWebBurst",
     [](const D3DXVECTOR3& c) {
         // Ends the web of the entry before. If none is remembered, for example after a jump
         // straight to this entry, only the burst is played.
         fade_shown_trap();
         efEffect::SpawnWebBurst(c + kSkillBelow, 3.0f);
     }},
    {"SpawnRingFountain", [](const D3DXVECTOR3& c) { efEffect::SpawnRingFountain(c + kSkillBelow, 3.0f, 0.5); }},
    {"CHokaku",
     [](const D3DXVECTOR3& c) {
         // Two of them share one place. Their third arguments are -1 and 1, and the second one
         // gets the smaller last argument, 3 against 3.9.
         new efEffect::CHokaku(c + kSkillBelow, 0x3C32C832u, -1.0f, 1.0, 3.9f);  // left to the table
         new efEffect::CHokaku(c + kSkillBelow, 0x6432C832u, 1.0f, 1.0, 3.0f);
     }},
    {"SpawnCaptureConverge",
     [](const D3DXVECTOR3& c) {
         // The same call is made twice and differs only in the last argument, 0 for the first and
         // 0.5 for the second.
         efEffect::SpawnCaptureConverge(c + kSkillBelow, 0x6432C832u, 3.0f, 0.0);
         efEffect::SpawnCaptureConverge(c + kSkillBelow, 0x6432C832u, 3.0f, 0.5);
     }},
    {"SpawnCharmSeal",
     [](const D3DXVECTOR3& c) {
         // Three seals at the same place: the fourth argument is 0, 0.08 and 0.16 for i 0, 1 and
         // 2.
         for (int32_t i = 0; i < 3; ++i)
             static_cast<void>(efEffect::SpawnCharmSeal(c, 2, true, 0.08 * i, 2.0f));  // the landing time is not needed
     }},
    // Upper hits, slams, cones, down hits, fire, bubbles, blood and sword hits.
    {"CUpperHitEx", [](const D3DXVECTOR3& c) { play_launch(c, 131, 2.0f); }},
    {"CUpperHitEx2", [](const D3DXVECTOR3& c) { play_launch(c, 601, 1.5f); }},
    {"SpawnUpperSlashRays", [](const D3DXVECTOR3& c) { play_launch(c, 130, 3.0f); }},
    {"SpawnSideSlashRays", [](const D3DXVECTOR3& c) { play_launch(c, 132, 3.0f); }},
    {"SpawnStoneBurst", [](const D3DXVECTOR3& c) { play_launch(c, 134, 4.0f); }},
    {"SpawnGroundSlam", [](const D3DXVECTOR3& c) { play_launch(c, 135, 3.0f, 10.0f); }},
    {"SpawnGroundSlamVolt", [](const D3DXVECTOR3& c) { play_launch(c, 136, 3.0f, 15.0f); }},
    {"SpawnUpperLightning", [](const D3DXVECTOR3& c) { play_launch(c, 151, 3.0f, 10.0f); }},
    {"CDirImpact", [](const D3DXVECTOR3& c) { play_launch(c, 552, 1.0f); }},
    {"CWaveImpact", [](const D3DXVECTOR3& c) { play_launch(c, 551, 6.0f); }},
    {"CDownHitEx", [](const D3DXVECTOR3& c) { play_launch(c, 602, 6.0f); }},
    {"PlayConePair", [](const D3DXVECTOR3& c) { play_launch(c, 550, 1.0f); }},
    {"PlayConeFan", [](const D3DXVECTOR3& c) { play_launch(c, 553, 1.0f); }},
    {"PlayImpactRings", [](const D3DXVECTOR3& c) { play_launch(c, 627, 0.0f); }},
    {"PlaySweepHit", [](const D3DXVECTOR3& c) { play_launch(c, 554, 2.0f); }},
    {"PlayFireBottleSmall", [](const D3DXVECTOR3& c) { play_launch(c, 333, 2.0f); }},
    {"PlayFireBottle", [](const D3DXVECTOR3& c) { play_launch(c, 46, 3.0f); }},
    {"PlayFireBottleLarge", [](const D3DXVECTOR3& c) { play_launch(c, 335, 4.0f); }},
    {"CFire", [](const D3DXVECTOR3& c) { play_launch(c, 60, 6.0f); }},
    {"CMoveFire", [](const D3DXVECTOR3& c) { play_launch(c, 527, 2.0f, 0.5f); }},
    {"CBubblePoison", [](const D3DXVECTOR3& c) { play_launch(c, 577, 4.0f); }},
    {"CFlareBurst", [](const D3DXVECTOR3& c) { play_launch(c, 144, 2.0f); }},
    {"PlayPillarFlash", [](const D3DXVECTOR3& c) { play_launch(c, 141, 2.0f); }},
    {"PlayBloodBurst", [](const D3DXVECTOR3& c) { play_launch(c, 514, 3.0f); }},
    {"PlayBloodSplash", [](const D3DXVECTOR3& c) { play_launch(c, 467, 3.0f); }},
    {"PlayBlueSlashHit", [](const D3DXVECTOR3& c) { play_launch(c, 541, 1.0f); }},
    {"PlaySwordHitSmall", [](const D3DXVECTOR3& c) { play_launch(c, 542, 0.0f); }},
    {"PlaySwordHitLarge", [](const D3DXVECTOR3& c) { play_launch(c, 624, 0.0f); }},
    // The galaxy ball, the paper charms and hearts, the flying spears and the curse rain.
    {"CreateGalaxyBall",
     [](const D3DXVECTOR3& c) { efEffect::CreateGalaxyBall(c + D3DXVECTOR3(0.0f, -12.0f, 0.0f), true, 0.6f, 3.0); }},
    {"CVorinAttack",
     [](const D3DXVECTOR3& c) {
         // Both points get names because each is needed twice, as an argument of its own and in
         // FacingRotation, and the order has to be the same in both.
         const D3DXVECTOR3 from = c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), to = c + D3DXVECTOR3(6.0f, 0.0f, 0.0f);
         // The rotation is worked out from the two points instead of being written as a number, so
         // it stays in step when a point is moved.
         new efEffect::CVorinAttack(from, to, efEffect::FacingRotation(from, to), 0.3, 1.0f);  // left to the table
     }},
    {"CVorinGourai",
     [](const D3DXVECTOR3& c) {
         // All seven share this first point, (-6, -2, 0) for a centre at the origin; only the
         // second point and the rotation differ between them.
         const D3DXVECTOR3 from = c + D3DXVECTOR3(-6.0f, -2.0f, 0.0f);
         for (int32_t i = 0; i < 7; ++i) {
             // 1.0471976 is pi / 3, or 60 degrees, so i from 0 to 5 goes once round the circle.
             // For i 6 the angle is a full turn and is not used.
             const float a = 1.0471976f * static_cast<float>(i);
             // The ring has radius 3 and lies 2 above the centre: i 0 gives (3, 2, 0), i 1 about
             // (1.5, 2, 2.6) and i 3 about (-3, 2, 0). The last round, i 6, takes the middle of
             // the ring, (0, 2, 0).
             const D3DXVECTOR3 to =
                 c + (i < 6 ? D3DXVECTOR3(3.0f * std::cos(a), 2.0f, 3.0f * std::sin(a)) : D3DXVECTOR3(0.0f, 2.0f, 0.0f));
             // The rotation is worked out again in each round, because the lines from the shared
             // first point to the seven targets run in different directions.
             new efEffect::CVorinGourai(from, to, efEffect::FacingRotation(from, to), 0.3, 1.7, 1.0f);
         }
     }},
    {"CVorinHold",
     [](const D3DXVECTOR3& c) {
         for (int32_t i = 0; i < 6; ++i) {
             const float a = 1.0471976f * static_cast<float>(i);
             // The first point is the same in all six rounds, at x -6. The second goes round a
             // ring of radius 3 that lies 1 below the centre: i 0 gives (3, -1, 0) and i 3 about
             // (-3, -1, 0). There is no middle one as for CVorinGourai.
             new efEffect::CVorinHold(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f),
                                      c + D3DXVECTOR3(3.0f * std::cos(a), -1.0f, 3.0f * std::sin(a)), 0.0f, 0.3, 1.5,
                                      1.0f);
         }
     }},
    {"SpawnHeartCharms", [](const D3DXVECTOR3& c) { efEffect::SpawnHeartCharms(c + kSkillBelow, 4.0f); }},
    {"CFireSpear",
     [](const D3DXVECTOR3& c) {
         // skill_record_at leaves the target at its default, so the next line has to set it. The
         // two points are 10 units apart, at x -5 and 5, both at y -2.
         EffectParam record = skill_record_at(c + D3DXVECTOR3(-5.0f, -2.0f, 0.0f), 436, 1.0f);
         record.target = c + D3DXVECTOR3(5.0f, -2.0f, 0.0f);
         static_cast<void>(play_effect_by_number(record));  // nothing handed back
     }},
    {"ThrowSpear",
     [](const D3DXVECTOR3& c) {
         efEffect::ThrowSpear("sword_n", c + D3DXVECTOR3(-5.0f, -2.0f, 0.0f), c + D3DXVECTOR3(5.0f, -2.0f, 0.0f));
     }},
    {"SpawnSpearFan",
     [](const D3DXVECTOR3& c) {
         // The points are not even about the centre here: x goes from -4 to 6, which puts the
         // midpoint at x 1.
         efEffect::SpawnSpearFan(c + D3DXVECTOR3(-4.0f, -2.0f, 0.0f), c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), 3.0f);
     }},
    {"RainSpears", [](const D3DXVECTOR3& c) { efEffect::RainSpears(c + D3DXVECTOR3(0.0f, -4.0f, 0.0f), 2.0f); }},
    {"RainSpearsAt",
     [](const D3DXVECTOR3& c) {
         efEffect::RainSpearsAt(c + D3DXVECTOR3(-8.0f, -2.0f, 0.0f), c + D3DXVECTOR3(6.0f, -2.0f, 0.0f), 2.0f);
     }},
    {"CreateCurseRain", [](const D3DXVECTOR3& c) { efEffect::CreateCurseRain(c + kSkillBelow, 0.3f); }},
    // The spell circles, byako beams, element bursts, resonance and shock hits, fire vortex and wind bursts.
    {"SpawnMagicCircle", [](const D3DXVECTOR3& c) { efEffect::SpawnMagicCircle(c, 2.5f); }},
    {"SpawnHealingSpiral",
     [](const D3DXVECTOR3& c) { efEffect::SpawnHealingSpiral(c + D3DXVECTOR3(0.0f, -6.0f, 0.0f), 0.5f); }},
    {"SpawnColumnCircle",
     [](const D3DXVECTOR3& c) { efEffect::SpawnColumnCircle(c + D3DXVECTOR3(0.0f, -4.0f, 0.0f), 0.3f); }},
    {"SpawnPowerSwirl", [](const D3DXVECTOR3& c) { efEffect::SpawnPowerSwirl(c + kSkillBelow, 3.0f, 1.0f); }},
    {"SpawnByakoRain",
     [](const D3DXVECTOR3& c) { efEffect::SpawnByakoRain(c + D3DXVECTOR3(0.0f, -8.0f, 0.0f), 0.5f); }},
    {"SpawnByakoShot",
     [](const D3DXVECTOR3& c) {
         efEffect::SpawnByakoShot(c + D3DXVECTOR3(-6.0f, 0.0f, 0.0f), c + D3DXVECTOR3(6.0f, 0.0f, 0.0f), 1.0f, 7, 0.4);
     }},
    {"SpawnBurstFire", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 1, 1.0f, 3); }},
    {"SpawnBurstSwirl", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 2, 1.0f, 2); }},
    {"SpawnBurstWindBlade", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 3, 1.0f, 2); }},
    {"SpawnBurstThunder", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 4, 2.0f, 3); }},
    {"SpawnBurstCrush", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 6, 1.0f, 2); }},
    {"SpawnBurstIce", [](const D3DXVECTOR3& c) { efEffect::SpawnElementBursts(c + kSkillBelow, 7, 2.0f, 3); }},
    {"CResonance",
     [](const D3DXVECTOR3& c) { static_cast<void>(play_effect_by_number(skill_record_at(c, 584, 2.0f))); }},
    {"SpawnCircleFlashes", [](const D3DXVECTOR3& c) { efEffect::SpawnCircleFlashes(c, 6.0f); }},
    {"SpawnShockHit",
     [](const D3DXVECTOR3& c) { static_cast<void>(play_effect_by_number(skill_record_at(c, 585, 2.0f))); }},
    {"SpawnFireVortex", [](const D3DXVECTOR3& c) { efEffect::SpawnFireVortex(c + kSkillBelow, 0.3f, 2.0); }},
    {"SpawnFireVortexRings", [](const D3DXVECTOR3& c) { efEffect::SpawnFireVortexRings(c + kSkillBelow, 0.3f); }},
    {"SpawnWindBurst", [](const D3DXVECTOR3& c) { efEffect::SpawnWindBurst(c, 0xC8C86432u, 2.0f, 5, 3.2f); }},
    {"SpawnWindBurstFlat", [](const D3DXVECTOR3& c) { efEffect::SpawnWindBurstFlat(c + kSkillBelow, 2.0f, 3.2f); }},
};
// Index of the entry that the next press of S plays. It stays below the table's length because
// each place that writes it keeps it so: StepSkillEffect wraps it, ResetSkillEffectStepper sets 0
// and SkipSkillEffectsTo stores an index inside its loop's range. StepSkillEffect relies on this
// and does not check the index again.
size_t g_next_skill_entry = 0;

}  // namespace

// Plays one entry and leaves the index on the one after it. It stops nothing itself, so effects
// that are still running go on beside the new one; only the two trap web entries make an earlier
// effect fade.
void StepSkillEffect() {
    // Bound before the index moves, so the name and the function used below still belong to the
    // entry picked here.
    const skill_entry& entry = kSkillEntries[g_next_skill_entry];
    // Wraps after the last entry: with n entries, index n - 1 gives n % n = 0, and the next press
    // starts again at "smoke".
    g_next_skill_entry = (g_next_skill_entry + 1) % std::size(kSkillEntries);
    // Logged before the effect is played, so if an entry does not come back, the last name in the
    // log shows which one it was.
    DebugPrintA("Skill effect: %s", entry.name);
    // The centre is fixed at the world origin. Another value here would move the effects of the
    // table together, except for the cut-ins, which ignore it.
    entry.play(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

// Makes the next press of S play the first entry. It touches the index only: running effects and
// g_shown_trap stay as they are.
void ResetSkillEffectStepper() { g_next_skill_entry = 0; }

// Finds an entry by name and makes it the one S plays next, without playing it. The name must
// match in full and in case: "CThunder" does not stop at "CThunderVolt", and "CExplosion blue"
// needs its space. An unknown or empty name answers false and leaves the index as it was.
bool SkipSkillEffectsTo(std::string_view name) {
    // The search starts at the top and not at the current index, so it can go back as well as
    // ahead.
    for (size_t i = 0; i < std::size(kSkillEntries); ++i)
        if (name == kSkillEntries[i].name) {
            g_next_skill_entry = i;
            return true;
        }
    return false;
}

// Starts the effects of one key and answers true if the key has a meaning here, false otherwise.
// vk is compared with capital letters because the Windows virtual-key codes for A to Z equal the
// codes of those characters. Each press starts new effects without waiting for earlier ones, so
// two quick presses can show two sets at once.
bool PlaySkillShowcaseKey(uint32_t vk) {
    using namespace efEffect;
    // Only the fountain hit of the Y key uses this; the other positions below are written out as
    // world coordinates.
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    switch (vk) {
        case 'Y':
            DebugPrintA("Skill showcase: a sparkle hit, a fountain hit and blood");
            SpawnSparkleHit(D3DXVECTOR3(-3.0f, 0.0f, 0.0f), 0xC8C86432u, 2.0f, 0x00C86432u, 0x00C83232u);
            SpawnFountainHit(centre, 1.5f);
            SpawnBloodBurst(D3DXVECTOR3(3.0f, 0.0f, 0.0f), 1.5f);
            return true;
        // The one key whose choice of effect depends on earlier presses. StepSkillEffect writes
        // the log line, so none is written here.
        case 'S': StepSkillEffect(); return true;
        case 'X':
            DebugPrintA("Skill showcase: an explosion");
            // A different overload from the one in the table, which takes a whole EffectParam;
            // here the arguments are given one by one.
            SpawnExplosion(D3DXVECTOR3(0.0f, -1.5f, 0.0f), 0xA0C85032u, 4.0f);
            return true;
        case 'U':
            DebugPrintA("Skill showcase: status puffs");
            static_cast<void>(SpawnYellowStatusBurst(D3DXVECTOR3(-2.5f, -2.0f, 0.0f), 3.0f));
            static_cast<void>(SpawnDarkStatusBurst(D3DXVECTOR3(2.5f, -2.0f, 0.0f), 3.0f));
            return true;
        // The braces are needed: record is an initialized object, and C++ does not allow the jump
        // to a later case label to pass it within the same scope.
        case 'J': {
            DebugPrintA("Skill showcase: a thrust and an ice thrust");
            // This one is at x -2 with the +x unit vector, and the ice thrust below is at x 2 with
            // rotation.x at -1, so the two mirror each other about the origin.
            new CHitThrust2(D3DXVECTOR3(-2.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f), 0, 1.0f);
            // The number is left at its default: PlayIceThrust is called directly, so nothing here
            // looks the record up by number.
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
            // Two squares on the same spot, alike except for the second argument and the third,
            // which is -1 for one and 1 for the other.
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x286464C8u, -1.0f, 1.0, 2.5f);  // left to the table
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x506464C8u, 1.0f, 1.0, 2.5f);
            new CSkill(D3DXVECTOR3(3.0f, -2.0f, 0.0f), 0xC86464C8u, 1.0, 1.5f, 6.0f);
            return true;
        case 'Q':
            DebugPrintA("Skill showcase: a knife slash, a spark impact, a thrust skill hit, a spin attack and a sword skill");
            // The five effects of this key have separate places: x is -4, -1.5, 1.5 and 4 for the
            // first four, while the last is at x 0 but 3 units along -z.
            SpawnKnifeSlash(D3DXVECTOR3(-4.0f, 1.0f, 0.0f), 0xC8643296u, 1.0f);
            SpawnSparkImpact(D3DXVECTOR3(-1.5f, 1.0f, 0.0f), true, 1.5f, -90.0f, 1.0f, 3.0f, 3.0f, true, 4, 0.0);
            SpawnSkillHit10(D3DXVECTOR3(1.5f, -2.0f, 0.0f), 2.0f, 0.0);
            SpawnRotateAttack(D3DXVECTOR3(4.0f, -1.0f, 0.0f), 3.0f);
            new CSwordSkill(D3DXVECTOR3(0.0f, -2.5f, -3.0f), 0.0f, 1, 4.0f, 2.5f);  // left to the table
            return true;
        // No effect was started and nothing was logged, so the caller is free to use the key for
        // something else.
        default: return false;
    }
}

}  // namespace dunvel::startup
