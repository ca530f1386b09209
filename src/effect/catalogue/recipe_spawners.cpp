#include "effect/catalogue/recipe_spawners.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kFirst = static_cast<size_t>(EffectCreator::Recipe4);
constexpr size_t kCount = static_cast<size_t>(EffectCreator::count) - kFirst;

struct spawner_text {
    EffectCreator slot;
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
};
static_assert(std::size(kSpawners) == kCount, "every unnamed spawner has its pieces");

EffectCreator creator_named(std::string_view name) {
    for (size_t i = 0; i < kFirst; ++i)
        if (name == EffectCreatorName(static_cast<EffectCreator>(i))) return static_cast<EffectCreator>(i);
    return EffectCreator::count;
}

// The pieces read from the texts once; an unknown name is left out (the
// tests check that none is).
const std::array<std::vector<RecipeSpawnerPart>, kCount>& parts_table() {
    static const auto table = [] {
        std::array<std::vector<RecipeSpawnerPart>, kCount> out;
        for (const spawner_text& s : kSpawners) {
            auto& parts = out[static_cast<size_t>(s.slot) - kFirst];
            std::string_view text = s.parts;
            while (!text.empty()) {
                const size_t space = text.find(' ');
                const std::string_view word = text.substr(0, space);
                text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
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

bool IsRecipeSpawner(EffectCreator which) {
    const auto i = static_cast<size_t>(which);
    return i >= kFirst && i < kFirst + kCount;
}

const std::vector<RecipeSpawnerPart>& RecipeSpawnerParts(EffectCreator which) {
    static const std::vector<RecipeSpawnerPart> none;
    return IsRecipeSpawner(which) ? parts_table()[static_cast<size_t>(which) - kFirst] : none;
}

CEffect* RunRecipeSpawnerDefault(EffectCreator which, const EffectParam& record) {
    CEffect* main = nullptr;
    for (const RecipeSpawnerPart& part : RecipeSpawnerParts(which)) {
        EffectCreatorArgs args;
        if (part.creator == EffectCreator::CreateBillboard) {
            // A particle that shows for half a second at the record's size.
            args.name = part.texture.c_str();
            args.values[0] = 0.5f;
            args.values[1] = record.scale.x;
            args.colours[0] = 0xFFFFFFFFu;
            args.ints[0] = 5;
        }
        if (CEffect* made = CreateEffectBy(part.creator, record, args)) main = made;
    }
    return main;
}
