// The plain widgets drawn from primitives: the filled box, the filled gauge
// and the anti-aliased line segment. Boxes and gauges keep their four
// corners and rebuild them only when a watched counter moved; lines read
// everything when drawn.
//
// Main thread only.
#pragma once

#include "ui/widget.h"
#include "ui/widget_draw.h"

#include <array>
#include <memory>
#include <vector>

class ID3DXLine;

namespace dunvel::widget {

class solid_box_t;
class solid_gauge_t;

namespace detail {

template <class W> class solid_box_t;

template <> class solid_box_t<void> : public draw::node_t, public virtual base_t {
public:
    struct vertex_t {
        float x, y, z;
    };

    int32_t shape_cache = stale(0);
    // Top-left, top-right, bottom-right, bottom-left.
    std::array<vertex_t, 4> vertices{};

protected:
    // The shared drawing rules with one colour: nothing when the effective
    // colour is transparent.
    bool draw_corners(const draw::draw_context& context, D3DCOLOR colour, double alpha) const;
    void set_corners(float l, float t, float r, float b) noexcept;
};

template <class W> class solid_box_t : public solid_box_t<void> {};

}  // namespace detail

class solid_box_t : public detail::solid_box_t<solid_box_t>,
                    public writable_rect_t<solid_box_t>,
                    public writable_color_t<solid_box_t> {
public:
    solid_box_t(const rect_t& rect, D3DCOLOR colour, double alpha = 1.0);

    void prepare(const draw::draw_context&) override;
    void draw(const draw::draw_context& context) override;
};

// A shared box at opacity 1.
[[nodiscard]] std::shared_ptr<solid_box_t> make_solid_box(const rect_t& rect, D3DCOLOR colour);

// A box filled to the fraction (value - minimum) / (maximum - minimum) from
// the edge opposite its direction (up fills from the bottom).
class solid_gauge_t : public detail::solid_box_t<solid_gauge_t>,
                      public writable_rect_t<solid_gauge_t>,
                      public writable_color_t<solid_gauge_t>,
                      public writable_value_t<solid_gauge_t, double>,
                      public writable_range_t<solid_gauge_t, double>,
                      public writable_dir_t<solid_gauge_t> {
public:
    solid_gauge_t(const rect_t& rect, directional_t dir, D3DCOLOR colour, double alpha = 1.0);

    void prepare(const draw::draw_context&) override;
    void draw(const draw::draw_context& context) override;

    int32_t content_cache = stale(0);
};

// The device's line object with its point buffer; it follows device resets
// through the device's reset callbacks.
class aa_line_drawer_t : noncopyable {
public:
    aa_line_drawer_t();
    virtual ~aa_line_drawer_t();

    [[nodiscard]] ID3DXLine* line() const noexcept { return line_; }
    // The device-reset callback: phase 0 loses the line object, phase 1
    // brings it back.
    static void on_reset(int phase, int result, void* context);

protected:
    ID3DXLine* line_ = nullptr;
    std::vector<D3DXVECTOR2> points_;
};

class line_segment_t : public draw::node_t,
                       public aa_line_drawer_t,
                       public writable_color_t<line_segment_t>,
                       public writable_width_t<line_segment_t> {
public:
    line_segment_t(D3DXVECTOR2 first, D3DXVECTOR2 second, D3DCOLOR colour, float width, double alpha = 1.0);

    // Everything is read when drawing.
    void prepare(const draw::draw_context&) override {}
    void draw(const draw::draw_context& context) override;

    D3DXVECTOR2 first, second;
};

}  // namespace dunvel::widget
