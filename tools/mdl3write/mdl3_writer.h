// The mdl3 writer: builds model images for tests, fuzz seeds and demo
// content, since no exporter output exists here.
//
// A `model` describes parts, warp and rotation deformers, art meshes,
// parameters with their bindings and keys, keyform bindings, draw order
// groups, glues, version-4 colours and blend shapes by their content; the
// writer lays out the sections (each on a 64-byte boundary after the 1280-byte
// header) and writes an image of version 1, 2, 3 or 4 in either byte order.
// Sections a version lacks are left out; a version below 4 writes no colours,
// parameter types or blend shapes.
//
// Corruptions are named variants of an image, one per rule of the mdl3 check,
// each with the lines the check and the revive step log for it.
//
// The text form (see parse_description) is what the mdl3write tool reads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mdl3w {

struct colour {
    float multiply[3] = {1, 1, 1};
    float screen[3] = {0, 0, 0};
};

struct part {
    std::string id;
    int binding = 0;  // keyform binding
    bool visible = true;
    bool enabled = true;
    int parent = -1;
    std::vector<float> draw_orders;  // one per keyform
};

struct warp_keyform {
    float opacity = 1;
    std::vector<float> positions;  // 2 x grid point count
    colour colours;
};

struct rotation_keyform {
    float opacity = 1, angle = 0, origin_x = 0, origin_y = 0, scale = 1;
    bool reflect_x = false, reflect_y = false;
    colour colours;
};

struct deformer {
    std::string id;
    int type = 0;  // 0 warp, 1 rotation
    int binding = 0;
    bool visible = true;
    bool enabled = true;
    int parent_part = -1;
    int parent_deformer = -1;
    // Warp deformers.
    int rows = 1, columns = 1;
    bool quad = false;
    std::vector<warp_keyform> warp_keyforms;
    // Rotation deformers.
    float base_angle = 0;
    std::vector<rotation_keyform> rotation_keyforms;
};

struct mesh_keyform {
    float opacity = 1;
    float draw_order = 500;
    std::vector<float> positions;  // 2 x vertex count
    colour colours;
};

struct mesh {
    std::string id;
    int binding = 0;
    bool visible = true;
    bool enabled = true;
    int parent_part = -1;
    int parent_deformer = -1;
    int texture = 0;
    uint8_t flags = 0;
    std::vector<float> uvs;  // u, v per vertex: the vertex count is half its size
    std::vector<uint16_t> indices;
    std::vector<int> masks;
    std::vector<mesh_keyform> keyforms;
};

struct shape_parameter_binding {
    std::vector<float> keys;
    int base = 0;
};

struct parameter {
    std::string id;
    float minimum = 0, maximum = 1, default_value = 0;
    bool repeat = false;
    int decimals = 1;
    int type = 0;             // version 4: 1 blend shape
    std::vector<float> keys;  // version 4 parameter keys
    std::vector<std::vector<float>> bindings;               // keys of each parameter binding
    std::vector<shape_parameter_binding> shape_bindings;  // version 4
};

struct group_object {
    int type = 0;  // 0 art mesh, 1 part
    int index = 0;
    int opens = -1;
};

struct group {
    int slots = 0;
    int maximum = 1000, minimum = 0;
    std::vector<group_object> objects;
};

struct glue {
    std::string id;
    int binding = 0;
    int first = 0, second = 0;
    std::vector<float> weights;      // even: first mesh, odd: second mesh
    std::vector<uint16_t> indices;   // likewise
    std::vector<float> intensities;  // one per keyform
};

struct shape_binding {
    int parameter_binding = 0;                 // index among all shape parameter bindings
    std::vector<std::vector<float>> keyforms;  // one position run per key, appended to the target kind's keyforms
    std::vector<int> constraints;
};

struct blend_shape {
    int target = 0;
    std::vector<shape_binding> bindings;
};

struct constraint {
    int parameter = -1;
    std::vector<float> keys, weights;
};

struct canvas_info {
    float pixels_per_unit = 100, origin_x = 0, origin_y = 0, width = 0, height = 0;
    uint8_t flags = 0;
};

struct model {
    canvas_info canvas;
    std::vector<parameter> parameters;
    // Keyform bindings: each lists parameter binding indices (numbered over
    // all parameters in order).
    std::vector<std::vector<int>> keyform_bindings;
    std::vector<part> parts;
    std::vector<deformer> deformers;
    std::vector<mesh> meshes;
    std::vector<group> groups;
    std::vector<glue> glues;
    std::vector<blend_shape> warp_shapes, mesh_shapes;
    std::vector<constraint> constraints;
};

// The sections of an image before they are placed: the counts and, per
// section, its items as 32-bit values (16-bit and byte sections hold one item
// per value) or, for id sections, texts.
struct sections {
    std::array<int32_t, 32> counts{};
    std::array<std::vector<uint32_t>, 137> items;
    std::array<std::vector<std::string>, 137> ids;
    std::array<uint8_t, 64> canvas{};  // host order floats, flags at byte 20
};

struct image {
    std::vector<uint8_t> bytes;
    std::array<uint32_t, 137> offsets{};  // where each section was placed
    bool big_endian = false;
};

sections lay_out(const model& m, int version);
image place(const sections& s, int version, bool big_endian);
inline image write(const model& m, int version, bool big_endian) { return place(lay_out(m, version), version, big_endian); }

// A model that uses every feature: two parts (the second hidden), a 2 x 3
// warp and a rotation under it, three art meshes (masks, two triangles, a
// glue), two draw order groups, three parameters (the third a blend shape
// parameter in version 4) and, in version 4, colours, blend shapes and a
// constraint.
model sample_model();

struct corruption {
    std::string name;
    int min_version;         // the images it applies to
    std::string check_line;  // what mphHasMdlConsistency logs
    std::string revive_line; // what mphReviveMdlInPlace logs
    std::function<void(sections&)> edit_sections;  // before placing, or
    std::function<void(image&)> edit_image;        // after
};

const std::vector<corruption>& corruptions();
// The sample model written with one corruption; false for an unknown name.
bool write_corrupted(const std::string& name, int version, bool big_endian, image& out);

// Stores a 32-bit value in the image's byte order.
void put_u32(image& img, size_t at, uint32_t value);

// Reads a model description (the tool's text form); on failure returns false
// with a message naming the line.
bool parse_description(const std::string& text, model& out, int& version, std::string& error);

}  // namespace mdl3w
