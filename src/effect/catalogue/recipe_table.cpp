/*
 * Turns an effect number into the effects and sounds it stands for. A number is served either by a
 * row of steps, constant data that RunRecipeSteps plays in order, or by a function of its own.
 * BuiltInRecipe looks among the functions first and then among the rows; for a row it answers
 * run_row, which finds the steps again from the number in the record. The rows here and those of
 * UpperRecipeRows meet in one table, built on first use and only read afterwards. The inherit
 * layer flag is shared and outlives a run, so whatever turns it on must turn it off.
 */
#include "effect/catalogue/recipe_table.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/effect.h"
#include "effect/effect_sound.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

namespace {

using enum EffectCreator;
using namespace recipe_steps;

// ---- the rows ----

constexpr RecipeStep r1[] = {M(CExplode, 0x8CC85032)};
constexpr RecipeStep r2[] = {M(SmokePuff)};
constexpr RecipeStep r3[] = {M(CSmoke)};
constexpr RecipeStep r4[] = {M(Recipe4)};
constexpr RecipeStep r5[] = {M(CCombo)};
constexpr RecipeStep r7[] = {M(CCombo, 0x64C85050, 0x78C83232), M(CCombo, 0x64000000, 0x78000000),
                             M(SpawnBallFountain), S("ef082"), S("ef109")};
// Lists the same creators and sounds in the same order as row 7 and differs only in the colour
// words, so a change to the sequence of one has to be made in both if they are to stay alike.
constexpr RecipeStep r8[] = {M(CCombo, 0x643232C8, 0x783232C8), M(CCombo, 0x32FFFFFF, 0x3CFFFFFF),
                             M(SpawnBallFountain), S("ef082"), S("ef109")};
constexpr RecipeStep r9[] = {M(CMagicSquare, 0x286464C8), M(CMagicSquare, 0x506464C8), X(M(SpawnBallFountain), 3),
                             S("ef805")};
// The two combos on layer 1 whatever the caller's flag; the flag is left 0.
constexpr RecipeStep r10[] = {L(true), M(CCombo, 0x64C85050, 0x78C83232), M(CCombo, 0x64C86432, 0x78502814),
                              L(false), M(SpawnBallFountain), S("ef082"), S("ef109")};
constexpr RecipeStep r11[] = {M(SpawnBallRing), M(SpawnCircleFlash)};
constexpr RecipeStep r12[] = {M(Recipe12)};
constexpr RecipeStep r13[] = {M(Recipe13)};
constexpr RecipeStep r14[] = {M(Recipe14)};
constexpr RecipeStep r15[] = {M(Recipe15)};
constexpr RecipeStep r16[] = {M(Recipe16)};
constexpr RecipeStep r17[] = {M(Recipe17)};
constexpr RecipeStep r18[] = {M(Recipe18), M(SpawnCircleFlash)};
// The projectile (kind 0, the arrow mesh) made by its creator.
constexpr RecipeStep r19[] = {R(M(CProjectile))};
constexpr RecipeStep r20[] = {M(CHealing)};
// The colour words are packed as 0xAARRGGBB, like the D3DCOLOR arguments further down: 0xC86464C8
// is alpha 200 of 255, red 100, green 100 and blue 200, a see-through blue.
constexpr RecipeStep r21[] = {M(CHealing, 0xC86464C8)};
// Equal to row 21 but a separate array, so editing one leaves the other number as it was. Numbers
// that share an array through kRows, such as 24 and 613, change together instead.
constexpr RecipeStep r22[] = {M(CHealing, 0xC86464C8)};
constexpr RecipeStep r23[] = {M(CAreaHealing)};
constexpr RecipeStep r24[] = {M(CHealing)};
constexpr RecipeStep r25[] = {M(CRevival)};
constexpr RecipeStep r26[] = {M(Recipe26)};
constexpr RecipeStep r27[] = {M(CCureBadStatus)};
constexpr RecipeStep r28[] = {M(Recipe28)};
constexpr RecipeStep r29[] = {M(CBatPoison)};
constexpr RecipeStep r30[] = {M(Recipe30)};
constexpr RecipeStep r31[] = {M(Recipe31)};
constexpr RecipeStep r32[] = {M(Recipe32)};
constexpr RecipeStep r34[] = {M(CBatPoison, 0xA0C86496, 0x78C86496), S("ef072"), S("ef098")};
constexpr RecipeStep r35[] = {M(Recipe35), S("ef073"), S("ef810"), S("ef098")};
constexpr RecipeStep r36[] = {M(CreateThunderBall), S("ef153"), S("ef098")};
constexpr RecipeStep r37[] = {M(CBatFailItem, 0xA0B4B4B4, 0x78B4B4B4)};
constexpr RecipeStep r38[] = {M(CDowner, 0xC8969632)};
constexpr RecipeStep r39[] = {M(CDowner)};
constexpr RecipeStep r40[] = {M(CDowner)};
constexpr RecipeStep r41[] = {M(CUpper)};
constexpr RecipeStep r42[] = {M(CUpper)};
constexpr RecipeStep r43[] = {M(CUpper, 0xC8643296)};
constexpr RecipeStep r44[] = {M(CUpper, 0xC83232C8)};
constexpr RecipeStep r45[] = {M(CUpper)};
constexpr RecipeStep r46[] = {M(CMolotov)};
// Order decides the answer here: RunRecipeSteps keeps what the last creator gave, so the caller
// gets the CFireStorm effect and not the CMolotov one. Swapping the two would hand back the other
// effect.
constexpr RecipeStep r47[] = {M(CMolotov), M(CFireStorm)};
constexpr RecipeStep r48[] = {M(Recipe48)};
constexpr RecipeStep r49[] = {M(CGlaciation)};
constexpr RecipeStep r50[] = {M(Recipe50)};
constexpr RecipeStep r51[] = {M(Recipe51)};
constexpr RecipeStep r52[] = {M(Recipe52)};
constexpr RecipeStep r53[] = {M(Recipe53)};
constexpr RecipeStep r54[] = {M(Recipe54)};
constexpr RecipeStep r55[] = {M(Recipe55)};
constexpr RecipeStep r56[] = {M(CCrush)};
constexpr RecipeStep r57[] = {M(CWindSonic)};
constexpr RecipeStep r58[] = {M(CWindSonic)};
constexpr RecipeStep r59[] = {M(CTornado)};
constexpr RecipeStep r60[] = {M(CFire, 0xA06464C8, 0xC83232C8), S("ef064"), S("ef228"), S("ef704"), S("ef703")};
constexpr RecipeStep r61[] = {M(Recipe61)};
constexpr RecipeStep r62[] = {M(Recipe62)};
constexpr RecipeStep r63[] = {M(Recipe63)};
constexpr RecipeStep r65[] = {M(Recipe65), S("sb022")};
constexpr RecipeStep r66[] = {M(CKnifeSkill, 0xA06464C8)};
constexpr RecipeStep r67[] = {M(CPrimitive), M(CGodPower)};
constexpr RecipeStep r68[] = {M(CProjectile)};
constexpr RecipeStep r69[] = {M(Recipe69)};
constexpr RecipeStep r70[] = {M(Recipe70)};
constexpr RecipeStep r71[] = {M(Recipe71)};
constexpr RecipeStep r72[] = {M(CDrain)};
constexpr RecipeStep r73[] = {R(M(CProjectile))};
constexpr RecipeStep r74[] = {M(CArrow)};
constexpr RecipeStep r75[] = {M(CArrow)};
constexpr RecipeStep r76[] = {M(CArrow)};
constexpr RecipeStep r77[] = {M(Recipe77)};
constexpr RecipeStep r78[] = {M(Recipe78)};
constexpr RecipeStep r79[] = {M(Recipe79)};
constexpr RecipeStep r80[] = {M(Recipe80)};
constexpr RecipeStep r81[] = {M(CDrain)};
constexpr RecipeStep r82[] = {M(CDrain)};
constexpr RecipeStep r83[] = {M(Recipe83)};
constexpr RecipeStep r84[] = {M(CRotateHit, 0xC86464C8), X(M(Recipe84), 8), S("ef810"), S("ef061"), S("ef014")};
constexpr RecipeStep r85[] = {M(CUpper, 0xC8000000)};
constexpr RecipeStep r86[] = {M(CUpper, 0xC8000000)};
constexpr RecipeStep r87[] = {M(Recipe87)};
constexpr RecipeStep r88[] = {M(CCrush)};
constexpr RecipeStep r89[] = {M(CHealing, 0xC86464C8), M(CCureBadStatus, 0x78FFFFFF)};
constexpr RecipeStep r90[] = {M(PlayHitThrust3)};
constexpr RecipeStep r91[] = {M(CHealing, 0xC8C86496)};
constexpr RecipeStep r92[] = {M(CBatPoison), M(CDrain)};
constexpr RecipeStep r93[] = {M(Recipe93)};
constexpr RecipeStep r94[] = {M(Recipe94),          S("ef077c"),         S("ef807z", 100, 0.9f), S("ef063", 100, 0.9f),
                              S("ef064", 100, 0.9f), S("ef098", 100, 0.9f), S("ef103", 100, 0.9f)};
constexpr RecipeStep r95[] = {M(CMorningShot)};
constexpr RecipeStep r96[] = {M(Recipe96)};
constexpr RecipeStep r97[] = {M(CGroundFlame, 0xC8C85032)};
constexpr RecipeStep r98[] = {M(CSpecialFire)};
constexpr RecipeStep r99[] = {M(CIceNeedle)};
constexpr RecipeStep r100[] = {M(CBlizzard), S("ef077b"), S("ef117c"), S("ef121")};
constexpr RecipeStep r101[] = {M(CGlaciation)};
constexpr RecipeStep r102[] = {M(CThunderVolt)};
constexpr RecipeStep r103[] = {M(SpawnLightningBurst)};
constexpr RecipeStep r104[] = {M(Recipe104)};
constexpr RecipeStep r107[] = {M(CBlackHole), S("ef146b"), S("ef153"), S("ef931"), S("ef940"), S("ef077b")};
constexpr RecipeStep r110[] = {M(CFireBall, 0xC8C85032)};
constexpr RecipeStep r111[] = {M(CFireBall, 0xC86464C8)};
constexpr RecipeStep r112[] = {M(CFireBall, 0xC8969632)};
constexpr RecipeStep r113[] = {M(CFireBall, 0xC8643296)};
constexpr RecipeStep r114[] = {M(SpawnShineFlash), M(Recipe114)};
constexpr RecipeStep r115[] = {M(SpawnShineFlash), M(Recipe115)};
constexpr RecipeStep r116[] = {M(SpawnShineFlash), M(Recipe116)};
constexpr RecipeStep r117[] = {M(SpawnShineFlash), M(Recipe117)};
constexpr RecipeStep r118[] = {M(CRotateFireBall)};
constexpr RecipeStep r119[] = {M(CFireBreath2, 0xC8969632)};
constexpr RecipeStep r120[] = {M(CFireBreath2, 0xC8643296)};
constexpr RecipeStep r121[] = {M(CFireBurst, 0xC832C832)};
constexpr RecipeStep r122[] = {M(CFireBurst, 0xC8C85032)};
constexpr RecipeStep r123[] = {M(CFireBurst, 0xC86464C8)};
constexpr RecipeStep r124[] = {M(CFireBurst, 0xC8969632)};
constexpr RecipeStep r125[] = {M(CFireBurst, 0xC8643296)};
constexpr RecipeStep r126[] = {M(CGroundFlame, 0xC8643296)};
constexpr RecipeStep r127[] = {M(CThunderVolt)};
constexpr RecipeStep r128[] = {M(Recipe128)};
constexpr RecipeStep r129[] = {M(CAria)};
constexpr RecipeStep r130[] = {M(Recipe130)};
constexpr RecipeStep r131[] = {M(CUpperHitEx)};
constexpr RecipeStep r132[] = {M(Recipe132)};
constexpr RecipeStep r133[] = {M(CUpperHitEx)};
constexpr RecipeStep r134[] = {M(Recipe134)};
constexpr RecipeStep r135[] = {M(Recipe135)};
constexpr RecipeStep r136[] = {M(Recipe136)};
constexpr RecipeStep r137[] = {M(Recipe137), M(CHitThrust2)};
constexpr RecipeStep r138[] = {M(Recipe138)};
constexpr RecipeStep r139[] = {M(SpawnSmokePuff)};
constexpr RecipeStep r140[] = {M(CSmoke, 0xA0F0F0F0)};
constexpr RecipeStep r141[] = {M(Recipe141)};
constexpr RecipeStep r143[] = {M(CGroundFlame, 0xC8C85032)};
constexpr RecipeStep r144[] = {M(Recipe144), M(Recipe144b), M(CHitThrust2), M(CFlareBurst)};
constexpr RecipeStep r146[] = {M(CGlaciation)};
constexpr RecipeStep r149[] = {M(CIceSpecial)};
constexpr RecipeStep r151[] = {M(Recipe151)};
constexpr RecipeStep r155[] = {M(CDrain)};
constexpr RecipeStep r156[] = {M(CUpperHitEx)};
constexpr RecipeStep r157[] = {M(Recipe157)};
constexpr RecipeStep r158[] = {M(SpawnShineFlash), M(Recipe158)};
constexpr RecipeStep r159[] = {M(Recipe159)};
constexpr RecipeStep r160[] = {M(Recipe160)};
constexpr RecipeStep r162[] = {M(Recipe162)};
constexpr RecipeStep r163[] = {M(Recipe163)};
constexpr RecipeStep r164[] = {M(SpawnHitSparkBurst), M(SpawnCircleFlash)};
constexpr RecipeStep r165[] = {M(SpawnHitSparkBurst), M(SpawnCircleFlash), M(SpawnHitSparks)};
constexpr RecipeStep r166[] = {M(Recipe166)};
constexpr RecipeStep r167[] = {M(SpawnOrangeHitImpact)};
constexpr RecipeStep r168[] = {M(SpawnBallBurst), M(SpawnBallSparks)};
constexpr RecipeStep r169[] = {M(Recipe169)};
constexpr RecipeStep r170[] = {M(Recipe170)};
constexpr RecipeStep r171[] = {M(SpawnBlueHitImpact)};
constexpr RecipeStep r172[] = {M(SpawnBallSparkle)};
constexpr RecipeStep r173[] = {M(Recipe173)};
constexpr RecipeStep r174[] = {M(Recipe174)};
constexpr RecipeStep r175[] = {M(SpawnBallBurst), M(SpawnBallSparks), S("sb020")};
constexpr RecipeStep r176[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparksB), S("sb020"), S("sb023")};
constexpr RecipeStep r177[] = {M(Recipe177)};
// The flag is cleared right after the combo and ahead of the sound. RunRecipeSteps does not reset
// it at the end of a row, so without the clearing step later effects would be made with it still
// on.
constexpr RecipeStep r178[] = {L(true), M(CCombo, 0x64C86432, 0x78C83232), L(false), S("ef109")};
constexpr RecipeStep r179[] = {L(true), M(CCombo, 0x646464C8, 0x783232C8), L(false), S("ef109")};
constexpr RecipeStep r180[] = {M(Recipe180)};
constexpr RecipeStep r181[] = {M(SpawnSkillHit10)};
constexpr RecipeStep r182[] = {M(Recipe182)};
constexpr RecipeStep r183[] = {M(Recipe183)};
constexpr RecipeStep r185[] = {M(SpawnHitSparkBurst), M(CSkillHit1), S("ef044"), S("ef073")};
constexpr RecipeStep r186[] = {M(Recipe186)};
constexpr RecipeStep r187[] = {M(Recipe187)};
constexpr RecipeStep r188[] = {M(Recipe188)};
constexpr RecipeStep r189[] = {M(PlayHitThrust3)};
constexpr RecipeStep r190[] = {M(CIceNeedle2)};
constexpr RecipeStep r191[] = {M(Recipe191)};
constexpr RecipeStep r192[] = {M(Recipe192)};
constexpr RecipeStep r193[] = {M(CGodPower)};
constexpr RecipeStep r194[] = {M(CSwordSkill)};
constexpr RecipeStep r195[] = {M(CSwordSkill)};
constexpr RecipeStep r196[] = {M(CMarroSkill7)};
constexpr RecipeStep r197[] = {X(Q(CreateBillboard, "circle_11", 0x64C85032), 2),
                               Q(CreateBillboard, "circle_04", 0x64FFFFFF), M(CSwordSkill04)};
constexpr RecipeStep r198[] = {M(CSwordSkill05), S("ef077")};
constexpr RecipeStep r199[] = {M(Recipe199)};
constexpr RecipeStep r200[] = {M(Recipe200)};
constexpr RecipeStep r201[] = {M(Recipe201)};
constexpr RecipeStep r202[] = {M(Recipe202)};
constexpr RecipeStep r203[] = {M(Recipe203)};
constexpr RecipeStep r204[] = {M(Recipe204)};
constexpr RecipeStep r205[] = {M(Recipe205)};
constexpr RecipeStep r206[] = {M(CKnifeSkill04)};
constexpr RecipeStep r207[] = {M(CKnifeSkill)};
constexpr RecipeStep r209[] = {M(Recipe209)};
constexpr RecipeStep r210[] = {M(CFireStorm)};
constexpr RecipeStep r211[] = {M(CAria, 0xFFC86432, 0xFFC85032, 0xFFC83232), M(CLimeBomb)};
constexpr RecipeStep r212[] = {M(CAria, 0xFF6464C8, 0xFF3232C8, 0xFF5032C8), M(CQuillBomb)};
constexpr RecipeStep r213[] = {M(CPointCure, 0xC8C86496)};
constexpr RecipeStep r214[] = {M(CPointCure, 0xC8C85032)};
constexpr RecipeStep r215[] = {M(CFire, 0xA0C85032, 0xC8F0321F), S("ef063"), S("ef064"), S("ef704"), S("ef703")};
constexpr RecipeStep r220[] = {M(SpawnShineFlash), M(CLaser), S("ef925b"), S("ef077c"), S("ef048"), S("ef082"),
                               S("ef810")};
constexpr RecipeStep r222[] = {M(Recipe222), X(Q(CreatePrimitiveFading, "circle_11", 0x64C86432), 2),
                               Q(CreatePrimitiveFading, "circle_04", 0x64FFFFFF)};
constexpr RecipeStep r223[] = {M(SpawnSkillHit10), X(Q(CreatePrimitiveFading, "circle_11", 0x64C86432), 2),
                               Q(CreatePrimitiveFading, "circle_04", 0x64FFFFFF)};
constexpr RecipeStep r224[] = {M(Recipe224)};
constexpr RecipeStep r228[] = {M(CKnifeSkill)};
constexpr RecipeStep r229[] = {M(CKnifeSkill)};
constexpr RecipeStep r230[] = {M(CKnifeSkill)};
constexpr RecipeStep r233[] = {M(Recipe233)};
constexpr RecipeStep r234[] = {M(Recipe234), X(M(Recipe234b), 10), S("ef805"), S("ef071"), S("ef108")};
constexpr RecipeStep r235[] = {M(Recipe235)};
constexpr RecipeStep r236[] = {M(Recipe236)};
constexpr RecipeStep r237[] = {M(Recipe237)};
constexpr RecipeStep r238[] = {M(Recipe238)};
constexpr RecipeStep r239[] = {M(Recipe239)};
constexpr RecipeStep r241[] = {M(Recipe241)};
// The sounds after CThunderBeam do not disturb the answer, because a sound step leaves the kept
// effect alone. The beam is what the caller gets.
constexpr RecipeStep r242[] = {M(Recipe242), M(CThunderBeam), S("ef146b"), S("ef153"), S("ef931"), S("ef803")};
constexpr RecipeStep r244[] = {M(CFireStorm)};
constexpr RecipeStep r245[] = {M(CArrow)};
constexpr RecipeStep r248[] = {M(Recipe248)};
constexpr RecipeStep r249[] = {X(M(PlayHitThrust3), 10)};
constexpr RecipeStep r252[] = {M(Recipe252)};
constexpr RecipeStep r253[] = {M(CSwordSkill05)};
constexpr RecipeStep r255[] = {X(M(Recipe255), 100), M(Recipe255b), M(CSwordSkill05), S("ef077")};
constexpr RecipeStep r264[] = {M(Recipe264)};
constexpr RecipeStep r265[] = {M(CArrow)};
constexpr RecipeStep r267[] = {M(CArrow)};
constexpr RecipeStep r271[] = {R(M(CArrow))};
constexpr RecipeStep r272[] = {R(M(CArrow))};
constexpr RecipeStep r273[] = {R(M(CArrow))};
constexpr RecipeStep r274[] = {M(Recipe274)};
constexpr RecipeStep r275[] = {M(Recipe275)};
constexpr RecipeStep r276[] = {M(Recipe276)};
constexpr RecipeStep r278[] = {M(CSetTrap)};
constexpr RecipeStep r279[] = {M(Recipe279)};
constexpr RecipeStep r280[] = {M(Recipe280)};
constexpr RecipeStep r284[] = {M(Recipe284)};
constexpr RecipeStep r285[] = {M(SpawnBallHit), M(SpawnBallSparks), M(Recipe285), M(SpawnSmokeCloud), M(Recipe285b),
                               S("sb002"),      S("sb005"),          S("ef064")};
constexpr RecipeStep r286[] = {M(SpawnBallHit),     M(SpawnBallSparks), M(SpawnHitSparks), M(Recipe286),
                               M(SpawnSmokeCloud), M(Recipe286b),      S("sb002"),         S("sb005"),
                               S("ef064"),         S("ef060")};
constexpr RecipeStep r287[] = {M(Recipe287)};
constexpr RecipeStep r288[] = {M(Recipe288)};
constexpr RecipeStep r289[] = {M(Recipe289)};
constexpr RecipeStep r290[] = {M(Recipe290)};
constexpr RecipeStep r291[] = {M(Recipe291)};
constexpr RecipeStep r292[] = {M(SpawnBallBurst), M(SpawnBallSparks), S("sb020")};
constexpr RecipeStep r293[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparks), S("sb021")};
constexpr RecipeStep r295[] = {M(Recipe295), M(SpawnHitSparksB), S("sb005")};
constexpr RecipeStep r296[] = {M(Recipe296), M(SpawnHitSparksB), X(Q(CreateBillboard, "circle_11", 0xFFFFFFFF), 2),
                               S("sb006")};
constexpr RecipeStep r297[] = {M(SpawnBallSparks), M(Recipe297), S("sb024")};
constexpr RecipeStep r298[] = {M(SpawnBallHit), M(SpawnBallSparks), M(Recipe298), S("sb024"), S("sb023")};
constexpr RecipeStep r299[] = {M(SpawnBallHit), M(SpawnBallSparks), M(SpawnHitSparks), M(Recipe299), S("sb021"),
                               S("sb023")};
constexpr RecipeStep r300[] = {M(SpawnBallHit), M(SpawnBallSparks), M(Recipe300), S("sb024")};
constexpr RecipeStep r301[] = {M(SpawnBallHit), M(SpawnBallSparks), M(Recipe301), S("sb024"), S("sb023")};
constexpr RecipeStep r302[] = {M(SpawnBallHit), M(SpawnBallSparks), M(SpawnHitSparks), M(Recipe302), S("sb021"),
                               S("sb023")};
constexpr RecipeStep r308[] = {M(Recipe308)};
constexpr RecipeStep r309[] = {M(Recipe309)};
constexpr RecipeStep r310[] = {M(Recipe310)};
constexpr RecipeStep r311[] = {M(CDrain)};
constexpr RecipeStep r312[] = {M(Recipe312)};
constexpr RecipeStep r313[] = {M(CDrain)};
constexpr RecipeStep r314[] = {M(Recipe314)};
constexpr RecipeStep r315[] = {M(CDrain)};
constexpr RecipeStep r316[] = {M(CDrain)};
constexpr RecipeStep r317[] = {M(CRevival)};
constexpr RecipeStep r318[] = {M(CHeal, 0xC828C828)};
constexpr RecipeStep r319[] = {M(CHeal, 0xC85014F0)};
constexpr RecipeStep r320[] = {X(M(CreateCylinderFlash, 0x3C6464C8, 0x4664FA14), 8), S("ef70z2"), S("ef933")};
constexpr RecipeStep r321[] = {M(SpawnSparkImpact)};
constexpr RecipeStep r322[] = {M(SpawnSparkImpact)};
constexpr RecipeStep r323[] = {M(SpawnSparkImpact)};
constexpr RecipeStep r330[] = {M(CFatalHit, 0xC8C83232, 0xC8C83232)};
constexpr RecipeStep r333[] = {M(CMolotov)};
constexpr RecipeStep r334[] = {M(CMolotov)};
constexpr RecipeStep r335[] = {M(Recipe335)};
constexpr RecipeStep r336[] = {M(Recipe336)};
constexpr RecipeStep r337[] = {M(Recipe337)};
constexpr RecipeStep r338[] = {M(CGlaciation)};
constexpr RecipeStep r341[] = {M(CMoveTornado)};
constexpr RecipeStep r342[] = {M(CThunderVolt)};
constexpr RecipeStep r343[] = {M(SpawnBallHit), M(SpawnBallSparks), M(Recipe343), M(CThunderVolt), S("ef933"),
                               S("ef931")};
constexpr RecipeStep r344[] = {M(CMarroSkill7)};
constexpr RecipeStep r345[] = {M(CDarkMagic)};
constexpr RecipeStep r346[] = {M(CDarkMagic)};
constexpr RecipeStep r347[] = {M(CDarkMagic)};
constexpr RecipeStep r348[] = {M(CHeal, 0xC85050F0)};
constexpr RecipeStep r349[] = {M(CHeal, 0xC89664F0)};
constexpr RecipeStep r350[] = {M(CUpper, 0xC8C83232)};
constexpr RecipeStep r351[] = {M(CUpper, 0xC8C86432)};
constexpr RecipeStep r352[] = {M(CUpper, 0xC8643296)};
constexpr RecipeStep r353[] = {M(CUpper, 0xC864F064)};
constexpr RecipeStep r354[] = {M(CUpper, 0xC83232C8)};
constexpr RecipeStep r357[] = {M(CDowner, 0xC8643296)};
constexpr RecipeStep r358[] = {M(CDowner, 0xC832C832)};
constexpr RecipeStep r359[] = {M(CDowner, 0xC83232C8)};

// Ties effect numbers to rows of steps. One entry may carry several numbers, as {159, 243, 376}
// does, and they then play the very same steps. The numbers in kSpecialRows have no entry here;
// one added for them would not be reached through BuiltInRecipe, which asks the functions first.
// The order of entries matters only if a number is listed twice, when the later entry wins.
constexpr RecipeRowUse kRows[] = {
    {{1}, r1},
    {{2}, r2},
    {{3}, r3},
    {{4}, r4},
    {{5}, r5},
    {{7}, r7},
    {{8}, r8},
    {{9}, r9},
    {{10}, r10},
    {{11}, r11},
    {{12, 161}, r12},
    {{13}, r13},
    {{14}, r14},
    {{15}, r15},
    {{16}, r16},
    {{17}, r17},
    {{18}, r18},
    {{19}, r19},
    {{20}, r20},
    {{21}, r21},
    {{22}, r22},
    {{23}, r23},
    {{24, 613}, r24},
    {{25}, r25},
    {{26}, r26},
    {{27}, r27},
    {{28}, r28},
    {{29, 360}, r29},
    {{30, 361}, r30},
    {{31, 362}, r31},
    {{32, 33}, r32},
    {{34}, r34},
    {{35}, r35},
    {{36}, r36},
    {{37}, r37},
    {{38}, r38},
    {{39, 355}, r39},
    {{40, 356}, r40},
    {{41}, r41},
    {{42}, r42},
    {{43}, r43},
    {{44}, r44},
    {{45, 148}, r45},
    {{46, 530}, r46},
    {{47}, r47},
    {{48}, r48},
    {{49}, r49},
    {{50}, r50},
    {{51}, r51},
    {{52}, r52},
    {{53}, r53},
    {{54}, r54},
    {{55, 381}, r55},
    {{56, 380}, r56},
    {{57, 339}, r57},
    {{58, 340}, r58},
    {{59}, r59},
    {{60}, r60},
    {{61}, r61},
    {{62}, r62},
    {{63}, r63},
    {{65}, r65},
    {{66}, r66},
    {{67}, r67},
    {{68}, r68},
    {{69}, r69},
    {{70}, r70},
    {{71}, r71},
    {{72}, r72},
    {{73}, r73},
    {{74, 225}, r74},
    {{75, 226}, r75},
    {{76, 227}, r76},
    {{77}, r77},
    {{78}, r78},
    {{79}, r79},
    {{80}, r80},
    {{81}, r81},
    {{82}, r82},
    {{83}, r83},
    {{84}, r84},
    {{85}, r85},
    {{86}, r86},
    {{87}, r87},
    {{88}, r88},
    {{89}, r89},
    {{90}, r90},
    {{91}, r91},
    {{92}, r92},
    {{93}, r93},
    {{94}, r94},
    {{95}, r95},
    {{96, 142}, r96},
    {{97}, r97},
    {{98}, r98},
    {{99, 145}, r99},
    {{100}, r100},
    {{101}, r101},
    {{102}, r102},
    {{103}, r103},
    {{104}, r104},
    {{107}, r107},
    {{110}, r110},
    {{111}, r111},
    {{112}, r112},
    {{113}, r113},
    {{114}, r114},
    {{115}, r115},
    {{116}, r116},
    {{117}, r117},
    {{118}, r118},
    {{119}, r119},
    {{120}, r120},
    {{121}, r121},
    {{122}, r122},
    {{123}, r123},
    {{124}, r124},
    {{125}, r125},
    {{126}, r126},
    {{127}, r127},
    {{128}, r128},
    {{129, 332}, r129},
    {{130, 150}, r130},
    {{131}, r131},
    {{132}, r132},
    {{133}, r133},
    {{134}, r134},
    {{135, 152}, r135},
    {{136, 153}, r136},
    {{137}, r137},
    {{138}, r138},
    {{139}, r139},
    {{140}, r140},
    {{141}, r141},
    {{143}, r143},
    {{144}, r144},
    {{146, 147}, r146},
    {{149}, r149},
    {{151}, r151},
    {{155}, r155},
    {{156}, r156},
    {{157}, r157},
    {{158}, r158},
    {{159, 243, 376}, r159},
    {{160}, r160},
    {{162}, r162},
    {{163}, r163},
    {{164}, r164},
    {{165}, r165},
    {{166}, r166},
    {{167}, r167},
    {{168}, r168},
    {{169}, r169},
    {{170}, r170},
    {{171}, r171},
    {{172}, r172},
    {{173}, r173},
    {{174}, r174},
    {{175}, r175},
    {{176}, r176},
    {{177}, r177},
    {{178}, r178},
    {{179}, r179},
    {{180}, r180},
    {{181}, r181},
    {{182, 240}, r182},
    {{183}, r183},
    {{185}, r185},
    {{186}, r186},
    {{187, 277}, r187},
    {{188, 258}, r188},
    {{189, 231, 259}, r189},
    {{190}, r190},
    {{191, 232, 260}, r191},
    {{192}, r192},
    {{193}, r193},
    {{194}, r194},
    {{195}, r195},
    {{196}, r196},
    {{197}, r197},
    {{198}, r198},
    {{199, 305}, r199},
    {{200, 306}, r200},
    {{201, 307}, r201},
    {{202}, r202},
    {{203, 250, 303}, r203},
    {{204, 251, 304}, r204},
    {{205, 256, 257}, r205},
    {{206}, r206},
    {{207}, r207},
    {{209}, r209},
    {{210}, r210},
    {{211}, r211},
    {{212}, r212},
    {{213}, r213},
    {{214}, r214},
    {{215}, r215},
    {{220}, r220},
    {{222}, r222},
    {{223}, r223},
    {{224, 374}, r224},
    {{228}, r228},
    {{229, 246}, r229},
    {{230, 378}, r230},
    {{233, 261}, r233},
    {{234}, r234},
    {{235, 247, 262}, r235},
    {{236, 263, 377}, r236},
    {{237, 327}, r237},
    {{238, 328}, r238},
    {{239, 329}, r239},
    {{241}, r241},
    {{242}, r242},
    {{244, 375}, r244},
    {{245, 266, 325}, r245},
    {{248, 268, 269, 270}, r248},
    {{249}, r249},
    {{252}, r252},
    {{253, 254}, r253},
    {{255}, r255},
    {{264, 383}, r264},
    {{265, 324}, r265},
    {{267, 326, 379}, r267},
    {{271}, r271},
    {{272}, r272},
    {{273}, r273},
    {{274}, r274},
    {{275}, r275},
    {{276}, r276},
    {{278}, r278},
    {{279}, r279},
    {{280}, r280},
    {{284}, r284},
    {{285}, r285},
    {{286}, r286},
    {{287}, r287},
    {{288}, r288},
    {{289}, r289},
    {{290, 294}, r290},
    {{291}, r291},
    {{292}, r292},
    {{293}, r293},
    {{295}, r295},
    {{296}, r296},
    {{297}, r297},
    {{298}, r298},
    {{299}, r299},
    {{300}, r300},
    {{301}, r301},
    {{302}, r302},
    {{308}, r308},
    {{309}, r309},
    {{310}, r310},
    {{311}, r311},
    {{312}, r312},
    {{313}, r313},
    {{314}, r314},
    {{315}, r315},
    {{316}, r316},
    {{317}, r317},
    {{318}, r318},
    {{319}, r319},
    {{320}, r320},
    {{321}, r321},
    {{322}, r322},
    {{323}, r323},
    {{330}, r330},
    {{333}, r333},
    {{334}, r334},
    {{335}, r335},
    {{336}, r336},
    {{337}, r337},
    {{338}, r338},
    {{341}, r341},
    {{342}, r342},
    {{343}, r343},
    {{344}, r344},
    {{345}, r345},
    {{346}, r346},
    {{347}, r347},
    {{348}, r348},
    {{349}, r349},
    {{350}, r350},
    {{351}, r351},
    {{352}, r352},
    {{353}, r353},
    {{354}, r354},
    {{357}, r357},
    {{358}, r358},
    {{359}, r359},
};

// The rows by number - 1.
const std::array<std::span<const RecipeStep>, kEffectNumberCount>& rows_by_number() {
    // Built on the first call and kept for the life of the program, so each later lookup is a
    // plain index. Building it inside the function also puts off the call to UpperRecipeRows until
    // a row is first asked for, rather than making it during static initialisation.
    static const auto table = [] {
        // The empty braces start every place as an empty span. A number that no row claims keeps
        // it, and BuiltInRecipe reads that emptiness as "no row".
        std::array<std::span<const RecipeStep>, kEffectNumberCount> out{};
        // The rows of this file go in first and those of UpperRecipeRows second, so for a number
        // found in both the second overwrites the first. Numbers outside 1 to kEffectNumberCount
        // are skipped, which keeps the index n - 1 inside the array and lets a 0 stand for no
        // number. Only spans are stored, not copies of the steps, so the step arrays must live as
        // long as the table; those above do, being constants at namespace scope.
        for (std::span<const RecipeRowUse> rows : {std::span<const RecipeRowUse>(kRows), UpperRecipeRows()})
            for (const RecipeRowUse& use : rows)
                for (int16_t n : use.numbers)
                    if (n >= 1 && n <= kEffectNumberCount) out[static_cast<size_t>(n - 1)] = use.steps;
        return out;
    }();
    // Handing out a reference avoids copying an array of kEffectNumberCount spans at each lookup,
    // and is sound because the table is static.
    return table;
}

// The one recipe shared by all numbers that have a row. A recipe receives nothing but the record,
// so the row is chosen by record.number: a record with number 47 plays r47. If that number has no
// row, the steps are empty, nothing is made and the answer is null.
CEffect* run_row(const EffectParam& record) { return RunRecipeSteps(RecipeRowSteps(record.number), record); }

// ---- the rows with rules of their own ----

// Two waves, 0.1 s apart: two glows 0.08 s apart in the colour of the
// variant, a wider white glow and a gathering ring. Their sizes are fixed.
CEffect* recipe_6(const EffectParam& record) {
    // The variant's first colour is looked up once and used for the coloured glows of both waves.
    // The white glow and the ring keep fixed colours.
    const D3DCOLOR glow = EffectColourSet(record).first;
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 2; ++k) {
            // A fresh copy for each glow keeps the caller's record unchanged and stops the offsets
            // from adding up from one pass to the next.
            EffectParam at = record;
            // A start below zero holds the effect back by that many seconds. The four coloured
            // glows get 0 and -0.08 in the first wave, then -0.1 and -0.18 in the second. This
            // replaces any start the caller's record came with.
            at.start = -(0.08 * k + 0.1 * r);
            EffectCreatorArgs args;
            args.name = "circle_11";
            args.colours[0] = glow;
            args.values[0] = 0.4f;
            args.values[1] = 40.0f;
            args.ints[0] = 5;
            static_cast<void>(CreateEffectBy(CreateBillboard, at, args));  // the batcher owns it
        }
        // A second copy, shared by the white glow and the ring. It carries only the wave's offset,
        // 0 or -0.1, so both begin together with the first coloured glow of their wave.
        EffectParam at = record;
        at.start = -0.1 * r;
        EffectCreatorArgs wide;
        wide.name = "circle_04";
        // White at alpha 100 of 255, whatever the variant.
        wide.colours[0] = 0x64FFFFFFu;
        wide.values[0] = 0.4f;
        // Twice the 40 given to the coloured glows, which is what makes this glow the wider one.
        // Neither value is multiplied by the record's scale here.
        wide.values[1] = 80.0f;
        wide.ints[0] = 5;
        static_cast<void>(CreateEffectBy(CreateBillboard, at, wide));  // the batcher owns it
        EffectCreatorArgs ring;
        // Alpha 120 of 255 with red 100, green 100 and blue 200, so the ring is blue for every
        // variant.
        ring.colours[0] = 0x786464C8u;
        const float values[6] = {40.0f, 0.2f, 2.0f, 1.525f, 2.0f, 0.955f};
        // Copied in order, so element i of the list becomes ring.values[i]. The copy has no bound
        // of its own: a longer list must still fit in EffectCreatorArgs::values.
        std::copy(std::begin(values), std::end(values), ring.values);
        ring.ints[0] = 5;
        static_cast<void>(CreateEffectBy(CConcentrate, at, ring));  // left to the table
    }
    // No single effect stands for the whole set, so the answer is null even when everything was
    // made. A caller cannot take null from this recipe as a sign of failure.
    return nullptr;
}

// A gust: the burst, then three blades 0.1 s apart, each heard as it goes.
CEffect* recipe_64(const EffectParam& record) {
    // The burst gets the caller's record as it is, with its own start; only the blades below have
    // theirs replaced.
    static_cast<void>(CreateEffectBy(CReppa, record));  // left to the table
    for (int i = 0; i < 3; ++i) {
        EffectParam at = record;
        // Gives the blades starts of 0, -0.1 and -0.2, each written into a new copy so that the
        // steps do not pile up.
        at.start = -0.1 * i;
        static_cast<void>(CreateEffectBy(Recipe64, at));  // a spawner answers nothing
        // The same lag as the blade's start but with the opposite sign: a start counts down from
        // below zero, while PlaySE takes a delay as a positive time. The sounds fall at 0, 0.1 and
        // 0.2 s, and the two expressions have to be changed together to keep sight and sound in
        // step.
        PlaySE("ef907", 100, 0.1 * i);
    }
    return nullptr;
}

// The four fire breath recipes differ only in the colour they pass on. Each needs a function of
// its own because a recipe takes the record alone and has no place for a colour. This one is
// orange: alpha 200, red 200, green 80, blue 50.
CEffect* recipe_216(const EffectParam& record) { return efEffect::BuildFireBreaths(record, 0xC8C85032u); }
// Blue: alpha 200, red 100, green 100, blue 200.
CEffect* recipe_217(const EffectParam& record) { return efEffect::BuildFireBreaths(record, 0xC86464C8u); }
// Dark yellow: alpha 200, red 150, green 150, blue 50.
CEffect* recipe_218(const EffectParam& record) { return efEffect::BuildFireBreaths(record, 0xC8969632u); }
// Green: alpha 200, red 50, green 200, blue 50.
CEffect* recipe_219(const EffectParam& record) { return efEffect::BuildFireBreaths(record, 0xC832C832u); }

// The ground fire, run ahead before it is handed back: each of `steps`
// frames of 1/60 s moves its start on and gives it the remaining lead in its
// second spare word, which is 0 afterwards.
CEffect* advanced_ground_fire(const EffectParam& record, D3DCOLOR colour, int32_t lit, float size, float reach,
                              int steps, float lead) {
    // The steps and the lead describe the same span of time in two units, so callers keep steps
    // equal to lead times 60. With fewer steps the countdown would stop early, and with more it
    // would run below zero.
    EffectCreatorArgs args;
    args.colours[0] = colour;
    args.ints[0] = lit;
    args.values[0] = size;
    args.values[1] = reach;
    CEffect* fire = CreateEffectBy(CGroundFire, record, args);
    // Without a fire there is nothing to run ahead, and the caller learns of it through the null.
    if (!fire) return nullptr;
    // A fixed step rather than the real frame time, so the fire reaches the same age on every
    // machine, however fast it draws.
    constexpr double kFrame = 1.0 / 60.0;
    for (int i = 0; i < steps; ++i) {
        // The age is moved on here, before Update is called with the same step, so that each
        // Update sees the fire one frame older than the last one did.
        fire->elapsed += kFrame;
        // Stores the bits of a float in an integer word, with no conversion of the value: whoever
        // reads the word must cast the bits back. For a lead of 0.6 and 36 steps it runs from 0.6
        // at i = 0 down to 0.6 - 35/60, about 0.017, at i = 35. Working it out from i each time
        // avoids the rounding drift of repeated subtraction. It is written before Update so that
        // the update finds this frame's value.
        fire->spare[1] = std::bit_cast<uint32_t>(lead - static_cast<float>(i) / 60.0f);
        fire->Update(kFrame);
    }
    // The loop leaves the last lead behind, about one frame's worth, and clearing it ends the
    // run-ahead before the ordinary updates begin. All bits zero is also 0.0f, so the word reads
    // as no lead either way.
    fire->spare[1] = 0;
    return fire;
}

// Answers the fire already 0.6 s old: 36 steps of 1/60 s match the lead of 0.6. The colour is
// orange at alpha 160.
CEffect* recipe_282(const EffectParam& record) {
    // Only the x scale is used, and y and z have no say in the size or reach worked out here.
    const float s = record.scale.x;
    // Size and reach both grow in proportion: a scale of 2 gives size 2 and reach 8, and a scale
    // of 0 gives 0 for both.
    return advanced_ground_fire(record, 0xA0C85032u, 1, s, 4.0f * s, 36, 0.6f);
}

// The grey, unlit counterpart of recipe 282, run ahead by 3 s. That means 180 calls of Update
// within this one creation, five times the work of the 36 above.
CEffect* recipe_283(const EffectParam& record) {
    const float s = record.scale.x;
    // The reach has a fixed part of 15 that does not follow the scale: a scale of 1 gives 27, a
    // scale of 2 gives 39, and a scale of 0 still gives 15. Doubling the scale therefore does not
    // double the reach, unlike in recipe 282.
    return advanced_ground_fire(record, 0xA0A0A0A0u, 0, s, 12.0f * s + 15.0f, 180, 3.0f);
}

// The combo in the colour pair that the record's value picks, on layer 1
// whatever the caller's flag; the flag is left 0.
CEffect* recipe_331(const EffectParam& record) {
    // Rows 178 and 179 hold their combo colours as constants. Here the pair depends on the record
    // and is known only when the recipe runs, which a constant row cannot express, so this number
    // has a function.
    const EffectColourPair pair = EffectColourSet(record);
    EffectCreatorArgs args;
    args.colours[0] = pair.first;
    args.colours[1] = pair.second;
    args.ints[0] = 1;
    args.ints[1] = 5;
    // Must come before CreateEffectBy, since the flag works on effects made while it is on.
    SetInheritLayerFlag(true);
    static_cast<void>(CreateEffectBy(CCombo, record, args));  // left to the table
    // The flag's earlier value is not saved, so a caller that had it on and goes on making effects
    // must set it again after this recipe.
    SetInheritLayerFlag(false);
    // Plays without delay and whether or not the combo could be made, since the answer of
    // CreateEffectBy is not looked at.
    PlaySE("ef109", 100, 0.0);
    return nullptr;
}

// The numbers that are served by a function instead of a row of steps. BuiltInRecipe searches this
// list from the top before any other, so an entry here takes precedence over a function of
// UpperRecipeFunctions or a row with the same number. The search compares each entry, so the list
// need not be sorted.
constexpr RecipeFunctionUse kSpecialRows[] = {
    {6, recipe_6},
    {64, recipe_64},
    {105, efEffect::BuildPlanetThunderSpark},
    {154, RepeatRecordBurst},
    {184, efEffect::BuildSkillHit10Ring},
    {208, efEffect::BuildPlimStrike},
    {216, recipe_216},
    {217, recipe_217},
    {218, recipe_218},
    {219, recipe_219},
    {221, efEffect::BuildLastCurse},
    {281, efEffect::BuildSimpleHeal},
    {282, recipe_282},
    {283, recipe_283},
    {331, recipe_331},
};

}  // namespace

// Finds the steps of a number. An empty span means either that the number is out of range or that
// it has no row, and callers cannot tell the two apart.
std::span<const RecipeStep> RecipeRowSteps(int32_t number) {
    // Tested before the subtraction below: a number of 0 would otherwise become -1 and, as size_t,
    // a huge index. Both 1 and kEffectNumberCount are valid and lead to the first and last places.
    if (number < 1 || number > kEffectNumberCount) return {};
    return rows_by_number()[static_cast<size_t>(number - 1)];
}

// Plays the steps in order with the same record for each creator. The answer is the result of the
// last creation tried, not the last that succeeded: if a first creator gives an effect and a
// second, not required, gives null, the answer is null. Null is also the answer for steps that are
// empty or hold only sounds and layer changes.
CEffect* RunRecipeSteps(std::span<const RecipeStep> steps, const EffectParam& record) {
    CEffect* main = nullptr;
    for (const RecipeStep& step : steps) {
        switch (step.kind) {
            case RecipeStep::kMake:
                // Each repeat gets the same record and the same arguments, so nothing here sets
                // the copies apart. A repeat of 0 makes nothing and leaves the earlier answer
                // standing.
                for (uint16_t i = 0; i < step.repeat; ++i) {
                    main = CreateEffectBy(step.creator, record, step.args);
                    // A required creation that fails ends the whole run, including the remaining
                    // repeats, the sounds and any layer change still to come. A required step
                    // therefore belongs outside a stretch with the layer flag on, as the step that
                    // clears the flag would be skipped. Effects made by earlier steps stay.
                    if (step.required && !main) return nullptr;
                }
                break;
            // Reached even when an earlier creation gave null, unless that one was required.
            case RecipeStep::kSound: PlaySE(step.sound, step.percent, step.delay); break;
            // The flag keeps this value after the run ends, so a row that turns it on needs a
            // later step that turns it off, as rows 10, 178 and 179 have.
            case RecipeStep::kLayer: SetInheritLayerFlag(step.layer_on); break;
        }
    }
    return main;
}

// Chooses the recipe without running it: 331 gives recipe_331, 47 gives run_row, and 0 gives null.
// The functions are searched one by one, those of this file first, and the first match ends the
// search.
EffectRecipe BuiltInRecipe(int32_t number) {
    for (std::span<const RecipeFunctionUse> rows :
         {std::span<const RecipeFunctionUse>(kSpecialRows), UpperRecipeFunctions()})
        for (const RecipeFunctionUse& row : rows)
            if (row.number == number) return row.recipe;
    // Each number with a row gets the same run_row, which carries no number itself. The caller
    // must therefore pass it a record whose number is the one asked for here, or another row will
    // play.
    return RecipeRowSteps(number).empty() ? nullptr : run_row;
}
