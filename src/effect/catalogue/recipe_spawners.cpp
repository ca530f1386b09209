/*
 * Supplies what an empty RecipeN slot does: it makes the pieces listed for that slot, one after
 * another, with generic constants. The lists are written as short texts; on first use parts_table
 * turns all of them into vectors of creator and texture, and later calls only index into that
 * table. RunRecipeSpawnerDefault sends each piece back through CreateEffectBy, so the pieces are
 * made by whatever functions fill their own slots. The RecipeN enumerators must form one unbroken
 * block that ends right before EffectCreator::count.
 */
#include "effect/catalogue/recipe_spawners.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// The value of the first RecipeN enumerator, and so also the number of enumerators before the
// block. This holds only while Recipe4 heads EFFECT_RECIPE_SPAWNERS: an entry put before it would
// fall outside the block, and IsRecipeSpawner would answer false for it.
constexpr size_t kFirst = static_cast<size_t>(EffectCreator::Recipe4);
// Everything from Recipe4 up to count is taken for a RecipeN slot. A new class or named spawner
// therefore belongs before the block in the enumeration; placed behind it, it would be counted as
// a recipe and need a row in kSpawners.
constexpr size_t kCount = static_cast<size_t>(EffectCreator::count) - kFirst;

// One row of the table below. The slot decides where the pieces go, so the rows may stand in any
// order, but a slot should have just one row: a second would append its pieces to those of the
// first.
struct spawner_text {
    EffectCreator slot;
    // Words are separated by one space and cannot contain one, as the text is split there. A text
    // broken over two source lines is joined by the compiler, so the first half has to end in a
    // space or two words would run together into one. A word may stand twice, as 'circle_04' does
    // for Recipe387, and is then made twice.
    const char* parts;  // creator names, and billboard textures in single quotes
};

using enum EffectCreator;

// What each spawner makes, in order.
constexpr spawner_text kSpawners[] = {
    {Recipe4, "CSmokeBall 'smoke_00'"},
    {Recipe12, "SpawnBallRing SpawnCircleFlash SpawnHitSparks"},
    {Recipe13, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe14, "SpawnBlueHitImpact SpawnCircleFlash"},
    {Recipe15, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe16, "SpawnOrangeHitImpact SpawnCircleFlash"},
    {Recipe17, "SpawnHitSparkBurst SpawnShineFlash SpawnCircleFlash"},
    {Recipe18, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks"},
    {Recipe26, "'blood_00'"},
    {Recipe28, "CCureBadStatus 'ball_02'"},
    {Recipe30, "CBatPoison SpawnBallFountain"},
    {Recipe31, "SpawnSmokePuff CSmoke 'bubble_00'"},
    {Recipe32, "CBatPoison SpawnBallFountain CSmoke"},
    {Recipe35, "'wind_00'"},
    {Recipe48, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe50, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe51, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe52, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe53, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe54, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe55, "SpawnBallGlow CRotateHit"},
    {Recipe61, "SpawnSkillHit10 CSmoke"},
    {Recipe62, "'spark_ball' CHitThrust2 'stone_01' 'circle_11' 'circle_04'"},
    {Recipe63, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' 'circle_11' "
               "'circle_30'"},
    {Recipe64, "'wind_00'"},
    {Recipe65, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe69, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe70, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe71, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe77, "CExplosion 'circle_11' 'circle_04'"},
    {Recipe78, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {Recipe79, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {Recipe80, "SpawnShineFlash 'heart_01'"},
    {Recipe83, "'ball_02'"},
    {Recipe84, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe87, "CConcentrate SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03'"},
    {Recipe93, "'s_spiderweb'"},
    {Recipe94, "'smoke_00' CBatPoison"},
    {Recipe96, "SpawnShineFlash SpawnFireSmoke CFireShoot"},
    {Recipe104, "SpawnShineFlash CreateLightningRun CRailgun 'thunder_00' 'thunder_04'"},
    {Recipe114, "SpawnFireSmoke CFireShoot"},
    {Recipe115, "SpawnFireSmoke CFireShoot"},
    {Recipe116, "SpawnFireSmoke CFireShoot"},
    {Recipe117, "SpawnFireSmoke CFireShoot"},
    {Recipe128, "'ball_02' 'circle_11'"},
    {Recipe130, "CreateCylinderFlashB CSmoke 'spark_ball'"},
    {Recipe132, "CreateCylinderFlashB 'spark_ball'"},
    {Recipe134, "CSmoke 'stone_01'"},
    {Recipe135, "CSmoke 'spark_ball'"},
    {Recipe136, "CSmoke 'spark_ball' SpawnShineFlash CreateCylinderFlash CTwinkleBom CLightningVolt"},
    {Recipe137, "'spark_ball'"},
    {Recipe138, "'spark_ball' CHitThrust2 'ice_01'"},
    {Recipe141, "'ball_02' 'ball_03'"},
    {Recipe144, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe144b, "'spark_ball'"},
    {Recipe151, "SpawnShineFlash CreateLightningRun CreateCylinderFlashB CSmoke 'spark_ball' 'thunder_04'"},
    {Recipe157, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {Recipe158, "SpawnFireSmoke CFireShoot"},
    {Recipe159, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' "
                "'circle_04'"},
    {Recipe160, "SpawnBallRing SpawnCircleFlash"},
    {Recipe162, "SpawnHitSparkBurst SpawnShineFlash"},
    {Recipe163, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks"},
    {Recipe166, "SpawnBallBurst SpawnBallSparks"},
    {Recipe169, "SpawnBallBurst SpawnBallSparks SpawnHitSparks"},
    {Recipe170, "SpawnBallBurst SpawnBallSparks"},
    {Recipe173, "'blood_00'"},
    {Recipe174, "'blood_00'"},
    {Recipe177, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe180, "CEffectModel CreateCylinderFlashB CSmoke 'effect01' 'Circle_11'"},
    {Recipe182, "CRotateAttack 'circle_11' 'circle_04'"},
    {Recipe183, "SpawnSkillHit10 CSmoke"},
    {Recipe186, "CreateCylinderFlash CExplode 'spark_ball' SpawnHitSparkBurst CShearHit"},
    {Recipe187, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks CConcentrate SpawnExplosionSprite CExplode "
                "'circle_11' 'circle_04'"},
    {Recipe188, "CRotateBlow 'circle_11' 'circle_04' 'ball_03' 'effect06'"},
    {Recipe191, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {Recipe192, "'spark_ball' CHitThrust2 'stone_01' 'circle_11' 'circle_04'"},
    {Recipe199, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe200, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe201, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe202, "CRotateAttack CreateThunderBall CEffectThunder 'circle_11' 'circle_04' 'thunder_00'"},
    {Recipe203, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {Recipe204, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe205, "CRotateBlow 'circle_11' 'circle_04'"},
    {Recipe209, "'ball_03' 'ball_05' CMachineGun 'hit1' 'shine_00' 'ball_02'"},
    {Recipe222, "CEffectModel CreateCylinderFlashB CSmoke 'effect01' 'Circle_11'"},
    {Recipe224, "SpawnSkillHit10 'circle_11' 'circle_04'"},
    {Recipe233, "SpawnLightningBurst 'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {Recipe234, "CPrimitive"},
    {Recipe234b, "'ball_02'"},
    {Recipe235, "CPrimitive 'ball_02' 's_ring0'"},
    {Recipe236, "CPrimitive 'ball_02' 's_ring0' 'circle_04'"},
    {Recipe237, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe238, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe239, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe241, "CRotateAttack 'circle_11' 'circle_04'"},
    {Recipe242, "CRotateAttack 'circle_11' 'circle_04'"},
    {Recipe248, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe252, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe255, "'smoke_00'"},
    {Recipe255b, "'spark_ball'"},
    {Recipe264, "CExplosion 'circle_11' 'ball_03'"},
    {Recipe274, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe275, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe276, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {Recipe279, "'s_spiderweb' 'circle_17'"},
    {Recipe280, "SpawnWindRing 'ball_03'"},
    {Recipe284, "'bubble_00'"},
    {Recipe285, "'circle_11'"},
    {Recipe285b, "'ball_02'"},
    {Recipe286, "'circle_11'"},
    {Recipe286b, "'ball_02'"},
    {Recipe287, "'ball_02' 'hit1' 'ball_03' 'circle_11' 'Bubble_add'"},
    {Recipe288, "SpawnBallHit SpawnBallSparks 'ball_02' CExplode 'circle_11'"},
    {Recipe289, "SpawnBallHit SpawnBallSparks SpawnHitSparks 'ball_02' CExplode 'circle_11'"},
    {Recipe290, "SpawnShineFlash 'ball_03'"},
    {Recipe291, "'ball_03' 'ball_02' 'hit1' 'hit2'"},
    {Recipe295, "SpawnShineFlash 'ball_03'"},
    {Recipe296, "SpawnShineFlash 'ball_03'"},
    {Recipe297, "'circle_11'"},
    {Recipe298, "'circle_11'"},
    {Recipe299, "'circle_11'"},
    {Recipe300, "'circle_11'"},
    {Recipe301, "'circle_11'"},
    {Recipe302, "'circle_11'"},
    {Recipe308, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe309, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe310, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe312, "'ball_02'"},
    {Recipe314, "'ball_02'"},
    {Recipe335, "CMolotov 'circle_11' 'circle_04'"},
    {Recipe336, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe337, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe343, "'circle_11'"},
    {Recipe363, "SpawnSmokePuff CSmoke 'bubble_00'"},
    {Recipe384, "SpawnShineFlash CreateLightningRun CRailgun 'thunder_00' 'thunder_04'"},
    {Recipe385, "'spark_ball'"},
    {Recipe386, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks CConcentrate SpawnExplosionSprite CExplode "
                "'circle_11' 'circle_04'"},
    {Recipe387, "CConcentrate SpawnHitSparks SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03' 'circle_04'"},
    {Recipe388, "'circle_17'"},
    {Recipe390, "CHealing 'ball_02' 'cross_01'"},
    {Recipe391, "CDowner 'cross_01'"},
    {Recipe395, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB CBatPoison SpawnBallFountain CSmoke"},
    {Recipe396, "'s_spiderweb'"},
    {Recipe397, "'smoke_00' CBatPoison"},
    {Recipe398, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' "
                "'circle_04'"},
    {Recipe399, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' "
                "'circle_11' 'circle_30'"},
    {Recipe401, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe403, "'ball_02'"},
    {Recipe404, "'kyper0'"},
    {Recipe405, "'kyper0'"},
    {Recipe405b, "'ball_03'"},
    {Recipe407, "CConcentrate 'circle_04'"},
    {Recipe412, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe413, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {Recipe414, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe414b, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe415, "'magic_01' 'magic_02'"},
    {Recipe421, "CCureBadStatus 'wind_00' 'cross_00'"},
    {Recipe428, "CFire CreateCylinderFlash CConcentrate 'wind_00'"},
    {Recipe430, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe431, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe434, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {Recipe435, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02'"},
    {Recipe438, "CFireSpear 'spear_n' 'sword_n'"},
    {Recipe439, "CFireSpear 'spear_f'"},
    {Recipe440, "CFireSpear 'spear_n' 'sword_n'"},
    {Recipe441, "'wind_00'"},
    {Recipe442, "'wind_00'"},
    {Recipe443, "'wind_00'"},
    {Recipe444, "CConcentrate CreateCylinderFlashB CEffectModel 'wind_00' 'circle_11' 'circle_04' 'effect01'"},
    {Recipe453, "'ball_02'"},
    {Recipe456, "CConcentrate SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03'"},
    {Recipe457, "CConcentrate SpawnHitSparks SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03' 'circle_04'"},
    {Recipe464, "'ball_02'"},
    {Recipe465, "CreateCylinderFlash CExplode 'spark_ball' SpawnHitSparkBurst CShearHit"},
    {Recipe466, "'kyper0' 'wind_00' 'wind_00'"},
    {Recipe467, "'blood_01'"},
    {Recipe481, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe482, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe483, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe484, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe485, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe486, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe488, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe490, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe491, "CreateCylinderFlashB CSmoke CExplode"},
    {Recipe492, "CConcentrate 'circle_04' 'hit2'"},
    {Recipe493, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe494, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe495, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe496, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe497, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe498, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe499, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe500, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe501, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe502, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe503, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe504, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe514, "'blood_00'"},
    {Recipe531, "CMolotov 'circle_11' 'circle_04'"},
    {Recipe541, "SpawnBlueHitImpact SpawnCircleFlash SpawnBallSparkle CTeskSkill1 'hit1'"},
    {Recipe542, "SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
                "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02'"},
    {Recipe543, "SpawnBallGlow CRotateHit"},
    {Recipe546, "'spark_ball' SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
                "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe550, "CEffectModel 'effect06'"},
    {Recipe553, "CEffectModel CRotateHit 'effect06'"},
    {Recipe554, "SpawnBallSparkle SpawnHitSparksB CreateCylinderFlash 'hit1' 'circle_30' 'ball_02'"},
    {Recipe555, "SpawnSmokeCloud CPellaSkill7 'circle_11' 'circle_04' 'ball_02'"},
    {Recipe559, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe560, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe561, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe562, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe563, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {Recipe565, "CConcentrate 'circle_04' 'hit2'"},
    {Recipe567, "CRotateBlow 'circle_11' 'circle_04'"},
    {Recipe580, "'circle_02' 'circle_11'"},
    {Recipe581, "SpawnBallGlow CRotateHit"},
    {Recipe583, "SpawnBallFountain CSmoke CBatStatus"},
    {Recipe585, "CreateCylinderFlash SpawnHitSparkBurst SpawnThunderSparks 'hit1'"},
    {Recipe586, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' "
                "'circle_11' 'circle_30'"},
    {Recipe587, "CRotateBlow CSakura 'circle_11' 'circle_04' 'sakura'"},
    {Recipe589, "SpawnHealCross 'circle_11' 'cross_00'"},
    {Recipe590, "'cross_01'"},
    {Recipe593, "CSakura 'maple'"},
    {Recipe594, "CEffectModel CMolotov CFireStorm 'effect06' 'smoke_00' CSakura 'maple' 'maple'"},
    {Recipe596, "SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1'"},
    {Recipe600, "'ball_02' 'ball_03'"},
    {Recipe602, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {Recipe603, "SpawnOrangeHitImpact SpawnCircleFlash"},
    {Recipe609, "'hit2' SpawnBallSparks SpawnCircleFlash SpawnShineFlash"},
    {Recipe610, "'hit2' SpawnBallSparks SpawnCircleFlash SpawnShineFlash"},
    {Recipe612, "'musical01'"},
    {Recipe618, "SpawnSmokeCloud SpawnBallBurst SpawnBallSparks SpawnHitSparksB"},
    {Recipe621, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' "
                "'circle_11' 'circle_30'"},
    {Recipe622, "SpawnSmokeCloud CPellaSkill7 'circle_11' 'circle_04' 'ball_02'"},
    {Recipe623, "SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
                "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02'"},
    {Recipe624, "'spark_ball' SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
                "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe627, "SpawnBallBurst SpawnBallSparks SpawnHitSparks SpawnCircleFlash CDownHitEx"},
    {Recipe628, "CConcentrate SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03'"},
    {Recipe647, "'circle_17' 'circle_11'"},
    {Recipe650, "SpawnBallSparkle SpawnHitSparks 'circle_30' 'ball_02'"},
    {Recipe654, "'fuda' 'cross_01'"},
    {Recipe655, "'fuda' 'cross_01'"},
    {Recipe656, "'fuda' 'cross_01'"},
    {Recipe657, "'circle_17' 'circle_11'"},
    {Recipe660, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {Recipe663, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe664, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe665, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe668, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {Recipe670, "'ice_01'"},
    {Recipe672, "SpawnHitSparkBurst 'circle_11' 'circle_02' 'circle_04' 'circle_30' 'ball_02'"},
    {Recipe674, "CEffectModel 'effect06' 'smoke' 'cross_01'"},
    {Recipe675, "CFire CreateCylinderFlash CConcentrate 'wind_00'"},
    {Recipe682, "CEffectModel SpawnHealCross 'ice_00' 'ball_02'"},
    {Recipe683, "'ball_02'"},
    {Recipe684, "'ball_02' 'circle_11'"},
    {Recipe714, "CCombo SpawnBallFountain 'shikigami'"},
    {Recipe716, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe717, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {Recipe719, "SpawnBallRing SpawnCircleFlash SpawnHitSparks 'circle_11' 'circle_02' 'circle_04'"},
    {Recipe723, "CEffectModel CMolotov CFireStorm 'effect06' 'smoke_00'"},
    {Recipe724, "CMolotov CFireStorm"},
    {Recipe725, "SpawnSparkImpact SpawnBallRing SpawnCircleFlash SpawnHitSparks"},
};
// A name added to EFFECT_RECIPE_SPAWNERS without a row here stops the build. Only the number of
// rows is compared, so check the slot when copying a row: one slot named twice and another
// forgotten gives the same count, and the forgotten one would have no pieces.
static_assert(std::size(kSpawners) == kCount, "every unnamed spawner has its pieces");

// Finds an enumerator by its exact spelling in EffectCreatorName. Case matters: CFireBall and
// CFireball are two different creators. EffectCreator::count means not found, which is free for
// that use as it names no slot. The search is linear, but parts_table runs it only while the table
// is being built.
EffectCreator creator_named(std::string_view name) {
    // Stops before Recipe4, so a text cannot name another RecipeN spawner. This keeps the defaults
    // from running each other: a piece that was itself a RecipeN slot could lead back to the one
    // being run and never end.
    for (size_t i = 0; i < kFirst; ++i)
        if (name == EffectCreatorName(static_cast<EffectCreator>(i))) return static_cast<EffectCreator>(i);
    return EffectCreator::count;
}

// The pieces read from the texts once; an unknown name is left out (the
// tests check that none is).
const std::array<std::vector<RecipeSpawnerPart>, kCount>& parts_table() {
    // Built on the first call and kept until the program ends, so the references given out and the
    // texture strings inside stay valid. Building it reads only kSpawners and the constant creator
    // names, so it does not matter which creator slots are filled at that moment.
    static const auto table = [] {
        std::array<std::vector<RecipeSpawnerPart>, kCount> out;
        for (const spawner_text& s : kSpawners) {
            // Shifts the enumerator to an index from zero: Recipe4 gets 0, Recipe12 gets 1. The
            // slot must be a RecipeN one, since a lower enumerator would wrap round to a huge
            // index.
            auto& parts = out[static_cast<size_t>(s.slot) - kFirst];
            std::string_view text = s.parts;
            // Takes one word off the front in each pass. For Recipe4's text the first pass finds
            // the space at 10, takes CSmokeBall and leaves 'smoke_00' with its quotes; the second
            // finds no space, takes the rest and leaves the text empty, which ends the loop. The
            // pieces keep the order of the words, and they are made in that order.
            while (!text.empty()) {
                const size_t space = text.find(' ');
                const std::string_view word = text.substr(0, space);
                // The last word needs its own case here: npos + 1 wraps to 0, and substr(0) would
                // give the same text again without end.
                text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
                // A quoted word is a texture, stored without its quotes as a CreateBillboard
                // piece: 'ball_02' has nine characters with its quotes, and the seven from index 1
                // are kept. The length test comes first because front and back are undefined on an
                // empty word, and so that a lone quote mark does not count as a pair. Texture
                // names are not checked here, unlike creator names.
                if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
                    parts.push_back({EffectCreator::CreateBillboard, std::string(word.substr(1, word.size() - 2))});
                else if (const EffectCreator c = creator_named(word); c != EffectCreator::count)
                    parts.push_back({c, {}});
            }
        }
        return out;
    }();
    return table;
}

}  // namespace

// CreateEffectBy relies on this to choose between running a default and logging an empty slot, and
// RecipeSpawnerParts to keep its index inside the table. EffectCreator::count equals kFirst +
// kCount and is already outside.
bool IsRecipeSpawner(EffectCreator which) {
    const auto i = static_cast<size_t>(which);
    return i >= kFirst && i < kFirst + kCount;
}

// Answers the built-in list whether or not the slot has been filled with a function of its own, so
// it does not tell what CreateEffectBy will do for that slot. The first call for a RecipeN slot
// pays for reading all the texts.
const std::vector<RecipeSpawnerPart>& RecipeSpawnerParts(EffectCreator which) {
    // Other enumerators get this shared empty vector, so a caller can loop over the answer without
    // a check. It is static because the function returns a reference, which must outlive the call.
    static const std::vector<RecipeSpawnerPart> none;
    return IsRecipeSpawner(which) ? parts_table()[static_cast<size_t>(which) - kFirst] : none;
}

// Makes the pieces of one spawner from the same unchanged record, so all of them get its position,
// scale and values. A piece whose own slot is empty logs one line and the loop goes on: with no
// slots filled, Recipe12 logs three lines and answers null. A value that is not a RecipeN slot has
// no pieces and answers null as well.
CEffect* RunRecipeSpawnerDefault(EffectCreator which, const EffectParam& record) {
    CEffect* main = nullptr;
    for (const RecipeSpawnerPart& part : RecipeSpawnerParts(which)) {
        // Made anew for each piece, so that a billboard's constants do not reach the creator after
        // it, as with 'smoke_00' before CBatPoison in Recipe94. Pieces other than billboards get
        // zeros and a null name, so their creators must accept those.
        EffectCreatorArgs args;
        // The name set here points into the static table, so the string outlives the call.
        if (part.creator == EffectCreator::CreateBillboard) {
            // A particle that shows for half a second at the record's size.
            args.name = part.texture.c_str();
            args.values[0] = 0.5f;
            // Only x of the scale is used here. It is 0 in a default record, so a caller filling
            // one by hand has to set it; play_effect_at sets 1.
            args.values[1] = record.scale.x;
            // Opaque white in D3DCOLOR's alpha, red, green, blue order; this constant does not
            // follow the record's variant.
            args.colours[0] = 0xFFFFFFFFu;
            args.ints[0] = 5;
        }
        // The last piece that answers an effect becomes the result, and a null answer does not
        // wipe out an earlier one. For Recipe28 that is the effect of the 'ball_02' billboard if
        // its creator gives one, otherwise that of CCureBadStatus. Reordering the words of a text
        // can therefore change which effect the caller gets.
        if (CEffect* made = CreateEffectBy(part.creator, record, args)) main = made;
    }
    return main;
}
