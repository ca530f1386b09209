/*
 * Works out how many bytes a model needs and lays the model out in a block supplied by the caller.
 * One walk over the mdl's counts serves both jobs: model_size runs it with a planner that has no
 * base and reads the final offset, and build_model runs it again with the real block to set the
 * header's pointers. build_model then fills the records from the mdl's sections, keyform bindings
 * before the interpolation sets that read their capacities. The result is ready for a first
 * update, not yet evaluated.
 */
#include "morph2d/core/model_instance.h"

#include "morph2d/core/core_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morph2d::core {

namespace {

// Far above any 32-bit size, so that sums of saturated sizes cannot wrap.
constexpr uint64_t kCap = uint64_t{1} << 44;

// Both operands are at most kCap in every use here, so the plain sum stays near 2^45 and cannot
// wrap before it is capped.
uint64_t add(uint64_t a, uint64_t b) { return std::min(kCap, a + b); }
// Dividing the cap first tells whether the product would pass it without ever forming an
// overflowing product.
uint64_t mul(uint64_t a, uint64_t b) { return (a == 0 || b == 0) ? 0 : (a > kCap / b ? kCap : a * b); }

// Hands out 16-byte aligned blocks; with no base it only measures.
struct planner {
    uint8_t* base = nullptr;
    uint64_t at = 0;

    template <typename T>
    T* take(uint64_t n) {
        const uint64_t offset = at;
        // The size is rounded up to the next multiple of 16: three floats take 12 bytes and
        // advance by 16, five take 20 and advance by 32. This keeps every later offset aligned.
        at = add(at, (mul(n, sizeof(T)) + 15) & ~uint64_t{15});
        // With a base, a request for 0 entries still returns an address, the one the next array
        // gets, so a non-null field does not prove that its array has entries.
        return base ? reinterpret_cast<T*>(base + offset) : nullptr;
    }
    template <typename T>
    void place(T*& field, uint64_t n) { field = take<T>(n); }
};

// A negative count is taken as 0, so it cannot turn into a huge unsigned size.
uint64_t count_of(const mdl_access& m, int n) { return static_cast<uint32_t>(std::max(0, m.count(n))); }

// 2^n slots for a binding of n parameter bindings.
uint64_t capacity(const mdl_access& m, int32_t binding) {
    // The clamp keeps the shift defined for whatever count the data holds; 2^40 is still below
    // kCap, and the sums made from it saturate.
    return uint64_t{1} << std::clamp(m.i(74, binding), 0, 40);
}

// Gives every object room for all combinations of its binding. Three objects whose bindings have
// 0, 1 and 2 parameter bindings need 1 + 2 + 4 = 7 slots.
uint64_t set_total(const mdl_access& m, int objects, int k_binding) {
    uint64_t total = 0;
    for (int32_t i = 0; i < m.count(objects); ++i) total = add(total, capacity(m, m.i(k_binding, i)));
    return total;
}

// The first three arrays have one entry per object, the others one per slot. `quantities` limits
// how many value arrays are placed; the rest of s.values stays null and must not be summed.
void place_set(planner& p, interpolation_set& s, uint64_t objects, uint64_t total, int quantities,
               bool positions) {
    p.place(s.capacities, objects);
    p.place(s.starts, objects);
    p.place(s.combinations, objects);
    p.place(s.weights, total);
    p.place(s.products, total);
    for (int q = 0; q < quantities; ++q) p.place(s.values[q], total);
    if (positions) p.place(s.positions, total);
}

// Places every array of a model in block order. With a measuring planner the
// header is a scratch one.
void walk(planner& p, const mdl_access& m, model_header& h) {
    const bool v4 = m.version >= 4;
    // Reserves the header's own space at offset 0, which is why the block's address can serve as
    // the header's.
    p.take<model_header>(1);

    p.place(h.parameters, count_of(m, 5));
    p.place(h.parameter_values, count_of(m, 5));
    if (!v4) {
        // Before version 4 there is no type section to point at, so the types are an array in the
        // block that build_model's clearing leaves at 0, normal.
        int32_t* zeros = nullptr;
        p.place(zeros, count_of(m, 5));
        h.parameter_types = zeros;
    }
    p.place(h.parameter_bindings, count_of(m, 13));
    p.place(h.keyform_bindings, count_of(m, 12));
    // The two runs are taken on every walk so that sizes agree, but stored only with a base: while
    // measuring, h.keyform_bindings is null.
    for (int32_t b = 0; b < m.count(12); ++b) {
        int32_t* indices = p.take<int32_t>(capacity(m, b));
        float* weights = p.take<float>(capacity(m, b));
        if (p.base) {
            h.keyform_bindings[b].keyform_indices = indices;
            h.keyform_bindings[b].weights = weights;
        }
    }

    const uint64_t parts = count_of(m, 0);
    p.place(h.parts, parts);
    p.place(h.part_active, parts);
    p.place(h.part_draw_orders, parts);
    p.place(h.part_opacities, parts);
    p.place(h.part_caller_opacities, parts);
    p.place(h.part_updated_opacities, parts);
    place_set(p, h.part_set, parts, set_total(m, 0, 4), part_quantities, false);

    const uint64_t deformers = count_of(m, 1);
    p.place(h.deformers, deformers);
    p.place(h.deformer_active, deformers);
    p.place(h.deformer_moved, deformers);
    p.place(h.deformer_opacities, deformers);
    p.place(h.deformer_scales, deformers);
    p.place(h.deformer_multiply, mul(4, deformers));
    p.place(h.deformer_screen, mul(4, deformers));

    const uint64_t warps = count_of(m, 2);
    p.place(h.warps, warps);
    p.place(h.warp_active, warps);
    p.place(h.warp_opacities, warps);
    p.place(h.warp_positions, warps);
    for (int32_t w = 0; w < m.count(2); ++w) {
        // Two floats per grid point. Each grid is a block of its own, so each starts on a 16-byte
        // boundary.
        float* grid = p.take<float>(mul(2, static_cast<uint32_t>(std::max(0, m.i(22, w)))));
        if (p.base) h.warp_positions[w] = grid;
    }
    p.place(h.warp_multiply, mul(4, warps));
    p.place(h.warp_screen, mul(4, warps));
    // Before version 4 a warp interpolates opacity alone. The rotation and mesh sets below
    // likewise stop at their first colour quantity, 5 and 2 value arrays, because the enums put
    // colours last.
    place_set(p, h.warp_set, warps, set_total(m, 2, 19), v4 ? warp_quantities : 1, true);

    const uint64_t rotations = count_of(m, 3);
    p.place(h.rotations, rotations);
    p.place(h.rotation_active, rotations);
    p.place(h.rotation_opacities, rotations);
    p.place(h.rotation_angles, rotations);
    p.place(h.rotation_origin_x, rotations);
    p.place(h.rotation_origin_y, rotations);
    p.place(h.rotation_scales, rotations);
    p.place(h.rotation_reflect_x, rotations);
    p.place(h.rotation_reflect_y, rotations);
    p.place(h.rotation_multiply, mul(4, rotations));
    p.place(h.rotation_screen, mul(4, rotations));
    place_set(p, h.rotation_set, rotations, set_total(m, 3, 25), v4 ? rotation_quantities : rotation_multiply_r,
              false);

    const uint64_t meshes = count_of(m, 4);
    p.place(h.meshes, meshes);
    p.place(h.mesh_active, meshes);
    p.place(h.mesh_moved, meshes);
    p.place(h.mesh_render_orders, meshes);
    p.place(h.mesh_draw_orders, meshes);
    p.place(h.mesh_opacities, meshes);
    p.place(h.mesh_positions, meshes);
    for (int32_t a = 0; a < m.count(4); ++a) {
        float* vertices = p.take<float>(mul(2, static_cast<uint32_t>(std::max(0, m.i(43, a)))));
        if (p.base) h.mesh_positions[a] = vertices;
    }
    p.place(h.mesh_multiply, mul(4, meshes));
    p.place(h.mesh_screen, mul(4, meshes));
    p.place(h.mesh_dynamic_flags, meshes);
    p.place(h.previous_render_orders, meshes);
    p.place(h.previous_draw_orders, meshes);
    p.place(h.previous_opacities, meshes);
    p.place(h.previous_multiply, mul(4, meshes));
    p.place(h.previous_screen, mul(4, meshes));
    place_set(p, h.mesh_set, meshes, set_total(m, 4, 34), v4 ? mesh_quantities : mesh_multiply_r, true);

    // The bucket arrays are scratch shared by all draw order groups, one group at a time, so they
    // are sized for the widest range and the largest object count rather than for the sums.
    uint64_t widest_range = 0, most_objects = 0;
    for (int32_t g = 0; g < m.count(18); ++g) {
        // Computed in 64 bits because the difference of two 32-bit limits may not fit in 32.
        // Limits of 400 and 600 give 201 buckets, both ends included.
        const int64_t range = int64_t{m.i(84, g)} - m.i(85, g) + 1;
        widest_range = std::max<uint64_t>(widest_range, static_cast<uint64_t>(std::clamp<int64_t>(range, 0, kCap)));
        most_objects = std::max<uint64_t>(most_objects, static_cast<uint32_t>(std::max(0, m.i(82, g))));
    }
    p.place(h.groups, count_of(m, 18));
    p.place(h.group_objects, count_of(m, 19));
    p.place(h.bucket_heads, widest_range);
    p.place(h.bucket_tails, widest_range);
    p.place(h.bucket_next, most_objects);

    const uint64_t glues = count_of(m, 20);
    p.place(h.glues, glues);
    p.place(h.glue_intensities, glues);
    place_set(p, h.glue_set, glues, set_total(m, 20, 91), glue_quantities, false);

    if (v4) {
        p.place(h.shape_parameter_bindings, count_of(m, 25));
        p.place(h.shape_keyform_bindings, count_of(m, 26));
        p.place(h.constraints, count_of(m, 30));
        p.place(h.warp_shapes, count_of(m, 27));
        p.place(h.mesh_shapes, count_of(m, 28));
    }
}

template <typename T>
const T* run(const mdl_side& side, int k, int32_t begin, int32_t count) {
    return count > 0 ? side.section<const T>(k) + begin : nullptr;
}

// Gives the objects consecutive slot ranges: capacities 1, 2 and 4 start at 0, 1 and 3, with a
// total of 7. The keyform bindings must be filled already, since their capacities are read here.
void fill_set(const mdl_access& m, interpolation_set& s, const keyform_binding_state* bindings, int objects,
              int k_binding) {
    s.count = m.count(objects);
    int32_t start = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        s.capacities[i] = bindings[m.i(k_binding, i)].capacity;
        s.starts[i] = start;
        start += s.capacities[i];
    }
    s.total = start;
}

void set_colour(float* rgba, float r, float g, float b, float a) {
    rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a;
}

}  // namespace

// The scratch header only receives null pointers, so measuring needs no block.
uint64_t model_size(const mdl_access& mdl) {
    planner p;
    model_header scratch{};
    walk(p, mdl, scratch);
    return p.at;
}

// Turns the side block's section pointers back into offsets from the image start, the form
// mdl_access reads; a section without a pointer gets offset 0.
mdl_access access_of(const mdl_side& side) {
    mdl_access m;
    m.view = image_view{side.image, side.size, false};
    m.version = side.version;
    m.counts = side.counts;
    for (int k = 0; k < kSectionCount; ++k)
        m.offset[static_cast<size_t>(k)] =
            side.table[static_cast<size_t>(k)] ? static_cast<uint32_t>(side.table[static_cast<size_t>(k)] - side.image)
                                               : 0;
    return m;
}

model_header* build_model(const mdl_side& side, const mdl_access& m, uint8_t* block) {
    // Later code relies on the zeros: no object counts as active last time, no combinations are
    // gathered, and the render order of a group that nothing opens starts at 0.
    std::memset(block, 0, model_size(m));
    auto* h = reinterpret_cast<model_header*>(block);
    planner p{block, 0};
    walk(p, m, *h);

    const bool v4 = m.version >= 4;
    h->mdl = &side;
    h->first_update = 1;
    // Byte 20 follows the five canvas floats, 5 * 4 bytes. Only its lowest bit is kept; at 0 the
    // update negates y.
    h->orientation = side.section<const uint8_t>(1)[20] & 1;
    h->version = static_cast<int32_t>(side.version);
    for (int n = 0; n < kCountEntries; ++n) h->counts[n] = m.count(n);

    // Parameters, their bindings and the keyform bindings.
    for (int32_t i = 0; i < m.count(5); ++i) {
        parameter_state& s = h->parameters[i];
        s.type = v4 ? m.i(114, i) : 0;
        s.maximum = m.f(51, i);
        s.minimum = m.f(52, i);
        s.range = s.maximum - s.minimum;
        s.repeat = m.i(54, i);
        // The section holds a power of one tenth: 2 gives a tolerance of about 0.01, 3 about
        // 0.001. find_key treats a value this close to a key as on it.
        s.tolerance = static_cast<float>(std::pow(static_cast<double>(0.1f), static_cast<double>(m.i(55, i))));
        s.binding_count = m.i(57, i);
        s.bindings = s.binding_count > 0 ? h->parameter_bindings + m.i(56, i) : nullptr;
        if (v4) {
            s.shape_binding_count = m.i(116, i);
            s.shape_bindings = s.shape_binding_count > 0 ? h->shape_parameter_bindings + m.i(115, i) : nullptr;
        }
        // The default is stored both as the effective value and in the caller's array, so a caller
        // who writes nothing gets the default pose.
        s.value = m.f(53, i);
        s.changed = 1;
        h->parameter_values[i] = s.value;
    }
    if (v4) h->parameter_types = side.section<const int32_t>(114);
    for (int32_t i = 0; i < m.count(13); ++i) {
        parameter_binding_state& s = h->parameter_bindings[i];
        s.key_count = m.i(76, i);
        s.keys = run<float>(side, 77, m.i(75, i), s.key_count);
        // Both change flags start set, as there is no earlier evaluation that could be reused.
        s.index_changed = 1;
        s.weight_changed = 1;
    }
    for (int32_t i = 0; i < m.count(12); ++i) {
        keyform_binding_state& s = h->keyform_bindings[i];
        s.count = m.i(74, i);
        s.parameter_bindings = run<int32_t>(side, 72, m.i(73, i), s.count);
        // Agrees with capacity() in the walk, which sized the index and weight runs, for counts
        // from 0 up to the shift limit of an int32.
        s.capacity = int32_t{1} << s.count;
        s.index_changed = 1;
        s.weight_changed = 1;
    }

    // Parts.
    for (int32_t i = 0; i < m.count(0); ++i) {
        h->parts[i] = part_record{m.i(4, i), m.i(9, i), m.i(8, i)};
        // The stored visibility flag becomes the starting opacity, 1 or 0, and the caller may
        // overwrite it from then on.
        h->part_caller_opacities[i] = m.i(7, i) ? 1.0f : 0.0f;
    }
    fill_set(m, h->part_set, h->keyform_bindings, 0, 4);

    // Deformers, then the warp and rotation records they name.
    for (int32_t w = 0; w < m.count(2); ++w) h->warps[w].deformer = -1;
    // Clearing left these at 0, which would name deformer 0; -1 has to be set before the loop
    // below links the records that are really used.
    for (int32_t r = 0; r < m.count(3); ++r) h->rotations[r].deformer = -1;
    for (int32_t i = 0; i < m.count(1); ++i) {
        deformer_record& d = h->deformers[i];
        // The operations start as none and are set only for a known type, so an unknown one links
        // no warp or rotation and the update keeps it inactive.
        d = deformer_record{m.i(12, i), m.i(15, i), m.i(16, i), m.i(17, i), m.i(18, i), no_operations, m.i(14, i)};
        if (d.type == 0) {
            d.operations = warp_operations;
            h->warps[d.type_index].deformer = i;
        } else if (d.type == 1) {
            d.operations = rotation_operations;
            h->rotations[d.type_index].deformer = i;
        } else {
            log_line("[MPH] [E]InitializeDeformers(): Unknown Deformer Type.\n");
        }
    }
    for (int32_t w = 0; w < m.count(2); ++w) {
        warp_record& r = h->warps[w];
        r.binding = m.i(19, w);
        r.rows = m.i(23, w);
        r.columns = m.i(24, w);
        // The quad flag is read from version 2 on; older data gets 0.
        r.quad = m.version >= 2 ? m.i(101, w) : 0;
        r.grid_count = m.i(22, w);
    }
    fill_set(m, h->warp_set, h->keyform_bindings, 2, 19);
    for (int32_t i = 0; i < m.count(3); ++i) {
        h->rotations[i].binding = m.i(25, i);
        h->rotations[i].base_angle = m.f(28, i);
    }
    fill_set(m, h->rotation_set, h->keyform_bindings, 3, 25);

    // Art meshes.
    for (int32_t i = 0; i < m.count(4); ++i) {
        h->meshes[i] = mesh_record{m.i(34, i), m.i(39, i), m.i(40, i), m.i(38, i), m.i(43, i)};
        // Neutral colours: multiplying by 1 and screening with 0 change nothing. The update sums
        // colours only from version 4 on, so older models keep these.
        set_colour(h->mesh_multiply + 4 * i, 1, 1, 1, 1);
        set_colour(h->mesh_screen + 4 * i, 0, 0, 0, 1);
    }
    fill_set(m, h->mesh_set, h->keyform_bindings, 4, 34);

    // Draw order groups and glues.
    for (int32_t o = 0; o < m.count(19); ++o) h->group_objects[o] = group_object{m.i(86, o), m.i(87, o), m.i(88, o), 0};
    for (int32_t g = 0; g < m.count(18); ++g) {
        group_record& r = h->groups[g];
        r.slots = m.i(83, g);
        r.object_count = m.i(82, g);
        // A group points at its run inside the shared group_objects array, so the draw orders the
        // update writes land there directly.
        r.objects = r.object_count > 0 ? h->group_objects + m.i(81, g) : nullptr;
        r.maximum = m.i(84, g);
        r.minimum = m.i(85, g);
        // One bucket for each draw order from minimum to maximum, both included.
        r.range = r.maximum - r.minimum + 1;
    }
    for (int32_t i = 0; i < m.count(20); ++i) {
        // `count` counts entries, two for each glued vertex pair; weights and indices share the
        // same range.
        const int32_t begin = m.i(96, i), count = m.i(97, i);
        h->glues[i] = glue_record{m.i(91, i), m.i(94, i), m.i(95, i), count, run<float>(side, 98, begin, count),
                                  run<uint16_t>(side, 99, begin, count)};
    }
    fill_set(m, h->glue_set, h->keyform_bindings, 20, 91);

    // The remaining arrays are placed only from version 4 on; for older models their pointers are
    // null.
    if (!v4) return h;
    // Blend shapes.
    for (int32_t i = 0; i < m.count(30); ++i) {
        constraint_state& c = h->constraints[i];
        const int32_t parameter = m.i(132, i), begin = m.i(133, i);
        // A negative index means the constraint follows no parameter, and the null pointer records
        // that.
        c.parameter = parameter >= 0 ? h->parameters + parameter : nullptr;
        c.value_count = m.i(134, i);
        c.keys = run<float>(side, 135, begin, c.value_count);
        c.weights = run<float>(side, 136, begin, c.value_count);
    }
    for (int32_t i = 0; i < m.count(25); ++i) {
        shape_parameter_binding_state& s = h->shape_parameter_bindings[i];
        s.key_count = m.i(118, i);
        // Blend shape keys come from the same key section, 77, as the ordinary parameter bindings,
        // in runs of their own.
        s.keys = run<float>(side, 77, m.i(117, i), s.key_count);
        s.base_key = m.i(119, i);
        s.index_changed = 1;
        s.weight_changed = 1;
    }
    for (int32_t i = 0; i < m.count(26); ++i) {
        shape_keyform_binding_state& s = h->shape_keyform_bindings[i];
        // Bindings are linked by address inside the block, so a state that the parameter step
        // updates is seen here without a copy.
        s.binding = h->shape_parameter_bindings + m.i(120, i);
        s.keyform_begin = m.i(121, i);
        s.constraint_count = m.i(124, i);
        s.constraints = run<int32_t>(side, 131, m.i(123, i), s.constraint_count);
    }
    for (int32_t i = 0; i < m.count(27); ++i) {
        const int32_t count = m.i(127, i);
        h->warp_shapes[i] = blend_shape{m.i(125, i), count, count > 0 ? h->shape_keyform_bindings + m.i(126, i) : nullptr};
    }
    for (int32_t i = 0; i < m.count(28); ++i) {
        const int32_t count = m.i(130, i);
        h->mesh_shapes[i] = blend_shape{m.i(128, i), count, count > 0 ? h->shape_keyform_bindings + m.i(129, i) : nullptr};
    }
    return h;
}

}  // namespace morph2d::core
