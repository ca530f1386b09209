/*
 * Turns an in-memory model into the bytes of a versioned MDL3 file in two steps. lay_out flattens
 * the model into numbered sections, one column per field, with child lists replaced by a start
 * index and a length into shared pools. place then gives each section a 64-byte aligned offset and
 * writes header, offset table, counts, canvas and items in the chosen byte order. The two steps
 * share no state except the sections value, so both must be given the same version. The two tables
 * describe the item width and the governing count of a section number, and sample_model builds a
 * small model whose parts refer to one another by index.
 */
#include "mdl3write/mdl3_writer.h"

#include <bit>
#include <algorithm>
#include <cstring>
#include <string>

namespace mdl3w {

namespace {

// Item size per section, 'F' for the two fixed sections: '4' 4-byte values,
// 'P' 4-byte pointer slots, 'I' 64-byte ids, 'H' 16-bit, 'B' bytes.
constexpr const char* kKinds =
    "FF"
    "PI444444"    // 2-9 parts
    "PI4444444"   // 10-18 deformers
    "444444"      // 19-24 warps
    "4444"        // 25-28 rotations
    "PPPPI44444444B444444"  // 29-48 art meshes
    "PI4444444"   // 49-57 parameters
    "4" "44" "4444444" "444" "4" "4" "44" "44" "4" "4" "H" "4"  // 58-80
    "44444" "444" "PI4444444" "4" "H" "4"  // 81-100
    "4"                                     // 101
    "P44" "444" "444444" "444" "444" "44444" "444" "444" "4" "444" "44";  // 102-136
// Section numbers index this string directly, so one letter too many or too few would shift the
// item size of every later section.
static_assert(std::char_traits<char>::length(kKinds) == 137);

// The count that sizes each section (-1 for the fixed ones).
constexpr int8_t kCountOf[137] = {
    -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 29-48
    5, 5, 5, 5, 5, 5, 5, 5, 5,                                    // 49-57
    6, 7, 7, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 10, 11, 12, 12, 13, 13, 14, 15, 16, 17,  // 58-80
    18, 18, 18, 18, 18, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 22,  // 81-100
    2,                                                                                // 101
    5, 5, 5, 2, 3, 4, 23, 23, 23, 24, 24, 24, 5, 5, 5, 25, 25, 25, 26, 26, 26, 26, 26,
    27, 27, 27, 28, 28, 28, 29, 30, 30, 30, 31, 31};

// Versions 2 and 3 add only section 101 to the base set of 0-100, while version 4 and up go on to
// 136.
int last_section(int version) { return version >= 4 ? 136 : version >= 2 ? 101 : 100; }

// The default covers both '4' and 'P'. The fixed 'F' sections never get here, because place sizes
// them itself.
uint32_t item_bytes(char kind) {
    switch (kind) {
        case 'I': return 64;
        case 'H': return 2;
        case 'B': return 1;
        default: return 4;
    }
}

// Keeps the float's bit pattern rather than its value, so floats and integers can share one 32-bit
// item vector and one write path.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Appends to the sections it refers to and holds no data itself, so the sections object must
// outlive it.
struct builder {
    sections& s;
    // Negative values survive as their two's complement pattern: -1 is stored as 0xFFFFFFFF.
    void i(int k, int32_t v) { s.items[static_cast<size_t>(k)].push_back(static_cast<uint32_t>(v)); }
    void f(int k, float v) { s.items[static_cast<size_t>(k)].push_back(bits(v)); }
    // Also serves as the start index of a run about to be appended, so it has to be read before
    // the run's first item is pushed.
    int32_t size(int k) const { return static_cast<int32_t>(s.items[static_cast<size_t>(k)].size()); }
    void floats(int k, const std::vector<float>& v) {
        for (float x : v) f(k, x);
    }
};

}  // namespace

sections lay_out(const model& m, int version) {
    sections s;
    builder b{s};
    const bool v2 = version >= 2, v4 = version >= 4;

    // Canvas.
    const float canvas[5] = {m.canvas.pixels_per_unit, m.canvas.origin_x, m.canvas.origin_y, m.canvas.width,
                             m.canvas.height};
    // The five floats take bytes 0-19 in host byte order; place swaps them later if needed. The
    // flags byte follows at 20.
    std::memcpy(s.canvas.data(), canvas, sizeof canvas);
    s.canvas[20] = m.canvas.flags;

    // Parameters, their bindings and keys: first the keys of every parameter
    // binding, then those of the shape bindings, then the parameters' own.
    int binding_index = 0, shape_index = 0;
    for (const parameter& p : m.parameters) {
        s.ids[50].push_back(p.id);
        b.i(49, 0);
        b.f(51, p.maximum);
        b.f(52, p.minimum);
        b.f(53, p.default_value);
        b.i(54, p.repeat);
        b.i(55, p.decimals);
        // Starts count bindings, not keys, and an empty list gets 0. In the sample, the three
        // parameters store start/length 0/1, 1/1 and 0/0.
        b.i(56, p.bindings.empty() ? 0 : binding_index);
        b.i(57, static_cast<int32_t>(p.bindings.size()));
        for (const auto& keys : p.bindings) {
            // The start is taken before the keys go in. The sample's keys {-30, 0, 30} and {0, 1}
            // give starts 0 and 3 with lengths 3 and 2.
            b.i(75, b.size(77));
            b.i(76, static_cast<int32_t>(keys.size()));
            b.floats(77, keys);
            ++binding_index;
        }
        if (!v4) continue;
        b.i(114, p.type);
        // This index runs ahead of the records themselves, which are written to 117-119 further
        // down. Both loops must visit parameters and their shape bindings in the same order for it
        // to hold.
        b.i(115, p.shape_bindings.empty() ? 0 : shape_index);
        b.i(116, static_cast<int32_t>(p.shape_bindings.size()));
        shape_index += static_cast<int>(p.shape_bindings.size());
    }
    // Two separate passes keep the key pool in its three blocks. In the sample, binding keys fill
    // 0-4, shape keys 5-7 and the first parameter's own keys 8-10.
    if (v4) {
        for (const parameter& p : m.parameters) {
            for (const auto& sb : p.shape_bindings) {
                b.i(117, b.size(77));
                b.i(118, static_cast<int32_t>(sb.keys.size()));
                b.i(119, sb.base);
                b.floats(77, sb.keys);
            }
        }
        for (const parameter& p : m.parameters) {
            b.i(102, 0);
            b.i(103, p.keys.empty() ? 0 : b.size(77));
            b.i(104, static_cast<int32_t>(p.keys.size()));
            b.floats(77, p.keys);
        }
    }
    for (const auto& list : m.keyform_bindings) {
        // For the sample lists {}, {0} and {0, 1} this stores start/length 0/0, 0/1 and 1/2, with
        // 0, 0, 1 in section 72.
        b.i(73, list.empty() ? 0 : b.size(72));
        b.i(74, static_cast<int32_t>(list.size()));
        for (int index : list) b.i(72, index);
    }

    // Parts.
    for (const part& p : m.parts) {
        s.ids[3].push_back(p.id);
        b.i(2, 0);
        b.i(4, p.binding);
        // With no draw orders the start is still the current pool size, not 0 as in the lists that
        // test for empty.
        b.i(5, b.size(58));
        b.i(6, static_cast<int32_t>(p.draw_orders.size()));
        b.i(7, p.visible);
        b.i(8, p.enabled);
        b.i(9, p.parent);
        b.floats(58, p.draw_orders);
    }

    // Deformers with their warp and rotation records; keyform colours go in
    // the order warps, rotations, art meshes.
    auto add_colour = [&](const colour& c) {
        // Each channel has its own section, multiply in 108-110 and screen in 111-113. All six
        // grow together, so one start index taken from 108 is valid for each of them.
        for (int ch = 0; ch < 3; ++ch) b.f(108 + ch, c.multiply[ch]);
        for (int ch = 0; ch < 3; ++ch) b.f(111 + ch, c.screen[ch]);
    };
    int warps = 0, rotations = 0;
    for (const deformer& d : m.deformers) {
        s.ids[11].push_back(d.id);
        b.i(10, 0);
        b.i(12, d.binding);
        b.i(13, d.visible);
        b.i(14, d.enabled);
        b.i(15, d.parent_part);
        b.i(16, d.parent_deformer);
        b.i(17, d.type);
        // Numbers warps and rotations separately, giving the row in 19-24 or 25-28. The two loops
        // below keep the deformer order, so their rows match these numbers. The type must be 0 or
        // 1, since no other value gets a row there.
        b.i(18, d.type == 0 ? warps++ : rotations++);
    }
    for (const deformer& d : m.deformers) {
        if (d.type != 0) continue;
        b.i(19, d.binding);
        b.i(20, b.size(59));
        b.i(21, static_cast<int32_t>(d.warp_keyforms.size()));
        // Grid points, one more than the cells each way: 2 rows and 3 columns give (3 + 1) * (2 +
        // 1) = 12, so each keyform needs 24 position floats.
        b.i(22, (d.columns + 1) * (d.rows + 1));
        b.i(23, d.rows);
        b.i(24, d.columns);
        if (v2) b.i(101, d.quad);
        // Colours are pooled across all three kinds. The sample's 3 warp keyforms take 0-2, so the
        // rotation starts at 3 and the meshes at 4.
        if (v4) b.i(105, b.size(108));
        for (const warp_keyform& k : d.warp_keyforms) {
            b.f(59, k.opacity);
            // Section 71 is one float pool for warps, meshes and blend shapes, and the start
            // counts floats, not points. The sample warp's keyforms start at 0, 24 and 48.
            b.i(60, b.size(71));
            b.floats(71, k.positions);
            if (v4) add_colour(k.colours);
        }
    }
    for (const deformer& d : m.deformers) {
        if (d.type != 1) continue;
        b.i(25, d.binding);
        b.i(26, b.size(61));
        b.i(27, static_cast<int32_t>(d.rotation_keyforms.size()));
        b.f(28, d.base_angle);
        if (v4) b.i(106, b.size(108));
        for (const rotation_keyform& k : d.rotation_keyforms) {
            b.f(61, k.opacity);
            b.f(62, k.angle);
            b.f(63, k.origin_x);
            b.f(64, k.origin_y);
            b.f(65, k.scale);
            b.i(66, k.reflect_x);
            b.i(67, k.reflect_y);
            if (v4) add_colour(k.colours);
        }
    }

    // Art meshes.
    for (const mesh& a : m.meshes) {
        s.ids[33].push_back(a.id);
        for (int k = 29; k <= 32; ++k) b.i(k, 0);
        b.i(34, a.binding);
        b.i(35, b.size(68));
        b.i(36, static_cast<int32_t>(a.keyforms.size()));
        b.i(37, a.visible);
        b.i(38, a.enabled);
        b.i(39, a.parent_part);
        b.i(40, a.parent_deformer);
        b.i(41, a.texture);
        b.i(42, a.flags);
        // The length counts vertices while the start in 44 counts floats. Sample meshes with 6, 8
        // and 6 uv floats store 3, 4, 3 here and starts 0, 6, 14.
        b.i(43, static_cast<int32_t>(a.uvs.size() / 2));
        b.i(44, b.size(78));
        b.floats(78, a.uvs);
        b.i(45, a.indices.empty() ? 0 : b.size(79));
        b.i(46, static_cast<int32_t>(a.indices.size()));
        // Held as 32-bit items for now; place narrows them to 16 bits because section 79 is of
        // kind 'H'.
        for (uint16_t v : a.indices) b.i(79, v);
        b.i(47, a.masks.empty() ? 0 : b.size(80));
        b.i(48, static_cast<int32_t>(a.masks.size()));
        for (int v : a.masks) b.i(80, v);
        if (v4) b.i(107, b.size(108));
        for (const mesh_keyform& k : a.keyforms) {
            b.f(68, k.opacity);
            b.f(69, k.draw_order);
            b.i(70, b.size(71));
            b.floats(71, k.positions);
            if (v4) add_colour(k.colours);
        }
    }

    // Draw order groups and glues.
    for (const group& g : m.groups) {
        // The sample groups hold 3 and 1 objects, giving starts 0 and 3.
        b.i(81, g.objects.empty() ? 0 : b.size(86));
        b.i(82, static_cast<int32_t>(g.objects.size()));
        b.i(83, g.slots);
        b.i(84, g.maximum);
        b.i(85, g.minimum);
        for (const group_object& o : g.objects) {
            b.i(86, o.type);
            b.i(87, o.index);
            b.i(88, o.opens);
        }
    }
    for (const glue& g : m.glues) {
        s.ids[90].push_back(g.id);
        b.i(89, 0);
        b.i(91, g.binding);
        b.i(92, b.size(100));
        b.i(93, static_cast<int32_t>(g.intensities.size()));
        b.i(94, g.first);
        b.i(95, g.second);
        b.i(96, g.weights.empty() ? 0 : b.size(98));
        b.i(97, static_cast<int32_t>(g.weights.size()));
        b.floats(98, g.weights);
        // No length is stored for these. Section 99 shares the start, length and total count of
        // the weights in 98, so both lists must be equally long.
        for (uint16_t v : g.indices) b.i(99, v);
        b.floats(100, g.intensities);
    }

    // Blend shapes: their keyforms follow the target kind's own keyforms.
    if (v4) {
        auto add_shapes = [&](const std::vector<blend_shape>& shapes, int k_target, int k_opacity, int k_position,
                              bool warp) {
            for (const blend_shape& shape : shapes) {
                b.i(k_target, shape.target);
                // The three columns of a target kind are consecutive: target, start and length,
                // the last two pointing into the binding records at 120-124.
                b.i(k_target + 1, shape.bindings.empty() ? 0 : b.size(120));
                b.i(k_target + 2, static_cast<int32_t>(shape.bindings.size()));
                for (const shape_binding& sb : shape.bindings) {
                    b.i(120, sb.parameter_binding);
                    // Here the start depends on the target kind. In the sample, the warp shape
                    // begins at 3, after the warp's 3 own keyforms, and the two mesh bindings at 8
                    // and 11, after 8 own keyforms.
                    b.i(121, b.size(k_opacity));
                    b.i(122, static_cast<int32_t>(sb.keyforms.size()));
                    b.i(123, sb.constraints.empty() ? 0 : b.size(131));
                    b.i(124, static_cast<int32_t>(sb.constraints.size()));
                    for (int c : sb.constraints) b.i(131, c);
                    for (const auto& positions : sb.keyforms) {
                        // Shape keyforms get a fixed opacity and no colours, so the colour
                        // sections stay shorter than the keyform sections: 12 entries in the
                        // sample.
                        b.f(k_opacity, 1);
                        // Sections 68-70 share one count, so a mesh keyform needs a draw order as
                        // well. Warps have no such column.
                        if (!warp) b.f(69, 500);
                        b.i(k_position, b.size(71));
                        b.floats(71, positions);
                    }
                }
            }
        };
        // Both calls append to 71 and 120, so their order decides where the mesh shapes start:
        // binding record 1 in the sample.
        add_shapes(m.warp_shapes, 125, 59, 60, true);
        add_shapes(m.mesh_shapes, 128, 68, 70, false);
        for (const constraint& c : m.constraints) {
            b.i(132, c.parameter);
            b.i(133, c.keys.empty() ? 0 : b.size(135));
            b.i(134, static_cast<int32_t>(c.keys.size()));
            b.floats(135, c.keys);
            // Only the keys are counted, so each constraint needs as many weights as keys.
            b.floats(136, c.weights);
        }
    }

    // The counts follow from the sections.
    const int sizing[32] = {4, 12, 19, 25, 34, 51, 58, 59, 61, 68, 71, 72, 73, 75, 77, 78,
                            79, 80, 81, 86, 91, 98, 100, 108, 111, 117, 120, 125, 128, 131, 132, 135};
    // Must run after the last append. Entry n names one section whose length becomes count n, and
    // it has to agree with kCountOf: sizing[4] is 34 and kCountOf[34] is 4.
    for (int n = 0; n < 32; ++n) {
        // Counts 23 and up size sections that exist only from version 4 on.
        if (n >= 23 && !v4) break;
        s.counts[static_cast<size_t>(n)] = b.size(sizing[n]);
    }
    // Pointer slots: one per item.
    for (int k : {2, 10, 29, 30, 31, 32, 49, 89})
        s.items[static_cast<size_t>(k)].resize(static_cast<size_t>(s.counts[static_cast<size_t>(kCountOf[k])]));
    return s;
}

// Swaps only for big-endian output, which takes the host to be little-endian. The four bytes must
// already lie inside img.bytes, as nothing is checked here.
void put_u32(image& img, size_t at, uint32_t value) {
    if (img.big_endian) value = __builtin_bswap32(value);
    std::memcpy(img.bytes.data() + at, &value, 4);
}

image place(const sections& s, int version, bool big_endian) {
    image img;
    img.big_endian = big_endian;
    // Offsets first: every section on a 64-byte boundary after the header.
    uint64_t at = 1280;
    for (int k = 0; k <= last_section(version); ++k) {
        // Offsets are stored in 32 bits although the running position has 64, so the image must
        // stay below 4 GiB.
        img.offsets[static_cast<size_t>(k)] = static_cast<uint32_t>(at);
        // Section 0 holds 32 counts of 4 bytes and section 1 the 64-byte canvas, which puts them
        // at 1280 and 1408 and section 2 at 1472.
        uint64_t bytes = k == 0 ? 128 : k == 1 ? 64 : 0;
        if (k >= 2) {
            const char kind = kKinds[k];
            const size_t items = kind == 'I' ? s.ids[static_cast<size_t>(k)].size() : s.items[static_cast<size_t>(k)].size();
            bytes = items * item_bytes(kind);
        }
        // Rounds up to the next multiple of 64: 8 bytes at 1472 give 1543 / 64 * 64 = 1536. An
        // empty section adds nothing and shares its offset with the next one.
        at = (at + bytes + 63) / 64 * 64;
    }
    // Zero filling supplies the padding between sections and the tail of short ids, neither of
    // which is written later.
    img.bytes.assign(at, 0);
    std::memcpy(img.bytes.data(), "MDL3", 4);
    img.bytes[4] = static_cast<uint8_t>(version);
    img.bytes[5] = big_endian ? 1 : 0;
    // The table starts at byte 64 and ends at 612 at most, well before the first section at 1280.
    for (int k = 0; k <= last_section(version); ++k) put_u32(img, 64 + 4 * static_cast<size_t>(k), img.offsets[static_cast<size_t>(k)]);

    for (int n = 0; n < 32; ++n) put_u32(img, img.offsets[0] + 4 * static_cast<size_t>(n), static_cast<uint32_t>(s.counts[static_cast<size_t>(n)]));
    for (int f = 0; f < 5; ++f) {
        uint32_t v;
        // Read back as raw 32-bit words so that the floats go through the same byte swap as the
        // integers.
        std::memcpy(&v, s.canvas.data() + 4 * f, 4);
        put_u32(img, img.offsets[1] + 4 * static_cast<size_t>(f), v);
    }
    // The rest of the canvas, from the flags byte on, is copied byte for byte and never swapped.
    std::memcpy(img.bytes.data() + img.offsets[1] + 20, s.canvas.data() + 20, 44);
    for (int k = 2; k <= last_section(version); ++k) {
        const size_t base = img.offsets[static_cast<size_t>(k)];
        const char kind = kKinds[k];
        if (kind == 'I') {
            const auto& ids = s.ids[static_cast<size_t>(k)];
            // Ids fill 64-byte slots. Longer ones are cut, and one of 64 bytes or more leaves no
            // zero at the end.
            for (size_t i = 0; i < ids.size(); ++i)
                std::memcpy(img.bytes.data() + base + 64 * i, ids[i].data(), std::min<size_t>(64, ids[i].size()));
            continue;
        }
        const auto& items = s.items[static_cast<size_t>(k)];
        for (size_t i = 0; i < items.size(); ++i) {
            if (kind == 'B') {
                img.bytes[base + i] = static_cast<uint8_t>(items[i]);
            } else if (kind == 'H') {
                uint16_t v = static_cast<uint16_t>(items[i]);
                // Needs its own 16-bit swap, since put_u32 would overwrite the neighbouring item.
                if (big_endian) v = __builtin_bswap16(v);
                std::memcpy(img.bytes.data() + base + 2 * i, &v, 2);
            } else {
                put_u32(img, base + 4 * i, items[i]);
            }
        }
    }
    return img;
}

// References are positions in the model's vectors, so reordering any list here means updating the
// indexes that point into it. Keyform lists must also match their binding: binding 1 calls for 3
// keyforms, binding 2 for 6.
model sample_model() {
    model m;
    m.canvas = canvas_info{100, 50, 60, 200, 300, 0};

    parameter angle;
    angle.id = "ParamAngle";
    angle.minimum = -30, angle.maximum = 30, angle.default_value = 0;
    angle.keys = {-30, 0, 30};
    angle.bindings = {{-30, 0, 30}};
    parameter open;
    open.id = "ParamOpen";
    open.minimum = 0, open.maximum = 1, open.default_value = 1;
    open.decimals = 2;
    open.bindings = {{0, 1}};
    parameter shape;
    shape.id = "ParamShape";
    shape.minimum = -1, shape.maximum = 1, shape.default_value = 0;
    shape.type = 1;
    shape.shape_bindings = {{{-1, 0, 1}, 1}};
    m.parameters = {angle, open, shape};
    // No parameter (1 keyform), the angle (3), the angle and the opening (6).
    m.keyform_bindings = {{}, {0}, {0, 1}};

    part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    part hidden;
    hidden.id = "PartHidden";
    hidden.binding = 1;
    hidden.visible = false;
    hidden.parent = 0;
    hidden.draw_orders = {400, 500, 600};
    m.parts = {root, hidden};

    // A 2 x 3 warp (12 grid points) over the unit square, bent by the angle.
    deformer warp;
    warp.id = "WarpBody";
    warp.binding = 1;
    warp.parent_part = 0;
    warp.rows = 2, warp.columns = 3;
    warp.quad = true;
    for (int key = 0; key < 3; ++key) {
        warp_keyform k;
        for (int r = 0; r <= 2; ++r) {
            for (int c = 0; c <= 3; ++c) {
                // Each key shifts the whole grid sideways by 10: x runs from -10 to 110, 0 to 120
                // and 10 to 130, while y stays at 0 to 100.
                k.positions.push_back(static_cast<float>(c) * 40 + static_cast<float>(key - 1) * 10);
                k.positions.push_back(static_cast<float>(r) * 50);
            }
        }
        // Gives 0.5, 0.75 and 1 over the three keys, so a mix-up in the order of colour entries
        // would show.
        k.colours.multiply[0] = 0.5f + 0.25f * static_cast<float>(key);
        k.colours.screen[2] = 0.125f * static_cast<float>(key);
        warp.warp_keyforms.push_back(k);
    }
    deformer rotation;
    rotation.id = "RotationHead";
    rotation.type = 1;
    rotation.parent_part = 0;
    // Deformer 0 is the warp, as m.deformers lists it first; the face mesh below hangs from
    // deformer 1, this rotation.
    rotation.parent_deformer = 0;
    rotation.base_angle = 15;
    rotation_keyform rk;
    rk.origin_x = 0.5f, rk.origin_y = 0.25f, rk.scale = 0.01f;
    rotation.rotation_keyforms = {rk};
    m.deformers = {warp, rotation};

    mesh face;
    face.id = "MeshFace";
    face.parent_part = 0;
    face.parent_deformer = 1;
    face.uvs = {0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f};
    face.indices = {0, 1, 2};
    face.keyforms = {mesh_keyform{1, 500, {0, 0, 10, 0, 0, 10}, {}}};
    mesh hair;
    hair.id = "MeshHair";
    hair.binding = 2;
    hair.parent_part = 1;
    hair.parent_deformer = 0;
    hair.texture = 1;
    hair.flags = 0x05;
    hair.uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    hair.indices = {0, 1, 2, 2, 1, 3};
    hair.masks = {2, -1, 0};
    for (int key = 0; key < 6; ++key) {
        const float d = static_cast<float>(key) * 0.01f;
        // Six keyforms, one per combination of 3 angle keys and 2 opening keys, with draw orders
        // from 450 to 500.
        hair.keyforms.push_back(mesh_keyform{1, 450 + static_cast<float>(key) * 10,
                                             {0.1f + d, 0.1f, 0.9f, 0.1f + d, 0.1f, 0.9f, 0.9f - d, 0.9f}, {}});
    }
    mesh back;
    back.id = "MeshBack";
    back.parent_part = 0;
    back.flags = 0x02;
    back.uvs = {0, 0, 0.5f, 0, 0, 0.5f};
    back.indices = {0, 2, 1};
    back.masks = {-1};
    back.keyforms = {mesh_keyform{0.5f, 300, {-50, -50, 50, -50, -50, 50}, {}}};
    back.keyforms[0].colours.screen[0] = 0.25f;
    m.meshes = {face, hair, back};

    group top;
    top.slots = 3;
    top.objects = {{0, 0, -1}, {1, 1, 1}, {0, 2, -1}};
    group inner;
    inner.slots = 1;
    inner.objects = {{0, 1, -1}};
    m.groups = {top, inner};

    glue seam;
    seam.id = "GlueSeam";
    seam.first = 0, seam.second = 2;
    seam.weights = {0.5f, 0.5f};
    seam.indices = {0, 0};
    seam.intensities = {1};
    m.glues = {seam};

    shape_binding warp_bend;
    warp_bend.parameter_binding = 0;
    for (int key = 0; key < 3; ++key)
        warp_bend.keyforms.push_back(std::vector<float>(24, static_cast<float>(key - 1)));
    warp_bend.constraints = {0};
    m.warp_shapes = {{0, {warp_bend}}};
    shape_binding back_swell;
    back_swell.parameter_binding = 0;
    for (int key = 0; key < 3; ++key) back_swell.keyforms.push_back(std::vector<float>(6, static_cast<float>(key)));
    // Copied once the keyforms are in place and before the constraint is added, so only back_tilt
    // refers to constraint 0.
    shape_binding back_tilt = back_swell;
    back_tilt.constraints = {0};
    // Target 2 is the back mesh, whose 3 vertices need the 6 floats per keyform used above.
    m.mesh_shapes = {{2, {back_swell, back_tilt}}};
    m.constraints = {{1, {0, 1}, {1, 0}}};
    return m;
}

}  // namespace mdl3w
