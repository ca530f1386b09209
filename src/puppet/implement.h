// The figure engine's side that bodies, locaters and motion events reach:
// the figure's body, its size, the names of its points (from its figure
// record) and the callback its motion events call.
//
// Main thread only.
#pragma once

#include "engine/string.h"
#include "puppet/holder.h"
#include "puppet/locater.h"

#include <functional>
#include <memory>
#include <vector>

namespace dunvel::puppet {

class puppet_t;

class implement_t : public std::enable_shared_from_this<implement_t> {
public:
    using event_callback_t = std::function<void(puppet_t* owner, int key, double value)>;

    // The locater of point `number` (an index into locater_names), or null
    // for a number outside the list or a body without such a point.
    std::unique_ptr<locater_t> locater(int number);

    std::unique_ptr<holder_t> holder;
    event_callback_t event_callback;
    float scale = 1.0f;
    float scale_x = 1.0f;
    std::vector<string_t> locater_names;
};

}  // namespace dunvel::puppet
