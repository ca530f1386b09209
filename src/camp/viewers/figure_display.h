// The unit's full figure in the lower right corner of the camp screen while a
// menu shows the unit's status sheet.
//
// `show_figure` hands out a token that keeps the figure shown while it is
// held. The figure is made only after a settling delay (the key repeat
// interval + 0.1 s), so that a cursor running through a list under key
// repeat makes no figure for the rows it passes; asking again for the same
// race while a token is held answers the same holder and restarts a delay
// that has not run out (a figure already shown stays as it is). The delay
// only runs in steps whose run flag is set. A race whose figure record is
// missing or is not a sprite figure ('S') ends its delay with no figure.
// Once the delay is over the holder leaves the advancer container.
//
// The figure stands with its anchor at (1184, 684) of the 1280 x 720 screen,
// scaled 0.4 x the display scale x the record's scale and shifted by the
// record's offsets at that scale, on draw layer 0x7FFF8011.
//
// The figure records and the figures themselves belong to the battle
// screen, a layer the camp does not see: the program registers the lookup
// and the maker (`set_figure_finder`, `set_figure_maker`); without them no
// figure appears and the tokens still behave.
//
// Main thread only.
#pragma once

#include "engine/node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::camp {

class system_t;

// What the camp reads of a race's figure record.
struct figure_record_t {
    int32_t race = 0;
    char kind = 0;  // 'S' a sprite figure
    float scale = 1.0f;
    float x_offset = 0.0f, y_offset = 0.0f;
};

using figure_finder_t = std::function<std::optional<figure_record_t>(int32_t race)>;
// (record, camp, x, y, scale, draw layer, opacity) -> the figure; releasing it removes the figure.
using figure_maker_t = std::function<std::shared_ptr<void>(const figure_record_t& record, system_t& system, float x,
                                                           float y, float scale, int32_t layer, double opacity)>;
// Each answers the previous registration.
figure_finder_t set_figure_finder(figure_finder_t finder);
figure_maker_t set_figure_maker(figure_maker_t maker);

// The holder behind a token.
class figure_holder_t final : public advancer::node_t {
public:
    static constexpr int32_t layer = 0x7FFF8011;

    figure_holder_t(system_t& system, int32_t race);
    void advance(const advance_info& info) override;

    system_t* system;
    int32_t race;
    double countdown;
    std::shared_ptr<void> figure;
    // Set once the delay is over (figure made or not).
    bool done = false;
};

// The key repeat interval + 0.1 s.
[[nodiscard]] double figure_delay();

// A token keeping the race's figure shown; null for race 0.
[[nodiscard]] std::shared_ptr<void> show_figure(system_t& system, int32_t race);

// The requests of the run (weak), for tests.
[[nodiscard]] std::vector<std::weak_ptr<figure_holder_t>>& figure_requests();

}  // namespace dunvel::camp
