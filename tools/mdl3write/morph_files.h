// The JSON side of the model writer: motion, expression, pose, physics and
// model setting files described by their content and written as the text the models read.
// Numbers are written with enough digits to read back as the same float.
//
// The "Meta" counts of motion and physics files are computed from the
// content unless a description gives its own (to write files whose counts
// disagree with their arrays); optional keys left unset are not written.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mdl3w {

struct motion_curve {
    std::string target = "Parameter";  // "Model", "Parameter", "PartOpacity"
    std::string id;
    std::optional<float> fade_in, fade_out;
    // The first point (time, value), then per segment its type code and new
    // points, as stored in the file.
    std::vector<float> segments;
};

struct motion_event {
    float time = 0;
    std::string value;
};

struct motion_file {
    float duration = 1;
    bool loop = false;
    bool restricted_beziers = false;
    float fps = 30;
    std::optional<float> fade_in, fade_out;
    std::vector<motion_curve> curves;
    std::vector<motion_event> events;
    std::optional<int> curve_count, segment_count, point_count, event_count;
};

struct expression_parameter {
    std::string id;
    float value = 0;
    std::optional<std::string> blend;
};

struct expression_file {
    std::optional<float> fade_in, fade_out;
    std::vector<expression_parameter> parameters;
};

struct pose_part {
    std::string id;
    std::optional<std::vector<std::string>> links;
};

struct pose_file {
    std::optional<float> fade_in;
    std::vector<std::vector<pose_part>> groups;
};

struct physics_range {
    float minimum = -10, maximum = 10, default_value = 0;
};

struct physics_input {
    std::string source;
    float weight = 100;
    std::string type = "X";
    bool reflect = false;
};

struct physics_output {
    std::string destination;
    int vertex_index = 1;
    float scale = 1;
    float weight = 100;
    std::string type = "Angle";
    bool reflect = false;
};

struct physics_vertex {
    float x = 0, y = 0;
    float mobility = 1, delay = 1, acceleration = 1, radius = 1;
};

struct physics_setting {
    physics_range position, angle;
    std::vector<physics_input> inputs;
    std::vector<physics_output> outputs;
    std::vector<physics_vertex> vertices;
};

struct physics_file {
    float fps = 30;
    float gravity_x = 0, gravity_y = -1, wind_x = 0, wind_y = 0;
    std::vector<physics_setting> settings;
    std::optional<int> setting_count, input_count, output_count, vertex_count;
};

// A raw member: a key and its value written as given (any JSON text), for
// keys of odd kinds or in odd places.
using raw_member = std::pair<std::string, std::string>;

struct setting_group {
    std::string name;  // "EyeBlink", "LipSync"
    std::vector<std::string> ids;
};

// Lip-sync tracks; weights and timers are JSON texts, so that a test can
// write a value that is not a number.
struct lip_tracks {
    std::optional<std::vector<std::string>> ids;
    std::optional<std::vector<std::string>> weights, timers;
};

struct setting_expression {
    std::string name, file;
    std::optional<int> parts_no;
    lip_tracks lip;
    std::vector<raw_member> extra;
};

struct setting_motion {
    std::string file;
    std::optional<std::string> sound, memo;
    std::optional<float> fade_in, fade_out, end_delay, breath_weight;
    std::optional<int> jump_index;
    lip_tracks lip;
    std::vector<raw_member> extra;
};

struct setting_hit_area {
    std::string id, name;
    std::optional<float> offset_x, offset_y, scale_x, scale_y;
};

struct model_setting_file {
    std::optional<std::string> mdl, physics, pose, display_info, user_data;
    std::optional<std::vector<std::string>> textures;
    std::optional<std::vector<setting_expression>> expressions;
    // Group name and its entries, in file order.
    std::optional<std::vector<std::pair<std::string, std::vector<setting_motion>>>> motions;
    std::optional<std::vector<std::pair<std::string, float>>> layout;
    std::optional<std::vector<setting_group>> groups;
    std::optional<std::vector<setting_hit_area>> hit_areas;
    // Written after the known keys of "FileReferences" and of the root.
    std::vector<raw_member> extra_file_references, extra_root;
    // Replaces the whole "FileReferences" value when set.
    std::optional<std::string> raw_file_references;
};

std::string to_json(const motion_file& file);
std::string to_json(const expression_file& file);
std::string to_json(const pose_file& file);
std::string to_json(const physics_file& file);
std::string to_json(const model_setting_file& file);

// The segment and point counts of one curve's "Segments" as the readers
// count them (an unknown code ends the count).
void count_segments(const std::vector<float>& segments, int& segment_count, int& point_count);

}  // namespace mdl3w
