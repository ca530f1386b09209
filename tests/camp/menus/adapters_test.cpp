// The distribute grid's pinned edge and the key-reception input filter.
#include "camp/menus/adapters.h"

#include "engine/input_services.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dunvel::camp::testing {
namespace adapters_test {

TEST(CampAdapters, TheDistributeGridIsPinnedAtNineTimesTheRoundedScaledThirty) {
    struct Case {
        double scale;
        float x, y;
        float expected_x;
        bool moves;
    };
    const Case cases[] = {
        {1.0, 0.0f, 133.0f, 270.0f, true},
        {1.5, 0.0f, 133.0f, 405.0f, true},
        {1.0, 270.0f, 133.0f, 270.0f, false},  // already there
        {1.0, 270.0f, NAN, 270.0f, true},      // there, but without a vertical position
        {0.75, 0.0f, 10.0f, 207.0f, true},     // 22.5000015: just above the tie, so 23
    };
    for (const Case& c : cases) {
        auto list = menu2::MakeSharedMenu({c.x, c.y}, {100.0f, 100.0f});
        list->position[0] = c.x;
        list->position[1] = c.y;
        list->state_flags = 0;
        EXPECT_EQ(pin_distribute_grid(*list, c.scale), c.moves) << c.scale << " " << c.x;
        EXPECT_EQ(list->position[0], c.expected_x) << c.scale;
        EXPECT_EQ(std::isnan(list->position[1]), std::isnan(c.y)) << "the vertical position is kept";
        EXPECT_EQ(list->state_flags, c.moves ? 0x01000001u : 0u) << c.scale << " " << c.x;
    }
}

TEST(CampAdapters, TheKeyReceptionFilterLetsOnlyAnEscapeCancelThrough) {
    struct Case {
        int32_t id;
        bool escape_down, handled_before;
        bool result;
        int32_t id_after;
    };
    const Case cases[] = {
        {20, true, false, false, 20},   // cancel with Escape down passes
        {20, false, false, true, -1},   // cancel by another key or button is swallowed
        {19, true, false, true, -1},    // decide never passes
        {3, false, false, true, -1},    // nor a move
        {19, false, true, false, 19},   // already handled: left alone
    };
    auto list = menu2::MakeSharedMenu({0.0f, 0.0f}, {100.0f, 100.0f});
    BYTE& escape = input_services::devices().keys[0x1B];
    const BYTE saved = escape;
    for (const Case& c : cases) {
        escape = c.escape_down ? 0x80 : 0;
        advance_info in;
        in.accept_input = 1;
        int32_t id = c.id;
        uint16_t flags = 0;
        bool handled = c.handled_before;
        EXPECT_EQ(key_reception_filter(in, *list, id, flags, handled), c.result) << c.id;
        EXPECT_EQ(id, c.id_after) << c.id;
    }
    escape = saved;
}

}  // namespace adapters_test
}  // namespace dunvel::camp::testing
