// The JSON side of the model writer: motion, expression, pose and physics
// files described by their content and written as the text the models read.
// Numbers are written with enough digits to read back as the same float.
//
// The "Meta" counts of motion and physics files are computed from the
// content unless a description gives its own (to write files whose counts
// disagree with their arrays); optional keys left unset are not written.
#pragma once

#include <optional>
#include <string>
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

std::string to_json(const motion_file& file);
std::string to_json(const expression_file& file);
std::string to_json(const pose_file& file);
std::string to_json(const physics_file& file);

// The segment and point counts of one curve's "Segments" as the readers
// count them (an unknown code ends the count).
void count_segments(const std::vector<float>& segments, int& segment_count, int& point_count);

}  // namespace mdl3w
