/*
 * Keeps one function pointer per EffectCreator enumerator and routes requests for effects and
 * spawners through it. CreateEffectBy runs the function in a filled slot, runs the default pieces
 * for an empty RecipeN slot, and otherwise logs and answers null. Those defaults call
 * CreateEffectBy again for their pieces, so filling a slot such as CExplode also changes what the
 * RecipeN defaults using it make. The slots start empty and have to be filled before effects can
 * appear.
 */
#include "effect/catalogue/effect_creators.h"

#include "effect/catalogue/recipe_spawners.h"

#include "engine/hook_slot.h"
#include "engine/log.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace {

// Has to follow the order of the EffectCreator enumeration, because a name is found by the
// enumerator's value. The texts in recipe_spawners.cpp are matched against these names too, so a
// changed spelling drops that piece from the defaults. The RecipeN names come from the same macro
// as their enumerators and cannot drift apart from them.
constexpr const char* kCreatorNames[] = {
    "CAreaHealing", "CAria", "CArrow", "CBatBlind", "CBatFailItem", "CBatPoison", "CBatStatus", "CBlackHole",
    "CBlizzard", "CBubblePoison", "CByako", "CCatastrophe", "CCircleTrap", "CCombo", "CConcentrate", "CCriticalHit",
    "CCrush", "CCureBadStatus", "CCurseRain", "CCutIn", "CDarkMagic", "CDirImpact", "CDownHitEx", "CDowner",
    "CDrain", "CEffectEnchant", "CEncount", "CEnergyBall", "CExplode", "CExplosion", "CFatalHit", "CFire",
    "CFireBall", "CFireBreath", "CFireBreath2", "CFireBurst", "CFireShoot", "CFireSpear", "CFireStorm", "CFireball",
    "CFlareBurst", "CFlowerLight", "CFortune", "CGalaxyBall", "CGlaciation", "CGodPower", "CGroundFire",
    "CGroundFlame", "CHeal", "CHealing", "CHitThrust2", "CHitThrust3", "CHokaku", "CHoumeizan", "CIce",
    "CIceNeedle", "CIceNeedle2", "CIceSpecial", "CIceberg", "CKnifeSkill", "CKnifeSkill04", "CLaser", "CLastCurse",
    "CLightningVolt", "CLimeBomb", "CMachineGun", "CMagicBarrier", "CMagicSquare", "CMagma", "CMarroSkill7", "CMolotov",
    "CMorningShot", "CMoveFire", "CMoveTornado", "CPellaSkill7", "CPlanetThunderSpark", "CPlimStrike", "CPointCure",
    "CPopup", "CProjectile", "CQuillBomb", "CRailgun", "CReppa", "CResonance", "CRevival", "CRotateAttack",
    "CRotateBlow", "CRotateFireBall", "CRotateHit", "CSakura", "CSetTrap", "CShearHit", "CSimpleHeal", "CSkill",
    "CSkillHit1", "CSkillHit10", "CSmoke", "CSmokeBall", "CSmokeTest", "CSpecialFire", "CSquareTrap", "CSwordSkill",
    "CSwordSkill04", "CSwordSkill05", "CTempest", "CTeskSkill1", "CThunder", "CThunderBeam", "CThunderVolt",
    "CTornado", "CTrap", "CTwinkle", "CTwinkleBom", "CUpper", "CUpperHitEx", "CUpperHitEx2", "CVorinAttack",
    "CVorinGourai", "CVorinHold", "CVorinSexy", "CWaveImpact", "CWindSonic", "CWorldEnd", "CYinyang",
    "CEffectModel", "CEffectThunder", "CPrimitive",
    "CreateBillboard", "CreateCylinderFlash", "CreateCylinderFlashB", "CreatePrimitiveFading", "PlayHitThrust3",
    "SmokePuff", "SpawnBallBurst", "SpawnBallFountain", "SpawnBallGlow", "SpawnBallHit", "SpawnBallParticle",
    "SpawnBallRing", "SpawnBallSparkle", "SpawnBallSparks", "SpawnBallSwirl", "SpawnBlueHitImpact",
    "SpawnBlueSparkBurst", "SpawnBlueSparks", "SpawnBlueWhiteSparks", "SpawnCircleFlash", "SpawnColoredSparks",
    "SpawnElementBurst", "SpawnExplosionSprite", "SpawnFireSmoke", "SpawnHealCross", "SpawnHitSparkBurst",
    "SpawnHitSparks", "SpawnHitSparksB", "SpawnLightningBurst", "SpawnOrangeHitImpact", "SpawnOrangeSparks",
    "SpawnRecordBurst", "SpawnShineFlash", "SpawnShineHitCombo", "SpawnSkillHit10", "SpawnSmokeCloud",
    "SpawnSmokePuff", "SpawnSparkImpact", "SpawnSparkShower", "SpawnThunderSparks", "SpawnTypedSparks",
    "SpawnWindRing", "CreateLightningRun", "CreateThunderBall",
    "CCatasStone", "SpawnBallBlast",
    "SpawnBallDrift",
    "SpawnSprayBurst",
    "CreateGrowingCircle",
#define EFFECT_RECIPE_NAME(name) #name,
    EFFECT_RECIPE_SPAWNERS(EFFECT_RECIPE_NAME)
#undef EFFECT_RECIPE_NAME
};
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(std::size(kCreatorNames) == static_cast<size_t>(EffectCreator::count));

using CreatorTable = std::array<EffectCreatorFunction, static_cast<size_t>(EffectCreator::count)>;

// One slot for the whole table, filled while any class has a creator.
dunvel::hook_slot<CreatorTable> g_creators{"effect/catalogue/effect_creators.EffectCreator", CreatorTable{},
                                           [](const CreatorTable& t) {
                                               return std::any_of(t.begin(), t.end(),
                                                                  [](EffectCreatorFunction f) { return f; });
                                           }};

}  // namespace

const char* EffectCreatorName(EffectCreator which) {
    const auto i = static_cast<size_t>(which);
    return i < std::size(kCreatorNames) ? kCreatorNames[i] : "";
}

EffectCreatorFunction SetEffectCreator(EffectCreator which, EffectCreatorFunction function) {
    const auto i = static_cast<size_t>(which);
    CreatorTable table = g_creators.get();
    // EffectCreator::count and values above it have no slot, so nothing is changed.
    if (i >= table.size()) return nullptr;
    EffectCreatorFunction before = std::exchange(table[i], function);
    g_creators.set(table);
    return before;
}

void ClearEffectCreators() {
    g_creators.set(CreatorTable{});
}

CEffect* CreateEffectBy(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const auto i = static_cast<size_t>(which);
    const CreatorTable& creators = g_creators.get();
    // Tested before the log branch, since an empty RecipeN slot is a normal state. The row's args
    // are not passed on; the default sets its own constants. The nesting ends after one step,
    // because the default's pieces are looked up only among the enumerators before Recipe4.
    if (i < creators.size() && !creators[i] && IsRecipeSpawner(which)) return RunRecipeSpawnerDefault(which, record);
    if (i >= creators.size() || !creators[i]) {
        DebugPrintA("%s: no creator for %s (effect number %d)", "CreateEffectBy", EffectCreatorName(which),
                    static_cast<int>(record.number));
        return nullptr;
    }
    // The enumerator is passed along, so one function can serve several slots and still tell them
    // apart.
    return creators[i](which, record, args);
}
