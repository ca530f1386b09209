// The recipes of numbers 1 to 360 (and the numbers above that share their
// rows) against their rows written out by hand: what each number makes, in
// order with its constants, the sounds it plays and the effect it hands
// back; then the rows with rules of their own and the catalogue's own
// effects.
#include "recipe_fixture.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/catalogue/recipe_spawners.h"
#include "effect/catalogue/recipe_table.h"
#include "effect/skills/skill_hit10.h"
#include "effect/effect_sound.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace effect_recipes_test {

using namespace recipe_fixture;
using testsupport::effect_creator_recorder;

// Checks the effect recipes from two sides. A table of hand-written strings is compared with what
// run reports for a number, and separate tests play or build single effects and read the results
// field by field. Those tests fill an EffectParam, call play_effect_by_number or a Build function,
// then look at recorder.calls for creator slots, entries() for registered effects, sounds() for
// sounds and take_log() for messages. These are shared and keep growing between plays, so a test
// that plays twice without run has to clear them in between. An effect handed back unregistered
// belongs to the test, while registered ones belong to the effect table.
struct Row {
    // Also serves as a direct index into the seen vector, so it has to lie between 0 and
    // kEffectNumberCount. Numbers above 360, such as 613, are allowed and stand beside the row
    // they share.
    int32_t number;
    // Compared as exact text, so order and spacing count. Made things come first, colours stand in
    // parentheses as eight hex digits and *N folds N equal neighbours into one; sounds follow the
    // bar and the handed-back effect follows the arrow. Row 9 therefore reads as two CMagicSquare
    // with alpha 28 and 50, three SpawnBallFountain and the sound ef805. "=> own" marks an answer
    // that came from no recorded slot, as with 105, whose only recorded call is CThunderBeam.
    const char* expected;
};

// Written from the rows: "[...]" spawners shown by what they make.
const Row kRows[] = {
    {1, "CExplode(8CC85032)"},
    {2, "SmokePuff"},
    {3, "CSmoke"},
    {4, "CSmokeBall 'smoke_00'"},
    {5, "CCombo"},
    {7, "CCombo(64C85050,78C83232) CCombo(64000000,78000000) SpawnBallFountain | ef082 ef109"},
    {8, "CCombo(643232C8,783232C8) CCombo(32FFFFFF,3CFFFFFF) SpawnBallFountain | ef082 ef109"},
    {9, "CMagicSquare(286464C8) CMagicSquare(506464C8) SpawnBallFountain*3 | ef805"},
    {10, "CCombo(64C85050,78C83232) CCombo(64C86432,78502814) SpawnBallFountain | ef082 ef109"},
    {11, "SpawnBallRing SpawnCircleFlash"},
    {12, "SpawnBallRing SpawnCircleFlash SpawnHitSparks"},
    {161, "SpawnBallRing SpawnCircleFlash SpawnHitSparks"},
    {13, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {14, "SpawnBlueHitImpact SpawnCircleFlash"},
    {15, "SpawnBallBurst SpawnBallSparks SpawnCircleFlash"},
    {16, "SpawnOrangeHitImpact SpawnCircleFlash"},
    {17, "SpawnHitSparkBurst SpawnShineFlash SpawnCircleFlash"},
    {18, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks SpawnCircleFlash"},
    {19, "CProjectile"},
    {20, "CHealing"},
    {21, "CHealing(C86464C8)"},
    {22, "CHealing(C86464C8)"},
    {23, "CAreaHealing"},
    {24, "CHealing"},
    {613, "CHealing"},
    {25, "CRevival"},
    {26, "'blood_00'"},
    {27, "CCureBadStatus"},
    {28, "CCureBadStatus 'ball_02'"},
    {29, "CBatPoison"},
    {360, "CBatPoison"},
    {30, "CBatPoison SpawnBallFountain"},
    {361, "CBatPoison SpawnBallFountain"},
    {31, "SpawnSmokePuff CSmoke 'bubble_00'"},
    {362, "SpawnSmokePuff CSmoke 'bubble_00'"},
    {32, "CBatPoison SpawnBallFountain CSmoke"},
    {33, "CBatPoison SpawnBallFountain CSmoke"},
    {34, "CBatPoison(A0C86496,78C86496) | ef072 ef098"},
    {35, "'wind_00' | ef073 ef810 ef098"},
    {36, "CreateThunderBall | ef153 ef098"},
    {37, "CBatFailItem(A0B4B4B4,78B4B4B4)"},
    {38, "CDowner(C8969632)"},
    {39, "CDowner"},
    {355, "CDowner"},
    {40, "CDowner"},
    {356, "CDowner"},
    {41, "CUpper"},
    {42, "CUpper"},
    {43, "CUpper(C8643296)"},
    {44, "CUpper(C83232C8)"},
    {45, "CUpper"},
    {148, "CUpper"},
    {46, "CMolotov"},
    {530, "CMolotov"},
    {47, "CMolotov CFireStorm"},
    {48, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {49, "CGlaciation"},
    {50, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {51, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {52, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {53, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {54, "CLightningVolt CreateThunderBall 'thunder_04' 'circle_11'"},
    {55, "SpawnBallGlow CRotateHit"},
    {381, "SpawnBallGlow CRotateHit"},
    {56, "CCrush"},
    {380, "CCrush"},
    {57, "CWindSonic"},
    {339, "CWindSonic"},
    {58, "CWindSonic"},
    {340, "CWindSonic"},
    {59, "CTornado"},
    {60, "CFire(A06464C8,C83232C8) | ef064 ef228 ef704 ef703"},
    {61, "SpawnSkillHit10 CSmoke"},
    {62, "'spark_ball' CHitThrust2 'stone_01' 'circle_11' 'circle_04'"},
    {63, "SpawnSparkImpact SpawnBallBurst SpawnBallSparks SpawnHitSparksB SpawnShineFlash 'wind_00' 'circle_11' "
         "'circle_30'"},
    {64, "CReppa 'wind_00'*3 | ef907 ef907+0.1 ef907+0.2"},
    {65, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04' | sb022"},
    {66, "CKnifeSkill(A06464C8)"},
    {67, "CPrimitive CGodPower"},
    {68, "CProjectile"},
    {69, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {70, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {71, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {72, "CDrain"},
    {73, "CProjectile"},
    {74, "CArrow"},
    {225, "CArrow"},
    {75, "CArrow"},
    {226, "CArrow"},
    {76, "CArrow"},
    {227, "CArrow"},
    {77, "CExplosion 'circle_11' 'circle_04'"},
    {78, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {79, "SpawnShineFlash SpawnFireSmoke CFireball CFire"},
    {80, "SpawnShineFlash 'heart_01'"},
    {81, "CDrain"},
    {82, "CDrain"},
    {83, "'ball_02'"},
    {84, "CRotateHit(C86464C8) SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks "
         "SpawnCircleFlash SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks "
         "SpawnCircleFlash SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks "
         "SpawnCircleFlash SpawnBallBurst SpawnBallSparks SpawnCircleFlash SpawnBallBurst SpawnBallSparks "
         "SpawnCircleFlash | ef810 ef061 ef014"},
    {85, "CUpper(C8000000)"},
    {86, "CUpper(C8000000)"},
    {87, "CConcentrate SpawnBallSparkle 'circle_04' 'circle_30' 'ball_02' 'ball_03'"},
    {88, "CCrush"},
    {89, "CHealing(C86464C8) CCureBadStatus(78FFFFFF)"},
    {90, "PlayHitThrust3"},
    {91, "CHealing(C8C86496)"},
    {92, "CBatPoison CDrain"},
    {93, "'s_spiderweb'"},
    {94, "'smoke_00' CBatPoison | ef077c ef807z+0.9 ef063+0.9 ef064+0.9 ef098+0.9 ef103+0.9"},
    {95, "CMorningShot"},
    {96, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {142, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {97, "CGroundFlame(C8C85032) => CGroundFlame"},
    {98, "CSpecialFire => CSpecialFire"},
    {99, "CIceNeedle => CIceNeedle"},
    {145, "CIceNeedle => CIceNeedle"},
    {100, "CBlizzard | ef077b ef117c ef121 => CBlizzard"},
    {101, "CGlaciation => CGlaciation"},
    {102, "CThunderVolt => CThunderVolt"},
    {103, "SpawnLightningBurst"},
    {104, "SpawnShineFlash CreateLightningRun CRailgun 'thunder_00' 'thunder_04' => CRailgun"},
    {105, "CThunderBeam | ef075 ef077b ef940 => own"},
    {107, "CBlackHole | ef146b ef153 ef931 ef940 ef077b => CBlackHole"},
    {110, "CFireBall(C8C85032) => CFireBall"},
    {111, "CFireBall(C86464C8) => CFireBall"},
    {112, "CFireBall(C8969632) => CFireBall"},
    {113, "CFireBall(C8643296) => CFireBall"},
    {114, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {115, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {116, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {117, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {118, "CRotateFireBall => CRotateFireBall"},
    {119, "CFireBreath2(C8969632) => CFireBreath2"},
    {120, "CFireBreath2(C8643296) => CFireBreath2"},
    {121, "CFireBurst(C832C832) => CFireBurst"},
    {122, "CFireBurst(C8C85032) => CFireBurst"},
    {123, "CFireBurst(C86464C8) => CFireBurst"},
    {124, "CFireBurst(C8969632) => CFireBurst"},
    {125, "CFireBurst(C8643296) => CFireBurst"},
    {126, "CGroundFlame(C8643296) => CGroundFlame"},
    {127, "CThunderVolt => CThunderVolt"},
    {128, "'ball_02' 'circle_11'"},
    {129, "CAria => CAria"},
    {332, "CAria => CAria"},
    {130, "CreateCylinderFlashB CSmoke 'spark_ball'"},
    {150, "CreateCylinderFlashB CSmoke 'spark_ball'"},
    {131, "CUpperHitEx => CUpperHitEx"},
    {132, "CreateCylinderFlashB 'spark_ball'"},
    {133, "CUpperHitEx => CUpperHitEx"},
    {134, "CSmoke 'stone_01'"},
    {135, "CSmoke 'spark_ball'"},
    {152, "CSmoke 'spark_ball'"},
    {136, "CSmoke 'spark_ball' SpawnShineFlash CreateCylinderFlash CTwinkleBom CLightningVolt => CLightningVolt"},
    {153, "CSmoke 'spark_ball' SpawnShineFlash CreateCylinderFlash CTwinkleBom CLightningVolt => CLightningVolt"},
    {137, "'spark_ball' CHitThrust2 => CHitThrust2"},
    {138, "'spark_ball' CHitThrust2 'ice_01' => CHitThrust2"},
    {139, "SpawnSmokePuff"},
    {140, "CSmoke(A0F0F0F0)"},
    {141, "'ball_02' 'ball_03'"},
    {143, "CGroundFlame(C8C85032) => CGroundFlame"},
    {144, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04' "
          "'spark_ball' CHitThrust2 CFlareBurst => CFlareBurst"},
    {146, "CGlaciation => CGlaciation"},
    {147, "CGlaciation => CGlaciation"},
    {149, "CIceSpecial => CIceSpecial"},
    {151, "SpawnShineFlash CreateLightningRun CreateCylinderFlashB CSmoke 'spark_ball' 'thunder_04'"},
    {155, "CDrain"},
    {156, "CUpperHitEx => CUpperHitEx"},
    {157, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {158, "SpawnShineFlash SpawnFireSmoke CFireShoot => CFireShoot"},
    {159, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' 'circle_04'"},
    {243, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' 'circle_04'"},
    {376, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_02' 'circle_04'"},
    {160, "SpawnBallRing SpawnCircleFlash"},
    {162, "SpawnHitSparkBurst SpawnShineFlash"},
    {163, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks"},
    {164, "SpawnHitSparkBurst SpawnCircleFlash"},
    {165, "SpawnHitSparkBurst SpawnCircleFlash SpawnHitSparks"},
    {166, "SpawnBallBurst SpawnBallSparks"},
    {167, "SpawnOrangeHitImpact"},
    {168, "SpawnBallBurst SpawnBallSparks"},
    {169, "SpawnBallBurst SpawnBallSparks SpawnHitSparks"},
    {170, "SpawnBallBurst SpawnBallSparks"},
    {171, "SpawnBlueHitImpact"},
    {172, "SpawnBallSparkle"},
    {173, "'blood_00'"},
    {174, "'blood_00'"},
    {175, "SpawnBallBurst SpawnBallSparks | sb020"},
    {176, "SpawnBallBurst SpawnBallSparks SpawnHitSparksB | sb020 sb023"},
    {177, "'cross_01' 'shine_00' 'circle_01' 'ring00'"},
    {178, "CCombo(64C86432,78C83232) | ef109"},
    {179, "CCombo(646464C8,783232C8) | ef109"},
    {180, "CEffectModel CreateCylinderFlashB CSmoke 'effect01' 'Circle_11'"},
    {181, "SpawnSkillHit10"},
    {182, "CRotateAttack 'circle_11' 'circle_04'"},
    {240, "CRotateAttack 'circle_11' 'circle_04'"},
    {183, "SpawnSkillHit10 CSmoke"},
    {184, "SpawnSkillHit10 | ef078c ef079"},
    {185, "SpawnHitSparkBurst CSkillHit1 | ef044 ef073"},
    {186, "CreateCylinderFlash CExplode 'spark_ball' SpawnHitSparkBurst CShearHit"},
    {187, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks CConcentrate SpawnExplosionSprite CExplode 'circle_11' "
          "'circle_04'"},
    {277, "SpawnHitSparkBurst SpawnShineFlash SpawnHitSparks CConcentrate SpawnExplosionSprite CExplode 'circle_11' "
          "'circle_04'"},
    {188, "CRotateBlow 'circle_11' 'circle_04' 'ball_03' 'effect06'"},
    {258, "CRotateBlow 'circle_11' 'circle_04' 'ball_03' 'effect06'"},
    {189, "PlayHitThrust3"},
    {231, "PlayHitThrust3"},
    {259, "PlayHitThrust3"},
    {190, "CIceNeedle2"},
    {191, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {232, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {260, "'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {192, "'spark_ball' CHitThrust2 'stone_01' 'circle_11' 'circle_04'"},
    {193, "CGodPower"},
    {194, "CSwordSkill"},
    {195, "CSwordSkill"},
    {196, "CMarroSkill7"},
    {197, "CreateBillboard'circle_11'(64C85032)*2 CreateBillboard'circle_04'(64FFFFFF) CSwordSkill04"},
    {198, "CSwordSkill05 | ef077"},
    {199, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {305, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {200, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {306, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {201, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {307, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {202, "CRotateAttack CreateThunderBall CEffectThunder 'circle_11' 'circle_04' 'thunder_00'"},
    {203, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {250, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {303, "SpawnHitSparkBurst CKnifeSkill 'circle_11' 'hit1'"},
    {204, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {251, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {304, "SpawnBallSparkle SpawnHitSparks CKnifeSkill 'circle_30' 'ball_02' 'circle_11' 'circle_04'"},
    {205, "CRotateBlow 'circle_11' 'circle_04'"},
    {256, "CRotateBlow 'circle_11' 'circle_04'"},
    {257, "CRotateBlow 'circle_11' 'circle_04'"},
    {206, "CKnifeSkill04"},
    {207, "CKnifeSkill"},
    {208, "| ef70z"},
    {209, "'ball_03' 'ball_05' CMachineGun 'hit1' 'shine_00' 'ball_02' => CMachineGun"},
    {210, "CFireStorm => CFireStorm"},
    {211, "CAria(FFC86432,FFC85032,FFC83232) CLimeBomb"},
    {212, "CAria(FF6464C8,FF3232C8,FF5032C8) CQuillBomb"},
    {213, "CPointCure(C8C86496) => CPointCure"},
    {214, "CPointCure(C8C85032) => CPointCure"},
    {215, "CFire(A0C85032,C8F0321F) | ef063 ef064 ef704 ef703"},
    {216, "| ef064 ef063"},
    {217, "| ef064 ef063"},
    {218, "| ef064 ef063"},
    {219, "| ef064 ef063"},
    {220, "SpawnShineFlash CLaser | ef925b ef077c ef048 ef082 ef810"},
    {221, "| ef075 ef104"},
    {222, "CEffectModel CreateCylinderFlashB CSmoke 'effect01' 'Circle_11' "
          "CreatePrimitiveFading'circle_11'(64C86432)*2 CreatePrimitiveFading'circle_04'(64FFFFFF)"},
    {223, "SpawnSkillHit10 CreatePrimitiveFading'circle_11'(64C86432)*2 CreatePrimitiveFading'circle_04'(64FFFFFF)"},
    {224, "SpawnSkillHit10 'circle_11' 'circle_04'"},
    {374, "SpawnSkillHit10 'circle_11' 'circle_04'"},
    {228, "CKnifeSkill"},
    {229, "CKnifeSkill"},
    {246, "CKnifeSkill"},
    {230, "CKnifeSkill"},
    {378, "CKnifeSkill"},
    {233, "SpawnLightningBurst 'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {261, "SpawnLightningBurst 'spark_ball' CHitThrust3 'circle_11' 'circle_04'"},
    {234, "CPrimitive 'ball_02'*10 | ef805 ef071 ef108"},
    {235, "CPrimitive 'ball_02' 's_ring0'"},
    {247, "CPrimitive 'ball_02' 's_ring0'"},
    {262, "CPrimitive 'ball_02' 's_ring0'"},
    {236, "CPrimitive 'ball_02' 's_ring0' 'circle_04'"},
    {263, "CPrimitive 'ball_02' 's_ring0' 'circle_04'"},
    {377, "CPrimitive 'ball_02' 's_ring0' 'circle_04'"},
    {237, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {327, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {238, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {328, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {239, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {329, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {241, "CRotateAttack 'circle_11' 'circle_04'"},
    {242, "CRotateAttack 'circle_11' 'circle_04' CThunderBeam | ef146b ef153 ef931 ef803"},
    {244, "CFireStorm"},
    {375, "CFireStorm"},
    {245, "CArrow"},
    {266, "CArrow"},
    {325, "CArrow"},
    {248, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {268, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {269, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {270, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {249, "PlayHitThrust3*10"},
    {252, "CreateCylinderFlash SpawnHitSparkBurst SpawnSmokeCloud 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {253, "CSwordSkill05"},
    {254, "CSwordSkill05"},
    {255, "'smoke_00'*100 'spark_ball' CSwordSkill05 | ef077"},
    {264, "CExplosion 'circle_11' 'ball_03'"},
    {383, "CExplosion 'circle_11' 'ball_03'"},
    {265, "CArrow"},
    {324, "CArrow"},
    {267, "CArrow"},
    {326, "CArrow"},
    {379, "CArrow"},
    {271, "CArrow"},
    {272, "CArrow"},
    {273, "CArrow"},
    {274, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {275, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {276, "CArrow 'hit1' 'circle_11' 'circle_04'"},
    {278, "CSetTrap => CSetTrap"},
    {279, "'s_spiderweb' 'circle_17'"},
    {280, "SpawnWindRing 'ball_03'"},
    {281, "=> own"},
    {282, "CGroundFire(A0C85032) => CGroundFire"},
    {283, "CGroundFire(A0A0A0A0) => CGroundFire"},
    {284, "'bubble_00'"},
    {285, "SpawnBallHit SpawnBallSparks 'circle_11' SpawnSmokeCloud 'ball_02' | sb002 sb005 ef064"},
    {286, "SpawnBallHit SpawnBallSparks SpawnHitSparks 'circle_11' SpawnSmokeCloud 'ball_02' | sb002 sb005 ef064 "
          "ef060"},
    {287, "'ball_02' 'hit1' 'ball_03' 'circle_11' 'Bubble_add'"},
    {288, "SpawnBallHit SpawnBallSparks 'ball_02' CExplode 'circle_11'"},
    {289, "SpawnBallHit SpawnBallSparks SpawnHitSparks 'ball_02' CExplode 'circle_11'"},
    {290, "SpawnShineFlash 'ball_03'"},
    {294, "SpawnShineFlash 'ball_03'"},
    {291, "'ball_03' 'ball_02' 'hit1' 'hit2'"},
    {292, "SpawnBallBurst SpawnBallSparks | sb020"},
    {293, "SpawnBallBurst SpawnBallSparks SpawnHitSparks | sb021"},
    {295, "SpawnShineFlash 'ball_03' SpawnHitSparksB | sb005"},
    {296, "SpawnShineFlash 'ball_03' SpawnHitSparksB 'circle_11'*2 | sb006"},
    {297, "SpawnBallSparks 'circle_11' | sb024"},
    {298, "SpawnBallHit SpawnBallSparks 'circle_11' | sb024 sb023"},
    {299, "SpawnBallHit SpawnBallSparks SpawnHitSparks 'circle_11' | sb021 sb023"},
    {300, "SpawnBallHit SpawnBallSparks 'circle_11' | sb024"},
    {301, "SpawnBallHit SpawnBallSparks 'circle_11' | sb024 sb023"},
    {302, "SpawnBallHit SpawnBallSparks SpawnHitSparks 'circle_11' | sb021 sb023"},
    {308, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {309, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {310, "CreateCylinderFlash SpawnHitSparkBurst 'ice_01' 'spark_ball' 'hit1' 'circle_11' 'circle_04'"},
    {311, "CDrain"},
    {312, "'ball_02'"},
    {313, "CDrain"},
    {314, "'ball_02'"},
    {315, "CDrain"},
    {316, "CDrain"},
    {317, "CRevival"},
    {318, "CHeal(C828C828)"},
    {319, "CHeal(C85014F0)"},
    {320, "CreateCylinderFlash(3C6464C8,4664FA14)*8 | ef70z2 ef933"},
    {321, "SpawnSparkImpact"},
    {322, "SpawnSparkImpact"},
    {323, "SpawnSparkImpact"},
    {330, "CFatalHit(C8C83232,C8C83232)"},
    {331, "CCombo(646464C8,786464C8) | ef109"},
    {333, "CMolotov"},
    {334, "CMolotov"},
    {335, "CMolotov 'circle_11' 'circle_04'"},
    {336, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {337, "CEffectModel SpawnWindRing SpawnHealCross 'ice_00' 'ball_02'"},
    {338, "CGlaciation"},
    {341, "CMoveTornado"},
    {342, "CThunderVolt"},
    {343, "SpawnBallHit SpawnBallSparks 'circle_11' CThunderVolt | ef933 ef931"},
    {344, "CMarroSkill7"},
    {345, "CDarkMagic"},
    {346, "CDarkMagic"},
    {347, "CDarkMagic"},
    {348, "CHeal(C85050F0) => CHeal"},
    {349, "CHeal(C89664F0) => CHeal"},
    {350, "CUpper(C8C83232)"},
    {351, "CUpper(C8C86432)"},
    {352, "CUpper(C8643296)"},
    {353, "CUpper(C864F064)"},
    {354, "CUpper(C83232C8)"},
    {357, "CDowner(C8643296)"},
    {358, "CDowner(C832C832)"},
    {359, "CDowner(C83232C8)"},
};

// Runs in two passes: the first plays each row and marks its number, the second walks 1 to 360
// looking for numbers nobody marked. A recipe added in that range without a row here fails the
// second pass, so the table cannot quietly fall behind.
TEST_F(Recipes, EveryNumberMakesItsRowInOrder) {
    // Must come before the first run, because it decides how bracket spawners are reported. With
    // it number 255 begins with 'smoke_00'*100; without it the same number begins with
    // Recipe255*100, as the next test expects.
    open_spawners();
    // One element more than the highest number, so a number indexes it directly and element 0
    // stays unused. The index is not range checked, so a row numbered beyond kEffectNumberCount
    // would write outside the vector.
    std::vector<bool> seen(kEffectNumberCount + 1);
    for (const Row& row : kRows) {
        seen[static_cast<size_t>(row.number)] = true;
        // An expectation and not an assertion, so one changed recipe reports its number and the
        // remaining rows are still compared.
        EXPECT_EQ(run(row.number), row.expected) << "number " << row.number;
    }
    // 6 and 154 are tested on their own; 106, 108 and 109 never play; the
    // rest of 1 .. 360 must be in the table above.
    for (int32_t n = 1; n <= 360; ++n) {
        if (seen[static_cast<size_t>(n)] || n == 6 || n == 154) continue;
        // A number without a row passes only if it is one of these three and also has no recipe.
        // Giving 106 a recipe, for example, fails the null check below until it gets a row and
        // leaves this list.
        EXPECT_TRUE(n == 106 || n == 108 || n == 109) << "number " << n << " has no row here";
        EXPECT_EQ(GetEffectRecipe(n), nullptr) << n;
    }
    // Looked at once for the whole loop: the text gathered while all the rows played may not
    // contain "no creator" anywhere.
    EXPECT_EQ(take_log().find("no creator"), std::string::npos);
}

// Leaves the spawners closed, so a bracket is seen as a single call of its slot and not as its
// parts. Number 12 lists three parts in kRows but has to give exactly one Recipe12 call here.
TEST_F(Recipes, ABracketIsOneCallOfItsOwnSlotAndSharedRowsCallTheSame) {
    for (int32_t n : {12, 161}) {
        run(n);
        // Holds on the second pass only because run starts from an empty recording; otherwise 161
        // would find the call of 12 still in front of its own.
        ASSERT_EQ(recorder.calls.size(), 1u) << n;
        EXPECT_EQ(recorder.calls[0].which, EffectCreator::Recipe12) << n;
        // Both numbers reach the same slot, yet the record keeps the number that was asked for.
        // For 161 the slot is Recipe12 and record.number is 161, so a creator can still tell the
        // two apart.
        EXPECT_EQ(recorder.calls[0].record.number, n);
    }
    // The closed form of the row for 255. Set against its entry in kRows, Recipe255 stands for
    // each of the hundred 'smoke_00' and Recipe255b for the 'spark_ball', while CSwordSkill05 has
    // a named slot and reads the same both ways.
    EXPECT_EQ(run(255), "Recipe255*100 Recipe255b CSwordSkill05 | ef077");
    EXPECT_STREQ(EffectCreatorName(EffectCreator::Recipe144b), "Recipe144b");
    // Every unnamed spawner lists what it makes.
    for (size_t i = 0; i < static_cast<size_t>(EffectCreator::count); ++i) {
        // The cast relies on the slots being numbered from 0 up to count without gaps. A new
        // recipe spawner is picked up here by itself and fails until it has a parts list, since an
        // opened row would have nothing to show for it.
        const auto which = static_cast<EffectCreator>(i);
        if (IsRecipeSpawner(which)) {
            EXPECT_FALSE(RecipeSpawnerParts(which).empty()) << EffectCreatorName(which);
        }
    }
}

// The eight calls are two waves of four: two circle_11 glows, one circle_04 and one CConcentrate.
// The second wave starts 0.1 later than the first. The scale of 3 is there to show that it changes
// nothing, as the expected sizes stay at plain 40 and 80.
TEST_F(Recipes, NumberSixHasFixedSizesAndTheVariantsColour) {
    EffectParam r;
    r.number = 6;
    r.scale = D3DXVECTOR3(3, 3, 3);
    r.variant = 2;
    play_effect_by_number(r);
    ASSERT_EQ(recorder.calls.size(), 8u);
    // Start times of the four glows in call order. A negative start is a delay, and each wave
    // makes its second glow 0.08 after its first, so the second wave gives -0.1 and -0.1 - 0.08 =
    // -0.18.
    const double glow_starts[] = {0.0, -0.08, -0.1, -0.18};
    int glows = 0;
    for (size_t i = 0; i < recorder.calls.size(); ++i) {
        const auto& c = recorder.calls[i];
        // Integer division gives the wave and the remainder gives the place within it: call 6 is
        // wave 1, place 2, hence the circle_04 starting at -0.1.
        const int wave = static_cast<int>(i / 4);
        switch (i % 4) {
            case 0:
            case 1:
                EXPECT_EQ(c.which, EffectCreator::CreateBillboard);
                EXPECT_STREQ(c.args.name, "circle_11");
                EXPECT_EQ(c.args.colours[0], 0x646464C8u);
                EXPECT_EQ(c.args.values[1], 40.0f);
                EXPECT_EQ(c.args.values[0], 0.4f);
                EXPECT_EQ(c.args.ints[0], 5);
                // The counter moves on once per glow, so it reaches 2 at call 4, the first glow of
                // the second wave. Adding a glow to a wave means extending glow_starts as well, or
                // this reads past its end.
                EXPECT_DOUBLE_EQ(c.record.start, glow_starts[glows++]);
                break;
            case 2:
                EXPECT_STREQ(c.args.name, "circle_04");
                EXPECT_EQ(c.args.colours[0], 0x64FFFFFFu);
                EXPECT_EQ(c.args.values[1], 80.0f);
                EXPECT_DOUBLE_EQ(c.record.start, -0.1 * wave);
                break;
            default:
                EXPECT_EQ(c.which, EffectCreator::CConcentrate);
                // The same colour 6464C8 as the glows, with alpha 78 in place of 64. The variant
                // picks the colour and each part keeps its own alpha.
                EXPECT_EQ(c.args.colours[0], 0x786464C8u);
                EXPECT_EQ(c.args.values[0], 40.0f);
                EXPECT_EQ(c.args.values[3], 1.525f);
                EXPECT_EQ(c.args.values[5], 0.955f);
                EXPECT_EQ(c.args.ints[0], 5);
                EXPECT_DOUBLE_EQ(c.record.start, -0.1 * wave);
        }
    }
    // play_effect_by_number adds to the recording, so without this calls[0] would still be the
    // first glow of variant 2 and its colour 646464C8.
    recorder.calls.clear();
    r.variant = 9;
    play_effect_by_number(r);
    // Variant 9 gives white, again under the glow's own alpha of 64.
    EXPECT_EQ(recorder.calls[0].args.colours[0], 0x64FFFFFFu);
}

// The flag is off again once a row has finished, so its value during the row can only be read from
// inside a creator. The test therefore puts its own function in the CCombo slot, notes the flag at
// each call and checks the final state afterwards.
TEST_F(Recipes, LayerRowsSetTheFlagForTheirCombosAndLeaveItOff) {
    struct seen_layer {
        // Notes the flag and first colour at the moment of the call and makes nothing. It is
        // static because the slot takes a plain function, which cannot carry captured state.
        static CEffect* combo(EffectCreator, const EffectParam&, const EffectCreatorArgs& args) {
            layers().push_back({InheritLayerFlag(), args.colours[0]});
            return nullptr;
        }
        // The list lives in a static inside a function because a class declared within a function
        // cannot have static data members.
        static std::vector<std::pair<bool, D3DCOLOR>>& layers() {
            static std::vector<std::pair<bool, D3DCOLOR>> list;
            return list;
        }
    };
    SetEffectCreator(EffectCreator::CCombo, seen_layer::combo);
    for (int32_t n : {10, 178, 179, 331}) {
        // The list outlasts each pass of the loop, so the flags of the previous number would
        // otherwise be checked again under this one.
        seen_layer::layers().clear();
        // Starts with the flag on so that the later check means something: a row that only put
        // back the value it found would leave it true and fail.
        SetInheritLayerFlag(true);
        EffectParam r;
        r.number = n;
        r.value = EffectValue::FromFloat(3.7f);
        play_effect_by_number(r);
        EXPECT_FALSE(InheritLayerFlag()) << n;
        // An empty list would let the loop below pass without checking anything, and would make
        // the read of the first entry for 331 invalid.
        ASSERT_FALSE(seen_layer::layers().empty()) << n;
        for (const auto& [on, colour] : seen_layer::layers()) EXPECT_TRUE(on) << n;
        if (n == 331) {
            // With the value 3.7 the first combo gets 64FA14 under alpha 64, whereas the kRows
            // entry for 331 has 6464C8 for the record that run sends. Only the colour moves with
            // the record; the alpha stays.
            EXPECT_EQ(seen_layer::layers()[0].second, 0x6464FA14u);
        }
    }
}

// Uses a two-step recipe of its own so that something stands after the missing effect. The real
// rows 19 and 271 have a single creator, so on their own they could not show that later steps are
// skipped.
TEST_F(Recipes, AProjectileOrArrowNotMadeEndsItsRow) {
    // With the answer none the slot is still recorded but hands back null, so a call count of one
    // means asked for and not made.
    recorder.answer_with(EffectCreator::CProjectile, effect_creator_recorder::answer::none);
    recorder.answer_with(EffectCreator::CArrow, effect_creator_recorder::answer::none);
    // Each step is built by a lambda called on the spot, which allows single fields to be set and
    // the rest to keep their defaults. Only the first step is required; the smoke is an ordinary
    // step and must not be reached.
    static const RecipeStep steps[] = {[] {
                                           RecipeStep s;
                                           s.creator = EffectCreator::CProjectile;
                                           // Makes a null answer end the whole recipe with a null
                                           // result. Without it the smoke would be played although
                                           // the projectile it goes with does not exist.
                                           s.required = true;
                                           return s;
                                       }(),
                                       [] {
                                           RecipeStep s;
                                           s.creator = EffectCreator::CSmoke;
                                           return s;
                                       }()};
    EffectParam r;
    r.number = 19;
    EXPECT_EQ(RunRecipeSteps(steps, r), nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u) << "the smoke after a missing projectile is skipped";
    EXPECT_EQ(run(19), "CProjectile");
    EXPECT_EQ(recorder.calls[0].args.ints[0], 0) << "the plain arrow";
    EXPECT_EQ(run(271), "CArrow");
}

// The breaths go straight into the effect table and through no creator slot, which is why rows 216
// to 219 list nothing but sounds. The value sets how many there are: 0.7 / 0.2 = 3.5 gives three.
TEST_F(Recipes, FireBreathsFollowEachOtherByTheirValue) {
    EffectParam r;
    r.number = 216;
    r.position = D3DXVECTOR3(0, 0, 0);
    r.target = D3DXVECTOR3(30, 40, 0);
    r.scale = D3DXVECTOR3(1, 1, 1);
    r.value = EffectValue::FromFloat(0.7f);
    // Nothing is handed back even though three effects were made, so a caller cannot reach them
    // through the result; they have to be picked out of the table.
    EXPECT_EQ(play_effect_by_number(r), nullptr);
    std::vector<efEffect::CFireBreath*> breaths;
    for (CEffect* e : entries())
        if (auto* b = dynamic_cast<efEffect::CFireBreath*>(e)) breaths.push_back(b);
    ASSERT_EQ(breaths.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The breaths wait for their turn through a negative elapsed time: 0, -0.2 and -0.4.
        EXPECT_DOUBLE_EQ(breaths[i]->elapsed, -0.2 * static_cast<double>(i));
        EXPECT_EQ(breaths[i]->colour, 0xC8C85032u);
        EXPECT_DOUBLE_EQ(breaths[i]->length, 0.5);
        EXPECT_EQ(breaths[i]->pass, 16);
        EXPECT_TRUE(breaths[i]->flags & CEffect::flag_registered);
    }
    // Ends the life of the breaths gathered above, so the pointers in breaths may not be used from
    // here on. It also lets the later size checks count new breaths alone.
    ReleaseAllEffects();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int count;
    };
    // The count fits the value divided by 0.2, cut to a whole number and held between 1 and 256:
    // 0.5 gives 2.5 and so 2, while 0.3 gives 1.5 and so 1. Zero, negative and NaN values still
    // give one breath, and infinity stops at 256, so no value leads to an empty or endless loop.
    for (const Case& c : {Case{0.5f, 2}, Case{0.3f, 1}, Case{0.0f, 1}, Case{-1.0f, 1}, Case{nan, 1},
                          Case{1e9f, 256}, Case{std::numeric_limits<float>::infinity(), 256}})
        EXPECT_EQ(efEffect::FireBreathCount(c.value), c.count) << c.value;
    // Throws away earlier messages, so the text read below comes from the next play alone.
    take_log();
    r.value = EffectValue::FromFloat(1e9f);
    play_effect_by_number(r);
    EXPECT_EQ(entries().size(), 256u);
    const std::string log = take_log();
    // The message names the count before the cap, 1e9 / 0.2 = 5e+09, next to the number really
    // made.
    EXPECT_NE(log.find("CFireBreath: 5e+09 breaths asked for, 256 made"), std::string::npos) << log;
    ReleaseAllEffects();
    r.number = 219;
    r.value = EffectValue::FromFloat(0.5f);
    play_effect_by_number(r);
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(dynamic_cast<efEffect::CFireBreath*>(entries()[1])->colour, 0xC832C832u);
}

// One slot call places six hits on a circle around the position, 60 degrees apart in the x-z
// plane. The call is recorded and the real hits still reach the table, so both can be checked.
TEST_F(Recipes, SkillHitTenRingsSixCentres) {
    EffectParam r;
    r.number = 184;
    r.position = D3DXVECTOR3(1, 2, 3);
    r.scale = D3DXVECTOR3(2, 2, 2);
    play_effect_by_number(r);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].which, EffectCreator::SpawnSkillHit10);
    ASSERT_EQ(entries().size(), 6u);
    // Offsets in x and z from the centre, starting at angle 0. The radius is 1.6 at scale 2, so
    // the second hit lies at 1.6 * cos 60 = 0.8 and 1.6 * sin 60 = 1.3856406.
    const float expected[6][2] = {{1.6f, 0.0f},   {0.8f, 1.3856406f},   {-0.8f, 1.3856406f},
                                  {-1.6f, 0.0f}, {-0.8f, -1.3856406f}, {0.8f, -1.3856406f}};
    for (size_t i = 0; i < 6; ++i) {
        auto* hit = dynamic_cast<efEffect::CSkillHit10*>(entries()[i]);
        ASSERT_NE(hit, nullptr);
        // Subtracting the centre leaves the offset alone. The tolerance takes up the rounding of
        // the sine and cosine, while the height below is passed through unchanged and compared
        // exactly.
        EXPECT_NEAR(hit->position.x - 1.0f, expected[i][0], 1e-5f) << i;
        EXPECT_EQ(hit->position.y, 2.0f);
        EXPECT_NEAR(hit->position.z - 3.0f, expected[i][1], 1e-5f) << i;
        EXPECT_EQ(hit->direction, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        EXPECT_FLOAT_EQ(hit->length, 1.44f);
        EXPECT_FLOAT_EQ(hit->scale, 0.12f);
        EXPECT_EQ(hit->sounds, 1);
    }
}

// Three effects come from one number and are held in different ways: the spark is handed back
// unregistered, its flash is reached only through the spark, and the beam is made through its slot
// and lies in the table.
TEST_F(Recipes, ThunderSparkComesBackOutsideTheTableWithItsFlashAndBeam) {
    EffectParam r;
    r.number = 105;
    r.position = D3DXVECTOR3(1, 2, 3);
    r.start = -0.5;
    CEffect* main = play_effect_by_number(r);
    auto* spark = dynamic_cast<efEffect::CPlanetThunderSpark*>(main);
    ASSERT_NE(spark, nullptr);
    // Unregistered means the table neither knows the spark nor frees it, so whoever receives it
    // has to register or delete it.
    EXPECT_FALSE(spark->flags & CEffect::flag_registered);
    ASSERT_EQ(entries().size(), 1u) << "the beam alone";
    EXPECT_NE(entries()[0], main);
    ASSERT_NE(spark->flash, nullptr);
    EXPECT_EQ(spark->flash->lifetime, 1.0);
    EXPECT_EQ(spark->flash->pass, 5);
    // The first beam already exists before the test updates anything, although the spark itself
    // still has to wait out its start of -0.5.
    EXPECT_EQ(spark->beam_count, 1);
    // The origin lies 1 below the requested z of 3, and the beam is recorded at this origin and
    // not at the position in the record.
    EXPECT_EQ(spark->origin.z, 2.0f);
    EXPECT_DOUBLE_EQ(spark->elapsed, -0.5);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].which, EffectCreator::CThunderBeam);
    EXPECT_EQ(recorder.calls[0].record.position, spark->origin);
    EXPECT_EQ(recorder.calls[0].args.values[1], 20.0f);
    // The spark is in no table, so releasing all effects would not reach it and the test has to
    // delete it itself.
    delete spark;
}

// A missing model must not stop the strike from being registered or from playing its sound. The
// row for 208 lists the sound alone because the strike passes through no creator slot.
TEST_F(Recipes, PlimStrikeWithoutItsMeshStillRunsAndSounds) {
    EffectParam r;
    r.number = 208;
    r.scale = D3DXVECTOR3(7, 7, 7);
    r.rotation = D3DXVECTOR3(0.5f, 0, 0);
    play_effect_by_number(r);
    ASSERT_EQ(entries().size(), 1u);
    auto* strike = dynamic_cast<efEffect::CPlimStrike*>(entries()[0]);
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(strike->mesh.model, nullptr);
    EXPECT_FLOAT_EQ(strike->shrink, 1.0f);
    // The heading is the x part of the rotation turned by half a circle, here 0.5 + 3.14159265.
    EXPECT_FLOAT_EQ(strike->heading, 0.5f + 3.14159265f);
    ASSERT_EQ(sounds().size(), 1u);
    EXPECT_EQ(sounds()[0].name, "ef70z");
}

// Calls the Build functions directly instead of playing numbers. What matters most is who owns
// each result: unregistered effects go into a unique_ptr, registered ones are left to the table
// and released together.
TEST_F(Recipes, TheOtherOwnEffectsTakeTheirStateAndRegistration) {
    EffectParam r;
    r.position = D3DXVECTOR3(1, 2, 3);
    r.scale = D3DXVECTOR3(1, 1, 1);
    r.value = EffectValue::FromFloat(3.0f);
    r.variant = 4;
    // Leaf showers 3 above, 0.2 s apart, after one healing.
    efEffect::BuildSakura(r);
    ASSERT_EQ(entries().size(), 3u);
    // Entry 0 is the healing, so entry 2 is the second shower. That explains its elapsed time of
    // -0.2, and its y of 5 is the requested 2 plus 3.
    auto* leaf = dynamic_cast<efEffect::CSakura*>(entries()[2]);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->position, D3DXVECTOR3(1, 5, 3));
    EXPECT_EQ(leaf->count_limit, 13);
    EXPECT_FLOAT_EQ(leaf->travel, 1.82f);
    EXPECT_DOUBLE_EQ(leaf->elapsed, -0.2);
    ReleaseAllEffects();
    // The barrier comes back unregistered with its rings made by itself, not
    // through a creator slot.
    recorder.calls.clear();
    // The barrier is unregistered, so the unique_ptr is its only owner. The cast below merely
    // borrows the pointer and must not outlive it.
    std::unique_ptr<CEffect> barrier(efEffect::BuildMagicBarrier(r));
    auto* b = dynamic_cast<efEffect::CMagicBarrier*>(barrier.get());
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->flags & CEffect::flag_registered);
    EXPECT_EQ(b->position, r.position);
    EXPECT_TRUE(recorder.calls.empty());
    // Unregistered: 281, 679, 681, 708; registered and answered: 402, 715.
    for (auto build : {efEffect::BuildSimpleHeal, efEffect::BuildEnergyBall, efEffect::BuildMagma,
                       efEffect::BuildEncount}) {
        // Frees each effect at the end of its pass, which is right only while these four stay
        // unregistered. A builder that begins to register its effect belongs in the other loop, or
        // the table would keep a pointer to freed memory.
        std::unique_ptr<CEffect> made(build(r));
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->flags & CEffect::flag_registered);
    }
    EXPECT_EQ(std::unique_ptr<CEffect>(efEffect::BuildEnergyBall(r)) ? 4 : 0, r.variant);
    for (auto build : {efEffect::BuildFlowerLight, efEffect::BuildYinyang}) {
        // Held as a plain pointer because the table owns it; deleting it here would leave the
        // table with a dangling entry.
        CEffect* made = build(r);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->flags & CEffect::flag_registered);
    }
    // Empties the table so that the wave built next is entry 0, which the cast further down relies
    // on.
    ReleaseAllEffects();
    // The wave sounds first, then rings once from its own fields.
    recorder.calls.clear();
    // The builders called above may have played sounds of their own, and the check below wants the
    // wave's single ef073 at the front.
    sounds().clear();
    efEffect::BuildWaveImpact(r);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].which, EffectCreator::CreateCylinderFlashB);
    EXPECT_EQ(recorder.calls[0].args.colours[1], 0x5AC86432u);
    EXPECT_EQ(dynamic_cast<efEffect::CWaveImpact*>(entries()[0])->made, 2);
    ASSERT_EQ(sounds().size(), 1u);
    EXPECT_EQ(sounds()[0].name, "ef073");
    // Two rings 0.08 s apart.
    recorder.calls.clear();
    // The second ring is held back by a start of -0.08, the same way of delaying as in the other
    // recipes, and not by a timer in a parent effect.
    efEffect::BuildResonance(r);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder.calls[1].record.start, -0.08);
    EXPECT_EQ(recorder.calls[1].args.values[1], 4.0f);
}

TEST_F(Recipes, TheLayerFlagGivesTheCatalogueEffectsLayerTwo) {
    // Has to be set before the play, because the effect takes its layer while it is being made.
    SetInheritLayerFlag(true);
    EffectParam r;
    r.number = 221;
    r.scale = D3DXVECTOR3(10, 10, 10);
    play_effect_by_number(r);
    ASSERT_EQ(entries().size(), 1u);
    auto* curse = dynamic_cast<efEffect::CLastCurse*>(entries()[0]);
    ASSERT_NE(curse, nullptr);
    // The flag moves the effect to layer mask 2 but leaves draw_mask at 1, so the two masks are
    // separate and must not be treated as one setting.
    EXPECT_EQ(curse->layer_mask, 2u);
    EXPECT_FLOAT_EQ(curse->size, 1.0f);
    EXPECT_EQ(curse->draw_mask, 1u);
}

}  // namespace effect_recipes_test
