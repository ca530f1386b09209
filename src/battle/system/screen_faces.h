// The battle screen as its faces. The system holds the whole screen
// (`screen_i`) but every caller reaches it through the parts it calls: the
// presentation orders through the lanes, actors, HUD, scene and effects,
// the system through its floor part, the main object through its own and the
// floor run's. A source includes this record and the headers of the faces it
// calls, never the whole screen.
//
// Main thread only.
#pragma once

#include <memory>
#include <type_traits>

namespace dunvel::battle {

class screen_i;
class screen_lanes_i;
class screen_actors_i;
class screen_hud_i;
class screen_scene_i;
class screen_effects_i;
class screen_floor_i;
class screen_main_i;
class screen_run_i;

// The faces of one screen; all null without a screen.
struct screen_faces_t {
    screen_faces_t() = default;
    // The faces of the whole screen, so that a holder of the screen itself
    // hands it wherever its faces are asked for.
    screen_faces_t(screen_i& screen);  // NOLINT(google-explicit-constructor)

    screen_lanes_i* lanes = nullptr;
    screen_actors_i* actors = nullptr;
    screen_hud_i* hud = nullptr;
    screen_scene_i* scene = nullptr;
    screen_effects_i* effects = nullptr;
    screen_floor_i* floor = nullptr;
    screen_main_i* main = nullptr;
    screen_run_i* run = nullptr;

    explicit operator bool() const { return lanes != nullptr; }
};

// One face of `faces`, for a caller that calls that part alone; the face
// must be set (a screen's faces are all set or all null).
template <class Face> [[nodiscard]] Face& face_of(const screen_faces_t& faces) {
    if constexpr (std::is_same_v<Face, screen_lanes_i>)
        return *faces.lanes;
    else if constexpr (std::is_same_v<Face, screen_actors_i>)
        return *faces.actors;
    else if constexpr (std::is_same_v<Face, screen_hud_i>)
        return *faces.hud;
    else if constexpr (std::is_same_v<Face, screen_scene_i>)
        return *faces.scene;
    else if constexpr (std::is_same_v<Face, screen_effects_i>)
        return *faces.effects;
    else if constexpr (std::is_same_v<Face, screen_floor_i>)
        return *faces.floor;
    else if constexpr (std::is_same_v<Face, screen_main_i>)
        return *faces.main;
    else {
        static_assert(std::is_same_v<Face, screen_run_i>, "not a face of the battle screen");
        return *faces.run;
    }
}

// The faces of the screen (none for null).
[[nodiscard]] screen_faces_t faces_of(screen_i* screen);
[[nodiscard]] inline screen_faces_t faces_of(const std::shared_ptr<screen_i>& screen) { return faces_of(screen.get()); }

}  // namespace dunvel::battle
