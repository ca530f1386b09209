/*
 * Evaluates a model: turns the caller's parameter values and part opacities into vertex positions,
 * opacities, colours, render orders and change flags. Parameter values select keys, keyform
 * bindings turn these into weighted keyform combinations, and gather copies those into per-object
 * slots that the sum routines blend. The blended values then pass down the part and deformer
 * hierarchies to the art meshes, and glues, the flip and the ordering follow. The model header is
 * the shared state, and update_model fixes the order, since most steps read what earlier ones
 * wrote. Change flags let unchanged work be skipped, up to nearly the whole update.
 */
#include "morph2d/core/model_update.h"

#include "morph2d/core/blend_shapes.h"
#include "morph2d/core/core_log.h"
#include "morph2d/core/deformers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace morph2d::core {

namespace {

// mdl sections the update reads keyform values from.
enum : int {
    kPartKeyBegin = 5, kWarpKeyBegin = 20, kWarpGridCount = 22, kRotationKeyBegin = 26, kMeshKeyBegin = 35,
    kMeshVertexCount = 43,
    // The unnumbered names count on from 61 to 67, and their order matters: the rotation code
    // reaches a section as kRotationOpacity + q, with q from rotation_quantity. kColours likewise
    // begins six consecutive sections, 108 to 113.
    kPartDrawOrder = 58, kWarpOpacity = 59, kWarpPosition = 60, kRotationOpacity = 61, kRotationAngle,
    kRotationOriginX, kRotationOriginY, kRotationScale, kRotationReflectX, kRotationReflectY, kMeshOpacity = 68,
    kMeshDrawOrder = 69, kMeshPosition = 70, kPositions = 71, kGlueKeyBegin = 92, kGlueIntensity = 100,
    kWarpColourBegin = 105, kRotationColourBegin = 106, kMeshColourBegin = 107, kColours = 108,
};

// Truncation toward zero that saturates instead of leaving the int range; a
// not-a-number sum counts as 0.
int32_t truncate(float v) {
    // The tests come before the cast because converting a NaN or an out-of-range float to int is
    // undefined. 2147483648 is 2^31, which a float holds exactly, while the largest int32 cannot
    // be held.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Fills the set's one products array for all slots, so it holds a single quantity at a time: a sum
// must be finished before the next quantity is multiplied.
void products(const interpolation_set& s, const float* values) {
    for (int32_t k = 0; k < s.total; ++k) s.products[k] = values[k] * s.weights[k];
}

float object_sum(const interpolation_set& s, int32_t i) {
    const float* p = s.products + s.starts[i];
    float sum = 0.0f;
    // Only the active combinations are added; slots past them may hold values from an earlier,
    // larger combination count.
    for (int32_t j = 0; j < s.combinations[i]; ++j) sum += p[j];
    return sum;
}

// A null `active` sums every object. Inactive objects keep their earlier result. `stride` spaces
// the results out: 4 writes one channel of an RGBA array.
void float_sum(const interpolation_set& s, const float* values, const int32_t* active, float* results,
               int32_t stride) {
    products(s, values);
    for (int32_t i = 0; i < s.count; ++i)
        if (!active || active[i]) results[i * stride] = object_sum(s, i);
}

// Adding 0.001 before truncating makes up for rounding in the weighted sum: a draw order that
// comes out as 499.9999 becomes 500, not 499.
void integer_sum(const interpolation_set& s, const float* values, const int32_t* active, int32_t* results) {
    products(s, values);
    for (int32_t i = 0; i < s.count; ++i)
        if (!active || active[i]) results[i] = truncate(object_sum(s, i) + 0.001f);
}

// out[k] = (base + wp p[k]) + wq q[k] for every float, where the base is +0
// for a fresh sum (so that a -0 product gives +0, as a sum begun at 0 does)
// and out[k] otherwise; without q, out[k] = base + wp p[k]. The floats go a
// whole number of fours first, which the compiler works 16 bytes at a time;
// kept out of line, where the promise that the runs do not overlap holds.
[[gnu::noinline]] void add_runs(float* __restrict out, int32_t floats, bool fresh, const float* __restrict p,
                                float wp, const float* __restrict q, float wq) {
    // Clears the two low bits to get the largest multiple of four: 10 floats give 8 in the first
    // loop and 2 in the second.
    const int32_t fours = floats & ~3;
    if (fresh && q) {
        for (int32_t k = 0; k < fours; ++k) out[k] = 0.0f + wp * p[k] + wq * q[k];
        for (int32_t k = fours; k < floats; ++k) out[k] = 0.0f + wp * p[k] + wq * q[k];
    } else if (fresh) {
        for (int32_t k = 0; k < fours; ++k) out[k] = 0.0f + wp * p[k];
        for (int32_t k = fours; k < floats; ++k) out[k] = 0.0f + wp * p[k];
    } else if (q) {
        for (int32_t k = 0; k < fours; ++k) out[k] = out[k] + wp * p[k] + wq * q[k];
        for (int32_t k = fours; k < floats; ++k) out[k] = out[k] + wp * p[k] + wq * q[k];
    } else {
        for (int32_t k = 0; k < fours; ++k) out[k] = out[k] + wp * p[k];
        for (int32_t k = fours; k < floats; ++k) out[k] = out[k] + wp * p[k];
    }
}

// Each object's sum in slot order, two keyform runs a pass.
void position_sum(const interpolation_set& s, const int32_t* active, float* const* results, const int32_t* points) {
    for (int32_t i = 0; i < s.count; ++i) {
        if (!active[i]) continue;
        float* out = results[i];
        // Points are x, y pairs, so a count of points becomes twice as many floats.
        const int32_t floats = 2 * points[i];
        const int32_t start = s.starts[i], count = s.combinations[i];
        // With no combination gathered, the fresh pass below would not run, so the output is
        // cleared here instead of keeping old positions.
        if (count == 0) {
            for (int32_t k = 0; k < floats; ++k) out[k] = 0.0f;
            continue;
        }
        for (int32_t j = 0; j < count; j += 2) {
            // The last pass of an odd count has no partner and passes a null second run. Three
            // combinations go as slots 0 and 1 on a fresh base, then slot 2 added alone.
            const bool pair = j + 1 < count;
            add_runs(out, floats, j == 0, s.positions[start + j], s.weights[start + j],
                     pair ? s.positions[start + j + 1] : nullptr, pair ? s.weights[start + j + 1] : 0.0f);
        }
    }
}

// Negates y for moved meshes only. The others still hold the already flipped positions of an
// earlier update, and a second negation would turn them back.
void vertical_flip(model_header& h) {
    for (int32_t a = 0; a < h.counts[4]; ++a) {
        if (!h.mesh_moved[a]) continue;
        float* p = h.mesh_positions[a];
        for (int32_t v = 0; v < h.meshes[a].vertex_count; ++v) p[2 * v + 1] = -p[2 * v + 1];
    }
}

update_routines g_routines{};
bool g_installed = false;

template <typename T>
const T* section(const model_header& h, int k) {
    return h.mdl->section<const T>(k);
}

// Step 2: effective values from the caller's.
void update_parameters(model_header& h) {
    for (int32_t i = 0; i < h.counts[5]; ++i) {
        parameter_state& p = h.parameters[i];
        const float v = h.parameter_values[i];
        float effective;
        if (p.repeat) {
            // Measures the value in whole ranges from the minimum. With limits 0 and 10, 23 gives
            // 2.3 and ends at 3, -3 gives -0.3 with floor -1 and ends at 7, and the maximum itself
            // wraps to the minimum.
            const float u = (v - p.minimum) / p.range;
            // The whole turns, kept as a double: no integer could hold every float.
            const double turns = std::floor(static_cast<double>(u));
            effective = (u - static_cast<float>(turns)) * p.range + p.minimum;
        } else {
            // The comparisons are ordered so that a NaN fails both and ends as the maximum.
            effective = v < p.minimum ? p.minimum : (v < p.maximum ? v : p.maximum);
            h.parameter_values[i] = effective;
        }
        p.changed = !(effective == p.value);
        p.value = effective;
    }
}

// Key index i, weight t and out-of-range for value v among ascending keys,
// with tolerance eps.
void find_key(const parameter_binding_state& b, float v, float eps, int32_t& i, float& t, int32_t& out) {
    const float* k = b.keys;
    const int32_t n = b.key_count;
    i = 0, t = 0, out = 0;
    // With no keys, nothing can be out of range.
    if (n == 0) return;
    if (n == 1) {
        // A single key leaves nothing to interpolate: the value is in range only within the
        // tolerance of that key.
        out = !(k[0] - eps < v && v < k[0] + eps);
        return;
    }
    if (v < k[0] - eps) {
        out = 1;
        return;
    }
    if (v < k[0] + eps) return;
    for (int32_t j = 1; j < n; ++j) {
        // Skips the keys that lie below the value. With keys 0, 10 and 30 and tolerance 0.01, 15
        // passes over 10 and stops at 30, giving i = 1 and t = (15 - 10) / (30 - 10) = 0.25; 9.995
        // snaps to key 10 with t = 0.
        if (!(v < k[j] + eps)) continue;
        if (v > k[j] - eps) {
            i = j;
        } else {
            i = j - 1;
            t = (v - k[j - 1]) / (k[j] - k[j - 1]);
        }
        return;
    }
    // Reached when the value lies beyond the last key by at least the tolerance.
    out = 1;
    i = n - 1;
}

// Step 3.
void update_parameter_bindings(model_header& h) {
    for (int32_t p = 0; p < h.counts[5]; ++p) {
        const parameter_state& s = h.parameters[p];
        if (s.type != 0) continue;
        for (int32_t j = 0; j < s.binding_count; ++j) {
            parameter_binding_state& b = s.bindings[j];
            // An unchanged value gives the same key and weight, so only the flags left by the last
            // update need clearing.
            if (!h.first_update && !s.changed) {
                b.index_changed = b.weight_changed = 0;
                continue;
            }
            int32_t i, out;
            float t;
            find_key(b, s.value, s.tolerance, i, t, out);
            // While out of range, the keyform bindings are not refreshed, yet the key and weight
            // stored here are. With keys 0 and 10, going from 5 to -1 to 0 stores key 0 and t 0 at
            // -1; at 0 nothing seems to differ, and without this case the combinations for 5 would
            // stay in use.
            if (b.out_of_range && !out) {
                b.index_changed = b.weight_changed = 1;
            } else if (t == b.t) {
                b.weight_changed = 0;
                b.index_changed = i != b.key_index;
            } else {
                b.weight_changed = 1;
                // Reaching or leaving a key changes the number of combinations, so the keyforms
                // must be gathered again even if the key index is the same. Moving from 0.25 to
                // 0.5 between the same keys changes weights only.
                b.index_changed = b.t == 0 || t == 0 || i != b.key_index;
            }
            b.key_index = i;
            b.t = t;
            b.out_of_range = out;
        }
    }
}

// Step 5: keyform indices and weights of every combination, first parameter
// binding varying fastest.
void update_keyform_bindings(model_header& h) {
    for (int32_t k = 0; k < h.counts[12]; ++k) {
        keyform_binding_state& kb = h.keyform_bindings[k];
        bool out = false, index_changed = h.first_update != 0, weight_changed = h.first_update != 0;
        for (int32_t j = 0; j < kb.count; ++j) {
            const parameter_binding_state& b = h.parameter_bindings[kb.parameter_bindings[j]];
            out = out || b.out_of_range;
            index_changed = index_changed || b.index_changed;
            weight_changed = weight_changed || b.weight_changed;
        }
        // One parameter out of range takes the whole binding out. The flags are cleared so that
        // gather leaves the objects' slots alone, and in_range makes those objects inactive.
        if (out) {
            kb.out_of_range = 1;
            kb.index_changed = kb.weight_changed = 0;
            continue;
        }
        kb.out_of_range = 0;
        kb.index_changed = index_changed;
        kb.weight_changed = weight_changed;
        if (!index_changed && !weight_changed) continue;
        int32_t varying = 0;
        // Only parameter bindings between two keys double the combinations; those on a key add
        // none, so the number never exceeds the capacity of 2^count.
        for (int32_t j = 0; j < kb.count; ++j) varying += h.parameter_bindings[kb.parameter_bindings[j]].t != 0;
        const int32_t m = int32_t{1} << varying;
        kb.combinations = m;
        for (int32_t c = 0; c < m; ++c) kb.keyform_indices[c] = 0, kb.weights[c] = 1.0f;
        int32_t stride = 1, bit = 1;
        for (int32_t j = 0; j < kb.count; ++j) {
            const parameter_binding_state& b = h.parameter_bindings[kb.parameter_bindings[j]];
            if (b.t != 0) {
                for (int32_t c = 0; c < m; ++c) {
                    // Each varying parameter binding owns one bit of the combination number: 0
                    // takes the lower key with weight 1 - t, 1 the upper key with weight t. The
                    // weights therefore add up to 1, apart from rounding.
                    const bool high = (c & bit) != 0;
                    kb.keyform_indices[c] += stride * (b.key_index + (high ? 1 : 0));
                    kb.weights[c] *= high ? b.t : 1 - b.t;
                }
                bit <<= 1;
            } else {
                for (int32_t c = 0; c < m; ++c) kb.keyform_indices[c] += stride * b.key_index;
            }
            // Keyforms are laid out with the first parameter binding's keys adjacent, so one step
            // in the next binding skips all the keys of those before it.
            stride *= b.key_count;
        }
    }
}

// Gathering: for each object whose binding changed, its combination count,
// and the keyform values (on an index change) and weights (on a weight
// change) of every combination into its slots. `fill(object, slot, index)`
// copies the values of the object's keyform `index` into `slot`.
template <typename BindingOf, typename Fill>
void gather(const model_header& h, interpolation_set& s, BindingOf binding_of, Fill fill) {
    for (int32_t i = 0; i < s.count; ++i) {
        const keyform_binding_state& kb = h.keyform_bindings[binding_of(i)];
        if (!kb.index_changed && !kb.weight_changed) continue;
        // Slots past the old count hold nothing yet, whatever the flags say.
        const bool count_changed = s.combinations[i] != kb.combinations;
        s.combinations[i] = kb.combinations;
        const int32_t start = s.starts[i];
        if (kb.index_changed || count_changed)
            for (int32_t j = 0; j < kb.combinations; ++j) fill(i, start + j, kb.keyform_indices[j]);
        if (kb.weight_changed || count_changed)
            for (int32_t j = 0; j < kb.combinations; ++j) s.weights[start + j] = kb.weights[j];
    }
}

// Version 4 colours of one keyform into the six colour slots starting at `first`.
void fill_colours(const model_header& h, interpolation_set& s, int first, int32_t slot, int32_t colour) {
    for (int c = 0; c < 6; ++c) s.values[first + c][slot] = section<float>(h, kColours + c)[colour];
}

// Writes each channel with a stride of 4 into the RGBA arrays. Alpha is not interpolated and is
// set to 1 for active objects.
void sum_colours(const update_routines& r, const interpolation_set& s, int first, const int32_t* active,
                 int32_t count, float* multiply, float* screen) {
    for (int c = 0; c < 3; ++c) {
        r.float_sum(s, s.values[first + c], active, multiply + c, 4);
        r.float_sum(s, s.values[first + 3 + c], active, screen + c, 4);
    }
    for (int32_t i = 0; i < count; ++i)
        if (active[i]) multiply[4 * i + 3] = screen[4 * i + 3] = 1;
}

bool in_range(const model_header& h, int32_t binding) { return !h.keyform_bindings[binding].out_of_range; }

// Whether the values an object gathers through `binding` changed this update.
bool regathered(const model_header& h, int32_t binding) {
    const keyform_binding_state& kb = h.keyform_bindings[binding];
    return h.first_update || kb.index_changed || kb.weight_changed;
}

// Clamps the caller's part opacities in place, settles which parts are active and sums their draw
// orders. It comes before the deformers and art meshes, which depend on part activity.
void update_parts(model_header& h, const update_routines& r) {
    for (int32_t i = 0; i < h.counts[0]; ++i) {
        float& o = h.part_caller_opacities[i];
        o = o < 0 ? 0.0f : (o > 1 ? 1.0f : o);
    }
    for (int32_t i = 0; i < h.counts[0]; ++i) {
        const part_record& p = h.parts[i];
        // Reads the parent's entry from this same pass, so a parent must have a lower index than
        // its child. A part is active only if it is enabled, its parent is active and its binding
        // is in range.
        h.part_active[i] = p.enabled && (p.parent_part < 0 || h.part_active[p.parent_part]) && in_range(h, p.binding);
    }
    const int32_t* begins = section<int32_t>(h, kPartKeyBegin);
    const float* draw_orders = section<float>(h, kPartDrawOrder);
    interpolation_set& s = h.part_set;
    gather(h, s, [&](int32_t i) { return h.parts[i].binding; },
           [&](int32_t i, int32_t slot, int32_t index) { s.values[part_draw_order][slot] = draw_orders[begins[i] + index]; });
    r.integer_sum(s, s.values[part_draw_order], h.part_active, h.part_draw_orders);
}

// A warp a blend shape works on counts as moved on every update.
void mark_shape_warps(model_header& h) {
    if (h.version < 4) return;
    for (int32_t i = 0; i < h.counts[27]; ++i) {
        const int32_t warp = h.warp_shapes[i].target;
        for (int32_t d = 0; d < h.counts[1]; ++d)
            if (h.deformers[d].operations == warp_operations && h.deformers[d].type_index == warp) h.deformer_moved[d] = 1;
    }
}

// Decides for every deformer whether it takes part and whether its mapping may differ from last
// time. Moved passes from parent to child, and update_meshes uses it to recompute only the
// vertices that need it.
void update_deformer_flags(model_header& h) {
    for (int32_t i = 0; i < h.counts[1]; ++i) h.deformer_moved[i] = 0;
    mark_shape_warps(h);
    for (int32_t i = 0; i < h.counts[1]; ++i) {
        const deformer_record& d = h.deformers[i];
        int32_t active = d.enabled && (d.parent_part < 0 || h.part_active[d.parent_part]) &&
                         (d.parent_deformer < 0 || h.deformer_active[d.parent_deformer]) && in_range(h, d.binding);
        // Parents come before their children.
        const bool moved = h.deformer_moved[i] || !h.deformer_active[i] || regathered(h, d.binding) ||
                           (d.parent_deformer >= 0 && h.deformer_moved[d.parent_deformer]);
        if (d.operations == warp_operations) {
            // The activity is copied to the warp or rotation record's own index, because the sums
            // run over warps and rotations, not over deformers.
            h.warp_active[d.type_index] = active;
        } else if (d.operations == rotation_operations) {
            h.rotation_active[d.type_index] = active;
        } else {
            // Without operations it can map nothing: it and all under it stay out.
            log_line("[MPH] [E]UpdateDeformerHierarchy(): Unknown Deformer Type.\n");
            active = 0;
        }
        // Written only now because the moved test above reads this entry as last update's state: a
        // deformer that has just become active counts as moved.
        h.deformer_active[i] = active;
        h.deformer_moved[i] = active && moved;
    }
}

void update_warps(model_header& h, bool v4) {
    const int32_t* begins = section<int32_t>(h, kWarpKeyBegin);
    const int32_t* colour_begins = v4 ? section<int32_t>(h, kWarpColourBegin) : nullptr;
    const float* opacities = section<float>(h, kWarpOpacity);
    const int32_t* position_begins = section<int32_t>(h, kWarpPosition);
    const float* positions = section<float>(h, kPositions);
    interpolation_set& s = h.warp_set;
    // Opacities are copied into the slots, while positions are only pointed at in the mdl's image.
    // position_begins counts floats, not points.
    gather(h, s, [&](int32_t i) { return h.warps[i].binding; }, [&](int32_t i, int32_t slot, int32_t index) {
        const int32_t keyform = begins[i] + index;
        s.values[warp_opacity][slot] = opacities[keyform];
        s.positions[slot] = positions + position_begins[keyform];
        if (v4) fill_colours(h, s, warp_multiply_r, slot, colour_begins[i] + index);
    });
}

void interpolate_warps(model_header& h, const update_routines& r, bool v4) {
    interpolation_set& s = h.warp_set;
    r.float_sum(s, s.values[warp_opacity], h.warp_active, h.warp_opacities, 1);
    // Every active warp's grid is summed afresh, moved or not, unlike the art meshes below.
    r.position_sum(s, h.warp_active, h.warp_positions, section<int32_t>(h, kWarpGridCount));
    if (v4) sum_colours(r, s, warp_multiply_r, h.warp_active, s.count, h.warp_multiply, h.warp_screen);
}

void update_rotations(model_header& h, bool v4) {
    const int32_t* begins = section<int32_t>(h, kRotationKeyBegin);
    const int32_t* colour_begins = v4 ? section<int32_t>(h, kRotationColourBegin) : nullptr;
    interpolation_set& s = h.rotation_set;
    gather(h, s, [&](int32_t i) { return h.rotations[i].binding; }, [&](int32_t i, int32_t slot, int32_t index) {
        const int32_t keyform = begins[i] + index;
        // The five quantities up to the scale have sections in the same order as their enum, so
        // one loop fetches them all.
        for (int q = rotation_opacity; q <= rotation_scale; ++q)
            s.values[q][slot] = section<float>(h, kRotationOpacity + q)[keyform];
        // Reflections are flags and cannot be blended, so they come from the first combination
        // alone, the one made of each lower key. They change when the key does, not gradually with
        // t.
        if (slot == s.starts[i]) {
            h.rotation_reflect_x[i] = section<int32_t>(h, kRotationReflectX)[keyform];
            h.rotation_reflect_y[i] = section<int32_t>(h, kRotationReflectY)[keyform];
        }
        if (v4) fill_colours(h, s, rotation_multiply_r, slot, colour_begins[i] + index);
    });
}

// The results array must follow the order of rotation_quantity, as q indexes both it and the value
// arrays.
void interpolate_rotations(model_header& h, const update_routines& r, bool v4) {
    interpolation_set& s = h.rotation_set;
    float* results[] = {h.rotation_opacities, h.rotation_angles, h.rotation_origin_x, h.rotation_origin_y,
                        h.rotation_scales};
    for (int q = rotation_opacity; q <= rotation_scale; ++q) r.float_sum(s, s.values[q], h.rotation_active, results[q], 1);
    if (v4) sum_colours(r, s, rotation_multiply_r, h.rotation_active, s.count, h.rotation_multiply, h.rotation_screen);
}

// Art meshes whose positions an update adds to in place: they are computed
// afresh on every update.
void mark_worked_meshes(model_header& h) {
    // Without a fresh start, each update's pull would be added on top of the last one's. Marking
    // comes before the activity pass, which still clears the mark of an inactive mesh.
    for (int32_t g = 0; g < h.counts[20]; ++g) h.mesh_moved[h.glues[g].first] = h.mesh_moved[h.glues[g].second] = 1;
    if (h.version < 4) return;
    for (int32_t i = 0; i < h.counts[28]; ++i) h.mesh_moved[h.mesh_shapes[i].target] = 1;
}

// Works like the deformer pass, then gathers and sums the mesh values. Opacities, draw orders and
// colours are summed for every active mesh, but positions only for moved ones; the rest keep the
// finished positions of an earlier update.
void update_meshes(model_header& h, const update_routines& r, bool v4) {
    for (int32_t i = 0; i < h.counts[4]; ++i) h.mesh_moved[i] = 0;
    mark_worked_meshes(h);
    for (int32_t i = 0; i < h.counts[4]; ++i) {
        const mesh_record& a = h.meshes[i];
        const int32_t active = a.enabled && (a.parent_part < 0 || h.part_active[a.parent_part]) &&
                               (a.parent_deformer < 0 || h.deformer_active[a.parent_deformer]) && in_range(h, a.binding);
        const bool moved = h.mesh_moved[i] || !h.mesh_active[i] || regathered(h, a.binding) ||
                           (a.parent_deformer >= 0 && h.deformer_moved[a.parent_deformer]);
        // Stored after the moved test has read last update's value, so a mesh that reappears gets
        // its positions computed again.
        h.mesh_active[i] = active;
        h.mesh_moved[i] = active && moved;
    }
    const int32_t* begins = section<int32_t>(h, kMeshKeyBegin);
    const int32_t* colour_begins = v4 ? section<int32_t>(h, kMeshColourBegin) : nullptr;
    const float* opacities = section<float>(h, kMeshOpacity);
    const float* draw_orders = section<float>(h, kMeshDrawOrder);
    const int32_t* position_begins = section<int32_t>(h, kMeshPosition);
    const float* positions = section<float>(h, kPositions);
    interpolation_set& s = h.mesh_set;
    gather(h, s, [&](int32_t i) { return h.meshes[i].binding; }, [&](int32_t i, int32_t slot, int32_t index) {
        const int32_t keyform = begins[i] + index;
        s.values[mesh_opacity][slot] = opacities[keyform];
        s.values[mesh_draw_order][slot] = draw_orders[keyform];
        s.positions[slot] = positions + position_begins[keyform];
        if (v4) fill_colours(h, s, mesh_multiply_r, slot, colour_begins[i] + index);
    });
    // Opacity has to be summed anew each time, because update_mesh_results multiplies it in place
    // by the part and deformer opacities.
    r.float_sum(s, s.values[mesh_opacity], h.mesh_active, h.mesh_opacities, 1);
    r.integer_sum(s, s.values[mesh_draw_order], h.mesh_active, h.mesh_draw_orders);
    r.position_sum(s, h.mesh_moved, h.mesh_positions, section<int32_t>(h, kMeshVertexCount));
    if (v4) sum_colours(r, s, mesh_multiply_r, h.mesh_active, s.count, h.mesh_multiply, h.mesh_screen);
}

void update_glue_intensities(model_header& h, const update_routines& r) {
    const int32_t* begins = section<int32_t>(h, kGlueKeyBegin);
    const float* intensities = section<float>(h, kGlueIntensity);
    interpolation_set& s = h.glue_set;
    gather(h, s, [&](int32_t i) { return h.glues[i].binding; }, [&](int32_t i, int32_t slot, int32_t index) {
        s.values[glue_intensity][slot] = intensities[begins[i] + index];
    });
    // Glues have no active flag, so null sums them all. A glue whose binding is out of range keeps
    // its earlier slots and so its earlier intensity, or 0 if none was ever gathered.
    r.float_sum(s, s.values[glue_intensity], nullptr, h.glue_intensities, 1);
}

// Step 23.
void update_part_opacities(model_header& h) {
    for (int32_t i = 0; i < h.counts[0]; ++i) {
        if (!h.part_active[i]) continue;
        const int32_t parent = h.parts[i].parent_part;
        h.part_opacities[i] = h.part_caller_opacities[i] * (parent >= 0 ? h.part_opacities[parent] : 1.0f);
    }
}

// Step 24.
void update_hierarchy(model_header& h) {
    for (int32_t i = 0; i < h.counts[1]; ++i) {
        if (!h.deformer_active[i]) continue;
        if (h.deformers[i].operations == warp_operations)
            WarpDeformer::hierarchy_step(h, i);
        else if (h.deformers[i].operations == rotation_operations)
            RotationDeformer::hierarchy_step(h, i);
    }
}

float unit(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// Step 25.
void update_mesh_results(model_header& h, bool v4) {
    for (int32_t i = 0; i < h.counts[4]; ++i) {
        if (!h.mesh_active[i]) continue;
        const mesh_record& a = h.meshes[i];
        // The part's opacity applies to every mesh in it; a mesh without a parent deformer then
        // needs nothing more, as its positions are final.
        if (a.parent_part >= 0) h.mesh_opacities[i] *= h.part_opacities[a.parent_part];
        if (a.parent_deformer < 0) continue;
        h.mesh_opacities[i] *= h.deformer_opacities[a.parent_deformer];
        // The transform writes over its own input. An unmoved mesh already holds transformed
        // vertices and would be mapped twice.
        if (h.mesh_moved[i])
            deformer_transform(h, a.parent_deformer, h.mesh_positions[i], h.mesh_positions[i], a.vertex_count);
    }
    if (!v4) return;
    for (int32_t i = 0; i < h.counts[4]; ++i) {
        const int32_t d = h.meshes[i].parent_deformer;
        if (!h.mesh_active[i] || d < 0) continue;
        float* m = h.mesh_multiply + 4 * i;
        float* s = h.mesh_screen + 4 * i;
        const float* dm = h.deformer_multiply + 4 * d;
        const float* ds = h.deformer_screen + 4 * d;
        for (int c = 0; c < 3; ++c) {
            // Multiply colours combine as a product, 0.8 and 0.5 giving 0.4. Screen colours
            // combine as s + d - s * d, 0.2 and 0.5 giving 0.6, so a 0 on either side leaves the
            // other unchanged.
            m[c] = unit(m[c] * dm[c]);
            s[c] = unit(s[c] + ds[c] - s[c] * ds[c]);
        }
        m[3] = s[3] = 1;
    }
}

// Step 26: glued vertex pairs pull toward each other by their weights.
void update_glues(model_header& h) {
    for (int32_t g = 0; g < h.counts[20]; ++g) {
        const glue_record& glue = h.glues[g];
        const float a = h.glue_intensities[g];
        float* first = h.mesh_positions[glue.first];
        float* second = h.mesh_positions[glue.second];
        // Entries come in pairs, an even one for the first mesh and the odd one after it for the
        // second; a last entry without a partner is left out.
        for (int32_t j = 0; j + 1 < glue.info_count; j += 2) {
            float* pa = first + 2 * glue.indices[j];
            float* pb = second + 2 * glue.indices[j + 1];
            const float wa = glue.weights[j], wb = glue.weights[j + 1];
            // Both ends are read before either is written, so each moves toward the other's old
            // place. At x 0 and 10 with both weights 0.5, intensity 1 brings both to 5, and
            // intensity 0.5 gives 2.5 and 7.5.
            const float ax = pa[0], ay = pa[1], bx = pb[0], by = pb[1];
            pa[0] = ax + (bx - ax) * wa * a;
            pa[1] = ay + (by - ay) * wa * a;
            pb[0] = bx + (ax - bx) * wb * a;
            pb[1] = by + (ay - by) * wb * a;
        }
    }
}

// Step 28: draw order groups bucket their objects by draw order, keeping
// object order within a bucket; a part object hands its place in the
// sequence to the group it opens.
void update_render_orders(model_header& h) {
    const int32_t groups = h.counts[18];
    for (int32_t g = 0; g < groups; ++g) {
        group_record& group = h.groups[g];
        for (int32_t j = 0; j < group.object_count; ++j) {
            group_object& o = group.objects[j];
            // An inactive object falls back to the group's minimum. It still takes its place in
            // the sequence, so render orders stay distinct within a group.
            int32_t d = group.minimum;
            if (o.type == 1 && h.part_active[o.index])
                d = h.part_draw_orders[o.index];
            else if (o.type == 0 && h.mesh_active[o.index])
                d = h.mesh_draw_orders[o.index];
            // An interpolated draw order may leave the group's range; it is
            // kept at the nearest end so that it still names a bucket.
            o.draw_order = d < group.minimum ? group.minimum : (d > group.maximum ? group.maximum : d);
        }
    }
    // Groups are handled in index order, so a group must come after the one that opens it: its
    // start has to be set before its own turn.
    for (int32_t g = 0; g < groups; ++g) {
        group_record& group = h.groups[g];
        // Only the heads need clearing. A tail is read only once its bucket has a head, and each
        // object's next link is reset as it is added.
        for (int32_t b = 0; b < group.range; ++b) h.bucket_heads[b] = -1;
        for (int32_t j = 0; j < group.object_count; ++j) {
            // The clamp above keeps this between 0 and maximum - minimum, inside the bucket
            // arrays. In a group from 400 to 600, a draw order of 700 is kept at 600 and goes into
            // bucket 200.
            const int64_t b = int64_t{group.objects[j].draw_order} - group.minimum;
            h.bucket_next[j] = -1;
            if (h.bucket_heads[b] < 0)
                h.bucket_heads[b] = j;
            else
                h.bucket_next[h.bucket_tails[b]] = j;
            h.bucket_tails[b] = j;
        }
        int32_t r = group.start_render_order;
        for (int32_t b = 0; b < group.range; ++b) {
            // Draw orders 500, 400, 500 come out as object 1, then 0, then 2, since each list
            // keeps the order in which objects were added.
            for (int32_t j = h.bucket_heads[b]; j >= 0; j = h.bucket_next[j]) {
                const group_object& o = group.objects[j];
                if (o.type == 0) {
                    h.mesh_render_orders[o.index] = r++;
                } else if (o.opens >= 0 && o.opens < groups) {
                    // The opened group gets the next `slots` places as one run: opened at 4 with 3
                    // slots, it covers 4 to 6, and the next object here continues at 7.
                    h.groups[o.opens].start_render_order = r;
                    r += h.groups[o.opens].slots;
                }
            }
        }
    }
}

// Has to run before an update overwrites the results, as it keeps the last ones for
// update_dynamic_flags to compare with.
void snapshot(model_header& h, bool v4) {
    for (int32_t i = 0; i < h.counts[4]; ++i) {
        h.previous_render_orders[i] = h.mesh_render_orders[i];
        h.previous_draw_orders[i] = h.mesh_draw_orders[i];
        h.previous_opacities[i] = h.mesh_opacities[i];
    }
    if (!v4) return;
    for (int32_t k = 0; k < 4 * h.counts[4]; ++k) {
        h.previous_multiply[k] = h.mesh_multiply[k];
        h.previous_screen[k] = h.mesh_screen[k];
    }
}

// Step 29.
void update_dynamic_flags(model_header& h, bool v4) {
    const int32_t meshes = h.counts[4];
    for (int32_t i = 0; i < meshes; ++i) {
        const uint8_t visible = h.mesh_active[i] && h.mesh_opacities[i] != 0 ? 1 : 0;
        uint8_t& flags = h.mesh_dynamic_flags[i];
        if (h.first_update) {
            // There is nothing to compare with on the first update, so every change bit is set.
            flags = visible ? 0x7F : 0x7E;
        } else if (h.reset_request) {
            uint8_t next = visible;
            // The old flags still hold the last update's visibility in bit 0, so they serve as the
            // snapshot for it.
            if (visible != (flags & 1)) next |= 0x02;
            if (h.mesh_opacities[i] != h.previous_opacities[i]) next |= 0x04;
            if (h.mesh_draw_orders[i] != h.previous_draw_orders[i]) next |= 0x08;
            if (h.mesh_render_orders[i] != h.previous_render_orders[i]) next |= 0x10;
            // Set for every active mesh without comparing positions, so it may be set when the
            // vertices are the same.
            if (h.mesh_active[i]) next |= 0x20;
            if (v4) {
                for (int c = 0; c < 4; ++c) {
                    if (h.mesh_multiply[4 * i + c] != h.previous_multiply[4 * i + c] ||
                        h.mesh_screen[4 * i + c] != h.previous_screen[4 * i + c])
                        next |= 0x40;
                }
            }
            flags = next;
        } else {
            // With no reset requested, the change bits stay as they were and only visibility is
            // brought up to date.
            flags = static_cast<uint8_t>((flags & ~1) | visible);
        }
    }
    // Cleared so that one request covers one update.
    h.reset_request = 0;
}

// Whether this update would give every result exactly as the last one left
// it, asked after the parameter and binding steps: no effective parameter
// value and no part opacity changed, the last update logged nothing, and no
// object whose positions an update adds to in place (a glued mesh, a blend
// shape's target) is inactive, where its positions are not computed afresh
// first.
bool results_stand(const model_header& h) {
    for (int32_t i = 0; i < h.counts[5]; ++i)
        if (h.parameters[i].changed) return false;
    for (int32_t i = 0; i < h.counts[0]; ++i) {
        const float o = h.part_caller_opacities[i];
        // Clamped into a local and not written back. A caller's 1.5 after an applied 1 therefore
        // counts as unchanged, and the array keeps the 1.5.
        const float clamped = o < 0 ? 0.0f : (o > 1 ? 1.0f : o);
        // Compared bit for bit: a NaN or a -0 put there counts as a change.
        if (std::memcmp(&clamped, &h.part_updated_opacities[i], sizeof clamped) != 0) return false;
    }
    // What the last update reported, this one would report again.
    if (h.update_logged) return false;
    // An inactive glued mesh is still pulled by update_glues, so its positions go on changing even
    // when no input does.
    for (int32_t g = 0; g < h.counts[20]; ++g)
        if (!h.mesh_active[h.glues[g].first] || !h.mesh_active[h.glues[g].second]) return false;
    if (h.version >= 4) {
        for (int32_t i = 0; i < h.counts[27]; ++i)
            if (!h.warp_active[h.warp_shapes[i].target]) return false;
        for (int32_t i = 0; i < h.counts[28]; ++i)
            if (!h.mesh_active[h.mesh_shapes[i].target]) return false;
    }
    return true;
}

}  // namespace

// Fills the table once; later calls return at the flag. Until then installed_update_routines
// answers null.
void install_update_routines() {
    if (g_installed) return;
    g_routines = update_routines{&float_sum, &integer_sum, &position_sum, &vertical_flip};
    g_installed = true;
}

const update_routines* installed_update_routines() { return g_installed ? &g_routines : nullptr; }

void update_model(model_header& h) {
    // Every model comes from a revived mdl, so the table is in place; the
    // call only guards a model whose revive this process never ran.
    install_update_routines();
    const update_routines& r = g_routines;
    const bool v4 = h.version >= 4;
    // Must come first, while the header still holds the last update's results.
    if (h.reset_request) snapshot(h, v4);
    // These five steps always run, since results_stand judges by the change flags they produce.
    update_parameters(h);
    update_parameter_bindings(h);
    update_shape_parameter_bindings(h);
    update_keyform_bindings(h);
    update_shape_keyform_bindings(h);
    if (!h.first_update && results_stand(h)) {
        // Only the change flags move: against the snapshot, nothing differs.
        update_dynamic_flags(h, v4);
        return;
    }
    // The count of log lines is taken before and after, so that an update that reported something
    // is run in full next time and reports it again.
    const unsigned long long lines = log_lines_asked();
    update_parts(h, r);
    update_deformer_flags(h);
    update_warps(h, v4);
    update_rotations(h, v4);
    // Runs after the deformer flags, because the sums write only to active warps and rotations.
    interpolate_warps(h, r, v4);
    interpolate_rotations(h, r, v4);
    update_meshes(h, r, v4);
    update_glue_intensities(h, r);
    // Follows the sums, which overwrite grids and vertices and would wipe out anything added
    // earlier, and comes before the results go through the hierarchy.
    apply_blend_shapes(h);
    update_part_opacities(h);
    update_hierarchy(h);
    update_mesh_results(h, v4);
    // Glues run after the deformers have mapped both meshes, so the paired vertices are compared
    // at their mapped positions.
    update_glues(h);
    // Comes after the last step that works on positions, so that transforms and glues all see the
    // same direction of y.
    if (!h.orientation) r.vertical_flip(h);
    update_render_orders(h);
    update_dynamic_flags(h, v4);
    // update_parts has clamped these by now, so what is kept is what this update really used,
    // ready for results_stand.
    for (int32_t i = 0; i < h.counts[0]; ++i) h.part_updated_opacities[i] = h.part_caller_opacities[i];
    h.update_logged = log_lines_asked() != lines;
    // Cleared last, since the binding, activity and flag steps all read it during the update.
    h.first_update = 0;
}

}  // namespace morph2d::core
