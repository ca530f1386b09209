/*
 * Supplies the recipes of effect numbers 363 to 725 in two tables whose numbers do not overlap:
 * kUpperRows pairs numbers with constant step rows, kUpperFunctions with functions that need
 * loops, computed values, random draws or the layer flag. Both leave through the accessors at the
 * end. A local function takes the caller's record, fills an EffectCreatorArgs and goes through
 * CreateEffectBy; apart from recipe_trap and recipe_667 they answer null. State that outlives a
 * call is the trap marker hook, the inherit-layer flag and the process-wide random state, which
 * recipe_673 replaces and puts back.
 */
#include "effect/catalogue/upper_recipes.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/recipe_table.h"
#include "effect/easing.h"
#include "effect/effect.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using enum EffectCreator;
using namespace recipe_steps;

// Filled from outside through SetTrapBigMotesMarker and read in recipe_trap, for number 480 alone.
// It may be empty, so the reader tests the pointer before calling it.
dunvel::hook_slot<TrapBigMotesMarker> g_trap_big_motes{"effect/catalogue/upper_recipes.TrapBigMotesMarker"};

// ---- the rows ----

constexpr RecipeStep r363[] = {M(Recipe363), S("ef072"), S("ef098"), S("ef077b")};
// Row colours are D3DCOLOR values with alpha in the top byte, then red, green and blue: 0xA0C86432
// is alpha 160, red 200, green 100, blue 50. M puts the first colour in colours[0] and the second
// in colours[1]; one left out stays 0.
constexpr RecipeStep r364[] = {M(CBatFailItem, 0xA0C86432, 0x78C86432)};
// Rows 366 to 371 call the same creator and differ in colours[0] alone. The last also has a lower
// alpha, 0x78 (120) against 0xA0 (160) in the others.
constexpr RecipeStep r366[] = {M(CCureBadStatus, 0xA032C832)};
constexpr RecipeStep r367[] = {M(CCureBadStatus, 0xA0C86496)};
constexpr RecipeStep r368[] = {M(CCureBadStatus, 0xA0C86432)};
constexpr RecipeStep r369[] = {M(CCureBadStatus, 0xA0969632)};
constexpr RecipeStep r370[] = {M(CCureBadStatus, 0xA064FA14)};
constexpr RecipeStep r371[] = {M(CCureBadStatus, 0x78FFFFFF)};
// Order matters when several steps make something, because the main effect is the last one
// answered: here the CEffectEnchant effect if there is one, else the CUpper effect. Appending a
// making step to a row can therefore change what a returning number hands back.
constexpr RecipeStep r372[] = {M(CUpper, 0xC8000000), M(CEffectEnchant, 0x64000000)};
// X repeats a step with identical arguments, so the white billboard is made twice from the same
// record. Q also fills in what the row does not show: 0.4 and 1.0 in values and, for
// CreateBillboard, 5 in ints[0].
constexpr RecipeStep r373[] = {M(SpawnHitSparksB), X(Q(CreateBillboard, "circle_30", 0x64FFFFFF), 2), S("sc015")};
constexpr RecipeStep r382[] = {M(CSpecialFire)};
constexpr RecipeStep r384[] = {M(Recipe384)};
// Q leaves ints[0] at 0 for CreatePrimitiveFading, where the billboard rows get 5. The making
// steps come to six calls: two quads, one quad, two of Recipe385 and CHitThrust3, which stands
// last and so supplies the main effect when it answers one.
constexpr RecipeStep r385[] = {X(Q(CreatePrimitiveFading, "circle_11", 0x64FF6446), 2),
                               Q(CreatePrimitiveFading, "circle_04", 0x64C86432), X(M(Recipe385), 2), M(CHitThrust3),
                               S("ef704"), S("ef933"), S("ef061"), S("sb006")};
constexpr RecipeStep r386[] = {M(Recipe386)};
constexpr RecipeStep r387[] = {M(Recipe387)};
constexpr RecipeStep r388[] = {M(Recipe388)};
constexpr RecipeStep r389[] = {M(CKnifeSkill, 0xA06464C8)};
constexpr RecipeStep r390[] = {M(Recipe390)};
constexpr RecipeStep r391[] = {M(Recipe391)};
constexpr RecipeStep r393[] = {M(CSakura)};
constexpr RecipeStep r394[] = {M(CFatalHit, 0xC8969632, 0xC8969632), M(CreateThunderBall), S("ef153"), S("ef098")};
constexpr RecipeStep r395[] = {M(Recipe395)};
constexpr RecipeStep r396[] = {X(Q(CreateBillboard, "circle_11", 0x6487CDEB), 2),
                               Q(CreateBillboard, "s_spiderweb", 0x28FFFFFF), M(CConcentrate, 0x786464C8),
                               M(Recipe396)};
// Fourteen creator calls (1 + 1 + 6 + 6), all at once; the delay belongs to the sounds. One sound
// plays immediately and the other five are queued for 1.3 seconds later.
constexpr RecipeStep r397[] = {M(Recipe397), Q(CreateBillboard, "circle_04", 0xA0F0F0F0),
                               X(Q(CreateBillboard, "circle_11", 0xA0C8C8C8), 6),
                               X(Q(CreateBillboard, "circle_11", 0xA0643296), 6), S("ef077c"), S("ef807z", 100, 1.3f),
                               S("ef063", 100, 1.3f), S("ef064", 100, 1.3f), S("ef098", 100, 1.3f),
                               S("ef103", 100, 1.3f)};
constexpr RecipeStep r398[] = {M(Recipe398), Q(CreateBillboard, "circle_04", 0xA0F0F0F0), M(CConcentrate, 0xA0000000)};
constexpr RecipeStep r399[] = {M(Recipe399), M(CDrain)};
constexpr RecipeStep r400[] = {M(CByako)};
constexpr RecipeStep r401[] = {M(Recipe401)};
constexpr RecipeStep r403[] = {M(Recipe403)};
constexpr RecipeStep r404[] = {M(Recipe404), M(CUpper, 0xC864FA14), S("ef064"), S("ef109")};
constexpr RecipeStep r405[] = {X(M(Recipe405), 3), M(Recipe405b), M(CUpper, 0xC864FA14)};
// This row serves two numbers, 407 and 408, so a change to it changes both.
constexpr RecipeStep r407[] = {M(Recipe407)};
constexpr RecipeStep r409[] = {M(SpawnBallGlow), M(CCrush), S("ef060"), S("ef061")};
constexpr RecipeStep r410[] = {M(CCrush), S("ef073"), S("ef810"), S("ef803"), S("ef806")};
constexpr RecipeStep r411[] = {M(CCrush)};
constexpr RecipeStep r412[] = {M(Recipe412), S("ef153"), S("ef931")};
// The second argument of S is a volume percentage: ef930b plays at 95, the other sounds at the
// default 100.
constexpr RecipeStep r413[] = {M(Recipe413), S("ef153"), S("ef931"), S("ef930b", 95), S("ef803")};
// Nine creator calls, one of Recipe414 and eight of Recipe414b. The sounds ef806 and ef803 are
// listed twice on purpose of timing, once at 0 and once at 0.8 seconds, so neither pair is
// redundant.
constexpr RecipeStep r414[] = {M(Recipe414), X(M(Recipe414b), 8), S("ef806"), S("ef803"), S("ef095", 100, 0.8f),
                               S("ef376", 100, 0.8f), S("ef806", 100, 0.8f), S("ef803", 100, 0.8f)};
constexpr RecipeStep r415[] = {M(Recipe415)};
constexpr RecipeStep r416[] = {M(CRevival)};
constexpr RecipeStep r417[] = {M(CRevival)};
constexpr RecipeStep r418[] = {M(CRevival)};
constexpr RecipeStep r419[] = {M(CWorldEnd)};
constexpr RecipeStep r420[] = {M(CWorldEnd)};
constexpr RecipeStep r421[] = {M(Recipe421)};
constexpr RecipeStep r422[] = {M(CCurseRain)};
constexpr RecipeStep r423[] = {M(CUpper)};
constexpr RecipeStep r424[] = {M(CGalaxyBall)};
constexpr RecipeStep r425[] = {M(CIceberg)};
constexpr RecipeStep r426[] = {M(CCatastrophe)};
constexpr RecipeStep r427[] = {M(CTempest)};
constexpr RecipeStep r428[] = {M(Recipe428)};
constexpr RecipeStep r429[] = {M(CByako)};
constexpr RecipeStep r430[] = {X(M(Recipe430), 5), M(CRotateHit)};
constexpr RecipeStep r431[] = {M(Recipe431)};
constexpr RecipeStep r432[] = {M(CRotateHit)};
constexpr RecipeStep r433[] = {M(CSkillHit10)};
constexpr RecipeStep r434[] = {M(Recipe434)};
constexpr RecipeStep r435[] = {X(Q(CreateBillboard, "circle_11", 0x50644BC8), 4),
                               X(Q(CreateBillboard, "circle_02", 0x80808080), 4),
                               X(Q(CreateBillboard, "circle_04", 0x50FFFFFF), 2), X(M(Recipe435), 2), S("ef908"),
                               S("ef909"), S("ef933"), S("ef044")};
constexpr RecipeStep r436[] = {M(CFireSpear), S("ef075b"), S("ef109b")};
constexpr RecipeStep r437[] = {M(SpawnHitSparkBurst), X(M(SpawnShineFlash), 2), M(SpawnHitSparks), M(SpawnCircleFlash)};
constexpr RecipeStep r438[] = {M(Recipe438)};
constexpr RecipeStep r439[] = {M(Recipe439)};
constexpr RecipeStep r440[] = {M(Recipe440)};
constexpr RecipeStep r441[] = {M(Recipe441), S("sb021"), S("ef908"), S("ef909"), S("ef044")};
constexpr RecipeStep r442[] = {X(Q(CreateBillboard, "circle_04", 0x50FF6446), 2), M(CConcentrate, 0x78FFFFFF),
                               M(Recipe442), S("sb022"), S("ef908"), S("ef909"), S("ef933"), S("ef044"), S("ef703")};
constexpr RecipeStep r443[] = {M(Recipe443), S("sb021"), S("ef908"), S("ef909"), S("ef044")};
constexpr RecipeStep r444[] = {M(Recipe444)};
constexpr RecipeStep r445[] = {X(M(CVorinHold), 6), S("ef037"), S("ef044")};
constexpr RecipeStep r446[] = {M(CVorinSexy)};
// The repeated step and the single one after it carry the same constants, which gives seven calls
// of CVorinGourai in all.
constexpr RecipeStep r447[] = {X(M(CVorinGourai), 6), M(CVorinGourai), S("ef933")};
constexpr RecipeStep r448[] = {M(CFireSpear)};
constexpr RecipeStep r449[] = {M(CFireSpear)};
constexpr RecipeStep r450[] = {M(CVorinAttack), S("ef037")};
constexpr RecipeStep r451[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparksB), S("sb020"), S("sb023")};
constexpr RecipeStep r452[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparksB), S("sb020"), S("sb023")};
constexpr RecipeStep r453[] = {M(Recipe453), S("ef098")};
constexpr RecipeStep r454[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparks), M(SpawnCircleFlash),
                               S("sb021")};
constexpr RecipeStep r456[] = {M(Recipe456), M(SpawnBallGlow), M(CRotateHit, 0xC8C85032), S("ef060", 100, 0.2f),
                               S("ef061", 100, 0.2f), S("ef073", 100, 0.2f), S("ef810", 100, 0.2f)};
// The steps of row 456 in the same form, with Recipe457 in place of Recipe456 and two more sounds,
// ef803 and ef806. All of its sounds share the 0.2 second delay, so they are heard together.
constexpr RecipeStep r457[] = {M(Recipe457), M(SpawnBallGlow), M(CRotateHit, 0xC8C85032), S("ef060", 100, 0.2f),
                               S("ef061", 100, 0.2f), S("ef073", 100, 0.2f), S("ef810", 100, 0.2f),
                               S("ef803", 100, 0.2f), S("ef806", 100, 0.2f)};
constexpr RecipeStep r458[] = {M(CUpper, 0xC8C83232), M(CUpper, 0xC8C85032), X(M(CSmoke, 0xA0F0F0F0), 2)};
constexpr RecipeStep r459[] = {M(CDarkMagic)};
constexpr RecipeStep r460[] = {M(CUpper)};
constexpr RecipeStep r462[] = {M(CFireBreath)};
// Eight calls of the same creator, 7 + 1, with equal constants; ef077 is heard at once and the
// other two sounds a second later.
constexpr RecipeStep r463[] = {X(M(CMarroSkill7), 7), M(CMarroSkill7), S("ef077"), S("ef146b", 100, 1.0f),
                               S("ef930b", 100, 1.0f)};
// Thirty creator calls in one go, 2 + 28. The repeat count multiplies the cost of each start of
// this effect.
constexpr RecipeStep r464[] = {X(M(Recipe464), 2), X(M(SpawnWindRing), 28), S("ef212"), S("ef213")};
constexpr RecipeStep r465[] = {M(Recipe465)};
constexpr RecipeStep r466[] = {M(Recipe466)};
constexpr RecipeStep r467[] = {M(Recipe467)};
constexpr RecipeStep r468[] = {M(SpawnSparkImpact)};
// Shared by numbers 481 and 487; the second one has no array of its own.
constexpr RecipeStep r481[] = {M(Recipe481)};
constexpr RecipeStep r482[] = {M(Recipe482), S("ef073")};
constexpr RecipeStep r483[] = {M(Recipe483), S("ef073"), S("ef803")};
constexpr RecipeStep r484[] = {M(Recipe484)};
constexpr RecipeStep r485[] = {M(Recipe485), S("ef073")};
constexpr RecipeStep r486[] = {M(Recipe486), S("ef073"), S("ef803")};
constexpr RecipeStep r488[] = {X(M(Recipe488), 5)};
constexpr RecipeStep r489[] = {M(CreateThunderBall)};
constexpr RecipeStep r490[] = {M(Recipe490)};
constexpr RecipeStep r491[] = {M(Recipe491), S("ef073")};
constexpr RecipeStep r492[] = {M(Recipe492)};
constexpr RecipeStep r493[] = {M(Recipe493)};
constexpr RecipeStep r494[] = {M(Recipe494)};
constexpr RecipeStep r495[] = {M(Recipe495)};
constexpr RecipeStep r496[] = {M(Recipe496)};
constexpr RecipeStep r497[] = {M(Recipe497)};
constexpr RecipeStep r498[] = {M(Recipe498)};
constexpr RecipeStep r499[] = {M(Recipe499)};
constexpr RecipeStep r500[] = {M(Recipe500)};
constexpr RecipeStep r501[] = {M(Recipe501)};
constexpr RecipeStep r502[] = {M(Recipe502)};
constexpr RecipeStep r503[] = {M(Recipe503)};
constexpr RecipeStep r504[] = {M(Recipe504)};
constexpr RecipeStep r505[] = {M(SpawnBallSparkle)};
constexpr RecipeStep r506[] = {M(SpawnBallSparkle), X(M(SpawnHitSparks), 3), S("sb005")};
constexpr RecipeStep r507[] = {M(SpawnBallSparkle), X(M(SpawnHitSparks), 3), S("sb005")};
constexpr RecipeStep r508[] = {M(CCriticalHit, 0x7864B4DC, 0xA06464C8), S("ef933")};
constexpr RecipeStep r509[] = {M(CCriticalHit, 0x78C83232, 0xA0C83232), S("sb023"), S("sb024")};
constexpr RecipeStep r510[] = {M(CreateThunderBall)};
constexpr RecipeStep r512[] = {M(CSkill), S("ef107")};
// The same RGB is used twice with different alpha, 0x28 (40) for the first square and 0x50 (80)
// for the second.
constexpr RecipeStep r513[] = {M(CMagicSquare, 0x286464C8), M(CMagicSquare, 0x506464C8), S("ef805")};
constexpr RecipeStep r514[] = {M(Recipe514)};
constexpr RecipeStep r527[] = {M(CMoveFire, 0xA0C85032)};
constexpr RecipeStep r528[] = {M(CMoveFire, 0x786464C8)};
constexpr RecipeStep r529[] = {M(CMolotov)};
constexpr RecipeStep r531[] = {M(Recipe531)};
// Rows 532 to 534 build on each other: all three pass the same two colours to CMolotov, 533 adds
// the sound ef704, and 534 adds three fading quads and ef703. A colour changed in one has to be
// changed in the other two to keep them alike.
constexpr RecipeStep r532[] = {M(CMolotov, 0x786464C8, 0xC83232C8), S("ef063"), S("ef064")};
constexpr RecipeStep r533[] = {M(CMolotov, 0x786464C8, 0xC83232C8), S("ef063"), S("ef064"), S("ef704")};
constexpr RecipeStep r534[] = {X(Q(CreatePrimitiveFading, "circle_11", 0x646464C8), 2),
                               Q(CreatePrimitiveFading, "circle_04", 0x64FFFFFF), M(CMolotov, 0x786464C8, 0xC83232C8),
                               S("ef063"), S("ef064"), S("ef704"), S("ef703")};
constexpr RecipeStep r535[] = {M(CIce)};
constexpr RecipeStep r536[] = {M(CIce)};
constexpr RecipeStep r537[] = {M(CIce)};
// Rows 538 to 540 give CThunder the same empty constants and differ in their sounds alone: two,
// then three with ef930, then four with ef803. Any visible difference between the numbers has to
// come from the record.
constexpr RecipeStep r538[] = {M(CThunder), S("ef153"), S("ef931")};
constexpr RecipeStep r539[] = {M(CThunder), S("ef153"), S("ef931"), S("ef930")};
constexpr RecipeStep r540[] = {M(CThunder), S("ef153"), S("ef931"), S("ef930"), S("ef803")};
constexpr RecipeStep r541[] = {M(Recipe541)};
constexpr RecipeStep r542[] = {M(Recipe542)};
constexpr RecipeStep r543[] = {M(Recipe543)};
constexpr RecipeStep r544[] = {X(M(SpawnBallGlow), 2)};
constexpr RecipeStep r545[] = {M(CRotateHit, 0xC86464C8), S("ef060"), S("ef061"), S("ef073"), S("ef810")};
constexpr RecipeStep r546[] = {M(Recipe546)};
constexpr RecipeStep r547[] = {X(Q(CreateBillboard, "circle_11", 0x646464C8), 2),
                               Q(CreateBillboard, "circle_04", 0x64FFFFFF), M(CHoumeizan)};
constexpr RecipeStep r548[] = {M(CRotateHit)};
constexpr RecipeStep r549[] = {M(CRotateHit, 0xC8C83232), S("ef073"), S("ef810")};
constexpr RecipeStep r550[] = {M(Recipe550), M(CRotateHit)};
constexpr RecipeStep r552[] = {M(CDirImpact)};
constexpr RecipeStep r553[] = {M(Recipe553)};
constexpr RecipeStep r554[] = {M(Recipe554)};
constexpr RecipeStep r555[] = {M(Recipe555)};
constexpr RecipeStep r559[] = {M(Recipe559)};
constexpr RecipeStep r560[] = {M(Recipe560)};
constexpr RecipeStep r561[] = {M(Recipe561)};
constexpr RecipeStep r562[] = {M(Recipe562)};
constexpr RecipeStep r563[] = {M(Recipe563)};
constexpr RecipeStep r564[] = {M(CGlaciation)};
constexpr RecipeStep r565[] = {M(Recipe565)};
constexpr RecipeStep r566[] = {M(CDrain)};
constexpr RecipeStep r567[] = {M(CRotateHit), M(Recipe567)};
constexpr RecipeStep r568[] = {M(CFireStorm)};
constexpr RecipeStep r569[] = {M(SpawnOrangeSparks)};
constexpr RecipeStep r570[] = {M(SpawnBlueSparkBurst)};
constexpr RecipeStep r571[] = {M(SpawnBlueSparks)};
constexpr RecipeStep r572[] = {M(SpawnBallParticle)};
constexpr RecipeStep r573[] = {M(SpawnColoredSparks)};
constexpr RecipeStep r574[] = {M(CHitThrust2)};
constexpr RecipeStep r575[] = {M(CHitThrust2)};
constexpr RecipeStep r576[] = {M(CGodPower)};
constexpr RecipeStep r577[] = {M(CBubblePoison, 0xC832C832)};
constexpr RecipeStep r578[] = {M(CBubblePoison, 0xC8C86432)};
constexpr RecipeStep r579[] = {M(CreateCylinderFlashB, 0xA06464C8, 0xC8C85032), M(CSmoke, 0xA0C8C8C8), S("sb006")};
constexpr RecipeStep r580[] = {M(Recipe580)};
// CBatPoison is called twice, first with a black pair of colours and then with a purple one. In
// both pairs the first colour has alpha 160 and the second 120.
constexpr RecipeStep r582[] = {M(CBatPoison, 0xA0000000, 0x78000000), M(CBatPoison, 0xA0643296, 0x78643296),
                               S("ef807z"), S("ef063"), S("ef064"), S("ef098"), S("ef103")};
constexpr RecipeStep r583[] = {X(M(Recipe583), 2), S("ef807z"), S("ef063"), S("ef064"), S("ef098"), S("ef103")};
constexpr RecipeStep r585[] = {X(M(Recipe585), 2)};
constexpr RecipeStep r586[] = {M(Recipe586), M(CSakura, 0xF0643296)};
constexpr RecipeStep r587[] = {M(Recipe587)};
constexpr RecipeStep r588[] = {M(CKnifeSkill)};
constexpr RecipeStep r589[] = {M(Recipe589)};
constexpr RecipeStep r590[] = {M(Recipe590)};
constexpr RecipeStep r591[] = {M(SpawnShineHitCombo), S("sb023")};
constexpr RecipeStep r592[] = {M(CArrow)};
constexpr RecipeStep r593[] = {X(M(Recipe593), 4), M(CSmokeBall)};
constexpr RecipeStep r594[] = {M(Recipe594)};
constexpr RecipeStep r595[] = {M(SpawnBlueWhiteSparks)};
constexpr RecipeStep r596[] = {X(M(Recipe596), 9)};
constexpr RecipeStep r597[] = {M(CSquareTrap, 0xC832C832)};
constexpr RecipeStep r598[] = {M(CSquareTrap, 0xC83232C8)};
constexpr RecipeStep r601[] = {X(Q(CreateBillboard, "circle_11", 0x64C86432), 2),
                               Q(CreateBillboard, "circle_04", 0x64FFFFFF), M(SpawnOrangeHitImpact),
                               M(SpawnCircleFlash), M(CUpperHitEx2)};
constexpr RecipeStep r602[] = {M(Recipe602), M(CDownHitEx)};
constexpr RecipeStep r603[] = {M(Recipe603), M(CDownHitEx)};
constexpr RecipeStep r604[] = {M(SpawnSparkImpact)};
constexpr RecipeStep r605[] = {M(SpawnSparkImpact)};
constexpr RecipeStep r609[] = {M(Recipe609)};
constexpr RecipeStep r610[] = {M(Recipe610), M(SpawnHitSparks)};
constexpr RecipeStep r611[] = {M(CArrow)};
constexpr RecipeStep r612[] = {M(Recipe612)};
constexpr RecipeStep r614[] = {M(CHealing, 0xC8A050F0)};
constexpr RecipeStep r615[] = {M(CHealing, 0xC8A050F0)};
// The same steps as rows 451, 452 and 617, but each number keeps an array of its own, so an edit
// here leaves the other three as they are.
constexpr RecipeStep r616[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparksB), S("sb020"), S("sb023")};
constexpr RecipeStep r617[] = {M(SpawnBallBurst), M(SpawnBallSparks), M(SpawnHitSparksB), S("sb020"), S("sb023")};
constexpr RecipeStep r618[] = {M(Recipe618)};
constexpr RecipeStep r619[] = {M(SpawnHitSparkBurst), X(M(SpawnShineFlash), 2), M(SpawnCircleFlash)};
constexpr RecipeStep r620[] = {M(SpawnHitSparkBurst), X(M(SpawnShineFlash), 2), M(SpawnHitSparks), M(SpawnCircleFlash)};
constexpr RecipeStep r621[] = {M(Recipe621)};
constexpr RecipeStep r622[] = {M(Recipe622)};
constexpr RecipeStep r623[] = {M(Recipe623)};
constexpr RecipeStep r624[] = {M(Recipe624)};
constexpr RecipeStep r625[] = {M(CHoumeizan)};
constexpr RecipeStep r626[] = {X(Q(CreateBillboard, "circle_11", 0x64C86432), 2),
                               Q(CreateBillboard, "circle_04", 0x64FFFFFF), X(M(CMarroSkill7), 5), M(CMarroSkill7)};
constexpr RecipeStep r627[] = {M(Recipe627)};
constexpr RecipeStep r628[] = {X(Q(CreateBillboard, "circle_04", 0x50FF6446), 2), M(CConcentrate, 0x78FFFFFF),
                               X(M(SpawnHitSparks), 2), M(Recipe628)};
constexpr RecipeStep r629[] = {M(CReppa)};
constexpr RecipeStep r630[] = {M(CCureBadStatus, 0xA05050FF)};
constexpr RecipeStep r631[] = {M(CCureBadStatus, 0xA0C83232)};
constexpr RecipeStep r647[] = {M(Recipe647)};
constexpr RecipeStep r648[] = {M(SpawnHitSparkBurst), X(M(SpawnShineFlash), 2), M(SpawnCircleFlash)};
constexpr RecipeStep r649[] = {M(SpawnHitSparkBurst), X(M(SpawnShineFlash), 2), M(SpawnHitSparks), M(SpawnCircleFlash)};
constexpr RecipeStep r651[] = {X(Q(CreateBillboard, "circle_11", 0x646464C8), 2),
                               Q(CreateBillboard, "circle_04", 0x64FFFFFF), M(SpawnBlueHitImpact), M(SpawnCircleFlash),
                               M(CUpperHitEx2)};
constexpr RecipeStep r652[] = {M(CUpper, 0xC832C832)};
constexpr RecipeStep r653[] = {M(CUpper, 0xC8C83232)};
constexpr RecipeStep r657[] = {M(Recipe657)};
constexpr RecipeStep r658[] = {M(CAria)};
constexpr RecipeStep r659[] = {M(CHitThrust3), S("ef704"), S("ef044")};
constexpr RecipeStep r660[] = {M(Recipe660)};
constexpr RecipeStep r661[] = {M(CGalaxyBall)};
constexpr RecipeStep r662[] = {M(CSpecialFire)};
constexpr RecipeStep r663[] = {M(Recipe663)};
constexpr RecipeStep r664[] = {M(Recipe664)};
// Twenty-four calls of Recipe665 come first and CGlaciation last, which makes the CGlaciation
// effect the main one whenever it answers.
constexpr RecipeStep r665[] = {X(M(Recipe665), 24), M(CGlaciation)};
constexpr RecipeStep r668[] = {M(Recipe668)};
constexpr RecipeStep r669[] = {M(SpawnHitSparkBurst), M(SpawnSmokeCloud)};
constexpr RecipeStep r670[] = {M(SpawnHitSparkBurst), X(M(Recipe670), 2)};
constexpr RecipeStep r671[] = {M(SpawnHitSparkBurst), M(SpawnThunderSparks)};
constexpr RecipeStep r672[] = {M(Recipe672)};
constexpr RecipeStep r674[] = {M(Recipe674)};
constexpr RecipeStep r675[] = {M(Recipe675)};
constexpr RecipeStep r676[] = {M(CFire)};
constexpr RecipeStep r677[] = {M(CBlizzard)};
constexpr RecipeStep r678[] = {M(CBlizzard)};
// Twenty-three creator calls, 20 + 3. The CExplode colour has alpha 0x8C (140), and its three
// copies are made from the same record.
constexpr RecipeStep r680[] = {X(M(SpawnExplosionSprite), 20), X(M(CExplode, 0x8CC85032), 3), S("ef073"), S("ef060"),
                               S("ef061")};
constexpr RecipeStep r682[] = {M(Recipe682)};
constexpr RecipeStep r683[] = {X(M(Recipe683), 2), X(M(SpawnBallParticle), 6)};
constexpr RecipeStep r684[] = {M(Recipe684)};
constexpr RecipeStep r685[] = {M(CPointCure, 0xC864FA14)};
constexpr RecipeStep r686[] = {M(CPointCure, 0xC864FA14)};
constexpr RecipeStep r687[] = {M(CPointCure, 0xC8FFD700)};
constexpr RecipeStep r688[] = {M(CPointCure, 0xFFFF6446)};
constexpr RecipeStep r689[] = {M(CPointCure, 0xFFFF6446)};
constexpr RecipeStep r690[] = {M(CHealing, 0xC850C810)};
constexpr RecipeStep r691[] = {M(CHealing, 0xC850C810)};
constexpr RecipeStep r692[] = {M(CHealing, 0xC850C810)};
constexpr RecipeStep r693[] = {X(M(CBlizzard), 2)};
constexpr RecipeStep r694[] = {M(CBlizzard)};
constexpr RecipeStep r695[] = {M(SpawnTypedSparks)};
constexpr RecipeStep r705[] = {M(CTwinkle)};
constexpr RecipeStep r706[] = {M(CCircleTrap)};
constexpr RecipeStep r709[] = {M(SpawnBallSwirl), S("ef105")};
// Rows 710 to 713 are white and differ in alpha alone: 0xD2 (210) for the outer two, 0xE1 (225)
// for the middle two.
constexpr RecipeStep r710[] = {M(CSakura, 0xD2FFFFFF)};
constexpr RecipeStep r711[] = {M(CSakura, 0xE1FFFFFF)};
constexpr RecipeStep r712[] = {M(CSakura, 0xE1FFFFFF)};
constexpr RecipeStep r713[] = {M(CSakura, 0xD2FFFFFF)};
constexpr RecipeStep r714[] = {M(Recipe714)};
constexpr RecipeStep r716[] = {M(Recipe716)};
// Twenty-seven creator calls, 1 + 25 + 1. CRotateHit stands last, after the glows, so it decides
// the main effect when it answers one; the four sounds follow after 0.2 seconds.
constexpr RecipeStep r717[] = {M(Recipe717), X(M(SpawnBallGlow), 25), M(CRotateHit, 0xF0C83232), S("ef060", 100, 0.2f),
                               S("ef061", 100, 0.2f), S("ef073", 100, 0.2f), S("ef810", 100, 0.2f)};
constexpr RecipeStep r718[] = {M(CKnifeSkill)};
constexpr RecipeStep r719[] = {M(Recipe719)};
constexpr RecipeStep r720[] = {M(CBatPoison)};
constexpr RecipeStep r721[] = {M(CUpper)};
constexpr RecipeStep r722[] = {M(CFortune)};
constexpr RecipeStep r723[] = {M(Recipe723)};
constexpr RecipeStep r724[] = {M(Recipe724)};
constexpr RecipeStep r725[] = {M(Recipe725)};

// Each entry ties a row to its numbers. The number list has four places and the language fills the
// unused ones with 0, which ends the list: {407, 408} is stored as 407, 408, 0, 0. The steps are
// spans over the arrays above, whose storage lasts as long as the program. A number handled in
// kUpperFunctions is left out here, so the two tables do not compete for it.
constexpr RecipeRowUse kUpperRows[] = {
    {{363}, r363},
    {{364}, r364},
    {{366}, r366},
    {{367}, r367},
    {{368}, r368},
    {{369}, r369},
    {{370}, r370},
    {{371}, r371},
    {{372}, r372},
    {{373}, r373},
    {{382}, r382},
    {{384}, r384},
    {{385}, r385},
    {{386}, r386},
    {{387}, r387},
    {{388}, r388},
    {{389}, r389},
    {{390}, r390},
    {{391}, r391},
    {{393}, r393},
    {{394}, r394},
    {{395}, r395},
    {{396}, r396},
    {{397}, r397},
    {{398}, r398},
    {{399}, r399},
    {{400}, r400},
    {{401}, r401},
    {{403}, r403},
    {{404}, r404},
    {{405}, r405},
    {{407, 408}, r407},
    {{409}, r409},
    {{410}, r410},
    {{411}, r411},
    {{412}, r412},
    {{413}, r413},
    {{414}, r414},
    {{415}, r415},
    {{416}, r416},
    {{417}, r417},
    {{418}, r418},
    {{419}, r419},
    {{420}, r420},
    {{421}, r421},
    {{422}, r422},
    {{423}, r423},
    {{424}, r424},
    {{425}, r425},
    {{426}, r426},
    {{427}, r427},
    {{428}, r428},
    {{429}, r429},
    {{430}, r430},
    {{431}, r431},
    {{432}, r432},
    {{433}, r433},
    {{434}, r434},
    {{435}, r435},
    {{436}, r436},
    {{437}, r437},
    {{438}, r438},
    {{439}, r439},
    {{440}, r440},
    {{441}, r441},
    {{442}, r442},
    {{443}, r443},
    {{444}, r444},
    {{445}, r445},
    {{446}, r446},
    {{447}, r447},
    {{448}, r448},
    {{449}, r449},
    {{450}, r450},
    {{451}, r451},
    {{452}, r452},
    {{453}, r453},
    {{454}, r454},
    {{456}, r456},
    {{457}, r457},
    {{458}, r458},
    {{459}, r459},
    {{460}, r460},
    {{462}, r462},
    {{463}, r463},
    {{464}, r464},
    {{465}, r465},
    {{466}, r466},
    {{467}, r467},
    {{468}, r468},
    {{481, 487}, r481},
    {{482}, r482},
    {{483}, r483},
    {{484}, r484},
    {{485}, r485},
    {{486}, r486},
    {{488}, r488},
    {{489}, r489},
    {{490}, r490},
    {{491}, r491},
    {{492}, r492},
    {{493}, r493},
    {{494}, r494},
    {{495}, r495},
    {{496}, r496},
    {{497}, r497},
    {{498}, r498},
    {{499}, r499},
    {{500}, r500},
    {{501}, r501},
    {{502}, r502},
    {{503}, r503},
    {{504}, r504},
    {{505}, r505},
    {{506}, r506},
    {{507}, r507},
    {{508}, r508},
    {{509}, r509},
    {{510}, r510},
    {{512}, r512},
    {{513}, r513},
    {{514}, r514},
    {{527}, r527},
    {{528}, r528},
    {{529}, r529},
    {{531}, r531},
    {{532}, r532},
    {{533}, r533},
    {{534}, r534},
    {{535}, r535},
    {{536}, r536},
    {{537}, r537},
    {{538}, r538},
    {{539}, r539},
    {{540}, r540},
    {{541}, r541},
    {{542}, r542},
    {{543}, r543},
    {{544}, r544},
    {{545}, r545},
    {{546}, r546},
    {{547}, r547},
    {{548}, r548},
    {{549}, r549},
    {{550}, r550},
    {{552}, r552},
    {{553}, r553},
    {{554}, r554},
    {{555}, r555},
    {{559}, r559},
    {{560}, r560},
    {{561}, r561},
    {{562}, r562},
    {{563}, r563},
    {{564}, r564},
    {{565}, r565},
    {{566}, r566},
    {{567}, r567},
    {{568}, r568},
    {{569}, r569},
    {{570}, r570},
    {{571}, r571},
    {{572}, r572},
    {{573}, r573},
    {{574}, r574},
    {{575}, r575},
    {{576}, r576},
    {{577}, r577},
    {{578}, r578},
    {{579}, r579},
    {{580}, r580},
    {{582}, r582},
    {{583}, r583},
    {{585}, r585},
    {{586}, r586},
    {{587}, r587},
    {{588}, r588},
    {{589}, r589},
    {{590}, r590},
    {{591}, r591},
    {{592}, r592},
    {{593}, r593},
    {{594}, r594},
    {{595}, r595},
    {{596}, r596},
    {{597}, r597},
    {{598}, r598},
    {{601}, r601},
    {{602}, r602},
    {{603}, r603},
    {{604}, r604},
    {{605}, r605},
    {{609}, r609},
    {{610}, r610},
    {{611}, r611},
    {{612}, r612},
    {{614}, r614},
    {{615}, r615},
    {{616}, r616},
    {{617}, r617},
    {{618}, r618},
    {{619}, r619},
    {{620}, r620},
    {{621}, r621},
    {{622}, r622},
    {{623}, r623},
    {{624}, r624},
    {{625}, r625},
    {{626}, r626},
    {{627}, r627},
    {{628}, r628},
    {{629}, r629},
    {{630}, r630},
    {{631}, r631},
    {{647}, r647},
    {{648}, r648},
    {{649}, r649},
    {{651}, r651},
    {{652}, r652},
    {{653}, r653},
    {{657}, r657},
    {{658}, r658},
    {{659}, r659},
    {{660}, r660},
    {{661}, r661},
    {{662}, r662},
    {{663}, r663},
    {{664}, r664},
    {{665}, r665},
    {{668}, r668},
    {{669}, r669},
    {{670}, r670},
    {{671}, r671},
    {{672}, r672},
    {{674}, r674},
    {{675}, r675},
    {{676}, r676},
    {{677}, r677},
    {{678}, r678},
    {{680}, r680},
    {{682}, r682},
    {{683}, r683},
    {{684}, r684},
    {{685}, r685},
    {{686}, r686},
    {{687}, r687},
    {{688}, r688},
    {{689}, r689},
    {{690}, r690},
    {{691}, r691},
    {{692}, r692},
    {{693}, r693},
    {{694}, r694},
    {{695}, r695},
    {{705}, r705},
    {{706}, r706},
    {{709}, r709},
    {{710}, r710},
    {{711}, r711},
    {{712}, r712},
    {{713}, r713},
    {{714}, r714},
    {{716}, r716},
    {{717}, r717},
    {{718}, r718},
    {{719}, r719},
    {{720}, r720},
    {{721}, r721},
    {{722}, r722},
    {{723}, r723},
    {{724}, r724},
    {{725}, r725},
};

// ---- the rows with rules of their own ----

EffectCreatorArgs colour_args(D3DCOLOR colour) {
    // Sets colours[0] and leaves the other fields as a fresh EffectCreatorArgs has them; callers
    // add further values to the copy they get back.
    EffectCreatorArgs args;
    args.colours[0] = colour;
    return args;
}

// Five bursts 0.07 s apart, each heard as it goes: the first on the point,
// the others scattered around it by `scale`.
CEffect* recipe_455(const EffectParam& record) {
    // Each pass works on its own copy of the record, so an offset or start time does not carry
    // over to the next burst. The delays run 0, 0.07, 0.14, 0.21 and 0.28 seconds.
    for (int i = 0; i < 5; ++i) {
        EffectParam at = record;
        const double delay = 0.07 * i;
        // The delay is expressed as a negative start, and the same delay is given to PlaySE below,
        // which keeps picture and sound together.
        at.start = -delay;
        if (i > 0) {
            // One draw at a time: x, y, z.
            const float x = dunvel::random_float_range(-1.0f, 1.0f);
            // The three draws are separate statements because C++ does not fix the order in which
            // function arguments are evaluated; drawn inside the constructor call, the values
            // could land on different axes with another compiler.
            const float y = dunvel::random_float_range(-1.0f, 1.0f);
            const float z = dunvel::random_float_range(-1.0f, 1.0f);
            const D3DXVECTOR3 way(x, y, z);
            // The offset is taken from the caller's position, not from the previous burst, so the
            // bursts do not wander. Four of the five are scattered, which costs twelve draws per
            // call.
            at.position = ScatteredBurstPoint(record.position, way, record.scale.x);
        }
        static_cast<void>(CreateEffectBy(SpawnBallBurst, at, colour_args(0xDCC85032u)));  // spawners answer nothing
        EffectCreatorArgs sparks = colour_args(0x8CC86432u);
        sparks.ints[0] = 8;
        static_cast<void>(CreateEffectBy(SpawnBallSparks, at, sparks));
        EffectCreatorArgs flash = colour_args(0xDCC85032u);
        flash.ints[0] = 1;
        static_cast<void>(CreateEffectBy(SpawnCircleFlash, at, flash));
        PlaySE("sb020", 100, delay);
    }
    return nullptr;
}

// A ring in the ring colour, then two flash pairs and twelve sparks in the
// flash colour.
CEffect* recipe_461(const EffectParam& record) {
    // One lookup gives both colours: the first goes to the ring, the second to the flashes and
    // sparks.
    const EffectColourPair colours = EffectColourSet(record);
    static_cast<void>(CreateEffectBy(SpawnBallRing, record, colour_args(colours.first)));  // spawners answer nothing
    EffectCreatorArgs flash = colour_args(colours.second);
    flash.ints[0] = 2;
    static_cast<void>(CreateEffectBy(SpawnCircleFlash, record, flash));
    EffectCreatorArgs sparks = colour_args(colours.second);
    sparks.ints[0] = 12;
    // The value follows the caller's size: a scale of 2 gives 2.4.
    sparks.values[0] = 1.2f * record.scale.x;
    static_cast<void>(CreateEffectBy(SpawnHitSparks, record, sparks));
    return nullptr;
}

// ---- traps ----

struct trap_row {
    // Key of the row, compared with the record's number in recipe_trap.
    int16_t number;
    D3DCOLOR colour;
    // Handed on as ints[0], with the next field as ints[1]. In the table at most one of the two is
    // set for a number.
    int32_t sparkles;
    int32_t domes;
};
// One row for each number from 469 to 480. The same twelve numbers have to be listed in
// kUpperFunctions, since a row here without an entry there is not reached through that table.
constexpr trap_row kTraps[] = {
    {469, 0xB4F01414u, 0, 0}, {470, 0x6400FF00u, 0, 0}, {471, 0x64FFFF00u, 0, 0}, {472, 0x78000000u, 0, 0},
    {473, 0xF02828FFu, 1, 0}, {474, 0xF01E30FFu, 1, 0}, {475, 0xF02A1EFFu, 1, 0}, {476, 0xF03C14F0u, 1, 0},
    {477, 0xF01450F0u, 1, 0}, {478, 0x64FFFFFFu, 0, 0}, {479, 0x64FFFFFFu, 0, 1}, {480, 0xAA3CC8F0u, 1, 0},
};

// Looks the number up by a linear search and makes the trap with that row's colour and counts. In
// contrast to most functions here it answers the effect it made, null when the creator answers
// null or when no row matches.
CEffect* recipe_trap(const EffectParam& record) {
    for (const trap_row& row : kTraps) {
        if (row.number != record.number) continue;
        EffectCreatorArgs args = colour_args(row.colour);
        args.ints[0] = row.sparkles;
        args.ints[1] = row.domes;
        CEffect* trap = CreateEffectBy(CTrap, record, args);
        // The marker needs a trap to work on, so a null answer skips it. The hook is read once
        // into a local, which makes the pointer that is tested the same one that is called.
        if (trap && row.number == 480)
            if (const TrapBigMotesMarker mark = g_trap_big_motes.get()) mark(trap);
        return trap;
    }
    return nullptr;
}

// ---- healing ----

CEffect* recipe_healing(const EffectParam& record) {
    // Numbers 515 to 526 form a grid of four colours by three kinds: the offset from 515 divided
    // by 3 picks the colour, the remainder picks the kind. For 523 the offset is 8, so the colour
    // is entry 2 (0xC8643296) and the kind is entry 2 (6). Both arrays are read without a range
    // check, so the function must be registered for these twelve numbers and no others.
    static constexpr D3DCOLOR kColours[] = {0xC8969632u, 0xC86464C8u, 0xC8643296u, 0xC8C83296u};
    static constexpr int32_t kKinds[] = {0, 4, 6};
    const int k = (record.number - 515) % 3;
    const float s = record.scale.x;
    EffectCreatorArgs args = colour_args(kColours[(record.number - 515) / 3]);
    // Sizes grow with the record's scale while values[1] does not. At scale 2 the first value is
    // 4, and the third is 7.2 for the last kind and 0 for the other two.
    args.values[0] = 2.0f * s;
    args.values[1] = k == 0 ? 0.9f : 1.0f;
    args.values[2] = k == 2 ? 3.6f * s : 0.0f;
    args.ints[0] = kKinds[k];
    static_cast<void>(CreateEffectBy(CHealing, record, args));  // left to the table
    return nullptr;
}

// ---- element bursts ----

struct burst_row {
    int16_t first;  // level 1; levels 2 and 3 follow
    int32_t type;
};
// Each row covers three consecutive numbers from its first one, and the ranges do not overlap, so
// the order of the rows has no effect on the result. They are listed by type, not by number.
constexpr burst_row kBursts[] = {{632, 1}, {606, 2}, {644, 3}, {638, 4}, {641, 6}, {635, 7}};

CEffect* recipe_element_burst(const EffectParam& record) {
    for (const burst_row& row : kBursts) {
        // The level is the distance from the row's first number plus one, and a value outside 1 to
        // 3 means another row. Number 639 gives 8 against 632, 34 against 606 and -4 against 644,
        // then 2 against 638: type 4, level 2.
        const int level = record.number - row.first + 1;
        if (level < 1 || level > 3) continue;
        EffectCreatorArgs args;
        args.ints[0] = row.type;
        args.ints[1] = level;
        static_cast<void>(CreateEffectBy(SpawnElementBurst, record, args));  // it plays its own sounds
        return nullptr;
    }
    return nullptr;
}

// ---- popups ----

CEffect* recipe_popup(const EffectParam& record) {
    // 696 and 697 are the words; 698 to 704 show the integer `value` in a
    // digit row, big while `value2` is not 0.
    static constexpr int32_t kKinds[] = {10, 11, 0, 3, 0, 1, 2, 3, 4};
    // The kind is found by position: number 696 reads entry 0 and 704 reads entry 8, the last of
    // nine. Number 699 and number 703 both come out as kind 3. There is no range check, so a
    // number outside 696 to 704 must not be routed here.
    EffectCreatorArgs args;
    args.ints[0] = kKinds[record.number - 696];
    static_cast<void>(CreateEffectBy(CPopup, record, args));  // left to the table
    return nullptr;
}

// ---- cut-ins ----

// Picture, letter (below 0: none), second picture (0: none), 1.0, at the
// origin, size, mirror (0 or 1) and the last integer.
EffectCreatorArgs cut_in(int32_t picture, int32_t letter, int32_t second, float size, bool mirror, int32_t last) {
    // The last integer is the final parameter but sits at ints[3], directly after the pictures,
    // while the floats have an array of their own. One size fills two places, values[1] and
    // values[2].
    EffectCreatorArgs args;
    args.ints[0] = picture;
    args.ints[1] = letter;
    args.ints[2] = second;
    args.ints[3] = last;
    args.values[0] = 1.0f;
    args.values[1] = size;
    args.values[2] = size;
    args.values[3] = mirror ? 1.0f : 0.0f;
    return args;
}

// A float that an integer field takes truncated; NaN and out-of-range give 0.
int32_t truncated(float v) {
    // 2147483520 is the largest float below 2 to the power 31. Converting a float outside the
    // int32_t range is undefined in C++, so the limit is tested first. A NaN fails the comparison
    // and gives 0 by the same path, and the strict test turns the limit itself into 0 as well.
    return std::fabs(v) < 2147483520.0f ? efEffect::effect_int(v) : 0;
}

// Works on a copy and clears the position alone, so the number, scale, rotation and values of the
// caller's record still reach the creator.
EffectParam at_origin(const EffectParam& record) {
    EffectParam at = record;
    at.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return at;
}

// Common end of the cut-in recipes: moves the record to the origin, starts CCutIn and answers null
// whatever the creator answered.
CEffect* make_cut_in(const EffectParam& record, const EffectCreatorArgs& args) {
    static_cast<void>(CreateEffectBy(CCutIn, at_origin(record), args));  // left to the table
    return nullptr;
}

// Number 556 shows picture 10 and 557 picture 20, both without a letter (-1) or a second picture
// (0), at size 1 whatever the record's scale.
CEffect* recipe_556(const EffectParam& r) { return make_cut_in(r, cut_in(10, -1, 0, 1.0f, false, 0)); }
CEffect* recipe_557(const EffectParam& r) { return make_cut_in(r, cut_in(20, -1, 0, 1.0f, false, 0)); }
// The picture comes from the record, read as an integer. The cut-ins below read the same field as
// a float and truncate it, so a caller has to store the form that its number expects.
CEffect* recipe_558(const EffectParam& r) { return make_cut_in(r, cut_in(r.value.AsInt(), -1, 0, 1.0f, false, 0)); }

bool mirrored(const EffectParam& record) { return truncated(record.rotation.x) < 0; }

// On layer 1 whatever the caller's flag; the flag is left 0.
CEffect* recipe_666(const EffectParam& r) {
    // The flag has to be set before the creator runs and cleared after it. It is cleared to false
    // and not put back to its earlier value, so a caller that had set it must set it again.
    SetInheritLayerFlag(true);
    make_cut_in(r, cut_in(truncated(r.value.AsFloat()), 0, truncated(r.value2.AsFloat()), r.scale.x, mirrored(r), 0));
    SetInheritLayerFlag(false);
    return nullptr;
}

// The cut-in of a skill's name: its creator puts it on layer 1 and leaves
// the flag set.
CEffect* named_cut_in(const EffectParam& r, int32_t last) {
    // There is no matching clear at the end, unlike in recipe_666. The picture comes from value
    // and the letter from value2, which in recipe_666 holds the second picture instead; the final
    // integer, 0 or 1, is what separates numbers 406 and 599.
    SetInheritLayerFlag(true);
    return make_cut_in(
        r, cut_in(truncated(r.value.AsFloat()), truncated(r.value2.AsFloat()), 0, r.scale.x, mirrored(r), last));
}
CEffect* recipe_406(const EffectParam& r) { return named_cut_in(r, 0); }
CEffect* recipe_599(const EffectParam& r) { return named_cut_in(r, 1); }

// ---- the rest ----

CEffect* recipe_511(const EffectParam& record) {
    // The sound is started before the effect and does not depend on whether the creator makes
    // anything.
    PlaySE("ef802", 100, 0.0);
    EffectCreatorArgs args = colour_args(EffectColourSet(record).first);
    // Keeps the size at 3 or more: a scale of 1 gives 3 and a scale of 5 stays 5. std::fmax also
    // answers 3 for a NaN scale, because it prefers the operand that is a number.
    args.values[0] = std::fmax(record.scale.x, 3.0f);
    static_cast<void>(CreateEffectBy(CSkill, record, args));  // left to the table
    return nullptr;
}

// Glows chase round a square of side 20 (not scaled) twice, then a glow and
// a spin on the point.
CEffect* recipe_581(const EffectParam& record) {
    // Offsets on x and z, sixteen points spaced 5 apart along the perimeter of 80. The last point,
    // (10, 5), is one step away from the first, (10, 0), so the second lap joins the first without
    // a jump.
    static constexpr float kSquare[16][2] = {{10, 0},   {10, -5},  {10, -10}, {5, -10}, {0, -10}, {-5, -10},
                                             {-10, -10}, {-10, -5}, {-10, 0},  {-10, 5}, {-10, 10}, {-5, 10},
                                             {0, 10},   {5, 10},   {10, 10},  {10, 5}};
    EffectCreatorArgs glow;
    glow.values[0] = 3.0f;
    glow.values[1] = 6.0f;
    glow.values[2] = 0.3f;
    // The index modulo 16 walks the square twice. Glow 0 and glow 16 share the point (10, 0).
    for (int i = 0; i < 32; ++i) {
        EffectParam at = record;
        at.position += D3DXVECTOR3(kSquare[i % 16][0], 0.0f, kSquare[i % 16][1]);
        // Later glows get a more negative start, 0.016 apart: -0.04 for the first, -0.296 where
        // the second lap begins and -0.536 for the last. This spacing is what makes the glow seem
        // to travel, as all 32 are created in the same call.
        at.start = -(0.04 + 0.016 * i);
        static_cast<void>(CreateEffectBy(SpawnBallGlow, at, glow));  // spawners answer nothing
    }
    // Uses the caller's record unchanged, so the final part stands on the point itself and has
    // none of the offsets or start times of the loop.
    static_cast<void>(CreateEffectBy(Recipe581, record));
    return nullptr;
}

// Two counter-turning capture rings, the outer at half alpha, and two
// rounds of balls half a second apart.
CEffect* recipe_600(const EffectParam& record) {
    PlaySE("ef805", 100, 0.0);
    PlaySE("ef70z2", 100, 0.0);
    const D3DCOLOR c = EffectColourSet(record).first;
    const float s = record.scale.x;
    // Both rings share one colour: the outer gets it at half alpha and at 1.3 times the size, and
    // its values[1] is -1 where the inner ring has 1, which turns them against each other.
    EffectCreatorArgs outer = colour_args(HalfAlpha(c));
    outer.values[0] = 1.3f * s;
    outer.values[1] = -1.0f;
    outer.values[2] = 1.0f;
    static_cast<void>(CreateEffectBy(CHokaku, record, outer));  // left to the table
    EffectCreatorArgs inner = colour_args(c);
    inner.values[0] = s;
    inner.values[1] = 1.0f;
    inner.values[2] = 1.0f;
    static_cast<void>(CreateEffectBy(CHokaku, record, inner));
    for (int i = 0; i < 2; ++i) {
        EffectParam at = record;
        // Starts of 0 and -0.5 put the second round half a second behind the first. Both rounds
        // use the full colour and the caller's scale.
        at.start = -0.5 * i;
        EffectCreatorArgs balls = colour_args(c);
        balls.values[0] = s;
        static_cast<void>(CreateEffectBy(Recipe600, at, balls));
    }
    return nullptr;
}

// Three slashes; each one's cut is heard 0.2 s after the one before.
CEffect* recipe_650(const EffectParam& record) {
    // Makes n equal billboards, with the same 0.4, 1.0 and 5 that Q in recipe_steps gives a
    // billboard step. A change to those defaults does not reach this copy. The record is captured
    // by reference, which holds because the lambda is used within this call alone.
    auto quads = [&record](const char* texture, D3DCOLOR colour, int n) {
        EffectCreatorArgs args = colour_args(colour);
        args.name = texture;
        args.values[0] = 0.4f;
        args.values[1] = 1.0f;
        args.ints[0] = 5;
        for (int i = 0; i < n; ++i) static_cast<void>(CreateEffectBy(CreateBillboard, record, args));
    };
    // Fifteen billboards in all, nine and six, made before the three calls of Recipe650.
    quads("circle_11", 0x50644BC8u, 9);
    quads("circle_04", 0x50FFFFFFu, 6);
    for (int i = 0; i < 3; ++i) static_cast<void>(CreateEffectBy(Recipe650, record));
    // All three copies of this sound play immediately. The three sounds named below are spread out
    // instead, each at 0.2, 0.4 and 0.6 seconds, which brings the total to twelve sounds.
    for (int i = 0; i < 3; ++i) PlaySE("ef909", 100, 0.0);
    for (const char* name : {"ef933", "ef044", "ef703"})
        for (int i = 0; i < 3; ++i) PlaySE(name, 100, 0.2 * (i + 1));
    return nullptr;
}

// One to three charms 0.08 s apart; the seal is heard when the last lands.
CEffect* charms(const EffectParam& record, EffectCreator spawner, int n) {
    // The spawner gets the same record each time and no index, so nothing here tells one charm
    // from the next. The count also sets the landing time: 0.08, 0.16 or 0.24 seconds for one, two
    // or three charms.
    for (int i = 0; i < n; ++i) static_cast<void>(CreateEffectBy(spawner, record));
    const double landed = 0.08 * n;
    PlaySE("ef037", 100, 0.0);
    // The two landing sounds wait for the last charm, the other two play at once. The 0.08 seconds
    // per charm is repeated here for the sound alone, so it has to stay in step with the spacing
    // that the charms themselves use.
    PlaySE("ef906", 90, landed);
    PlaySE("ef014", 100, landed);
    PlaySE("se023", 100, 0.0);
    return nullptr;
}
// Each number has a spawner slot of its own in addition to its count, so both have to be right
// when a number is added.
CEffect* recipe_654(const EffectParam& r) { return charms(r, Recipe654, 1); }
CEffect* recipe_655(const EffectParam& r) { return charms(r, Recipe655, 2); }
CEffect* recipe_656(const EffectParam& r) { return charms(r, Recipe656, 3); }

// The combo and its rising aura on layer 1 whatever the caller's flag; the
// enchant glow after them on layer 1 too, the flag being left 0.
CEffect* recipe_667(const EffectParam& record) {
    // The pair's first colour serves three times: at half alpha for CCombo and for the final glow,
    // and at full alpha for CUpper. The second colour goes to CCombo alone, as colours[1].
    const EffectColourPair pair = EffectColourSet(record);
    const D3DCOLOR half = HalfAlpha(pair.first);
    SetInheritLayerFlag(true);
    EffectCreatorArgs combo = colour_args(half);
    combo.colours[1] = pair.second;
    combo.ints[0] = 1;
    combo.ints[1] = 5;
    static_cast<void>(CreateEffectBy(CCombo, record, combo));  // left to the table
    EffectCreatorArgs upper = colour_args(pair.first);
    // A scale of 3 counts as size 1 here, so a scale of 6 gives 2.
    upper.values[0] = record.scale.x / 3.0f;
    upper.ints[0] = 1;
    upper.ints[1] = 5;
    static_cast<void>(CreateEffectBy(CUpper, record, upper));
    // The clear has to come after CUpper and before the last call: CCombo and CUpper are created
    // with the flag set, the enchant glow with it cleared.
    SetInheritLayerFlag(false);
    // This is the effect the recipe answers, or null when the creator makes none; the two effects
    // before it are not handed back.
    return CreateEffectBy(CEffectEnchant, record, colour_args(half));
}

// The same sixteen bolts every time: the storm draws from a fixed state and
// puts the process-wide one back, so the rest of the game's draws do not
// notice it.
CEffect* recipe_673(const EffectParam& record) {
    // The state is a reference to the process-wide generator, while the saved copy is a value.
    // Were both references, the last step would have nothing to restore.
    dunvel::xor128_engine& state = dunvel::xor128_global();
    const dunvel::xor128_engine saved = state;
    // All four words are replaced, so the draws that follow do not depend on how much the game has
    // drawn before.
    state.x = kStormState[0];
    state.y = kStormState[1];
    state.z = kStormState[2];
    state.w = kStormState[3];
    const float s = record.scale.x;
    const float value = record.value.AsFloat();
    EffectCreatorArgs bolt;
    // At scale 3 the bolt's first value is 2. The second is the record's value unscaled, which is
    // also added to the time of each sound below.
    bolt.values[0] = 2.0f * s / 3.0f;
    bolt.values[1] = value;
    for (int i = 0; i < 16; ++i) {
        // The angle is drawn before the distance on each pass. Since the sequence starts from a
        // fixed state, swapping the two draws or adding one would change the whole pattern of
        // bolts.
        const float a = 2.0f * std::numbers::pi_v<float> * dunvel::random_float_range(0.0f, 1.0f);
        // The square root spreads the bolts evenly over a disc of radius 5 times the scale.
        // Without it they would crowd the centre: a draw of 0.25 gives half the radius, and half
        // the radius encloses just a quarter of the area.
        const float d = 5.0f * s * std::sqrt(dunvel::random_float_range(0.0f, 1.0f));
        EffectParam at = record;
        at.position += D3DXVECTOR3(d * std::cos(a), 0.0f, d * std::sin(a));
        CEffect* made = CreateEffectBy(CThunderVolt, at, bolt);
        const double t = 1.2 * EffectRandom();
        // The creator can answer null, for instance with an empty slot, so the time is set on a
        // real effect alone. The draw above is made either way, and so are the sounds, which use
        // the same t as the bolt.
        if (made) made->elapsed = -t;
        PlaySE("ef933", 100, value + t);
        PlaySE("ef931", 100, value + t);
    }
    PlaySE("ef930", 100, value);
    // Has to run on every way out of the function; an early return added above it would leave the
    // whole game drawing from the storm's sequence.
    state = saved;
    return nullptr;
}

// Several numbers may name the same function, which then reads record.number to choose its row.
// The functions that index an array by that number rely on this table for their range: listing 527
// for recipe_healing would ask for colour entry 4 of an array that ends at 3. A new number belongs
// either here or in kUpperRows.
constexpr RecipeFunctionUse kUpperFunctions[] = {
    {365, efEffect::BuildBatBlind},  {392, efEffect::BuildSakura},  {402, efEffect::BuildFlowerLight},
    {406, recipe_406},               {455, recipe_455},             {461, recipe_461},
    {469, recipe_trap},              {470, recipe_trap},            {471, recipe_trap},
    {472, recipe_trap},              {473, recipe_trap},            {474, recipe_trap},
    {475, recipe_trap},              {476, recipe_trap},            {477, recipe_trap},
    {478, recipe_trap},              {479, recipe_trap},            {480, recipe_trap},
    {511, recipe_511},               {515, recipe_healing},         {516, recipe_healing},
    {517, recipe_healing},           {518, recipe_healing},         {519, recipe_healing},
    {520, recipe_healing},           {521, recipe_healing},         {522, recipe_healing},
    {523, recipe_healing},           {524, recipe_healing},         {525, recipe_healing},
    {526, recipe_healing},           {551, efEffect::BuildWaveImpact}, {556, recipe_556},
    {557, recipe_557},               {558, recipe_558},             {581, recipe_581},
    {584, efEffect::BuildResonance}, {599, recipe_599},             {600, recipe_600},
    {606, recipe_element_burst},     {607, recipe_element_burst},   {608, recipe_element_burst},
    {632, recipe_element_burst},     {633, recipe_element_burst},   {634, recipe_element_burst},
    {635, recipe_element_burst},     {636, recipe_element_burst},   {637, recipe_element_burst},
    {638, recipe_element_burst},     {639, recipe_element_burst},   {640, recipe_element_burst},
    {641, recipe_element_burst},     {642, recipe_element_burst},   {643, recipe_element_burst},
    {644, recipe_element_burst},     {645, recipe_element_burst},   {646, recipe_element_burst},
    {650, recipe_650},               {654, recipe_654},             {655, recipe_655},
    {656, recipe_656},               {666, recipe_666},             {667, recipe_667},
    {673, recipe_673},               {679, efEffect::BuildEnergyBall}, {681, efEffect::BuildMagma},
    {696, recipe_popup},             {697, recipe_popup},           {698, recipe_popup},
    {699, recipe_popup},             {700, recipe_popup},           {701, recipe_popup},
    {702, recipe_popup},             {703, recipe_popup},           {704, recipe_popup},
    {707, efEffect::BuildMagicBarrier}, {708, efEffect::BuildEncount}, {715, efEffect::BuildYinyang},
};

}  // namespace

// The marker is used when a trap of number 480 is made, so it has to be set before then; traps
// made earlier are not revisited.
TrapBigMotesMarker SetTrapBigMotesMarker(TrapBigMotesMarker marker) { return g_trap_big_motes.set(marker); }

// Scales the direction to length one and steps scale units along it, so the result lies at exactly
// that distance and not somewhere within it. With way (0.3, 0, 0.4) the length is 0.5; at scale 2
// the factor is 4 and the offset is (1.2, 0, 1.6), which is 2 long.
D3DXVECTOR3 ScatteredBurstPoint(const D3DXVECTOR3& position, const D3DXVECTOR3& way, float scale) {
    const float length = D3DXVec3Length(&way);
    // The negated comparison catches a NaN length as well as zero, and the second test catches an
    // infinite one. In these cases there is no usable direction, and the burst stays on the given
    // position.
    if (!(length > 0.0f) || !std::isfinite(length)) return position;
    return position + way * (scale / length);
}

// Shifting by 25 takes the alpha byte without its lowest bit, which is alpha divided by 2 and
// rounded down; shifting back by 24 puts it in place and the mask keeps RGB. Alpha 0xC8 (200)
// becomes 0x64 (100), 0xFF becomes 0x7F, and 1 becomes 0.
D3DCOLOR HalfAlpha(D3DCOLOR colour) { return ((colour >> 25) << 24) | (colour & 0x00FFFFFFu); }

// Both accessors answer views of constant tables with static storage, so nothing is copied and a
// caller may keep the span.
std::span<const RecipeRowUse> UpperRecipeRows() { return kUpperRows; }
std::span<const RecipeFunctionUse> UpperRecipeFunctions() { return kUpperFunctions; }
