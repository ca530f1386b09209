/*
 * Turns the values of shape parameters into position offsets, in three passes that must run in
 * order. The first finds each shape binding's key index and the fraction towards the next key, the
 * second turns those into at most two weighted keyforms and a damping weight, and the third adds
 * the keyforms to the target's points. The passes share their state through the model header, and
 * the change flags of the first let the second leave the keyforms of a resting binding alone.
 */
#include "morph2d/core/blend_shapes.h"

namespace morph2d::core {

namespace {

// A value on a key gives that key with t = 0, and a value outside the keys is held at the first or
// last one. With keys -1, 0, 1 a value of 0.25 gives s = 1, t = 0.25, and a value of 1 gives s =
// 2, t = 0.
void find_key(const shape_parameter_binding_state& b, float v, int32_t& s, float& t) {
    s = 0, t = 0;
    const int32_t n = b.key_count;
    if (n <= 1 || v <= b.keys[0]) return;
    for (int32_t j = 1; j < n; ++j) {
        if (v < b.keys[j]) {
            s = j - 1;
            t = (v - b.keys[j - 1]) / (b.keys[j] - b.keys[j - 1]);
            return;
        }
    }
    s = n - 1;
}

// Piecewise-linear weight of a constraint at its parameter's value.
float constraint_weight(const constraint_state& c, float v) {
    const int32_t n = c.value_count;
    // A constraint without values damps nothing.
    if (n == 0) return 1;
    if (n == 1 || v <= c.keys[0]) return c.weights[0];
    for (int32_t j = 1; j < n; ++j) {
        if (c.keys[j] > v) {
            const float f = (v - c.keys[j - 1]) / (c.keys[j] - c.keys[j - 1]);
            return (1 - f) * c.weights[j - 1] + f * c.weights[j];
        }
    }
    return c.weights[n - 1];
}

// positions[i] += (p2[i] w2 + w1 p1[i]) c, or += p1[i] w1 c without p2. Kept
// out of line, where the promise that the runs do not overlap holds, and a
// whole number of fours first, which the compiler works 16 bytes at a time.
[[gnu::noinline]] void add_keys(float* __restrict positions, int32_t floats, const float* __restrict p1, float w1,
                                const float* __restrict p2, float w2, float c) {
    const int32_t fours = floats & ~3;
    if (p2) {
        for (int32_t i = 0; i < fours; ++i) positions[i] += (p2[i] * w2 + w1 * p1[i]) * c;
        for (int32_t i = fours; i < floats; ++i) positions[i] += (p2[i] * w2 + w1 * p1[i]) * c;
    } else {
        for (int32_t i = 0; i < fours; ++i) positions[i] += p1[i] * w1 * c;
        for (int32_t i = fours; i < floats; ++i) positions[i] += p1[i] * w1 * c;
    }
}

void apply(model_header& h, const blend_shape& shape, float* positions, int32_t points, int k_position) {
    // Holds, for each keyform, where its x, y pairs begin in the shared float section; the
    // binding's key offset picks the keyform.
    const int32_t* position_begins = h.mdl->section<const int32_t>(k_position);
    const float* values = h.mdl->section<const float>(71);
    const int32_t floats = 2 * points;
    for (int32_t b = 0; b < shape.binding_count; ++b) {
        const shape_keyform_binding_state& k = shape.bindings[b];
        // The parameter rests on the base key, where the shape adds nothing.
        if (k.combinations == 0) continue;
        const float* p1 = values + position_begins[k.keyform_begin + k.key_offsets[0]];
        const float* p2 =
            k.combinations == 1 ? nullptr : values + position_begins[k.keyform_begin + k.key_offsets[1]];
        add_keys(positions, floats, p1, k.weights[0], p2, k.combinations == 1 ? 0.0f : k.weights[1], k.constraint_weight);
    }
}

}  // namespace

void update_shape_parameter_bindings(model_header& h) {
    if (h.version < 4) return;
    for (int32_t i = 0; i < h.counts[5]; ++i) {
        const parameter_state& p = h.parameters[i];
        if (p.type != 1) continue;
        for (int32_t j = 0; j < p.shape_binding_count; ++j) {
            shape_parameter_binding_state& b = p.shape_bindings[j];
            // An unchanged parameter keeps its stored index and fraction; only the flags of the
            // previous update have to be cleared.
            if (!h.first_update && !p.changed) {
                b.index_changed = b.weight_changed = 0;
                continue;
            }
            int32_t s;
            float t;
            find_key(b, p.value, s, t);
            if (t == b.t) {
                b.weight_changed = 0;
                b.index_changed = s != b.key_index;
            } else {
                b.weight_changed = 1;
                b.index_changed = b.t == 0 || t == 0 || s != b.key_index;
            }
            b.key_index = s;
            b.t = t;
        }
    }
}

void update_shape_keyform_bindings(model_header& h) {
    if (h.version < 4) return;
    for (int32_t i = 0; i < h.counts[26]; ++i) {
        shape_keyform_binding_state& k = h.shape_keyform_bindings[i];
        const shape_parameter_binding_state& b = *k.binding;
        const int32_t s = b.key_index, base = b.base_key;
        const float t = b.t;
        const bool index_changed = h.first_update || b.index_changed;
        const bool weight_changed = h.first_update || b.weight_changed;
        if (index_changed || weight_changed) {
            // The base key adds nothing, so just above it only the next key counts: with base 1, s
            // = 1 and t = 0.25, key 2 gets weight 0.25. The second entry is not read while
            // combinations is 1.
            if (t != 0 && s == base) {
                k.combinations = 1;
                k.weights[0] = t;
                k.weights[1] = 1 - t;
                k.key_offsets[0] = s + 1;
                k.key_offsets[1] = s + 2;
            } else {
                // Just below the base only key s counts, further away both neighbours do. Exactly
                // on a key that key counts alone, and on the base none does.
                if (t != 0)
                    k.combinations = s + 1 == base ? 1 : 2;
                else
                    k.combinations = s != base ? 1 : 0;
                if (weight_changed) {
                    k.weights[0] = t != 0 ? 1 - t : 1;
                    k.weights[1] = t != 0 ? t : 0;
                }
                if (index_changed) {
                    k.key_offsets[0] = s;
                    k.key_offsets[1] = s + 1;
                }
            }
        }
        // Worked out even for a resting binding, since a constraint may follow another parameter.
        // Starting from 1 lets constraints lower the weight but not raise it.
        float weight = 1;
        for (int32_t j = 0; j < k.constraint_count; ++j) {
            constraint_state& c = h.constraints[k.constraints[j]];
            float w = 1;
            if (c.parameter) {
                if (h.first_update || c.parameter->changed) c.weight = constraint_weight(c, c.parameter->value);
                w = c.weight;
            }
            if (w < weight) weight = w;
        }
        k.constraint_weight = weight;
    }
}

void apply_blend_shapes(model_header& h) {
    if (h.version < 4) return;
    for (int32_t i = 0; i < h.counts[27]; ++i) {
        const blend_shape& shape = h.warp_shapes[i];
        apply(h, shape, h.warp_positions[shape.target], h.warps[shape.target].grid_count, 60);
    }
    for (int32_t i = 0; i < h.counts[28]; ++i) {
        const blend_shape& shape = h.mesh_shapes[i];
        apply(h, shape, h.mesh_positions[shape.target], h.meshes[shape.target].vertex_count, 70);
    }
}

}  // namespace morph2d::core
