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

// The spawners without a name of their own that the recipes call: one slot
// each, named after the lowest effect number using it (a second one in the
// same row takes a letter).
#define EFFECT_RECIPE_SPAWNERS(X) \
    X(Recipe4) X(Recipe12) X(Recipe13) X(Recipe14) X(Recipe15) X(Recipe16) X(Recipe17) X(Recipe18) X(Recipe26) \
    X(Recipe28) X(Recipe30) X(Recipe31) X(Recipe32) X(Recipe35) X(Recipe48) X(Recipe50) X(Recipe51) X(Recipe52) \
    X(Recipe53) X(Recipe54) X(Recipe55) X(Recipe61) X(Recipe62) X(Recipe63) X(Recipe64) X(Recipe65) X(Recipe69) \
    X(Recipe70) X(Recipe71) X(Recipe77) X(Recipe78) X(Recipe79) X(Recipe80) X(Recipe83) X(Recipe84) X(Recipe87) \
    X(Recipe93) X(Recipe94) X(Recipe96) X(Recipe104) X(Recipe114) X(Recipe115) X(Recipe116) X(Recipe117) \
    X(Recipe128) X(Recipe130) X(Recipe132) X(Recipe134) X(Recipe135) X(Recipe136) X(Recipe137) X(Recipe138) \
    X(Recipe141) X(Recipe144) X(Recipe144b) X(Recipe151) X(Recipe157) X(Recipe158) X(Recipe159) X(Recipe160) \
    X(Recipe162) X(Recipe163) X(Recipe166) X(Recipe169) X(Recipe170) X(Recipe173) X(Recipe174) X(Recipe177) \
    X(Recipe180) X(Recipe182) X(Recipe183) X(Recipe186) X(Recipe187) X(Recipe188) X(Recipe191) X(Recipe192) \
    X(Recipe199) X(Recipe200) X(Recipe201) X(Recipe202) X(Recipe203) X(Recipe204) X(Recipe205) X(Recipe209) \
    X(Recipe222) X(Recipe224) X(Recipe233) X(Recipe234) X(Recipe234b) X(Recipe235) X(Recipe236) X(Recipe237) \
    X(Recipe238) X(Recipe239) X(Recipe241) X(Recipe242) X(Recipe248) X(Recipe252) X(Recipe255) X(Recipe255b) \
    X(Recipe264) X(Recipe274) X(Recipe275) X(Recipe276) X(Recipe279) X(Recipe280) X(Recipe284) X(Recipe285) \
    X(Recipe285b) X(Recipe286) X(Recipe286b) X(Recipe287) X(Recipe288) X(Recipe289) X(Recipe290) X(Recipe291) \
    X(Recipe295) X(Recipe296) X(Recipe297) X(Recipe298) X(Recipe299) X(Recipe300) X(Recipe301) X(Recipe302) \
    X(Recipe308) X(Recipe309) X(Recipe310) X(Recipe312) X(Recipe314) X(Recipe335) X(Recipe336) X(Recipe337) \
    X(Recipe343) \
    X(Recipe363) X(Recipe384) X(Recipe385) X(Recipe386) X(Recipe387) X(Recipe388) X(Recipe390) X(Recipe391) \
    X(Recipe395) X(Recipe396) X(Recipe397) X(Recipe398) X(Recipe399) X(Recipe401) X(Recipe403) X(Recipe404) \
    X(Recipe405) X(Recipe405b) X(Recipe407) X(Recipe412) X(Recipe413) X(Recipe414) X(Recipe414b) X(Recipe415) \
    X(Recipe421) X(Recipe428) X(Recipe430) X(Recipe431) X(Recipe434) X(Recipe435) X(Recipe438) X(Recipe439) \
    X(Recipe440) X(Recipe441) X(Recipe442) X(Recipe443) X(Recipe444) X(Recipe453) X(Recipe456) X(Recipe457) \
    X(Recipe464) X(Recipe465) X(Recipe466) X(Recipe467) X(Recipe481) X(Recipe482) X(Recipe483) X(Recipe484) \
    X(Recipe485) X(Recipe486) X(Recipe488) X(Recipe490) X(Recipe491) X(Recipe492) X(Recipe493) X(Recipe494) \
    X(Recipe495) X(Recipe496) X(Recipe497) X(Recipe498) X(Recipe499) X(Recipe500) X(Recipe501) X(Recipe502) \
    X(Recipe503) X(Recipe504) X(Recipe514) X(Recipe531) X(Recipe541) X(Recipe542) X(Recipe543) X(Recipe546) \
    X(Recipe550) X(Recipe553) X(Recipe554) X(Recipe555) X(Recipe559) X(Recipe560) X(Recipe561) X(Recipe562) \
    X(Recipe563) X(Recipe565) X(Recipe567) X(Recipe580) X(Recipe581) X(Recipe583) X(Recipe585) X(Recipe586) \
    X(Recipe587) X(Recipe589) X(Recipe590) X(Recipe593) X(Recipe594) X(Recipe596) X(Recipe600) X(Recipe602) \
    X(Recipe603) X(Recipe609) X(Recipe610) X(Recipe612) X(Recipe618) X(Recipe621) X(Recipe622) X(Recipe623) \
    X(Recipe624) X(Recipe627) X(Recipe628) X(Recipe647) X(Recipe650) X(Recipe654) X(Recipe655) X(Recipe656) \
    X(Recipe657) X(Recipe660) X(Recipe663) X(Recipe664) X(Recipe665) X(Recipe668) X(Recipe670) X(Recipe672) \
    X(Recipe674) X(Recipe675) X(Recipe682) X(Recipe683) X(Recipe684) X(Recipe714) X(Recipe716) X(Recipe717) \
    X(Recipe719) X(Recipe723) X(Recipe724) X(Recipe725)

enum class EffectCreator : uint16_t {
    // The effect classes.
    CAreaHealing, CAria, CArrow, CBatBlind, CBatFailItem, CBatPoison, CBatStatus, CBlackHole, CBlizzard,
    CBubblePoison, CByako, CCatastrophe, CCircleTrap, CCombo, CConcentrate, CCriticalHit, CCrush, CCureBadStatus,
    CCurseRain, CCutIn, CDarkMagic, CDirImpact, CDownHitEx, CDowner, CDrain, CEffectEnchant, CEncount, CEnergyBall,
    CExplode, CExplosion, CFatalHit, CFire, CFireBall, CFireBreath, CFireBreath2, CFireBurst, CFireShoot,
    CFireSpear, CFireStorm, CFireball, CFlareBurst, CFlowerLight, CFortune, CGalaxyBall, CGlaciation, CGodPower,
    CGroundFire, CGroundFlame, CHeal, CHealing, CHitThrust2, CHitThrust3, CHokaku, CHoumeizan, CIce, CIceNeedle,
    CIceNeedle2, CIceSpecial, CIceberg, CKnifeSkill, CKnifeSkill04, CLaser, CLastCurse, CLightningVolt, CLimeBomb,
    CMachineGun,
    CMagicBarrier, CMagicSquare, CMagma, CMarroSkill7, CMolotov, CMorningShot, CMoveFire, CMoveTornado,
    CPellaSkill7, CPlanetThunderSpark, CPlimStrike, CPointCure, CPopup, CProjectile, CQuillBomb, CRailgun, CReppa,
    CResonance, CRevival, CRotateAttack, CRotateBlow, CRotateFireBall, CRotateHit, CSakura, CSetTrap, CShearHit,
    CSimpleHeal, CSkill, CSkillHit1, CSkillHit10, CSmoke, CSmokeBall, CSmokeTest, CSpecialFire, CSquareTrap,
    CSwordSkill, CSwordSkill04, CSwordSkill05, CTempest, CTeskSkill1, CThunder, CThunderBeam, CThunderVolt,
    CTornado, CTrap, CTwinkle, CTwinkleBom, CUpper, CUpperHitEx, CUpperHitEx2, CVorinAttack, CVorinGourai,
    CVorinHold, CVorinSexy, CWaveImpact, CWindSonic, CWorldEnd, CYinyang, CEffectModel, CEffectThunder, CPrimitive,
    // The spawners.
    CreateBillboard, CreateCylinderFlash, CreateCylinderFlashB, CreatePrimitiveFading, PlayHitThrust3, SmokePuff,
    SpawnBallBurst, SpawnBallFountain, SpawnBallGlow, SpawnBallHit, SpawnBallParticle, SpawnBallRing,
    SpawnBallSparkle, SpawnBallSparks, SpawnBallSwirl, SpawnBlueHitImpact, SpawnBlueSparkBurst, SpawnBlueSparks,
    SpawnBlueWhiteSparks, SpawnCircleFlash, SpawnColoredSparks, SpawnElementBurst, SpawnExplosionSprite,
    SpawnFireSmoke, SpawnHealCross, SpawnHitSparkBurst, SpawnHitSparks, SpawnHitSparksB, SpawnLightningBurst,
    SpawnOrangeHitImpact, SpawnOrangeSparks, SpawnRecordBurst, SpawnShineFlash, SpawnShineHitCombo, SpawnSkillHit10,
    SpawnSmokeCloud, SpawnSmokePuff, SpawnSparkImpact, SpawnSparkShower, SpawnThunderSparks, SpawnTypedSparks,
    SpawnWindRing, CreateLightningRun, CreateThunderBall,
    CCatasStone, SpawnBallBlast,
    SpawnBallDrift,
    SpawnSprayBurst,
    CreateGrowingCircle,
    // The recipes' unnamed spawners.
#define EFFECT_RECIPE_ENUMERATOR(name) name,
    EFFECT_RECIPE_SPAWNERS(EFFECT_RECIPE_ENUMERATOR)
#undef EFFECT_RECIPE_ENUMERATOR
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
// Runs the slot's creator. An empty RecipeN slot runs its default
// (effect/catalogue/recipe_spawners.h); any other empty slot makes nothing:
// one log line, null.
CEffect* CreateEffectBy(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args = {});
