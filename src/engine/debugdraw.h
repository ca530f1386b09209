// The developer overlay every core carries: lines of diagnostic text over the
// bottom of the screen on a half-transparent black band.
//
// Code that wants to show something registers a text supplier and keeps the
// returned handle; while the handle lives its lines are gathered and drawn
// every frame the overlay is visible. Suppliers are held weakly: releasing
// the handle removes the lines from the next frame on.
//
// The overlay is switched by words typed into the main window while the key
// with scan code 7D is held: "debugdraw" toggles the whole overlay, and a
// node's key letter followed by "visible" toggles that node (the text node's
// letter is 't'). Both comparisons ignore case.
//
// Text goes through a font made by the registered font factory (the device
// layer installs one); the default factory makes a font that draws nothing.
//
// Main thread only; handles may be released from any thread.
#pragma once

#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::debugdraw {

// A source of text lines: asked with index 0, 1, 2, ... until it returns null.
// A returned text stays valid until the next call.
class supplier_t : noncopyable {
public:
    virtual ~supplier_t() = default;
    [[nodiscard]] virtual const char* line(int index) = 0;
};

// A switchable element of the overlay: shown while both the overlay and the
// node's own switch are on.
class node_t : noncopyable {
public:
    virtual ~node_t() = default;
    virtual void show() {}
    virtual void hide() {}

    uint8_t shown = 0;
    uint8_t enabled = 1;  // the node's own switch
};

// The font the overlay draws its text with.
class font_i {
public:
    virtual ~font_i() = default;
    // Draws the text at a pixel position in the font's colour.
    virtual void Draw(int x, int y, const char* text) = 0;
};

// Makes a font of the default face at `height` pixels in `colour`; null when
// it cannot be made.
using font_factory_t = std::function<std::shared_ptr<font_i>(int height, D3DCOLOR colour)>;
// Installs a factory (empty: the default again) and returns the one before.
font_factory_t set_font_factory(font_factory_t factory);

// The text node: gathers the suppliers' lines and draws them.
class text_draw_t : public debugdraw::node_t,
                    public draw::node_t,
                    public std::enable_shared_from_this<text_draw_t> {
public:
    // Pre-transformed vertex with a colour (XYZRHW | DIFFUSE, 20 bytes).
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };

    static constexpr int line_height = 14;
    static constexpr int font_height = 13;
    static constexpr D3DCOLOR text_colour = 0xFF00FF00;
    static constexpr D3DCOLOR band_colour = 0x80000000;

    // Shows itself in `container` while shown.
    explicit text_draw_t(draw::container_t& container);

    void show() override;
    void hide() override;
    void draw(const draw::draw_context& context) override;

    // Drops the expired suppliers, then appends `supplier`.
    void add_supplier(std::weak_ptr<supplier_t> supplier);

    draw::container_t* container;
    std::vector<std::weak_ptr<supplier_t>> suppliers;
    std::vector<const char*> lines;  // of the current frame
    std::shared_ptr<font_i> font;    // made on the first draw, released by hide
    vertex_t background[4];          // fan order: top left, top right, bottom right, bottom left
    float height = 0.0f;             // pixels covered at the last draw
};

// The overlay's input node: reads the typed words and switches the nodes.
class implement_t : public inputter::node_t {
public:
    static constexpr BYTE debug_scan_code = 0x7D;

    // Makes the text node over the core's draw container and registers it under 't'.
    explicit implement_t(draw::container_t& container);

    void input(advance_info& info) override;

    // Drops the entries of dead nodes, then registers `node` under `key` and
    // brings its shown state in line with the switches.
    void register_node(char key, const std::shared_ptr<debugdraw::node_t>& node);
    // The debug key is held and the text node is shown.
    [[nodiscard]] bool debug_key() const;

    std::shared_ptr<text_draw_t> text;
    text_draw_t* text_raw;
    std::map<char, std::weak_ptr<debugdraw::node_t>> nodes;
    uint8_t visible = 0;  // the overlay's master switch
};

// The handle a core holds on its overlay.
class debug_t : noncopyable {
public:
    explicit debug_t(std::shared_ptr<implement_t> implement) : implement_(std::move(implement)) {}

    // Registers a supplier whose only line is the text `callback` writes into
    // the string it is given (an empty text adds no line). The supplier stays
    // registered while the returned handle or a copy of it lives. An empty
    // callback registers nothing and returns a handle that owns nothing useful.
    [[nodiscard]] std::shared_ptr<void> raw_push(std::function<void(string_t&)> callback);
    // Registers a supplier held elsewhere (weakly).
    void add_supplier(const std::shared_ptr<supplier_t>& supplier);
    // True while the debug key is held and the overlay's text is shown.
    [[nodiscard]] bool debug_key() const { return implement_->debug_key(); }

    const std::shared_ptr<implement_t>& implement() const noexcept { return implement_; }

private:
    std::shared_ptr<implement_t> implement_;
};

// Makes the overlay of a core over its draw container.
[[nodiscard]] std::shared_ptr<debug_t> make_debug(draw::container_t& container);

}  // namespace dunvel::debugdraw
