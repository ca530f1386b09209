// Motion events and render callback records.
//
// An event is attached to a time of a motion in the figure table and fires
// when the motion's clock passes that time: it calls the figure's event
// callback, puffs smoke at a point of the figure, or plays a sound. Events
// are shared between the motion definitions and the playing motions and keep
// no state between firings.
//
// The render callback records are handed to the figure's render callback
// around the drawing of a mesh; they live only for that call.
//
// Main thread only.
#pragma once

#include "engine/string.h"

#include <cstdint>

namespace dunvel::puppet {

class implement_t;
class puppet_t;

class event_t {
public:
    virtual ~event_t() = default;
    virtual void fire(puppet_t* owner, implement_t& figure) = 0;
};

// Plays a sound by name at a volume; the sound plays on by itself.
class sound_t final : public event_t {
public:
    sound_t() = default;
    sound_t(string_t name, float volume) : name(std::move(name)), volume(volume) {}
    void fire(puppet_t* owner, implement_t& figure) override;

    string_t name;
    float volume = 1.0f;
};

// Calls the figure's event callback with (owner, key, value) when the
// figure has a callback and an owner.
class callback_t final : public event_t {
public:
    callback_t() = default;
    callback_t(int key, double value) : key(key), value(value) {}
    void fire(puppet_t* owner, implement_t& figure) override;

    int key = 0;
    double value = 0.0;
};

// Smoke at point `point` of the figure (an index into its point names): a
// rising column or a puff, sized by the figure's scale, its x scale and
// `scale`, made on the inherited layer. Nothing without such a point.
class smoke_t final : public event_t {
public:
    smoke_t() = default;
    smoke_t(int point, float scale, bool rising) : point(point), scale(scale), rising(rising) {}
    void fire(puppet_t* owner, implement_t& figure) override;

    int point = -1;
    float scale = 0.0f;
    bool rising = false;
};

// The smoke column: one smoke effect raised by a quarter of its size,
// started 0.4 s into its life.
void smoke_column(const float position[3], float size);
// One smoke puff.
void smoke_puff(const float position[3], float size);

struct render_callback_param_t {
    render_callback_param_t(puppet_t* owner, bool begin) : owner(owner), begin(begin) {}
    virtual ~render_callback_param_t() = default;

    puppet_t* owner;
    bool begin;  // before drawing (a true answer skips it); clear after
};

// The mesh renderer's values beside the begin flag, passed through as given.
struct model_render_callback_param_t final : render_callback_param_t {
    model_render_callback_param_t(puppet_t* owner, bool begin, int pass, uint32_t value1, uint32_t value2)
        : render_callback_param_t(owner, begin), pass(pass), value1(value1), value2(value2) {}

    int pass;
    uint32_t value1;
    uint32_t value2;
};

}  // namespace dunvel::puppet
