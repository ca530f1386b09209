// A presentation order: run once by the order runner (act_runner.h), which
// decides after what the nodes the order makes may start.
//
// Main thread only.
#pragma once

#include "engine/noncopyable.h"

namespace dunvel::battle::act {

class runner_t;

class order_t {
public:
    virtual ~order_t();
    virtual void run(runner_t& runner) = 0;
};

class base_t : public order_t {};

// The busy orders: moves, turns and actions, each with its own run.
class busiable_t : public base_t, noncopyable {};

}  // namespace dunvel::battle::act
