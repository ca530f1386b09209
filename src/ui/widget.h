// The engine's widget family: small 2D drawables living in the draw tree.
// Every widget shares one virtual `base_t` with three change counters; the
// property mix-ins hold a value each and their setters move a counter when
// the value changes. A widget's update rebuilds what a moved counter
// invalidated; its draw combines its own opacity with the draw tree's.
//
// Here: the opacity, rectangle and direction properties, the text widget,
// and the gradation, balloon and frame boxes.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "engine/draw_tree.h"
#include "engine/noncopyable.h"
#include "engine/string.h"
#include "ui/menu2.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CBalloon;

namespace dunvel::widget {

class base_t {
public:
    virtual ~base_t() = default;

    int32_t shape_revision = 0;
    int32_t content_revision = 0;
    int32_t tint_revision = 0;
};

// Counters wrap as 32-bit integers.
inline void bump(int32_t& counter) noexcept { counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1); }

// The colour with its alpha scaled by `factor`: unchanged for exactly 1.0,
// otherwise alpha x factor truncated and clamped to 0..255.
[[nodiscard]] D3DCOLOR scale_alpha(D3DCOLOR colour, double factor) noexcept;

// ------------------------------------------------------------- properties

struct readable_alpha_t {
    double alpha = 1.0;
};

template <class W> class writable_alpha_t : public virtual base_t, public readable_alpha_t {
public:
    W& set_alpha(double value) {
        if (value != alpha) bump(tint_revision);
        alpha = value;
        return static_cast<W&>(*this);
    }
};

struct rect_t {
    float left, top, right, bottom;
    friend bool operator==(const rect_t&, const rect_t&) = default;
};

struct readable_rect_t {
    rect_t rect{0.0f, 0.0f, 0.0f, 0.0f};
};

template <class W> class writable_rect_t : public virtual base_t, public readable_rect_t {
public:
    W& set_rect(const rect_t& value) {
        if (!(value == rect)) {
            rect = value;
            bump(shape_revision);
        }
        return static_cast<W&>(*this);
    }
};

// Where colour 2 of a gradation (or a gauge's end) lies.
enum class directional_t : int32_t { up = 0, right = 1, down = 2, left = 3 };

template <class D> struct readable_dir_t {
    D dir{};
};

template <class W> class writable_dir_t : public virtual base_t, public readable_dir_t<directional_t> {
public:
    W& set_dir(directional_t value) {
        if (value != dir) {
            dir = value;
            bump(shape_revision);
        }
        return static_cast<W&>(*this);
    }
};

// ------------------------------------------------------------- text widget

class font_text_t : public draw::node_t, public virtual base_t {
public:
    font_text_t() = default;

    // Replace the text when its characters differ and move the content revision.
    base_t& set_text(string_t&& text);
    base_t& set_text_copy(const string_t& text);

    // Draws `length` bytes of `text` from (x, y) with the widget's font,
    // colours and flags.
    HRESULT draw_glyphs(int32_t x, int32_t y, const char* text, size_t length);

    // The whole text at the position, its colour's alpha scaled by the
    // widget's and the tree's opacity.
    void draw(const draw::draw_context& context) override;

    string_t text;
    font_ref font;  // its draw flags and scales are used
    D3DXVECTOR2 position{0.0f, 0.0f};
    D3DCOLOR color = 0xFFFFFFFF;
    double alpha = 1.0;
    uint32_t flags = 0;
    D3DCOLOR pending_color = 0;
    D3DCOLOR current_color = 0xFFFFFFFF;
};

// -------------------------------------------------------- gradation box

class gradation_box_t;

namespace detail {

template <class W> class gradation_box_t;

template <> class gradation_box_t<void> : public draw::node_t, public virtual base_t {
public:
    struct vertex_t {
        float x, y, z;
    };

    int32_t vertices_revision = 0;
    std::array<vertex_t, 6> vertices{};
};

template <class W>
class gradation_box_t : public gradation_box_t<void>, public writable_rect_t<W>, public writable_dir_t<W> {};

}  // namespace detail

// A filled rectangle whose colour 2 at one edge fades into colour 1 over the
// gradient length (clamped to the rectangle; not a number: the whole
// rectangle); the rest is colour 1. Vertices 0-3 outline the colour-1 part,
// 4 and 5 lie on the colour-2 edge; drawn as one triangle fan.
class gradation_box_t : public detail::gradation_box_t<gradation_box_t> {
public:
    gradation_box_t(float length, const rect_t& rect, directional_t dir, D3DCOLOR color1, D3DCOLOR color2,
                    double opacity = 1.0);

    // Recomputes the vertices when the shape revision moved.
    void update_vertices();
    void prepare(const draw::draw_context&) override { update_vertices(); }
    void draw(const draw::draw_context& context) override;

    D3DCOLOR color1, color2;
    double opacity;
    float length;
};

// The box's fan with each colour's alpha scaled by opacity x the context's
// opacity; nothing when both come out transparent. The vertices are moved by
// the context's transform and rounded when the context snaps to pixels.
// True when something was drawn.
bool draw_gradation(const gradation_box_t& box, const draw::draw_context& context, D3DCOLOR color1,
                    D3DCOLOR color2, double opacity);

// --------------------------------------------------------- balloon box

// How the widgets reach the help balloon, which lives above them: filled by
// the balloon's own module when it is linked in.
struct balloon_access_t {
    virtual ~balloon_access_t() = default;
    virtual uint32_t flags(const CBalloon& balloon) const = 0;
    virtual void set_flags(CBalloon& balloon, uint32_t flags) = 0;
    virtual void set_colour(CBalloon& balloon, D3DCOLOR colour) = 0;
    virtual int draw(CBalloon& balloon) = 0;
};
void set_balloon_access(balloon_access_t* access);
[[nodiscard]] balloon_access_t* balloon_access();

// The balloon's flag bit cleared while the box draws it.
inline constexpr uint32_t balloon_hidden_bit = 0x4;

namespace detail {
template <class W> class balloon_box_t : public draw::node_t, public virtual base_t {
public:
    CBalloon* balloon = nullptr;
    RECT backdrop_outer{0, 0, 0, 0}, backdrop_inner{0, 0, 0, 0};
    bool backdrop = false;
};
}  // namespace detail

class balloon_box_t : public detail::balloon_box_t<balloon_box_t>, public writable_alpha_t<balloon_box_t> {
public:
    void draw(const draw::draw_context& context) override;
};

// ----------------------------------------------------------- frame box

// The toolkit's drawing-state snapshot: the device states the toolkit
// changes are saved at its start and restored at its end. The hook makes
// the token held for the scope's life (default: the 2D device snapshot).
class toolkit_state_scope : noncopyable {
public:
    using hook_t = std::function<std::shared_ptr<void>()>;
    toolkit_state_scope();
    static void set_hook(hook_t hook);

private:
    std::shared_ptr<void> token_;
};

namespace detail {
template <class W> class frame_box_t : public draw::node_t, public virtual base_t {
public:
    float x = 0.0f, y = 0.0f;
    std::shared_ptr<menu2::CAppearance> frame;
    bool frame_dirty = true;
};
}  // namespace detail

class frame_box_t : public detail::frame_box_t<frame_box_t>, public writable_alpha_t<frame_box_t> {
public:
    void draw(const draw::draw_context& context) override;
};

// The opacity of a balloon or frame box: min(1, own x tree).
[[nodiscard]] inline double box_opacity(double own, const draw::draw_context& context) noexcept {
    const double a = own * context.alpha;
    return a < 1.0 ? a : 1.0;
}

}  // namespace dunvel::widget
