// The rule tests' floors: an ASCII floor map (tests/support/ascii_map.h)
// that also places units and floor objects where letters stand, each on a
// corridor cell:
//
//   'P' the player     'V' a valet      'E' an enemy
//   'o' a floor object (the trap of type 5)
//
// Units and objects are listed in reading order (row by row).
#pragma once

#include "rule_fixture.h"

#include "battle/floor/lower.h"
#include "battle/floor/stratum_map.h"
#include "support/ascii_map.h"

#include <memory>
#include <vector>

namespace ruletest {

inline constexpr uint32_t kPlayerSide = 0x01, kValetSide = 0x02, kEnemySide = 0x100;

class RuleFloorFixture : public RuleFixture {
protected:
    struct placed_t {
        std::vector<std::shared_ptr<test_unit>> players, valets, enemies;
        std::vector<std::shared_ptr<unit::lower_t>> objects;
    };

    // Builds the floor and places what the letters name.
    placed_t floor(testsupport::ascii_rows rows) {
        placed_t placed;
        struct mark_t {
            char c;
            int32_t x, y;
        };
        std::vector<mark_t> marks;
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x) {
                char& c = rows[y][x];
                if (c == 'P' || c == 'V' || c == 'E' || c == 'o') {
                    marks.push_back({c, static_cast<int32_t>(x), static_cast<int32_t>(y)});
                    c = '.';
                }
            }
        battle().floor_map->map =
            std::make_unique<dunvel::stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        for (const mark_t& m : marks) {
            switch (m.c) {
            case 'P': placed.players.push_back(plain(kPlayerSide, m.x, m.y)); break;
            case 'V': placed.valets.push_back(plain(kValetSide, m.x, m.y)); break;
            case 'E': placed.enemies.push_back(plain(kEnemySide, m.x, m.y)); break;
            default: placed.objects.push_back(object_at(m.x, m.y, kTrap5)); break;
            }
        }
        return placed;
    }

    std::shared_ptr<unit::lower_t> object_at(int32_t x, int32_t z, int32_t info_id) {
        unit::lower_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        auto o = std::make_shared<unit::lower_t>(init);
        battle().lowers.insert(o);
        return o;
    }

    std::shared_ptr<unit::ltrap_t> trap_at(int32_t x, int32_t z, int32_t info_id = kTrap5) {
        unit::ltrap_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        auto trap = std::make_shared<unit::ltrap_t>(init);
        battle().lowers.insert(trap);
        return trap;
    }
};

}  // namespace ruletest
