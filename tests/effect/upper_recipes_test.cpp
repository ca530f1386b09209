// The recipes of numbers 361 to 725 against their rows written out by hand
// (what each number makes in order with its constants, the sounds it plays
// and the effect it hands back), then the families and the rows with rules
// of their own.
#include "recipe_fixture.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/recipe_table.h"
#include "effect/catalogue/upper_recipes.h"
#include "effect/skills/popup.h"
#include "effect/skills/skill_creators.h"

#include "engine/xorshift.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace upper_recipes_test {

using namespace recipe_fixture;
using testsupport::effect_creator_recorder;

// Plays effect numbers and checks what each one makes, which sounds it starts and which effect it
// returns. In most tests recording creators stand in for the real ones, so a played number leaves
// its calls in the recorder, its sounds in sounds() and its live effects in entries(). The first
// test turns that record into one line of text per number and compares it with a table. The later
// tests look at arguments, positions and times that the text doesn't carry. Cases share these
// lists, so they must be emptied between plays wherever a test counts or indexes them.
class UpperRecipes : public Recipes {};

// One effect number with the full text that run() must return for it.
struct Row {
    int32_t number;
    // Creators stand in the order called, with texture names in quotes, colours as alpha, red,
    // green, blue in hex, and *n for n equal calls in a row. Sounds follow the bar, where +1.3 is
    // a delay. An arrow names the effect handed back. So "CTrap(78000000) => CTrap" is one trap in
    // half-clear black, returned to the caller and without a sound.
    const char* expected;
};

// Written from the rows: "[...]" spawners shown by what they make.
const Row kRows[] = {
    {363, "SpawnSmokePuff CSmoke 'bubble_00' | ef072 ef098 ef077b"},
    {364, "CBatFailItem(A0C86432,78C86432)"},
    {366, "CCureBadStatus(A032C832)"},
    {367, "CCureBadStatus(A0C86496)"},
    {368, "CCureBadStatus(A0C86432)"},
    {369, "CCureBadStatus(A0969632)"},
    {370, "CCureBadStatus(A064FA14)"},
    {371, "CCureBadStatus(78FFFFFF)"},
    {372, "CUpper(C8000000) CEffectEnchant(64000000) => CEffectEnchant"},
    {373, "SpawnHitSparksB CreateBillboard'circle_30'(64FFFFFF)*2 | sc015"},
    {382, "CSpecialFire"},
    {384, "SpawnShineFlash CreateLightningRun CRailgun 'thunder_00' 'thunder_04'"},
    {385, "CreatePrimitiveFading'circle_11'(64FF6446)*2 CreatePrimitiveFading'circle_04'(64C86432) 'spark_ball'*2 "
          "CHitThrust3 | ef704 ef933 ef061 sb006"},
    {386, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks CConcentrate SpawnExplosionSprite CExplode 'circle_11' "
          "'circle_04'"},
    {387, "CConcentrate SpawnHitSparks SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03' 'circle_04'"},
    {388, "'circle_17'"},
    {389, "CKnifeSkill(A06464C8)"},
    {390, "CHealing 'ball_02' 'cross_01'"},
    {391, "CDowner 'cross_01'"},
    {393, "CSakura"},
    {394, "CFatalHit(C8969632,C8969632) CreateThunderBall | ef153 ef098"},
    {395, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB CBatPoison SpawnBallFountain CSmoke"},
    {396, "CreateBillboard'circle_11'(6487CDEB)*2 CreateBillboard's_spiderweb'(28FFFFFF) CConcentrate(786464C8) "
          "'s_spiderweb'"},
    {397, "'smoke_00' CBatPoison CreateBillboard'circle_04'(A0F0F0F0) CreateBillboard'circle_11'(A0C8C8C8)*6 "
          "CreateBillboard'circle_11'(A0643296)*6 | ef077c ef807z+1.3 ef063+1.3 ef064+1.3 ef098+1.3 ef103+1.3"},
    {398, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' 'circle_04' "
          "CreateBillboard'circle_04'(A0F0F0F0) CConcentrate(A0000000)"},
    {399, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' 'circle_11' "
          "'circle_30' CDrain"},
    {400, "CByako"},
    {401, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {403, "'ball_02'"},
    {404, "'kyper0' CUpper(C864FA14) | ef064 ef109"},
    {405, "'kyper0'*3 'ball_03' CUpper(C864FA14)"},
    {407, "CConcentrate 'circle_04'"},
    {408, "CConcentrate 'circle_04'"},
    {409, "SpawnBallGlow CCrush | ef060 ef061"},
    {410, "CCrush | ef073 ef810 ef803 ef806"},
    {411, "CCrush"},
    {412, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11' | ef153 ef931"},
    {413, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11' | ef153 ef931 ef930b%95 ef803"},
    {414, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross "
          "'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel "
          "SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' "
          "'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing "
          "SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' "
          "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' | ef806 ef803 ef095+0.8 ef376+0.8 ef806+0.8 "
          "ef803+0.8"},
    {415, "'magic_01' 'magic_02'"},
    {416, "CRevival"},
    {417, "CRevival"},
    {418, "CRevival"},
    {419, "CWorldEnd"},
    {420, "CWorldEnd"},
    {421, "CCureBadStatus 'wind_00' 'cross_00'"},
    {422, "CCurseRain"},
    {423, "CUpper"},
    {424, "CGalaxyBall"},
    {425, "CIceberg"},
    {426, "CCatastrophe"},
    {427, "CTempest"},
    {428, "CFire CreateCylinderFlash CConcentrate 'wind_00'"},
    {429, "CByako"},
    {430, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks SpawnCircleFlash "
          "SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks SpawnCircleFlash "
          "SpawnBallBurst SpawnBallSparks SpawnCircleFlash CRotateHit"},
    {431, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {432, "CRotateHit"},
    {433, "CSkillHit10"},
    {434, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {435, "CreateBillboard'circle_11'(50644BC8)*4 CreateBillboard'circle_02'(80808080)*4 "
          "CreateBillboard'circle_04'(50FFFFFF)*2 SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' "
          "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' | ef908 ef909 ef933 ef044"},
    {436, "CFireSpear | ef075b ef109b"},
    {437, "SpawnHitSparkBurst SpawnShineFlash*2 SpawnHitSparks SpawnCircleFlash"},
    {438, "CFireSpear 'spear_n' 'sword_n'"},
    {439, "CFireSpear 'spear_f'"},
    {440, "CFireSpear 'spear_n' 'sword_n'"},
    {441, "'wind_00' | sb021 ef908 ef909 ef044"},
    {442, "CreateBillboard'circle_04'(50FF6446)*2 CConcentrate(78FFFFFF) 'wind_00' | sb022 ef908 ef909 ef933 ef044 "
          "ef703"},
    {443, "'wind_00' | sb021 ef908 ef909 ef044"},
    {444, "CConcentrate CreateCylinderFlashB CEffectModel 'wind_00' 'circle_11' 'circle_04' 'effect01'"},
    {445, "CVorinHold*6 | ef037 ef044"},
    {446, "CVorinSexy"},
    {447, "CVorinGourai*7 | ef933"},
    {448, "CFireSpear"},
    {449, "CFireSpear"},
    {450, "CVorinAttack | ef037"},
    {451, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB | sb020 sb023"},
    {452, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB | sb020 sb023"},
    {453, "'ball_02' | ef098"},
    {454, "SpawnBallBurst SpawnBallSparks SpawnHitSparks SpawnCircleFlash | sb021"},
    {456, "CConcentrate SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03' SpawnBallGlow "
          "CRotateHit(C8C85032) | ef060+0.2 ef061+0.2 ef073+0.2 ef810+0.2"},
    {457, "CConcentrate SpawnHitSparks SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03' 'circle_04' "
          "SpawnBallGlow CRotateHit(C8C85032) | ef060+0.2 ef061+0.2 ef073+0.2 ef810+0.2 ef803+0.2 ef806+0.2"},
    {458, "CUpper(C8C83232) CUpper(C8C85032) CSmoke(A0F0F0F0)*2"},
    {459, "CDarkMagic"},
    {460, "CUpper"},
    {462, "CFireBreath"},
    {463, "CMarroSkill7*8 | ef077 ef146b+1 ef930b+1"},
    {464, "'ball_02'*2 SpawnWindRing*28 | ef212 ef213"},
    {465, "CreateCylinderFlash CExplode 'spark_ball' SpawnHitSparkBurst CShearHit"},
    {466, "'kyper0' 'wind_00'*2"},
    {467, "'blood_01'"},
    {468, "SpawnSparkImpact"},
    {481, "CreateCylinderFlashB CSmoke CExplode"},
    {487, "CreateCylinderFlashB CSmoke CExplode"},
    {482, "CreateCylinderFlashB CSmoke CExplode | ef073"},
    {483, "CreateCylinderFlashB CSmoke CExplode | ef073 ef803"},
    {484, "CreateCylinderFlashB CSmoke CExplode"},
    {485, "CreateCylinderFlashB CSmoke CExplode | ef073"},
    {486, "CreateCylinderFlashB CSmoke CExplode | ef073 ef803"},
    {488, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross "
          "'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel "
          "SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' "
          "'ball_02'"},
    {489, "CreateThunderBall"},
    {490, "CreateCylinderFlashB CSmoke CExplode"},
    {491, "CreateCylinderFlashB CSmoke CExplode | ef073"},
    {492, "CConcentrate 'circle_04' 'hit2'"},
    {493, "SpawnBallFountain CSmoke CBatStatus"},
    {494, "SpawnBallFountain CSmoke CBatStatus"},
    {495, "SpawnBallFountain CSmoke CBatStatus"},
    {496, "SpawnBallFountain CSmoke CBatStatus"},
    {497, "SpawnBallFountain CSmoke CBatStatus"},
    {498, "SpawnBallFountain CSmoke CBatStatus"},
    {499, "SpawnBallFountain CSmoke CBatStatus"},
    {500, "SpawnBallFountain CSmoke CBatStatus"},
    {501, "SpawnBallFountain CSmoke CBatStatus"},
    {502, "SpawnBallFountain CSmoke CBatStatus"},
    {503, "SpawnBallFountain CSmoke CBatStatus"},
    {504, "SpawnBallFountain CSmoke CBatStatus"},
    {505, "SpawnBallSparkle"},
    {506, "SpawnBallSparkle SpawnHitSparks*3 | sb005"},
    {507, "SpawnBallSparkle SpawnHitSparks*3 | sb005"},
    {508, "CCriticalHit(7864B4DC,A06464C8) | ef933"},
    {509, "CCriticalHit(78C83232,A0C83232) | sb023 sb024"},
    {510, "CreateThunderBall"},
    {512, "CSkill | ef107"},
    {513, "CMagicSquare(286464C8) CMagicSquare(506464C8) | ef805"},
    {514, "'blood_00'"},
    {527, "CMoveFire(A0C85032)"},
    {528, "CMoveFire(786464C8)"},
    {529, "CMolotov"},
    {531, "CMolotov 'circle_11' 'circle_04'"},
    {532, "CMolotov(786464C8,C83232C8) | ef063 ef064"},
    {533, "CMolotov(786464C8,C83232C8) | ef063 ef064 ef704"},
    {534, "CreatePrimitiveFading'circle_11'(646464C8)*2 CreatePrimitiveFading'circle_04'(64FFFFFF) "
          "CMolotov(786464C8,C83232C8) | ef063 ef064 ef704 ef703"},
    {535, "CIce"},
    {536, "CIce"},
    {537, "CIce"},
    {538, "CThunder | ef153 ef931"},
    {539, "CThunder | ef153 ef931 ef930"},
    {540, "CThunder | ef153 ef931 ef930 ef803"},
    {541, "SpawnBlueHitImpact SpawnCircleFlash SpawnBallSparkle CTeskSkill1 'hit1'"},
    {542, "SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks SpawnCircleFlash "
          "CTeskSkill1 'circle_30' 'ball_02'"},
    {543, "SpawnBallGlow CRotateHit"},
    {544, "SpawnBallGlow*2"},
    {545, "CRotateHit(C86464C8) | ef060 ef061 ef073 ef810"},
    {546, "'spark_ball' SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
          "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {547, "CreateBillboard'circle_11'(646464C8)*2 CreateBillboard'circle_04'(64FFFFFF) CHoumeizan"},
    {548, "CRotateHit"},
    {549, "CRotateHit(C8C83232) | ef073 ef810"},
    {550, "CEffectModel 'effect06' CRotateHit"},
    {552, "CDirImpact"},
    {553, "CEffectModel CRotateHit 'effect06'"},
    {554, "SpawnBallSparkle SpawnHitSparksB CreateCylinderFlash 'hit1' 'circle_30' 'ball_02'"},
    {555, "SpawnSmokeCloud CPellaSkill7 'circle_11' 'circle_04' 'ball_02'"},
    {559, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {560, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {561, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {562, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {563, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {564, "CGlaciation"},
    {565, "CConcentrate 'circle_04' 'hit2'"},
    {566, "CDrain"},
    {567, "CRotateHit CRotateBlow 'circle_11' 'circle_04'"},
    {568, "CFireStorm"},
    {569, "SpawnOrangeSparks"},
    {570, "SpawnBlueSparkBurst"},
    {571, "SpawnBlueSparks"},
    {572, "SpawnBallParticle"},
    {573, "SpawnColoredSparks"},
    {574, "CHitThrust2"},
    {575, "CHitThrust2"},
    {576, "CGodPower"},
    {577, "CBubblePoison(C832C832)"},
    {578, "CBubblePoison(C8C86432)"},
    {579, "CreateCylinderFlashB(A06464C8,C8C85032) CSmoke(A0C8C8C8) | sb006"},
    {580, "'circle_02' 'circle_11'"},
    {582, "CBatPoison(A0000000,78000000) CBatPoison(A0643296,78643296) | ef807z ef063 ef064 ef098 ef103"},
    {583, "SpawnBallFountain CSmoke CBatStatus SpawnBallFountain CSmoke CBatStatus | ef807z ef063 ef064 ef098 ef103"},
    {585, "CreateCylinderFlash SpawnHitSparkBurst SpawnThunderSparks 'hit1' CreateCylinderFlash SpawnHitSparkBurst "
          "SpawnThunderSparks 'hit1'"},
    {586, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' 'circle_11' "
          "'circle_30' CSakura(F0643296)"},
    {587, "CRotateBlow CSakura 'circle_11' 'circle_04' 'sakura'"},
    {588, "CKnifeSkill"},
    {589, "SpawnHealCross 'circle_11' 'cross_00'"},
    {590, "'cross_01'"},
    {591, "SpawnShineHitCombo | sb023"},
    {592, "CArrow"},
    {593, "CSakura 'maple' CSakura 'maple' CSakura 'maple' CSakura 'maple' CSmokeBall"},
    {594, "CEffectModel CMolotov CFireStorm 'effect06' 'smoke_00' CSakura 'maple'*2"},
    {595, "SpawnBlueWhiteSparks"},
    {596, "SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks "
          "'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1' "
          "SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks "
          "'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1' "
          "SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks "
          "'circle_11' 'ball_03' 'hit1' SpawnHitSparkBurst SpawnHitSparks 'circle_11' 'ball_03' 'hit1'"},
    {597, "CSquareTrap(C832C832) => CSquareTrap"},
    {598, "CSquareTrap(C83232C8) => CSquareTrap"},
    {601, "CreateBillboard'circle_11'(64C86432)*2 CreateBillboard'circle_04'(64FFFFFF) SpawnOrangeHitImpact "
          "SpawnCircleFlash CUpperHitEx2"},
    {602, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash CDownHitEx"},
    {603, "SpawnOrangeHitImpact SpawnCircleFlash CDownHitEx"},
    {604, "SpawnSparkImpact"},
    {605, "SpawnSparkImpact"},
    {609, "'hit2' SpawnBallSparks SpawnCircleFlash SpawnShineFlash"},
    {610, "'hit2' SpawnBallSparks SpawnCircleFlash SpawnShineFlash SpawnHitSparks"},
    {611, "CArrow"},
    {612, "'musical01'"},
    {614, "CHealing(C8A050F0)"},
    {615, "CHealing(C8A050F0)"},
    {616, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB | sb020 sb023"},
    {617, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB | sb020 sb023"},
    {618, "SpawnSmokeCloud SpawnBallBurst SpawnBallSparks SpawnHitSparksB"},
    {619, "SpawnHitSparkBurst SpawnShineFlash*2 SpawnCircleFlash"},
    {620, "SpawnHitSparkBurst SpawnShineFlash*2 SpawnHitSparks SpawnCircleFlash"},
    {621, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' 'circle_11' "
          "'circle_30'"},
    {622, "SpawnSmokeCloud CPellaSkill7 'circle_11' 'circle_04' 'ball_02'"},
    {623, "SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks SpawnCircleFlash "
          "CTeskSkill1 'circle_30' 'ball_02'"},
    {624, "'spark_ball' SpawnBallSparkle SpawnSparkImpact SpawnHitSparks SpawnBallBurst SpawnBallSparks "
          "SpawnCircleFlash CTeskSkill1 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {625, "CHoumeizan"},
    {626, "CreateBillboard'circle_11'(64C86432)*2 CreateBillboard'circle_04'(64FFFFFF) CMarroSkill7*6"},
    {627, "SpawnBallBurst SpawnBallSparks SpawnHitSparks SpawnCircleFlash CDownHitEx"},
    {628, "CreateBillboard'circle_04'(50FF6446)*2 CConcentrate(78FFFFFF) SpawnHitSparks*2 CConcentrate "
          "SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03'"},
    {629, "CReppa"},
    {630, "CCureBadStatus(A05050FF)"},
    {631, "CCureBadStatus(A0C83232)"},
    {647, "'circle_17' 'circle_11'"},
    {648, "SpawnHitSparkBurst SpawnShineFlash*2 SpawnCircleFlash"},
    {649, "SpawnHitSparkBurst SpawnShineFlash*2 SpawnHitSparks SpawnCircleFlash"},
    {651, "CreateBillboard'circle_11'(646464C8)*2 CreateBillboard'circle_04'(64FFFFFF) SpawnBlueHitImpact "
          "SpawnCircleFlash CUpperHitEx2"},
    {652, "CUpper(C832C832)"},
    {653, "CUpper(C8C83232)"},
    {657, "'circle_17' 'circle_11'"},
    {658, "CAria => CAria"},
    {659, "CHitThrust3 | ef704 ef044"},
    {660, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {661, "CGalaxyBall"},
    {662, "CSpecialFire"},
    {663, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {664, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {665, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross "
          "'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel "
          "SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' "
          "'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing "
          "SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' "
          "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross "
          "'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel "
          "SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' "
          "'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing "
          "SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' "
          "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross "
          "'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel "
          "SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' "
          "'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing "
          "SpawnHealCross 'ice_00' 'ball_02' CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02' "
          "CGlaciation"},
    {668, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {669, "SpawnHitSparkBurst SpawnSmokeCloud"},
    {670, "SpawnHitSparkBurst 'ice_01'*2"},
    {671, "SpawnHitSparkBurst SpawnThunderSparks"},
    {672, "SpawnHitSparkBurst 'circle_11' 'circle_02' 'circle_04' 'circle_30' 'ball_02'"},
    {674, "CEffectModel 'effect06' 'smoke' 'cross_01'"},
    {675, "CFire CreateCylinderFlash CConcentrate 'wind_00'"},
    {676, "CFire"},
    {677, "CBlizzard"},
    {678, "CBlizzard"},
    {680, "SpawnExplosionSprite*20 CExplode(8CC85032)*3 | ef073 ef060 ef061"},
    {682, "CEffectModel SpawnHealCross 'ice_00' 'ball_02'"},
    {683, "'ball_02'*2 SpawnBallParticle*6"},
    {684, "'ball_02' 'circle_11'"},
    {685, "CPointCure(C864FA14)"},
    {686, "CPointCure(C864FA14)"},
    {687, "CPointCure(C8FFD700)"},
    {688, "CPointCure(FFFF6446)"},
    {689, "CPointCure(FFFF6446)"},
    {690, "CHealing(C850C810)"},
    {691, "CHealing(C850C810)"},
    {692, "CHealing(C850C810)"},
    {693, "CBlizzard*2"},
    {694, "CBlizzard"},
    {695, "SpawnTypedSparks"},
    {705, "CTwinkle => CTwinkle"},
    {706, "CCircleTrap => CCircleTrap"},
    {709, "SpawnBallSwirl | ef105"},
    {710, "CSakura(D2FFFFFF)"},
    {711, "CSakura(E1FFFFFF)"},
    {712, "CSakura(E1FFFFFF)"},
    {713, "CSakura(D2FFFFFF)"},
    {714, "CCombo SpawnBallFountain 'shikigami'"},
    {716, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {717, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04' "
          "SpawnBallGlow*25 CRotateHit(F0C83232) | ef060+0.2 ef061+0.2 ef073+0.2 ef810+0.2"},
    {718, "CKnifeSkill"},
    {719, "SpawnBallRing SpawnCircleFlash SpawnHitSparks 'circle_11' 'circle_02' 'circle_04'"},
    {720, "CBatPoison"},
    {721, "CUpper"},
    {722, "CFortune"},
    {723, "CEffectModel CMolotov CFireStorm 'effect06' 'smoke_00'"},
    {724, "CMolotov CFireStorm"},
    {725, "SpawnSparkImpact SpawnBallRing SpawnCircleFlash SpawnHitSparks"},
    // The rows that build the catalogue's own effects or take fixed lists.
    {365, "| ef072 ef103 ef098 ef077b"},
    {392, "CHealing(C86464C8)"},
    {402, "=> own"},
    {551, "CreateCylinderFlashB(4B6464C8,5AC86432) | ef073"},
    {584, "CreatePrimitiveFading'circle_11'(64FFFFFF)*2 | ef109 ef805 se910 se911 ef060 ef073"},
    {715, "=> own"},
    {650, "CreateBillboard'circle_11'(50644BC8)*9 CreateBillboard'circle_04'(50FFFFFF)*6 SpawnBallSparkle "
          "SpawnHitSparks 'circle_30' 'ball_02' SpawnBallSparkle SpawnHitSparks 'circle_30' 'ball_02' "
          "SpawnBallSparkle SpawnHitSparks 'circle_30' 'ball_02' | ef909 ef909 ef909 ef933+0.2 ef933+0.4 "
          "ef933+0.6 ef044+0.2 ef044+0.4 ef044+0.6 ef703+0.2 ef703+0.4 ef703+0.6"},
    {654, "'fuda' 'cross_01' | ef037 ef906%90+0.08 ef014+0.08 se023"},
    {655, "'fuda' 'cross_01' 'fuda' 'cross_01' | ef037 ef906%90+0.16 ef014+0.16 se023"},
    {656, "'fuda' 'cross_01' 'fuda' 'cross_01' 'fuda' 'cross_01' | ef037 ef906%90+0.24 ef014+0.24 se023"},
    {511, "CSkill(C8FFFFFF) | ef802"},
    {461, "SpawnBallRing(C8C86432) SpawnCircleFlash(F0C83232) SpawnHitSparks(F0C83232)"},
    {600, "CHokaku(32787878) CHokaku(64787878) 'ball_02' 'ball_03' 'ball_02' 'ball_03' | ef805 ef70z2"},
    {667, "CCombo(6432C832,78145014) CUpper(C832C832) CEffectEnchant(6432C832) => CEffectEnchant"},
    {696, "CPopup"},
    {704, "CPopup"},
    {556, "CCutIn"},
    {406, "CCutIn"},
    {469, "CTrap(B4F01414) => CTrap"},
    {472, "CTrap(78000000) => CTrap"},
    {480, "CTrap(AA3CC8F0) => CTrap"},
    {515, "CHealing(C8969632)"},
    {526, "CHealing(C8C83296)"},
    {606, "SpawnElementBurst"},
};

TEST_F(UpperRecipes, EveryNumberMakesItsRowInOrder) {
    // The rows list what spawners make, such as 'circle_04', so the spawners have to be opened
    // before the first run. Left closed, they would appear only as calls of their own.
    open_spawners();
    // Gathers the numbers that have a row, for the coverage check further down.
    std::set<int32_t> seen;
    for (const Row& row : kRows) {
        seen.insert(row.number);
        // An expectation, not an assertion, so one wrong row is reported with its number and the
        // others still run.
        EXPECT_EQ(run(row.number), row.expected) << "number " << row.number;
    }
    // The families and the rows tested below on their own, and those that
    // share the rows of 1 to 360 (tested with them).
    const std::set<int32_t> own = {455, 581, 673, 679, 681, 707, 708, 361, 362, 374, 375, 376,
                                   377, 378, 379, 380, 381, 383, 530, 613};
    // Walks up to the program's own count, not to a fixed 725. A number added at the end without a
    // row, an entry in own or a family range makes this test fail.
    for (int32_t n = 361; n <= kEffectNumberCount; ++n) {
        EXPECT_NE(GetEffectRecipe(n), nullptr) << n;
        // Ranges of numbers that differ only in their parameters. Some members have a row as well:
        // 469 is in the table, while 470 is accepted by its range alone.
        const bool family = (n >= 469 && n <= 480) || (n >= 515 && n <= 526) || (n >= 606 && n <= 608) ||
                            (n >= 632 && n <= 646) || (n >= 696 && n <= 704) || (n >= 556 && n <= 558) ||
                            n == 406 || n == 599 || n == 666;
        // One of the three is enough: a row in the table, a place in own, or a family range.
        EXPECT_TRUE(seen.count(n) || own.count(n) || family) << "number " << n << " has no row here";
    }
    // The log covers all the runs above, so a single number that asks for a creator nobody has set
    // shows up here, even if its row text happened to match.
    EXPECT_EQ(take_log().find("no creator"), std::string::npos);
}

// A row's quads: billboards in the quads' pass, fading rings lying flat
// (no axis toward the target).
TEST_F(UpperRecipes, RowQuadsAreBillboardsOrFlatRings) {
    run(385);
    // Asserted before the arguments are read, because the meaning of ints[0] depends on the
    // creator that was called.
    ASSERT_EQ(recorder.calls[0].which, EffectCreator::CreatePrimitiveFading);
    EXPECT_EQ(recorder.calls[0].args.ints[0], 0);
    run(373);
    // Index 1, since number 373 calls SpawnHitSparksB first and the billboard second. It also
    // relies on run() starting from an empty recorder, or the second ring of 385 would stand here.
    ASSERT_EQ(recorder.calls[1].which, EffectCreator::CreateBillboard);
    EXPECT_EQ(recorder.calls[1].args.ints[0], 5);
    EXPECT_STREQ(recorder.calls[1].args.name, "circle_30");
}

// Only 106, 108, 109 and the numbers outside 1 .. 725 are left without a
// recipe; they show the fallback smoke source.
TEST_F(UpperRecipes, OnlyTheNumbersWithoutARecipeShowTheFallback) {
    for (int32_t n = 1; n <= kEffectNumberCount; ++n) {
        const bool none = n == 106 || n == 108 || n == 109;
        // Compares both ways: the three exceptions must have no recipe, and each other number must
        // have one.
        EXPECT_EQ(GetEffectRecipe(n) == nullptr, none) << n;
    }
    // The values just outside the range on both sides, and a negative one, which must not be used
    // as an index into the recipes.
    for (int32_t n : {0, -4, 726}) EXPECT_EQ(GetEffectRecipe(n), nullptr) << n;
    for (int32_t n : {725, 500, 726, 0}) {
        run(n);
        // The condition reads as (n == 726 || n == 0) ? 1 : 0. So 725, the last valid number,
        // makes no fallback, and 726 right after it makes exactly one.
        EXPECT_EQ(recorder.calls_of(EffectCreator::CSmokeTest).size(), n == 726 || n == 0 ? 1u : 0u) << n;
    }
}

TEST_F(UpperRecipes, TrapsTakeTheirColourAndIntegersAndFourEightyItsBigMotes) {
    // A class inside a function can't have static data members, so the list lives as a static
    // inside marked(). The static mark() is a plain function that can be handed over as the hook.
    struct seen_trap {
        static void mark(CEffect* trap) { marked().push_back(trap); }
        static std::vector<CEffect*>& marked() {
            static std::vector<CEffect*> list;
            return list;
        }
    };
    // The list outlives the test body, so marks from an earlier run in the same process have to go
    // first.
    seen_trap::marked().clear();
    // The marker is held by an object for the length of the test, so it also goes away when an
    // assertion leaves the test early.
    dunvel::scoped_hook marker_guard(SetTrapBigMotesMarker, seen_trap::mark);
    struct Case {
        int32_t number;
        D3DCOLOR colour;
        // Expected in the trap's first two integers, ints[0] and ints[1]. In the cases 473 and 480
        // set the first, 479 the second, and 469 and 478 neither.
        int32_t sparkles, domes;
    };
    const Case cases[] = {{469, 0xB4F01414u, 0, 0}, {473, 0xF02828FFu, 1, 0}, {478, 0x64FFFFFFu, 0, 0},
                          {479, 0x64FFFFFFu, 0, 1}, {480, 0xAA3CC8F0u, 1, 0}};
    for (const Case& c : cases) {
        // Keeps calls[0] and the count of one call tied to the number being played, not to the one
        // before.
        recorder.calls.clear();
        EffectParam r;
        r.number = c.number;
        r.scale = D3DXVECTOR3(2, 2, 2);
        CEffect* trap = play_effect_by_number(r);
        ASSERT_NE(trap, nullptr) << c.number;
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].which, EffectCreator::CTrap);
        EXPECT_EQ(recorder.calls[0].args.colours[0], c.colour) << c.number;
        EXPECT_EQ(recorder.calls[0].args.ints[0], c.sparkles) << c.number;
        EXPECT_EQ(recorder.calls[0].args.ints[1], c.domes) << c.number;
        // Read before the release further down, while the pointers in the list still point to live
        // effects.
        const size_t marks = seen_trap::marked().size();
        EXPECT_EQ(marks, c.number == 480 ? 1u : 0u) << c.number;
        if (c.number == 480) {
            // The marker must get the very effect that the caller receives, not some other trap.
            EXPECT_EQ(seen_trap::marked()[0], trap);
        }
        ReleaseAllEffects();
        // Cleared right after the release, as the pointers in it no longer lead to live effects.
        // It also sets the count back to zero, so that 480 finds exactly one mark.
        seen_trap::marked().clear();
    }
    // No trap made: none handed back, nothing marked.
    recorder.answer_with(EffectCreator::CTrap, effect_creator_recorder::answer::none);
    EffectParam r;
    r.number = 480;
    // With the creator answering nothing, the recipe has to check for null before it marks: the
    // caller gets null and the marker isn't called at all.
    EXPECT_EQ(play_effect_by_number(r), nullptr);
    EXPECT_TRUE(seen_trap::marked().empty());
}

TEST_F(UpperRecipes, HealingFamilyTakesItsKindAndFloats) {
    // Three numbers in a row share a colour and step through the kinds 0, 4 and 6. The cases fit
    // (number - 515) % 3 as the place in that cycle: 519 gives 1 and kind 4, 521 gives 0 and kind
    // 0, 526 gives 2 and kind 6.
    struct Case {
        int32_t number;
        D3DCOLOR colour;
        int32_t kind;
        // Expected in values[1] and values[2], after the size. Kind 0 has 0.9 as its first float
        // and the others 1.0; the last float differs from zero for kind 6 alone.
        float first, last;
    };
    // Scale 2: the size is 4, kind 6's last float 7.2.
    const Case cases[] = {{515, 0xC8969632u, 0, 0.9f, 0.0f}, {516, 0xC8969632u, 4, 1.0f, 0.0f},
                          {517, 0xC8969632u, 6, 1.0f, 7.2f}, {519, 0xC86464C8u, 4, 1.0f, 0.0f},
                          {521, 0xC8643296u, 0, 0.9f, 0.0f}, {526, 0xC8C83296u, 6, 1.0f, 7.2f}};
    for (const Case& c : cases) {
        recorder.calls.clear();
        EffectParam r;
        r.number = c.number;
        r.scale = D3DXVECTOR3(2, 2, 2);
        play_effect_by_number(r);
        // One call per number, so the arguments read below can't come from a second effect.
        ASSERT_EQ(recorder.calls.size(), 1u) << c.number;
        const auto& a = recorder.calls[0].args;
        EXPECT_EQ(recorder.calls[0].which, EffectCreator::CHealing);
        EXPECT_EQ(a.colours[0], c.colour) << c.number;
        EXPECT_EQ(a.ints[0], c.kind) << c.number;
        // Twice the scale of 2 set above, and the same for each kind.
        EXPECT_FLOAT_EQ(a.values[0], 4.0f) << c.number;
        EXPECT_FLOAT_EQ(a.values[1], c.first) << c.number;
        EXPECT_FLOAT_EQ(a.values[2], c.last) << c.number;
        ReleaseAllEffects();
    }
}

// The numbers don't follow the types: type 2 starts at 606, type 1 at 632 and type 7 at 635. The
// table writes the order out, and its 18 entries cover 606 to 608 and 632 to 646 completely.
TEST_F(UpperRecipes, ElementBurstsByTypeAndLevel) {
    // type, then the numbers of levels 1 to 3.
    const int32_t table[6][4] = {{1, 632, 633, 634}, {2, 606, 607, 608}, {3, 644, 645, 646},
                                 {4, 638, 639, 640}, {6, 641, 642, 643}, {7, 635, 636, 637}};
    for (const auto& row : table)
        for (int level = 1; level <= 3; ++level) {
            // Column 0 holds the type, so the level serves directly as the column of its number.
            // Row {2, 606, 607, 608} at level 3 plays 608 and expects the integers 2 and 3.
            recorder.calls.clear();
            run(row[level]);
            ASSERT_EQ(recorder.calls.size(), 1u) << row[level];
            EXPECT_EQ(recorder.calls[0].which, EffectCreator::SpawnElementBurst);
            EXPECT_EQ(recorder.calls[0].args.ints[0], row[0]) << row[level];
            EXPECT_EQ(recorder.calls[0].args.ints[1], level) << row[level];
        }
}

// The popups through the program's own creator: the integer in `value` is
// the record's bits, not a float.
TEST_F(UpperRecipes, PopupsShowTheIntegerValueAndTheirKind) {
    // The recorder's creator is taken out before the program's own are registered. In the reverse
    // order the null would wipe out the real popup creator and no CPopup would be made.
    SetEffectCreator(EffectCreator::CPopup, nullptr);
    efEffect::RegisterSkillEffectCreators();
    struct Case {
        int32_t number;
        int32_t kind;
    };
    // Several numbers share a kind: 698 and 700 show kind 0, 699 and 703 kind 3. The kind
    // therefore can't be worked out from the number by subtraction.
    for (const Case& c : {Case{698, 0}, Case{699, 3}, Case{700, 0}, Case{701, 1}, Case{702, 2}, Case{703, 3},
                          Case{704, 4}}) {
        EffectParam r;
        r.number = c.number;
        r.position = D3DXVECTOR3(1, 2, 3);
        // A negative amount, to show that the popup keeps only its size: -35 must arrive as
        // magnitude 35. Read as a float, the same bits would give no usable number.
        r.value = EffectValue::FromInt(-35);
        r.value2 = EffectValue::FromInt(1);
        // The popup is made but not handed back, so the test has to look for it in the effect
        // table.
        EXPECT_EQ(play_effect_by_number(r), nullptr);
        ASSERT_EQ(entries().size(), 1u) << c.number;
        auto* popup = dynamic_cast<efEffect::CPopup*>(entries()[0]);
        ASSERT_NE(popup, nullptr) << c.number;
        EXPECT_EQ(popup->magnitude, 35u) << c.number;
        EXPECT_EQ(popup->kind, c.kind) << c.number;
        // Comes from the 1 put in value2, again passed as an integer.
        EXPECT_EQ(popup->big, 1) << c.number;
        EXPECT_EQ(popup->position, r.position);
        // Empties the table, so the next case finds its own popup alone at index 0.
        ReleaseAllEffects();
    }
    // The two numbers that show a word. They are given the same -35 as the others, so the zero
    // digit count below proves that the value is left aside and not just absent.
    for (const Case& c : {Case{696, efEffect::CPopup::kind_miss}, Case{697, efEffect::CPopup::kind_level_up}}) {
        EffectParam r;
        r.number = c.number;
        r.value = EffectValue::FromInt(-35);
        play_effect_by_number(r);
        ASSERT_EQ(entries().size(), 1u) << c.number;
        auto* popup = dynamic_cast<efEffect::CPopup*>(entries()[0]);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->kind, c.kind);
        EXPECT_EQ(popup->digit_count, 0) << "a word, no digits";
        ReleaseAllEffects();
    }
}

TEST_F(UpperRecipes, CutInsTakeTheirPictureLetterAndLayerFlag) {
    struct seen_cut {
        // Takes the creator's place, copies what it was given and makes nothing. Because it
        // returns null, no cut-in enters the effect table.
        static CEffect* cut(EffectCreator, const EffectParam& r, const EffectCreatorArgs& args) {
            // The layer flag is read during the call, as it may differ afterwards: for 666 it is
            // on while the creator runs and off again once the play is over.
            calls().push_back({r, args, InheritLayerFlag()});
            return nullptr;
        }
        struct call {
            EffectParam record;
            EffectCreatorArgs args;
            bool layer;
        };
        // Kept in a function-local static, since the creator is a plain function with no test
        // object to write to.
        static std::vector<call>& calls() {
            static std::vector<call> list;
            return list;
        }
    };
    SetEffectCreator(EffectCreator::CCutIn, seen_cut::cut);
    struct Case {
        int32_t number;
        // The two raw values of the record. Which type they hold depends on the number: 558 reads
        // value as an integer, while 666, 406 and 599 read floats.
        EffectValue value, value2;
        // Goes into rotation.x, where only its effect on mirroring is looked at.
        float heading;
        // Expected in ints[0] to ints[3]. The 3 from value2 lands in second for 666 but in letter
        // for 406 and 599, and without a letter the field is -1. Numbers 556 and 557 have the
        // fixed pictures 10 and 20, the others take theirs from value.
        int32_t picture, letter, second, last;
        // Stays 1 for 556 to 558 even though the record's scale is 2. The other numbers pass the
        // scale on.
        float size;
        // The heading decides: -1.5 and -2.0 mirror the picture, -0.5 and 0 don't, so the limit
        // lies somewhere between -0.5 and -1.5.
        bool mirror;
        // The flag inside the creator call and after the play. It stays off for 556 to 558, is on
        // only during the call for 666, and is left on by 406 and 599.
        bool layer_during, layer_after;
    };
    // The bits of the integer 12. Taken for a float they would be about 1.7e-41 and give picture
    // 0, so expecting 12 proves the integer reading.
    const EffectValue twelve = EffectValue::FromInt(12);
    // Cut down, not rounded: 12.9 must give picture 12, and 3.5 below must give 3.
    const EffectValue f129 = EffectValue::FromFloat(12.9f);
    const EffectValue f3 = EffectValue::FromFloat(3.5f);
    const Case cases[] = {
        {556, {}, {}, 0.0f, 10, -1, 0, 0, 1.0f, false, false, false},
        {557, {}, {}, 0.0f, 20, -1, 0, 0, 1.0f, false, false, false},
        {558, twelve, {}, 0.0f, 12, -1, 0, 0, 1.0f, false, false, false},
        {666, f129, f3, 0.0f, 12, 0, 3, 0, 2.0f, false, true, false},
        {666, f129, f3, -1.5f, 12, 0, 3, 0, 2.0f, true, true, false},
        {666, f129, f3, -0.5f, 12, 0, 3, 0, 2.0f, false, true, false},
        {406, f129, f3, -2.0f, 12, 3, 0, 0, 2.0f, true, true, true},
        {599, f129, f3, 0.0f, 12, 3, 0, 1, 2.0f, false, true, true},
    };
    for (const Case& c : cases) {
        seen_cut::calls().clear();
        // Number 406 leaves the flag on, so without this reset the next case would start with it
        // set and layer_during would prove nothing.
        SetInheritLayerFlag(false);
        EffectParam r;
        r.number = c.number;
        // A position away from zero on each axis, so that the zero position expected in the
        // creator's record can only come from the recipe.
        r.position = D3DXVECTOR3(5, 6, 7);
        r.rotation.x = c.heading;
        r.scale = D3DXVECTOR3(2, 2, 2);
        r.value = c.value;
        r.value2 = c.value2;
        play_effect_by_number(r);
        ASSERT_EQ(seen_cut::calls().size(), 1u) << c.number;
        const auto& call = seen_cut::calls()[0];
        EXPECT_EQ(call.args.ints[0], c.picture) << c.number;
        EXPECT_EQ(call.args.ints[1], c.letter) << c.number;
        EXPECT_EQ(call.args.ints[2], c.second) << c.number;
        EXPECT_EQ(call.args.ints[3], c.last) << c.number;
        EXPECT_EQ(call.args.values[0], 1.0f);
        EXPECT_EQ(call.args.values[1], c.size) << c.number;
        EXPECT_EQ(call.args.values[2], c.size) << c.number;
        // The creator's arguments have no bool, so mirroring arrives as 1.0 or 0.0 in the fourth
        // float.
        EXPECT_EQ(call.args.values[3], c.mirror ? 1.0f : 0.0f) << c.number << " " << c.heading;
        EXPECT_EQ(call.record.position, D3DXVECTOR3(0, 0, 0)) << c.number;
        EXPECT_EQ(call.layer, c.layer_during) << c.number;
        EXPECT_EQ(InheritLayerFlag(), c.layer_after) << c.number;
    }
}

// Halving works on the alpha byte alone and rounds down: 0xC8 becomes 0x64, 0x6E becomes 0x37 and
// 0xFF becomes 0x7F, with the colour bytes unchanged.
TEST_F(UpperRecipes, VariantColoursAndHalvedAlphas) {
    EXPECT_EQ(HalfAlpha(0xC8C86432u), 0x64C86432u);
    EXPECT_EQ(HalfAlpha(0x6EFA5032u), 0x37FA5032u);
    EXPECT_EQ(HalfAlpha(0xFFFFFFFFu), 0x7FFFFFFFu);
    EffectParam r;
    r.scale = D3DXVECTOR3(2, 2, 2);
    // 667: variants 2, 3 and 6 (and 9) keep the default pair.
    for (int32_t variant : {0, 2, 3, 6, 9, 1, 7}) {
        recorder.calls.clear();
        r.number = 667;
        r.variant = variant;
        // Starts with the flag off so that the check at the end of the loop can tell whether 667
        // leaves it as it was.
        SetInheritLayerFlag(false);
        CEffect* main = play_effect_by_number(r);
        ASSERT_EQ(recorder.calls.size(), 3u);
        // The default pair for 667: c1 colours the second call, and its half-alpha form the first
        // and third. c2 goes only into the first call's second colour.
        D3DCOLOR c1 = 0xC832C832u, c2 = 0x78145014u;
        if (variant == 1) c1 = 0xC8C86432u, c2 = 0x78C83232u;
        if (variant == 7) c1 = 0xC86464C8u, c2 = 0x783232C8u;
        // Halves the alpha without calling HalfAlpha, so a mistake there couldn't hide itself.
        // Shifting right by 25 keeps the upper seven alpha bits: 0xC8 gives 0x64, and 0xC832C832
        // becomes 0x6432C832.
        const D3DCOLOR h = (c1 & 0x00FFFFFFu) | ((c1 >> 25) << 24);
        EXPECT_EQ(recorder.calls[0].args.colours[0], h) << variant;
        EXPECT_EQ(recorder.calls[0].args.colours[1], c2) << variant;
        EXPECT_EQ(recorder.calls[1].args.colours[0], c1) << variant;
        // A third of the scale of 2.
        EXPECT_FLOAT_EQ(recorder.calls[1].args.values[0], 2.0f / 3.0f);
        EXPECT_EQ(recorder.calls[2].which, EffectCreator::CEffectEnchant);
        EXPECT_EQ(recorder.calls[2].args.colours[0], h) << variant;
        ASSERT_NE(main, nullptr);
        // Of the three effects made, the caller gets the last one, the enchant. The recorded
        // effect remembers which creator made it.
        EXPECT_EQ(dynamic_cast<testsupport::recorded_effect*>(main)->made_by, EffectCreator::CEffectEnchant);
        EXPECT_FALSE(InheritLayerFlag());
        ReleaseAllEffects();
    }
    // 600 with variant 2: the outer ring at half of 0x823C3CFA.
    recorder.calls.clear();
    r.number = 600;
    r.variant = 2;
    play_effect_by_number(r);
    // Four calls, though the row of 600 lists six names: the spawners are closed in this test, so
    // the two of them count once each and their balls aren't made.
    ASSERT_EQ(recorder.calls.size(), 4u);
    // The alpha 0x82 is 130, and half of it is 65, or 0x41. The second ring below has the full
    // 0x82 and the opposite sign in values[1].
    EXPECT_EQ(recorder.calls[0].args.colours[0], 0x413C3CFAu);
    EXPECT_FLOAT_EQ(recorder.calls[0].args.values[0], 2.6f);
    EXPECT_EQ(recorder.calls[0].args.values[1], -1.0f);
    EXPECT_EQ(recorder.calls[1].args.colours[0], 0x823C3CFAu);
    EXPECT_EQ(recorder.calls[1].args.values[1], 1.0f);
    // A negative start makes the second spawner wait half a second before it begins.
    EXPECT_EQ(recorder.calls[3].record.start, -0.5);
    // 461 with variant 2; 511 with variant 3 and a small scale.
    recorder.calls.clear();
    // The record still holds variant 2 and scale 2 from the case above, and the expected colours
    // and the 2.4 rest on both.
    r.number = 461;
    play_effect_by_number(r);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].args.colours[0], 0xC86464C8u);
    EXPECT_EQ(recorder.calls[1].args.colours[0], 0xF03232C8u);
    EXPECT_EQ(recorder.calls[1].args.ints[0], 2);
    EXPECT_EQ(recorder.calls[2].args.ints[0], 12);
    EXPECT_FLOAT_EQ(recorder.calls[2].args.values[0], 2.4f);
    recorder.calls.clear();
    r.number = 511;
    r.variant = 3;
    play_effect_by_number(r);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].args.colours[0], 0xA064FA14u);
    // The scale is still 2, yet the size expected is 3: 511 doesn't let a small scale carry
    // through to its effect.
    EXPECT_EQ(recorder.calls[0].args.values[0], 3.0f);
}

TEST_F(UpperRecipes, FiveBurstsScatterAroundThePoint) {
    EffectParam r;
    r.number = 455;
    r.position = D3DXVECTOR3(1, 2, 3);
    // Sets how far the bursts scatter: each one but the first must lie exactly 2 from the point.
    r.scale = D3DXVECTOR3(2, 2, 2);
    play_effect_by_number(r);
    // Five bursts of three calls each, with one sound per burst. The loop below relies on this
    // layout when it finds burst i at index 3 * i.
    ASSERT_EQ(recorder.calls.size(), 15u);
    ASSERT_EQ(sounds().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& burst = recorder.calls[static_cast<size_t>(3 * i)];
        EXPECT_EQ(burst.which, EffectCreator::SpawnBallBurst);
        EXPECT_EQ(burst.args.colours[0], 0xDCC85032u);
        EXPECT_EQ(recorder.calls[static_cast<size_t>(3 * i + 1)].args.ints[0], 8);
        EXPECT_EQ(recorder.calls[static_cast<size_t>(3 * i + 1)].args.colours[0], 0x8CC86432u);
        EXPECT_EQ(recorder.calls[static_cast<size_t>(3 * i + 2)].args.ints[0], 1);
        // Effects and sounds count their wait with opposite signs. The fifth burst starts at -0.28
        // and its sound has a delay of 0.28, so the two come together.
        EXPECT_DOUBLE_EQ(burst.record.start, -0.07 * i);
        EXPECT_EQ(sounds()[static_cast<size_t>(i)].name, "sb020");
        EXPECT_DOUBLE_EQ(sounds()[static_cast<size_t>(i)].delay, 0.07 * i);
        const D3DXVECTOR3 off = burst.record.position - r.position;
        // Only the distance is checked, because the directions are drawn at random. The first
        // burst sits on the point itself.
        EXPECT_NEAR(D3DXVec3Length(&off), i == 0 ? 0.0f : 2.0f, 1e-5f) << i;
    }
    // A way of no length stays on the point.
    const D3DXVECTOR3 p(1, 2, 3);
    // A zero vector has no direction, and dividing it by its length would give NaN positions, so
    // the point has to come back unchanged.
    EXPECT_EQ(ScatteredBurstPoint(p, D3DXVECTOR3(0, 0, 0), 2.0f), p);
    // Only the direction of the way counts, not its length: (0, 3, 0) is brought to length 2,
    // which moves y from 2 to 4.
    EXPECT_EQ(ScatteredBurstPoint(p, D3DXVECTOR3(0, 3, 0), 2.0f), D3DXVECTOR3(1, 4, 3));
}

TEST_F(UpperRecipes, GlowsChaseRoundTheSquare) {
    EffectParam r;
    r.number = 581;
    r.position = D3DXVECTOR3(1, 2, 3);
    open_spawners();
    play_effect_by_number(r);
    // Two rounds of sixteen glows make 32 calls, and the closing SpawnBallGlow and CRotateHit
    // bring them to 34.
    ASSERT_EQ(recorder.calls.size(), 34u);
    const auto& fifth = recorder.calls[4];
    // Ten units from the centre along z. Sixteen points on a square with sides of 20 lie 80 / 16 =
    // 5 apart.
    EXPECT_EQ(fifth.record.position, D3DXVECTOR3(1, 2, -7));
    // The first glow waits 0.04 s and each one after it 0.016 s more, so the fifth waits 0.104 s.
    EXPECT_DOUBLE_EQ(fifth.record.start, -(0.04 + 0.016 * 4));
    EXPECT_EQ(fifth.args.values[1], 6.0f);
    // Index 31 is 16 + 15. From the fifth point at offset (0, -10), eleven steps of 5 lead round
    // three corners to (10, 5), which is (11, 2, 8) in the world.
    EXPECT_EQ(recorder.calls[31].record.position, D3DXVECTOR3(11, 2, 8)) << "the sixteenth point, second round";
    EXPECT_EQ(recorder.calls[32].which, EffectCreator::SpawnBallGlow);
    EXPECT_EQ(recorder.calls[32].record.position, r.position);
    EXPECT_EQ(recorder.calls[33].which, EffectCreator::CRotateHit);
}

// The storm's bolts, in the order made.
std::vector<D3DXVECTOR3> storm(effect_creator_recorder& recorder) {
    // Only the recorder is emptied here. The effects stay in the table, which the count of bolts
    // over three storms relies on later.
    recorder.calls.clear();
    EffectParam r;
    r.number = 673;
    r.position = D3DXVECTOR3(10, 0, 20);
    r.scale = D3DXVECTOR3(3, 3, 3);
    // A float this time: a base delay of 0.5 s that the sounds add to their own.
    r.value = EffectValue::FromFloat(0.5f);
    play_effect_by_number(r);
    std::vector<D3DXVECTOR3> points;
    for (const auto& c : recorder.calls) points.push_back(c.record.position);
    return points;
}

TEST_F(UpperRecipes, TheStormIsTheSameEveryTimeAndLeavesTheSequenceAlone) {
    // A reference to the process-wide generator, so the assignments below change what the recipe
    // itself would draw from.
    dunvel::xor128_engine& state = dunvel::xor128_global();
    const dunvel::xor128_engine before = state;
    state = {1u, 2u, 3u, 4u};
    const std::vector<D3DXVECTOR3> first = storm(recorder);
    ASSERT_EQ(first.size(), 16u);
    // The first draw after a storm from state {1, 2, 3, 4}. It must equal the first draw from the
    // same state with no storm before it, so a single step used up by the storm would show.
    const float after_storm = dunvel::random_float_range(0.0f, 1.0f);
    state = {1u, 2u, 3u, 4u};
    EXPECT_EQ(dunvel::random_float_range(0.0f, 1.0f), after_storm) << "the sequence goes on as without the storm";
    state = {99u, 98u, 97u, 96u};
    // A completely different global state still gives the same sixteen points, so the storm draws
    // from a fixed state of its own.
    EXPECT_EQ(storm(recorder), first);
    // The first bolt from the fixed state, worked out apart from the code:
    // draws 0x3B6D15E4 and 0xF3EB3B8C, a = 2π·0.2321333, d = 15·√0.9528081.
    EXPECT_NEAR(first[0].x, 11.640236f, 1e-3f);
    // The angle is about 1.4585 and the distance 14.642, so x = 10 + 1.640 and z = 20 + 14.550.
    // The square root on the distance spreads the bolts evenly over the disc, where a plain draw
    // would crowd them near the centre.
    EXPECT_NEAR(first[0].z, 34.549620f, 1e-3f);
    EXPECT_EQ(first[0].y, 0.0f);
    for (const D3DXVECTOR3& p : first) {
        const D3DXVECTOR3 off = p - D3DXVECTOR3(10, 0, 20);
        // The radius is 5 times the scale of 3. The small extra allows for float rounding on a
        // bolt right at the rim.
        EXPECT_LE(D3DXVec3Length(&off), 15.0f + 1e-4f);
    }
    // Bolts start late by their own t; their sounds follow value + t.
    recorder.calls.clear();
    // Drops the sounds of the two earlier storms, so that the indices below belong to the third
    // alone.
    sounds().clear();
    storm(recorder);
    ASSERT_EQ(sounds().size(), 33u);
    EXPECT_EQ(sounds()[32].name, "ef930");
    // The last of the 33 sounds has no bolt time added: its delay is the record's value itself.
    EXPECT_DOUBLE_EQ(sounds()[32].delay, 0.5);
    // The bolts (the table may hold delayed sounds too).
    std::vector<const CEffect*> bolts;
    for (const CEffect* e : entries())
        if (dynamic_cast<const testsupport::recorded_effect*>(e)) bolts.push_back(e);
    // Three storms have been played without a release, so their bolts stand one after another and
    // those of the third begin at index 32.
    ASSERT_EQ(bolts.size(), 16u * 3u);
    for (const CEffect* e : bolts) {
        EXPECT_LE(e->elapsed, 0.0);
        // Elapsed time starts below zero for a bolt that has yet to wait, by at most 1.2 s.
        EXPECT_GE(e->elapsed, -1.2);
    }
    // Elapsed holds minus the bolt's own t, so subtracting it adds t: a bolt at -0.4 would have
    // its sound at 0.9 s. Index 32 is the third storm's first bolt, matching the sounds emptied
    // before it.
    EXPECT_DOUBLE_EQ(sounds()[0].delay, 0.5 - bolts[32]->elapsed);
    // Gives the global generator back as it was, so later tests don't draw from the state set
    // here.
    state = before;
}

TEST_F(UpperRecipes, TheOwnEffectsComeBackAsTheirNumbersSay) {
    struct Case {
        int32_t number;
        // Whether the effect handed back is already in the effect table, which also decides who
        // has to free it.
        bool registered;
    };
    for (const Case& c : {Case{679, false}, Case{681, false}, Case{707, false}, Case{708, false}, Case{402, true},
                          Case{715, true}}) {
        EffectParam r;
        r.number = c.number;
        r.scale = D3DXVECTOR3(1, 1, 1);
        CEffect* main = play_effect_by_number(r);
        ASSERT_NE(main, nullptr) << c.number;
        // Only these two are checked for their class; for the others the flag alone is compared.
        if (c.number == 679 || c.number == 681) {
            EXPECT_NE(dynamic_cast<efEffect::CCatalogueEffect*>(main), nullptr) << c.number;
        }
        EXPECT_EQ((main->flags & CEffect::flag_registered) != 0, c.registered) << c.number;
        // An unregistered effect isn't in the table, so the release below wouldn't free it and the
        // test must. Deleting a registered one here would free it twice.
        if (!c.registered) delete main;
        ReleaseAllEffects();
    }
}

}  // namespace upper_recipes_test
