// The model instance: the evaluated state of one character, in one block of
// caller memory. The block starts with `model_header`; every array after it
// starts on a 16-byte boundary, and so does each warp deformer's grid and
// each art mesh's vertex block, so that the update can work four floats at a
// time. The same walk sizes the block and places the arrays, so the size and
// the places always agree.
//
// Flags are 32-bit 0 or 1. Lists that the mdl already holds (keys, the
// parameter binding index list, constraint index lists, glue info) are
// pointers into the revived image; a run of length 0 has a null pointer.
#pragma once

#include "morph2d/core/mdl_check.h"

#include <cstdint>

namespace morph2d::core {

struct parameter_binding_state {
    int32_t key_count;
    const float* keys;
    int32_t key_index;
    float t;
    int32_t out_of_range;
    int32_t index_changed;
    int32_t weight_changed;
};

struct shape_parameter_binding_state {
    int32_t key_count;
    const float* keys;
    int32_t base_key;
    int32_t key_index;
    float t;
    int32_t index_changed;
    int32_t weight_changed;
};

struct parameter_state {
    int32_t type;  // 0 normal, 1 blend shape
    float minimum;
    float maximum;
    float range;
    int32_t repeat;
    float tolerance;
    parameter_binding_state* bindings;
    int32_t binding_count;
    shape_parameter_binding_state* shape_bindings;
    int32_t shape_binding_count;
    float value;  // effective
    int32_t changed;
};

struct keyform_binding_state {
    const int32_t* parameter_bindings;  // indices into the parameter binding states
    int32_t count;                      // n
    int32_t capacity;                   // 2^n
    int32_t combinations;               // active, at most capacity
    int32_t* keyform_indices;           // capacity entries
    float* weights;                     // capacity entries
    int32_t index_changed;
    int32_t weight_changed;
    int32_t out_of_range;
};

// One set per object kind; slot arrays hold `total` entries and object i's
// slots begin at starts[i].
constexpr int kMaxQuantities = 11;
struct interpolation_set {
    int32_t count;
    int32_t total;
    int32_t* capacities;
    int32_t* starts;
    int32_t* combinations;
    float* weights;
    float* products;
    float* values[kMaxQuantities];
    const float** positions;  // keyform position runs, for kinds with points
};

// Quantities per kind, in slot value order.
enum part_quantity { part_draw_order, part_quantities };
enum warp_quantity { warp_opacity, warp_multiply_r, warp_multiply_g, warp_multiply_b, warp_screen_r, warp_screen_g,
                     warp_screen_b, warp_quantities };
enum rotation_quantity { rotation_opacity, rotation_angle, rotation_origin_x, rotation_origin_y, rotation_scale,
                         rotation_multiply_r, rotation_multiply_g, rotation_multiply_b, rotation_screen_r,
                         rotation_screen_g, rotation_screen_b, rotation_quantities };
enum mesh_quantity { mesh_opacity, mesh_draw_order, mesh_multiply_r, mesh_multiply_g, mesh_multiply_b,
                     mesh_screen_r, mesh_screen_g, mesh_screen_b, mesh_quantities };
enum glue_quantity { glue_intensity, glue_quantities };

struct part_record {
    int32_t binding;
    int32_t parent_part;
    int32_t enabled;
};

// The operations a deformer is given at set-up, by its type.
enum deformer_operations : int32_t { no_operations = -1, warp_operations = 0, rotation_operations = 1 };

struct deformer_record {
    int32_t binding;
    int32_t parent_part;
    int32_t parent_deformer;
    int32_t type;
    int32_t type_index;
    int32_t operations;
    int32_t enabled;
};

struct warp_record {
    int32_t binding;
    int32_t rows;
    int32_t columns;
    int32_t quad;
    int32_t grid_count;
    int32_t deformer;  // -1 when no deformer names this warp
};

struct rotation_record {
    int32_t binding;
    float base_angle;
    int32_t deformer;  // -1 when no deformer names this rotation
};

struct mesh_record {
    int32_t binding;
    int32_t parent_part;
    int32_t parent_deformer;
    int32_t enabled;
    int32_t vertex_count;
};

struct group_object {
    int32_t type;  // 0 art mesh, 1 part
    int32_t index;
    int32_t opens;
    int32_t draw_order;
};

struct group_record {
    int32_t slots;
    int32_t object_count;
    int32_t start_render_order;
    group_object* objects;
    int32_t maximum;
    int32_t minimum;
    int32_t range;
};

struct glue_record {
    int32_t binding;
    int32_t first;
    int32_t second;
    int32_t info_count;
    const float* weights;
    const uint16_t* indices;
};

struct constraint_state {
    parameter_state* parameter;  // null for none
    const float* keys;
    const float* weights;
    int32_t value_count;
    float weight;
};

struct shape_keyform_binding_state {
    shape_parameter_binding_state* binding;
    int32_t keyform_begin;
    int32_t combinations;
    int32_t key_offsets[2];
    float weights[2];
    int32_t constraint_count;
    const int32_t* constraints;  // indices into the constraint states
    float constraint_weight;
};

struct blend_shape {
    int32_t target;
    int32_t binding_count;
    shape_keyform_binding_state* bindings;
};

struct model_header {
    const mdl_side* mdl;
    int32_t first_update;
    int32_t reset_request;
    int32_t update_logged;  // the last full update logged a line
    int32_t orientation;  // canvas flags bit 0
    int32_t version;
    int32_t counts[kCountEntries];

    parameter_state* parameters;
    float* parameter_values;
    const int32_t* parameter_types;
    parameter_binding_state* parameter_bindings;
    keyform_binding_state* keyform_bindings;

    part_record* parts;
    int32_t* part_active;
    int32_t* part_draw_orders;
    float* part_opacities;         // effective
    float* part_caller_opacities;  // written by the caller
    float* part_updated_opacities;  // the caller's, as the last update clamped them
    interpolation_set part_set;

    deformer_record* deformers;
    int32_t* deformer_active;
    int32_t* deformer_moved;  // active, and its mapping may differ from the last update's
    float* deformer_opacities;
    float* deformer_scales;
    float* deformer_multiply;  // RGBA
    float* deformer_screen;

    warp_record* warps;
    int32_t* warp_active;
    float* warp_opacities;
    float** warp_positions;
    float* warp_multiply;
    float* warp_screen;
    interpolation_set warp_set;

    rotation_record* rotations;
    int32_t* rotation_active;
    float* rotation_opacities;
    float* rotation_angles;
    float* rotation_origin_x;
    float* rotation_origin_y;
    float* rotation_scales;
    int32_t* rotation_reflect_x;
    int32_t* rotation_reflect_y;
    float* rotation_multiply;
    float* rotation_screen;
    interpolation_set rotation_set;

    mesh_record* meshes;
    int32_t* mesh_active;
    int32_t* mesh_moved;  // active, and its positions are computed afresh this update
    int32_t* mesh_render_orders;
    int32_t* mesh_draw_orders;
    float* mesh_opacities;
    float** mesh_positions;
    float* mesh_multiply;
    float* mesh_screen;
    uint8_t* mesh_dynamic_flags;
    int32_t* previous_render_orders;
    int32_t* previous_draw_orders;
    float* previous_opacities;
    float* previous_multiply;
    float* previous_screen;
    interpolation_set mesh_set;

    group_record* groups;
    group_object* group_objects;
    int32_t* bucket_heads;
    int32_t* bucket_tails;
    int32_t* bucket_next;

    glue_record* glues;
    float* glue_intensities;
    interpolation_set glue_set;

    shape_parameter_binding_state* shape_parameter_bindings;
    shape_keyform_binding_state* shape_keyform_bindings;
    constraint_state* constraints;
    blend_shape* warp_shapes;
    blend_shape* mesh_shapes;
};

// Bytes a model of this mdl needs; saturates far above 32 bits for data that
// could never fit.
uint64_t model_size(const mdl_access& mdl);

// Places and fills a model in `block` (at least model_size bytes, 16-byte
// aligned) for a revived mdl.
model_header* build_model(const mdl_side& side, const mdl_access& mdl, uint8_t* block);

// The access to a revived image through its side block.
mdl_access access_of(const mdl_side& side);

}  // namespace morph2d::core
