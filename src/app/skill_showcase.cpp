#include "app/skill_showcase.h"

#include "effect/catalogue/effect_param.h"
#include "effect/skills/circles.h"
#include "effect/skills/impacts.h"
#include "effect/skills/knife.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "engine/log.h"

namespace dunvel::startup {

bool PlaySkillShowcaseKey(uint32_t vk) {
    using namespace efEffect;
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    switch (vk) {
        case 'Y':
            DebugPrintA("Skill showcase: a sparkle hit, a fountain hit and blood");
            SpawnSparkleHit(D3DXVECTOR3(-3.0f, 0.0f, 0.0f), 0xC8C86432u, 2.0f, 0x00C86432u, 0x00C83232u);
            SpawnFountainHit(centre, 1.5f);
            SpawnBloodBurst(D3DXVECTOR3(3.0f, 0.0f, 0.0f), 1.5f);
            return true;
        case 'S':
            DebugPrintA("Skill showcase: smoke");
            static_cast<void>(SpawnSmokeColumn(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x78F0F0F0u, 2.0f, nullptr, 0.0));
            new CSmokeBall(centre, 1.0);  // left to the table
            static_cast<void>(SpawnSmokeBurst(D3DXVECTOR3(3.0f, -1.0f, 0.0f), 0xA0B4B4B4u, 1.5f, nullptr, 0.0, 1.0));
            return true;
        case 'X':
            DebugPrintA("Skill showcase: an explosion");
            SpawnExplosion(D3DXVECTOR3(0.0f, -1.5f, 0.0f), 0xA0C85032u, 4.0f);
            return true;
        case 'U':
            DebugPrintA("Skill showcase: status puffs");
            static_cast<void>(SpawnYellowStatusBurst(D3DXVECTOR3(-2.5f, -2.0f, 0.0f), 3.0f));
            static_cast<void>(SpawnDarkStatusBurst(D3DXVECTOR3(2.5f, -2.0f, 0.0f), 3.0f));
            return true;
        case 'J': {
            DebugPrintA("Skill showcase: a thrust and an ice thrust");
            new CHitThrust2(D3DXVECTOR3(-2.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f), 0, 1.0f);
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
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x286464C8u, -1.0f, 1.0, 2.5f);  // left to the table
            new CMagicSquare(D3DXVECTOR3(-3.0f, -2.0f, 0.0f), 0x506464C8u, 1.0f, 1.0, 2.5f);
            new CSkill(D3DXVECTOR3(3.0f, -2.0f, 0.0f), 0xC86464C8u, 1.0, 1.5f, 6.0f);
            return true;
        case 'Q':
            DebugPrintA("Skill showcase: a knife slash, a spark impact, a thrust skill hit, a spin attack and a sword skill");
            SpawnKnifeSlash(D3DXVECTOR3(-4.0f, 1.0f, 0.0f), 0xC8643296u, 1.0f);
            SpawnSparkImpact(D3DXVECTOR3(-1.5f, 1.0f, 0.0f), true, 1.5f, -90.0f, 1.0f, 3.0f, 3.0f, true, 4, 0.0);
            SpawnSkillHit10(D3DXVECTOR3(1.5f, -2.0f, 0.0f), 2.0f, 0.0);
            SpawnRotateAttack(D3DXVECTOR3(4.0f, -1.0f, 0.0f), 3.0f);
            new CSwordSkill(D3DXVECTOR3(0.0f, -2.5f, -3.0f), 0.0f, 1, 4.0f, 2.5f);  // left to the table
            return true;
        default: return false;
    }
}

}  // namespace dunvel::startup
