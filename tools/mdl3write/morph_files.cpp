/*
 * Turns the plain description structs of motions, expressions, poses, physics and model settings
 * into JSON text, one to_json overload per kind. The first four build their text by appending in a
 * fixed order, with indentation and commas as part of the literals. The model setting overload has
 * many optional keys, so it gathers key and value pairs in a members list and lets that place the
 * commas. Both styles rest on the same small helpers for numbers, strings, booleans and lists.
 * Each function only reads its argument and returns a new string, so calls need no order.
 */
#include "mdl3write/morph_files.h"

#include <cstdio>

namespace mdl3w {

namespace {

// Nine significant digits are enough to tell any two floats apart, so the text reads back to the
// same value: 0.1f is written as 0.100000001, while 1 stays "1". The longest finite result, such
// as -1.17549435e-38, fits the buffer easily.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Puts a backslash before each quote or backslash and copies every other byte as it stands, so a"b
// comes out as "a\"b" with its outer quotes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string boolean(bool value) { return value ? "true" : "false"; }

// Writes the items separated by commas (and new lines where asked).
template <class T, class F>
std::string joined(const std::vector<T>& items, F&& write, const char* separator = ", ") {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first, so there is no trailing comma, which
        // JSON forbids. An empty list gives an empty string, and the brackets the caller adds
        // around it still form a valid empty array.
        if (i) out += separator;
        out += write(items[i]);
    }
    return out;
}

}  // namespace

// Walks the flat float list: two floats for the first point, then per segment a type code followed
// by its new points. Code 1 brings three points, codes 0, 2 and 3 bring one. For example, {0,0,
// 1,a,b,c,d,e,f, 0,g,h} gives 2 segments and 1 + 3 + 1 = 5 points.
void count_segments(const std::vector<float>& segments, int& segment_count, int& point_count) {
    segment_count = 0;
    point_count = 0;
    // Without a full first point both counts stay 0.
    if (segments.size() < 2) return;
    point_count = 1;
    size_t p = 2;
    while (p < segments.size()) {
        const int code = static_cast<int>(segments[p]);
        const int points = code == 1 ? 3 : (code == 0 || code == 2 || code == 3 ? 1 : 0);
        // An unknown code, or a segment whose points run past the end, stops the walk and keeps
        // what was counted so far. With four floats {0,0,0,1} the segment would need 2 + 1 + 2 =
        // 5, so the result is 0 segments and 1 point.
        if (points == 0 || p + 1 + 2 * points > segments.size()) return;
        ++segment_count;
        point_count += points;
        // Steps over the code and its x, y pairs: 3 floats for a one-point segment, 7 for a
        // three-point one.
        p += 1 + 2 * static_cast<size_t>(points);
    }
}

// The totals must be known before any curve is written, because "Meta" comes first in the text;
// hence a separate counting pass over the curves.
std::string to_json(const motion_file& file) {
    int segments = 0, points = 0;
    for (const motion_curve& curve : file.curves) {
        int s = 0, p = 0;
        count_segments(curve.segments, s, p);
        segments += s;
        points += p;
    }
    std::string out = "{\n  \"Version\": 3,\n  \"Meta\": {\n";
    out += "    \"Duration\": " + number(file.duration) + ",\n";
    out += "    \"Fps\": " + number(file.fps) + ",\n";
    out += "    \"Loop\": " + boolean(file.loop) + ",\n";
    out += "    \"AreBeziersRestricted\": " + boolean(file.restricted_beziers) + ",\n";
    // Optional members carry their own trailing comma. This works because a member that is always
    // written follows them; "TotalUserDataSize" closes the object and so has none.
    if (file.fade_in) out += "    \"FadeInTime\": " + number(*file.fade_in) + ",\n";
    if (file.fade_out) out += "    \"FadeOutTime\": " + number(*file.fade_out) + ",\n";
    // value_or takes the count given in the description, even a 0, and falls back to the real one
    // only when none is set.
    out += "    \"CurveCount\": " + std::to_string(file.curve_count.value_or(static_cast<int>(file.curves.size()))) + ",\n";
    out += "    \"TotalSegmentCount\": " + std::to_string(file.segment_count.value_or(segments)) + ",\n";
    out += "    \"TotalPointCount\": " + std::to_string(file.point_count.value_or(points)) + ",\n";
    out += "    \"UserDataCount\": " + std::to_string(file.event_count.value_or(static_cast<int>(file.events.size()))) + ",\n";
    size_t user_data_size = 0;
    // Sums the bytes of the event values before escaping, so a quote counts as 1 although it is
    // written as two characters. Unlike the counts above, this total has no override.
    for (const motion_event& event : file.events) user_data_size += event.value.size();
    out += "    \"TotalUserDataSize\": " + std::to_string(user_data_size) + "\n  },\n";
    out += "  \"Curves\": [\n";
    out += joined(file.curves, [](const motion_curve& curve) {
        std::string c = "    {\"Target\": " + quoted(curve.target) + ", \"Id\": " + quoted(curve.id);
        if (curve.fade_in) c += ", \"FadeInTime\": " + number(*curve.fade_in);
        if (curve.fade_out) c += ", \"FadeOutTime\": " + number(*curve.fade_out);
        c += ", \"Segments\": [" + joined(curve.segments, [](float v) { return number(v); }) + "]}";
        return c;
    }, ",\n");
    out += "\n  ]";
    // With no events the "UserData" key is left out, while the counts in "Meta" are still written.
    // The comma that separates it from "Curves" belongs to this block, so leaving the block out
    // leaves no stray comma.
    if (!file.events.empty()) {
        out += ",\n  \"UserData\": [\n";
        out += joined(file.events, [](const motion_event& event) {
            return "    {\"Time\": " + number(event.time) + ", \"Value\": " + quoted(event.value) + "}";
        }, ",\n");
        out += "\n  ]";
    }
    return out + "\n}\n";
}

std::string to_json(const expression_file& file) {
    std::string out = "{\n  \"Type\": \"Expression\",\n";
    if (file.fade_in) out += "  \"FadeInTime\": " + number(*file.fade_in) + ",\n";
    if (file.fade_out) out += "  \"FadeOutTime\": " + number(*file.fade_out) + ",\n";
    out += "  \"Parameters\": [\n";
    out += joined(file.parameters, [](const expression_parameter& p) {
        std::string e = "    {\"Id\": " + quoted(p.id) + ", \"Value\": " + number(p.value);
        // An unset blend writes no key at all, which differs from a blend set to an empty string,
        // written as "".
        if (p.blend) e += ", \"Blend\": " + quoted(*p.blend);
        return e + "}";
    }, ",\n");
    return out + "\n  ]\n}\n";
}

std::string to_json(const pose_file& file) {
    std::string out = "{\n  \"Type\": \"Pose\",\n";
    if (file.fade_in) out += "  \"FadeInTime\": " + number(*file.fade_in) + ",\n";
    out += "  \"Groups\": [\n";
    out += joined(file.groups, [](const std::vector<pose_part>& group) {
        return "    [" + joined(group, [](const pose_part& part) {
                   std::string e = "{\"Id\": " + quoted(part.id);
                   // A link list that is set but empty is written as "Link": [], and an unset one
                   // leaves the key out, so a description can produce both cases.
                   if (part.links) e += ", \"Link\": [" + joined(*part.links, quoted) + "]";
                   return e + "}";
               }) + "]";
    }, ",\n");
    return out + "\n  ]\n}\n";
}

std::string to_json(const physics_file& file) {
    // The totals run over all settings together: two settings with 3 and 4 vertices give a
    // "VertexCount" of 7, unless the description sets its own.
    size_t inputs = 0, outputs = 0, vertices = 0;
    for (const physics_setting& s : file.settings) {
        inputs += s.inputs.size();
        outputs += s.outputs.size();
        vertices += s.vertices.size();
    }
    std::string out = "{\n  \"Version\": 3,\n  \"Meta\": {\n";
    out += "    \"PhysicsSettingCount\": " +
           std::to_string(file.setting_count.value_or(static_cast<int>(file.settings.size()))) + ",\n";
    out += "    \"TotalInputCount\": " + std::to_string(file.input_count.value_or(static_cast<int>(inputs))) + ",\n";
    out += "    \"TotalOutputCount\": " + std::to_string(file.output_count.value_or(static_cast<int>(outputs))) + ",\n";
    out += "    \"VertexCount\": " + std::to_string(file.vertex_count.value_or(static_cast<int>(vertices))) + ",\n";
    out += "    \"Fps\": " + number(file.fps) + ",\n";
    out += "    \"EffectiveForces\": {\"Gravity\": {\"X\": " + number(file.gravity_x) + ", \"Y\": " +
           number(file.gravity_y) + "}, \"Wind\": {\"X\": " + number(file.wind_x) + ", \"Y\": " + number(file.wind_y) +
           "}}\n  },\n";
    out += "  \"PhysicsSettings\": [\n";
    out += joined(file.settings, [](const physics_setting& s) {
        // Shared by the position and angle ranges. Members are taken by name, as the written order
        // (minimum, default, maximum) differs from the field order of physics_range.
        const auto range = [](const physics_range& r) {
            return "{\"Minimum\": " + number(r.minimum) + ", \"Default\": " + number(r.default_value) +
                   ", \"Maximum\": " + number(r.maximum) + "}";
        };
        std::string e = "    {\"Normalization\": {\"Position\": " + range(s.position) + ", \"Angle\": " + range(s.angle) +
                        "},\n     \"Input\": [";
        e += joined(s.inputs, [](const physics_input& i) {
            return "{\"Source\": {\"Target\": \"Parameter\", \"Id\": " + quoted(i.source) + "}, \"Weight\": " +
                   number(i.weight) + ", \"Type\": " + quoted(i.type) + ", \"Reflect\": " + boolean(i.reflect) + "}";
        });
        e += "],\n     \"Output\": [";
        e += joined(s.outputs, [](const physics_output& o) {
            return "{\"Destination\": {\"Target\": \"Parameter\", \"Id\": " + quoted(o.destination) +
                   "}, \"VertexIndex\": " + std::to_string(o.vertex_index) + ", \"Scale\": " + number(o.scale) +
                   ", \"Weight\": " + number(o.weight) + ", \"Type\": " + quoted(o.type) +
                   ", \"Reflect\": " + boolean(o.reflect) + "}";
        });
        e += "],\n     \"Vertices\": [";
        e += joined(s.vertices, [](const physics_vertex& v) {
            return "{\"Position\": {\"X\": " + number(v.x) + ", \"Y\": " + number(v.y) + "}, \"Mobility\": " +
                   number(v.mobility) + ", \"Delay\": " + number(v.delay) + ", \"Acceleration\": " +
                   number(v.acceleration) + ", \"Radius\": " + number(v.radius) + "}";
        });
        return e + "]}";
    }, ",\n");
    return out + "\n  ]\n}\n";
}

namespace {

// Members written as `"key": value`, joined by commas.
struct members {
    std::vector<std::string> items;
    void add(const std::string& key, const std::string& value) { items.push_back(quoted(key) + ": " + value); }
    void add_raw(const std::vector<raw_member>& raw) {
        for (const raw_member& m : raw) add(m.first, m.second);
    }
    std::string object(const char* separator = ", ") const {
        return "{" + joined(items, [](const std::string& item) { return item; }, separator) + "}";
    }
};

std::string texts(const std::vector<std::string>& values) { return "[" + joined(values, quoted) + "]"; }
// Unlike texts, the items are not quoted: {"1", "abc"} becomes [1, abc], which lets a description
// place any token in the array.
std::string literals(const std::vector<std::string>& values) {
    return "[" + joined(values, [](const std::string& v) { return v; }) + "]";
}

void add_lip(members& m, const lip_tracks& lip) {
    if (lip.ids) m.add("LipId", texts(*lip.ids));
    if (lip.weights) m.add("LipWeight", literals(*lip.weights));
    if (lip.timers) m.add("LipTimer", literals(*lip.timers));
}

}  // namespace

std::string to_json(const model_setting_file& file) {
    members files;
    // In this function an unset optional leaves its key out, while a set but empty list is still
    // written, as in "Textures": [].
    if (file.mdl) files.add("Mdl", quoted(*file.mdl));
    if (file.textures) files.add("Textures", texts(*file.textures));
    if (file.physics) files.add("Physics", quoted(*file.physics));
    if (file.pose) files.add("Pose", quoted(*file.pose));
    if (file.display_info) files.add("DisplayInfo", quoted(*file.display_info));
    if (file.user_data) files.add("UserData", quoted(*file.user_data));
    if (file.expressions) {
        files.add("Expressions", "[\n      " + joined(*file.expressions, [](const setting_expression& e) {
            members m;
            m.add("Name", quoted(e.name));
            m.add("File", quoted(e.file));
            if (e.parts_no) m.add("PartsNo", std::to_string(*e.parts_no));
            add_lip(m, e.lip);
            // Raw members go in after the known ones, so their position in the text is fixed and
            // they can repeat a key already written.
            m.add_raw(e.extra);
            return m.object();
        }, ",\n      ") + "\n    ]");
    }
    if (file.motions) {
        members groups;
        // Each group name becomes a key of "Motions", in list order. The pairs are not put in a
        // map, so neither sorting nor merging of equal names takes place.
        for (const auto& [name, entries] : *file.motions) {
            groups.add(name, "[\n        " + joined(entries, [](const setting_motion& e) {
                members m;
                m.add("File", quoted(e.file));
                if (e.sound) m.add("Sound", quoted(*e.sound));
                if (e.fade_in) m.add("FadeInTime", number(*e.fade_in));
                if (e.fade_out) m.add("FadeOutTime", number(*e.fade_out));
                if (e.jump_index) m.add("JumpIndex", std::to_string(*e.jump_index));
                if (e.end_delay) m.add("EndDelay", number(*e.end_delay));
                if (e.breath_weight) m.add("BreathWeight", number(*e.breath_weight));
                if (e.memo) m.add("Memo", quoted(*e.memo));
                add_lip(m, e.lip);
                m.add_raw(e.extra);
                return m.object();
            }, ",\n        ") + "\n      ]");
        }
        // The indentation travels in the separator, so the first member stands on the line of the
        // opening brace and each later one gets its own line.
        files.add("Motions", groups.object(",\n      "));
    }
    if (file.layout) {
        members layout;
        for (const auto& [key, value] : *file.layout) layout.add(key, number(value));
        files.add("Layout", layout.object());
    }
    files.add_raw(file.extra_file_references);

    members root;
    // The value is passed without quoted, so it is written as the number 3 and not as a string.
    root.add("Version", "3");
    // When the raw text is set, everything gathered in files is dropped, extra_file_references
    // included. The text is inserted as given, so it need not even be an object.
    root.add("FileReferences", file.raw_file_references ? *file.raw_file_references : files.object(",\n    "));
    if (file.groups) {
        root.add("Groups", "[\n    " + joined(*file.groups, [](const setting_group& g) {
            members m;
            m.add("Target", quoted("Parameter"));
            m.add("Name", quoted(g.name));
            m.add("Ids", texts(g.ids));
            return m.object();
        }, ",\n    ") + "\n  ]");
    }
    if (file.hit_areas) {
        root.add("HitAreas", "[\n    " + joined(*file.hit_areas, [](const setting_hit_area& h) {
            members m;
            m.add("Id", quoted(h.id));
            m.add("Name", quoted(h.name));
            if (h.offset_x) m.add("OffsetX", number(*h.offset_x));
            if (h.offset_y) m.add("OffsetY", number(*h.offset_y));
            if (h.scale_x) m.add("ScaleX", number(*h.scale_x));
            if (h.scale_y) m.add("ScaleY", number(*h.scale_y));
            return m.object();
        }, ",\n    ") + "\n  ]");
    }
    root.add_raw(file.extra_root);
    return root.object(",\n  ") + "\n";
}

}  // namespace mdl3w
