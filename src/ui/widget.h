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
#include <utility>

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
//
// Each property is a readable part holding the value and a writable part
// adding the setter. A setter stores a different value and moves one
// counter; it always returns the widget as its final type, so calls chain.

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

struct readable_color_t : readable_alpha_t {
    D3DCOLOR color = 0xFFFFFFFF;
};

template <class W> class writable_color_t : public virtual base_t, public readable_color_t {
public:
    W& set_color(D3DCOLOR value) {
        if (value != color) {
            color = value;
            bump(tint_revision);
        }
        return static_cast<W&>(*this);
    }
    W& set_alpha(double value) {
        if (value != alpha) {
            alpha = value;
            bump(tint_revision);
        }
        return static_cast<W&>(*this);
    }
};

template <class V> struct readable_position_t {
    V position{};
};

template <class W, class V> class writable_position_t : public virtual base_t, public readable_position_t<V> {
public:
    W& set_position(const V& value) {
        if (value != this->position) {
            this->position = value;
            bump(shape_revision);
        }
        return static_cast<W&>(*this);
    }
};

template <class V> struct readable_scale_t {
    V scale{};
};

template <class W, class V> class writable_scale_t : public virtual base_t, public readable_scale_t<V> {
public:
    W& set_scale(const V& value) {
        if (value != this->scale) {
            this->scale = value;
            bump(shape_revision);
        }
        return static_cast<W&>(*this);
    }
};

// Horizontal: -1 left edge at the position, 0 centred, 1 right edge.
// Vertical: -1 top, 0 middle, 1 and beyond lower anchors (per widget).
struct readable_align_t {
    int32_t align_h = -1, align_v = -1;
};

// Alignment moves only where things stand, so it bumps the shape counter.
template <class W> class writable_align_t : public virtual base_t, public readable_align_t {
public:
    W& set_align(int32_t h, int32_t v) {
        if (h != align_h || v != align_v) {
            align_h = h;
            align_v = v;
            bump(shape_revision);
        }
        return static_cast<W&>(*this);
    }
};

struct readable_round_t {
    uint8_t round = 0;
};

template <class W> class writable_round_t : public virtual base_t, public readable_round_t {
public:
    W& set_round(uint8_t value) {
        if (value != round) {
            round = value;
            bump(content_revision);
        }
        return static_cast<W&>(*this);
    }
};

template <class V> struct readable_value_t {
    V value{};
};

template <class W, class V> class writable_value_t : public virtual base_t, public readable_value_t<V> {
public:
    W& set_value(V v) {
        if (v != this->value) {
            this->value = v;
            bump(content_revision);
        }
        return static_cast<W&>(*this);
    }
};

template <class V> struct readable_range_t {
    V minimum{0}, maximum{1};
};

template <class W, class V> class writable_range_t : public virtual base_t, public readable_range_t<V> {
public:
    W& set_range(V low, V high) {
        if (low != this->minimum || high != this->maximum) {
            this->minimum = low;
            this->maximum = high;
            bump(content_revision);
        }
        return static_cast<W&>(*this);
    }
};

struct readable_width_t {
    float width = 1.0f;
};

template <class W> class writable_width_t : public virtual base_t, public readable_width_t {
public:
    W& set_width(float value) {
        if (value != width) {
            width = value;
            bump(content_revision);
        }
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

// Gauges watch the shape counter together with their content, so one
// counter serves both kinds of widget.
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

// The counter minus one: what a cache starts at so the first update builds.
[[nodiscard]] inline int32_t stale(int32_t counter) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(counter) - 1);
}

// The program-wide frame-blur switch: frame boxes and widget menus made
// while it is set blur the screen behind their frames.
inline uint8_t frame_blur_flag = 1;

// Set once a game screen (the battle's HUD, the camp) has been built: menus
// made afterwards take the in-game frame appearance. Nothing clears it.
inline uint8_t game_screen_flag = 0;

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
    // The same in the order the widget family's constructors take: rectangle,
    // direction, near colour, far colour, opacity, band length.
    gradation_box_t(const rect_t& rect, directional_t dir, D3DCOLOR near_colour, D3DCOLOR far_colour, double opacity,
                    float length)
        : gradation_box_t(length, rect, dir, near_colour, far_colour, opacity) {}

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
    // A new balloon of no size with the style flags, owned by the caller.
    virtual CBalloon* create(uint32_t flags) {
        (void)flags;
        return nullptr;
    }
    virtual void destroy(CBalloon* balloon) { (void)balloon; }
    // The frame picture's size (0 x 0 without one).
    virtual std::pair<int32_t, int32_t> frame_size(const CBalloon& balloon) {
        (void)balloon;
        return {0, 0};
    }
    // The balloon's rectangle and anchor; it lays itself out again.
    virtual void place(CBalloon& balloon, const RECT& rect, int32_t anchor_x, int32_t anchor_y) {
        (void)balloon, (void)rect, (void)anchor_x, (void)anchor_y;
    }
};
// Registers the access (null: none) and returns the previous one.
balloon_access_t* set_balloon_access(balloon_access_t* access);
[[nodiscard]] balloon_access_t* balloon_access();

// The balloon's flag bit cleared while the box draws it.
inline constexpr uint32_t balloon_hidden_bit = 0x4;

// The transform's scale and translation as a frame or balloon box caches
// them; true when they moved (a matrix that cannot be split keeps them).
struct placement_cache_t {
    D3DXVECTOR3 translation{0.0f, 0.0f, 0.0f}, scale{0.0f, 0.0f, 0.0f};
    bool follow(const draw::draw_context& context);
};

// The pixel rectangle of a box under a scale and translation: width and
// height from the scaled size, x and y from the scaled corner, each rounded
// to the nearest integer (ties to even). Rotation is not applied.
struct pixel_rect_t {
    float width = 0.0f, height = 0.0f, x = 0.0f, y = 0.0f;
    static pixel_rect_t of(const rect_t& rect, const placement_cache_t& placement) noexcept;
};

namespace detail {
template <class W> class balloon_box_t : public draw::node_t, public virtual base_t {
public:
    CBalloon* balloon = nullptr;
    RECT backdrop_outer{0, 0, 0, 0}, backdrop_inner{0, 0, 0, 0};
    bool backdrop = false;
};
}  // namespace detail

// A speech balloon sized and centred on the box; with blur on, a blurred
// copy of the screen 12 pixels beyond the box on every side is drawn first.
class balloon_box_t : public detail::balloon_box_t<balloon_box_t>,
                      public writable_rect_t<balloon_box_t>,
                      public writable_alpha_t<balloon_box_t> {
public:
    // A box around a balloon the caller hands in (and keeps).
    balloon_box_t() = default;
    // A box with a balloon of its own (style 0x4010004, no size).
    explicit balloon_box_t(const rect_t& rect);
    ~balloon_box_t() override;

    balloon_box_t& set_blur(bool on);
    void prepare(const draw::draw_context& context) override;
    void draw(const draw::draw_context& context) override;

    int32_t shape_cache = stale(0);
    pixel_rect_t pixels;
    placement_cache_t placement;
    bool owns_balloon = false;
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

// A rectangle drawn with the toolkit's standard frame, sized in pixels
// from the transform's scale and translation.
class frame_box_t : public detail::frame_box_t<frame_box_t>,
                    public writable_rect_t<frame_box_t>,
                    public writable_alpha_t<frame_box_t> {
public:
    // A box around an appearance the caller hands in.
    frame_box_t() = default;
    // A box with a standard frame of its own (blurring behind its body when
    // the frame-blur flag is set).
    explicit frame_box_t(const rect_t& rect);

    void prepare(const draw::draw_context& context) override;
    void draw(const draw::draw_context& context) override;

    int32_t shape_cache = stale(0);
    pixel_rect_t pixels;
    placement_cache_t placement;
};

// The opacity of a balloon or frame box: min(1, own x tree).
[[nodiscard]] inline double box_opacity(double own, const draw::draw_context& context) noexcept {
    const double a = own * context.alpha;
    return a < 1.0 ? a : 1.0;
}

}  // namespace dunvel::widget
