// Process bodies: how an engine core reaches the frame loop. A body is a
// `CProcess` whose update, draw and window-message operations forward to its
// core. Each kind of core has one static wrapper that owns at most one body
// at a time and launches it with a function that makes the core.
//
// - Immediate (the camp): the body is made on top of the stack, updated and
//   drawn normally, and released in the draw in which its core reports the
//   end; the wrapper then accepts a new launch.
// - Stepping (the battle): the body is made with update and draw switched off
//   and moved down the stack to sit directly above the "Script" process (the
//   processes between them keep their order above it). When its core reports
//   the end it is moved down the same way and stays; a pending stop request
//   switches it off.
//
// The wrappers are templates over the concrete core type, so any core type
// derived from `core::core_t` (immediate) or `core::stepping::core_t`
// (stepping) can be run.
//
// Main thread only.
#pragma once

#include "engine/core.h"
#include "engine/noncopyable.h"
#include "engine/process.h"
#include "engine/string.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace dunvel::process {

namespace common {

enum class kind_t { immediate, stepping };

class process_t : noncopyable {
public:
    class body_t;

    process_t(const char* name, bool stop_requested) : name(name), stop_requested(stop_requested ? 1 : 0) {}
    // Releases the body.
    virtual ~process_t();
    // Called when the body's core has ended; the body's draw reports the result.
    [[nodiscard]] virtual bool on_finished() = 0;

    // Lowers the body's reference count, destroying it at 0.
    void release_body();

    const char* name;
    body_t* body = nullptr;
    uint8_t stop_requested;
};

class process_t::body_t : public CProcess {
public:
    body_t(process_t& owner, std::shared_ptr<core::core_t> core, int mode);
    // Clears the owner's body when it is this one and lets go of the core.
    ~body_t() override;

    // Advances the core with `hold`; always 1.
    int Update(double dt) override;
    // Draws the core; when it has ended, the owner's on_finished decides (1 or 0).
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    process_t* owner;
    std::shared_ptr<core::core_t> core;
    int mode;          // 1 active, 0 inactive, -1 held
    uint8_t hold = 0;  // passed to every advance
    core::core_t* core_raw;
};

template <class T, kind_t Kind> class process_ex;

}  // namespace common

namespace immediate::detail {

class body_t : public common::process_t::body_t {
public:
    body_t(common::process_t& owner, std::shared_ptr<core::core_t> core)
        : common::process_t::body_t(owner, std::move(core), 1) {}
};

}  // namespace immediate::detail

namespace stepping::detail {

class body_t : public common::process_t::body_t {
public:
    body_t(common::process_t& owner, std::shared_ptr<core::stepping::core_t> core);

    // Updated with game time.
    void activate();
    // Not updated; `forced` keeps it updated without game time (held).
    void deactivate(bool forced);
    void set_visible(bool visible) { draw_enabled = visible ? 1 : 0; }

    core::stepping::core_t* stepping_core;
};

// Moves the wrapper's body down to sit directly above the "Script" process,
// then consumes a stop request (switching the body off and telling its core).
void rotate(common::process_t& wrapper);

}  // namespace stepping::detail

namespace common {

template <class T, kind_t Kind> class process_ex : public process_t {
    static_assert(Kind == kind_t::immediate ? std::is_base_of_v<core::core_t, T>
                                            : std::is_base_of_v<core::stepping::core_t, T>);

public:
    using core_type = T;
    // The camp's wrapper starts with a stop request, the battle's without.
    explicit process_ex(const char* name) : process_t(name, Kind == kind_t::immediate) {}

    // -1 when a body exists already (nothing else happens). Otherwise makes
    // the core, puts a new body around it on the stack and returns 1; 0 when
    // the maker made no core. An empty maker throws std::bad_function_call.
    int launch(const std::function<std::shared_ptr<T>()>& maker) {
        if (body) return -1;
        std::shared_ptr<T> made = maker();
        if (!made) return 0;
        if constexpr (Kind == kind_t::immediate) {
            body = new immediate::detail::body_t(*this, std::move(made));
        } else {
            body = new stepping::detail::body_t(*this, std::move(made));
            stepping::detail::rotate(*this);
        }
        return 1;
    }

    [[nodiscard]] bool on_finished() override {
        if constexpr (Kind == kind_t::immediate) {
            release_body();
            return false;
        } else {
            stepping::detail::rotate(*this);
            return true;
        }
    }

    // The current body's core, or null.
    [[nodiscard]] T* core() const { return body ? static_cast<T*>(body->core_raw) : nullptr; }
    // The current body as its kind's class, or null.
    [[nodiscard]] auto* kind_body() const {
        if constexpr (Kind == kind_t::immediate) {
            return static_cast<immediate::detail::body_t*>(body);
        } else {
            return static_cast<stepping::detail::body_t*>(body);
        }
    }
};

}  // namespace common

namespace immediate {
template <class T> using process_t = common::process_ex<T, common::kind_t::immediate>;
}

namespace stepping {
template <class T> using process_t = common::process_ex<T, common::kind_t::stepping>;
}

// The path (kind 6) of the most recently loaded script whose base name is
// neither "test" nor "battle_test" (ignoring case); empty when there is none.
string_t default_script_name();

}  // namespace dunvel::process
