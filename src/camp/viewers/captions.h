// The caption strip at the top right of the camp screen: short lines of text
// on a translucent gradient, centred vertically 60 units below the top; over
// a floor it stands left of the battle HUD's numbers at the top right.
//
// Any holder of a token may show a set of captions; the newest set whose
// token still lives is on screen. When the last token is gone the strip goes
// and the captions node removes itself; the next request makes a new one.
// There is at most one captions object at a time (`captions`).
//
// A line's parts run from right to left: each part owns `width` units ending
// at the running x (the first ends 55 units left of the screen's right edge)
// and is placed in them by its align (-1 left, 0 centre, 1 right); a part of
// width 0 is not shown.
//
// Main thread only.
#pragma once

#include "engine/draw_tree.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "engine/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct D3DFont_UserIcon;

namespace dunvel::widget {
class gradation_box_t;
class font_text_t;
}  // namespace dunvel::widget

namespace dunvel::camp {

class system_t;

struct caption_part_t {
    string_t text;
    int32_t width = 0;
    int32_t align = 1;
};
// Line number -> the line's parts, left to right.
using caption_set_t = std::map<int32_t, std::vector<caption_part_t>>;

class captions_t final : public pre_shared::enable_pre_shared_from_this<captions_t>,
                         public advancer::node_t,
                         public suicider::node_t {
public:
    static constexpr draw::priority_id layer = 0x7FFF800A;
    static constexpr float origin_x = 1280.0f, origin_y = 60.0f;
    static constexpr float line_height = 20.0f;
    static constexpr float right_margin = 55.0f;
    static constexpr float strip_width = 448.0f;
    // Over a floor the battle HUD's TP and floor numbers stand at the top
    // right, 120 units wide: the strip ends this far left of them there.
    static constexpr float hud_clearance = 128.0f;
    static constexpr uint32_t text_size = 17;

    explicit captions_t(system_t& system);
    ~captions_t() override;

    // One caption right-aligned on line 0.
    void show(const string_t& text, const std::shared_ptr<void>& token, bool replace);
    void show_lines(const caption_set_t& set, const std::shared_ptr<void>& token, bool replace);
    // `replace` drops every set shown before; otherwise the set goes on top.
    void show_set(caption_set_t set, const std::shared_ptr<void>& token, bool replace);
    void advance(const advance_info& info) override;

    system_t* system;
    std::shared_ptr<draw::has_children_t> root;
    std::shared_ptr<widget::gradation_box_t> background;
    std::vector<std::shared_ptr<widget::font_text_t>> widgets;
    std::vector<std::pair<caption_set_t, std::weak_ptr<void>>> entries;
    int32_t line_count = 0;
    float top = 0.0f;
    std::shared_ptr<D3DFont_UserIcon> icons;

private:
    void drop_expired_from_end();
    void rebuild();
};

// The live captions object, made on the running camp when there is none;
// null when no camp runs.
[[nodiscard]] std::shared_ptr<captions_t> captions();
// The live captions object of `system`, made on it when there is none: the
// viewers a facility makes while its camp is being built show their
// captions before that camp runs.
[[nodiscard]] std::shared_ptr<captions_t> captions(system_t& system);

// Shows one caption when a camp runs (false otherwise): the item-action
// interface's caption operation in the camp.
bool show_caption(const string_t& text, const std::shared_ptr<void>& token, bool replace);
bool show_caption(system_t& system, const string_t& text, const std::shared_ptr<void>& token, bool replace);

}  // namespace dunvel::camp
