// The battle screen's scene: the camera's regard, sound effects, voices and
// music, the floor's overlays (loss, darkness, the time stop, the shake) and
// the item pop-ups over a cell.
//
// One face of `screen_facade_i`; a caller that needs only this part of the
// screen includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::sound {
struct voice_request_t;
}

namespace dunvel::battle {

class screen_scene_i {
public:
    // Turns the camera toward the rectangle; a NaN height keeps the height.
    virtual command_t regard(uint32_t unit, const unit::rect_t& rect, float height) = 0;
    virtual command_t regard_actor(uint32_t unit) = 0;
    virtual command_t make_end_regard_callback() = 0;
    virtual command_t se(const std::string& name, float volume) = 0;
    virtual command_t speak_voices(std::vector<sound::voice_request_t> voices, const std::set<uint32_t>& speakers) = 0;
    virtual command_t speak_voice_list(std::shared_ptr<const std::vector<sound::voice_request_t>> voices,
                                       const std::set<uint32_t>& speakers) = 0;
    // Turns the camera toward a point of the floor at a height.
    virtual command_t regard_cell_b(uint32_t unit, const point_t& at, float height) = 0;
    // A battle voice of the speaker type to the speakers.
    virtual command_t speak(const std::set<uint32_t>& speakers, int32_t speaker, int32_t kind) = 0;
    // Mode 2: stops the music, then plays the battle's saved music (none when 0).
    virtual command_t make_resume_music_callback(int32_t mode) = 0;
    virtual command_t show_loss(bool on) = 0;
    virtual command_t make_dark_callback(int32_t dark, float level) = 0;
    // The item's image pops up over the cell in shape 1 or 2.
    virtual command_t make_item_pop_callback(int32_t item, int32_t x, int32_t y, int32_t shape) = 0;
    // The time-stop presentation; `keep` is handed its handle when it starts.
    virtual command_t the_world(std::function<void(std::shared_ptr<void>)> keep) = 0;
    virtual command_t make_shake_callback(float strength, double seconds) = 0;
    // A battle voice of the speaker type to the listeners.
    virtual command_t make_speak_callback(int32_t speaker, int32_t kind, const std::set<uint32_t>& listeners) = 0;

protected:
    ~screen_scene_i() = default;
};

}  // namespace dunvel::battle
