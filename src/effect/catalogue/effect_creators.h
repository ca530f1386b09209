// The seams through which the effect catalogue makes what its recipes
// name: one creator slot per effect class or spawner of the skill effects,
// looked up by an enumerator (a table index, no search). The skill-effect
// modules fill the slots with their real creators at start-up; tests fill
// them with a recorder (tests/support/effect_creator_recorder.h).
//
// A creator gets the catalogue's record (the fields its number reads) and
// the constants of the recipe's row, and answers the effect it made that a
// recipe may return (null for none, and for spawners).
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffect;

enum class EffectCreator : uint16_t {
    // The effect classes.
    CAreaHealing, CAria, CArrow, CBatBlind, CBatFailItem, CBatPoison, CBatStatus, CBlackHole, CBlizzard,
    CBubblePoison, CByako, CCatastrophe, CCircleTrap, CCombo, CConcentrate, CCriticalHit, CCrush, CCureBadStatus,
    CCurseRain, CCutIn, CDarkMagic, CDirImpact, CDownHitEx, CDowner, CDrain, CEffectEnchant, CEncount, CEnergyBall,
    CExplode, CExplosion, CFatalHit, CFire, CFireBall, CFireBreath, CFireBreath2, CFireBurst, CFireShoot,
    CFireSpear, CFireStorm, CFireball, CFlareBurst, CFlowerLight, CFortune, CGalaxyBall, CGlaciation, CGodPower,
    CGroundFire, CGroundFlame, CHeal, CHealing, CHitThrust2, CHitThrust3, CHokaku, CHoumeizan, CIce, CIceNeedle,
    CIceNeedle2, CIceSpecial, CIceberg, CKnifeSkill, CKnifeSkill04, CLaser, CLastCurse, CLimeBomb, CMachineGun,
    CMagicBarrier, CMagicSquare, CMagma, CMarroSkill7, CMolotov, CMorningShot, CMoveFire, CMoveTornado,
    CPellaSkill7, CPlanetThunderSpark, CPlimStrike, CPointCure, CPopup, CProjectile, CQuillBomb, CRailgun, CReppa,
    CResonance, CRevival, CRotateAttack, CRotateBlow, CRotateFireBall, CRotateHit, CSakura, CSetTrap, CShearHit,
    CSimpleHeal, CSkill, CSkillHit1, CSkillHit10, CSmoke, CSmokeBall, CSmokeTest, CSpecialFire, CSquareTrap,
    CSwordSkill, CSwordSkill04, CSwordSkill05, CTempest, CTeskSkill1, CThunder, CThunderBeam, CThunderVolt,
    CTornado, CTrap, CTwinkle, CTwinkleBom, CUpper, CUpperHitEx, CUpperHitEx2, CVorinAttack, CVorinGourai,
    CVorinHold, CVorinSexy, CWaveImpact, CWindSonic, CWorldEnd, CYinyang,
    // The spawners.
    CreateBillboard, CreateCylinderFlash, CreateCylinderFlashB, CreatePrimitiveFading, PlayHitThrust3, SmokePuff,
    SpawnBallBurst, SpawnBallFountain, SpawnBallGlow, SpawnBallHit, SpawnBallParticle, SpawnBallRing,
    SpawnBallSparkle, SpawnBallSparks, SpawnBallSwirl, SpawnBlueHitImpact, SpawnBlueSparkBurst, SpawnBlueSparks,
    SpawnBlueWhiteSparks, SpawnCircleFlash, SpawnColoredSparks, SpawnElementBurst, SpawnExplosionSprite,
    SpawnFireSmoke, SpawnHealCross, SpawnHitSparkBurst, SpawnHitSparks, SpawnHitSparksB, SpawnLightningBurst,
    SpawnOrangeHitImpact, SpawnOrangeSparks, SpawnRecordBurst, SpawnShineFlash, SpawnShineHitCombo, SpawnSkillHit10,
    SpawnSmokeCloud, SpawnSmokePuff, SpawnSparkImpact, SpawnSparkShower, SpawnThunderSparks, SpawnTypedSparks,
    SpawnWindRing,
    count
};

// The constants a recipe's row hands a creator beside the record: sizes,
// times and counts, colours, integers and a texture or picture name, each in
// the order the creator takes them.
struct EffectCreatorArgs {
    float values[6] = {};
    D3DCOLOR colours[4] = {};
    int32_t ints[4] = {};
    const char* name = nullptr;
};

using EffectCreatorFunction = CEffect* (*)(EffectCreator which, const EffectParam& record,
                                           const EffectCreatorArgs& args);

// The class or spawner name ("CExplode", "SpawnBallSparks"); "" out of range.
const char* EffectCreatorName(EffectCreator which);
// Fills a slot (null empties it); answers the function it held.
EffectCreatorFunction SetEffectCreator(EffectCreator which, EffectCreatorFunction function);
// Empties every slot.
void ClearEffectCreators();
// Runs the slot's creator; an empty slot makes nothing: one log line, null.
CEffect* CreateEffectBy(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args = {});
