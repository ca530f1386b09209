// The draw tree: the 2D side of a core. The core's draw container holds draw
// nodes; a node with children (`has_children_t`) holds its own draw
// container. Each level hands a draw context down: the accumulated world
// matrix, the texture filter and blend preset in force, and the accumulated
// opacity. A node with a transform (`has_bone_t`) combines its own matrix,
// filter, blend preset and opacity with its parent's, and changes the
// device's sampler filter and blend state for its subtree only where they
// differ from its parent's, putting them back afterwards.
//
// Matrices are shared read-only and copied only when a holder changes its own
// (copy on write); the identity is the one shared default matrix
// (graphic::default_matrix) and is recognised by pointer.
//
// Main thread only.
#pragma once

#include "engine/graphic.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/render_state.h"

#include <memory>
#include <utility>

namespace dunvel::draw {

using matrix_ptr = std::shared_ptr<D3DXMATRIXA16>;

// Sampler 0's minification and magnification filters for one subtree.
class filter_scope_t : noncopyable {
public:
    explicit filter_scope_t(DWORD filter);

private:
    graphic::sampler_state_guard min_;
    graphic::sampler_state_guard mag_;
};

// The blend state captured for one subtree, with the preset applied while
// alpha blending is on.
class blend_scope_t : noncopyable {
public:
    explicit blend_scope_t(int preset);

private:
    graphic::blend_guard guard_;
};

struct draw_context {
    // A root level: the screen matrix, the default filter, blend preset 1,
    // opacity 1 and no scopes.
    static draw_context root();

    // Opens the filter scope when this level's own filter differs from the
    // inherited one and is not 0, and the blend scope when its own blend
    // differs from the inherited one and is not -1.
    void open_scopes();

    matrix_ptr transform;      // world matrix of this level
    std::pair<int, int> filter;  // (inherited, own): 1 point, 2 linear, 0 unset
    std::pair<int, int> blend;   // (inherited, own) preset ids; -1 none
    bool point_filter = false;   // own filter below 2
    double alpha = 1.0;
    // Closed in reverse: the blend scope first, then the filter scope.
    std::unique_ptr<filter_scope_t> filter_scope;
    std::unique_ptr<blend_scope_t> blend_scope;
};

// Maps the logical 1280 x 720 screen onto the viewport rectangle: made once,
// at the first use, from the shell's viewport rectangle.
[[nodiscard]] matrix_ptr screen_matrix();
// Forgets it (tests).
void reset_screen_matrix();

// A node with its own transform, filter, blend preset and opacity.
class has_bone_t : public node_t {
public:
    has_bone_t(priority_id priority, float depth);

    // Both build the child context; draw opens its scopes around the children.
    void prepare(const draw_context& parent) override;
    void draw(const draw_context& parent) override;
    virtual void prepare_children(const draw_context&) {}
    virtual void draw_children(const draw_context& context) = 0;

    matrix_ptr transform;  // the shared default matrix at first
    int filter = 0;        // 0: decided from the transform
    int blend = -1;        // -1: the parent's
    double alpha = 1.0;

protected:
    draw_context child_context(const draw_context& parent);

private:
    // True when the transform moves without turning or scaling; an explicit
    // identity is replaced by the shared default matrix on the way.
    [[nodiscard]] bool pure_translation();

    // The last matrix pure_translation decomposed and its answer: a transform
    // whose bits did not change is not decomposed again each frame.
    D3DXMATRIX decomposed_matrix_{};
    bool decomposed_valid_ = false;
    bool decomposed_pure_ = false;
};

// A transform node holding its own list of child nodes.
class has_children_t : public has_bone_t, public detail::container_t {
public:
    has_children_t(priority_id priority, float depth) : has_bone_t(priority, depth) {}

    void prepare_children(const draw_context& context) override { prepare_all(context); }
    void draw_children(const draw_context& context) override { draw_all(context); }
};

// The shared default matrix for (0, 0), else a new translation by (x, y, 0).
[[nodiscard]] matrix_ptr make_translation(float x, float y);
// Multiply the holder's matrix on the right by a translation (x, y, 0) or a
// scaling (x, y, 1), first giving the holder a matrix of its own when it
// shares one (or holds the default). No change at all for a translation by
// (0, 0) or a scaling by (1, 1).
void translate(matrix_ptr& holder, float x, float y);
void scale(matrix_ptr& holder, float x, float y);
// Replaces the holder's matrix, releasing the old one.
void assign(matrix_ptr& holder, matrix_ptr&& other);
// D3DXMatrixDecompose, except that the default matrix gives scale (1, 1, 1),
// rotation (0, 0, 0, 1) and translation (0, 0, 0) at once. False when the
// matrix cannot be split.
[[nodiscard]] bool decompose(const matrix_ptr& matrix, D3DXVECTOR3& scaling, D3DXQUATERNION& rotation,
               D3DXVECTOR3& translation);

// The 2D draw of a core without a 3D layer: inside the 2D drawing-state
// snapshot, the prepare walk and then the sorted draw walk of `nodes`, each
// from a fresh root context; the draw walk runs inside the root's scopes.
void draw_core_2d(container_t& nodes);

}  // namespace dunvel::draw
