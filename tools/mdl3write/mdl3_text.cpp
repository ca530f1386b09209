// The text form of a model description, one item a line:
//
//   # comment
//   version 4
//   canvas <pixels per unit> <origin x> <origin y> <width> <height> <flags>
//   parameter <id> <min> <max> <default> [repeat=0] [decimals=1] [type=0] [keys=a,b,..]
//     binding <key> <key> ..                 a parameter binding of the last parameter
//     shape_binding base=<i> <key> <key> ..  a blend shape binding of the last parameter
//   keyform_binding [<parameter binding> ..]
//   part <id> [binding=0] [parent=-1] [visible=1] [enabled=1]
//   warp <id> [binding= parent_part= parent_deformer= visible= enabled=] rows=<r> columns=<c> [quad=0]
//   rotation <id> [binding= parent_part= parent_deformer= visible= enabled=] [base_angle=0]
//   mesh <id> [binding= parent_part= parent_deformer= visible= enabled= texture= flags=] uvs=.. indices=.. [masks=..]
//   glue <id> [binding=0] meshes=<a>,<b> weights=.. indices=..
//     keyform ..   a keyform of the last part, deformer, art mesh or glue:
//                  part: draw_order=; warp: opacity= positions=..;
//                  rotation: opacity= angle= origin=x,y scale= reflect=x,y;
//                  mesh: opacity= draw_order= positions=..; glue: intensity=;
//                  deformers and meshes also multiply=r,g,b screen=r,g,b
//   group slots=<n> [max=1000] [min=0]
//     object mesh <index> | object part <index> opens=<group>
//   warp_shape <target> | mesh_shape <target>
//     shape <shape parameter binding> [constraints=..]
//       shape_keyform positions=..
//   constraint parameter=<i> keys=.. weights=..
//
// Lists are comma-separated without blanks.
#include "mdl3write/mdl3_writer.h"

#include <map>
#include <sstream>

namespace mdl3w {

namespace {

// Reads the text description line by line into a model. parse_description removes comments, splits
// a line into plain words and name=value pairs, and passes it to parse_line, which picks a branch
// by the first word and adds to the model. Nesting is not stored: a nested line attaches to the
// element added last, found through the back of the model's vectors and the owner value carried
// between lines. A reader converts the named values and notes which were asked for, so leftovers
// can be refused. Failures return false with a text in error, and parse_description adds the line
// number.
struct line_items {
    std::vector<std::string> words;
    std::map<std::string, std::string> named;
};

// The whole text must be used: for "1.5x" stof stops after 3 of 4 characters, so the result is
// false although out already holds 1.5. Empty or overflowing text throws, which also gives false
// but leaves out as it was.
bool number(const std::string& text, float& out) {
    try {
        size_t used = 0;
        out = std::stof(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool integer(const std::string& text, int& out) {
    try {
        size_t used = 0;
        // Base 0 lets the prefix choose the base: 0x10 reads as 16 and 010 as 8, so decimal
        // numbers must not be padded with zeros.
        out = std::stoi(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Empty text is a valid empty list. "1,,2" fails on its empty middle item, while "1,2," passes as
// 1 and 2, because getline finds nothing after the last comma. On failure out keeps the items read
// so far.
bool float_list(const std::string& text, std::vector<float>& out) {
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        float v;
        if (!number(item, v)) return false;
        out.push_back(v);
    }
    return true;
}

bool int_list(const std::string& text, std::vector<int>& out) {
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        int v;
        if (!integer(item, v)) return false;
        out.push_back(v);
    }
    return true;
}

// Reads the named values a line may carry; unknown names are an error.
struct reader {
    // Both are references, so a reader must not outlive the line it reads; parse_line makes a new
    // one for each line.
    const line_items& line;
    std::string& error;
    // Names found by a getter; done compares them with the names on the line.
    std::map<std::string, bool> used;

    // A missing name is a success that leaves out unchanged, so the value the caller put there
    // serves as the default. The other getters for a single name follow the same rule.
    bool get_int(const char* name, int& out) {
        auto it = line.named.find(name);
        if (it == line.named.end()) return true;
        used[name] = true;
        if (integer(it->second, out)) return true;
        error = std::string("bad number for ") + name;
        return false;
    }
    // Goes through an int, so any number other than 0 means true and a missing name keeps the old
    // value.
    bool get_bool(const char* name, bool& out) {
        int v = out;
        if (!get_int(name, v)) return false;
        out = v != 0;
        return true;
    }
    bool get_float(const char* name, float& out) {
        auto it = line.named.find(name);
        if (it == line.named.end()) return true;
        used[name] = true;
        if (number(it->second, out)) return true;
        error = std::string("bad number for ") + name;
        return false;
    }
    bool get_floats(const char* name, std::vector<float>& out) {
        auto it = line.named.find(name);
        if (it == line.named.end()) return true;
        used[name] = true;
        if (float_list(it->second, out)) return true;
        error = std::string("bad list for ") + name;
        return false;
    }
    bool get_ints(const char* name, std::vector<int>& out) {
        auto it = line.named.find(name);
        if (it == line.named.end()) return true;
        used[name] = true;
        if (int_list(it->second, out)) return true;
        error = std::string("bad list for ") + name;
        return false;
    }
    // The names are tested first because a missing one would leave v empty and fail the size test.
    // A colour that is not given keeps the value already in c.
    bool get_colour(colour& c) {
        std::vector<float> v;
        if (line.named.count("multiply")) {
            // The comma operator sets error and then yields false for the return; the same form is
            // used in parse_line. Here it replaces the "bad list" text from get_floats.
            if (!get_floats("multiply", v) || v.size() != 3) return error = "multiply takes r,g,b", false;
            std::copy(v.begin(), v.end(), c.multiply);
        }
        if (line.named.count("screen")) {
            if (!get_floats("screen", v) || v.size() != 3) return error = "screen takes r,g,b", false;
            std::copy(v.begin(), v.end(), c.screen);
        }
        return true;
    }
    // A name that no getter asked for is unknown for that kind of line: draw_order= is read on a
    // mesh keyform but refused on a warp keyform. A new named value therefore needs only its
    // getter call.
    bool done() {
        for (const auto& [name, value] : line.named) {
            if (!used.count(name)) {
                error = "unknown item " + name;
                return false;
            }
        }
        return true;
    }
};

// The kind of object that the next keyform line belongs to.
enum class owner { none, part, deformer, mesh, glue };

// The line must have at least one word, which parse_description ensures by skipping blank lines.
// The object may already be in m when the final done call fails, so m is of use only if the result
// is true.
bool parse_line(const line_items& line, model& m, int& version, owner& last, std::string& error) {
    const std::vector<std::string>& w = line.words;
    const std::string& kind = w[0];
    reader r{line, error, {}};
    // n includes the leading word, hence n - 1 in the message: canvas asks for 7 and reports
    // "needs 6 values". It is a minimum, not an exact number.
    auto need_words = [&](size_t n) {
        if (w.size() >= n) return true;
        error = kind + " needs " + std::to_string(n - 1) + " values";
        return false;
    };
    // A generic lambda, since parts, deformers and meshes are separate types that share these
    // three members.
    auto common = [&](auto& object) {
        return r.get_int("binding", object.binding) && r.get_bool("visible", object.visible) &&
               r.get_bool("enabled", object.enabled);
    };

    if (kind == "version") {
        if (!need_words(2) || !integer(w[1], version)) return error = "version needs a number", false;
    } else if (kind == "canvas") {
        if (!need_words(7)) return false;
        float v[5];
        int flags;
        for (int i = 0; i < 5; ++i)
            if (!number(w[static_cast<size_t>(i + 1)], v[i])) return error = "bad canvas value", false;
        if (!integer(w[6], flags)) return error = "bad canvas flags", false;
        m.canvas = canvas_info{v[0], v[1], v[2], v[3], v[4], static_cast<uint8_t>(flags)};
    } else if (kind == "parameter") {
        if (!need_words(5)) return false;
        parameter p;
        p.id = w[1];
        if (!number(w[2], p.minimum) || !number(w[3], p.maximum) || !number(w[4], p.default_value))
            return error = "bad parameter range", false;
        if (!r.get_bool("repeat", p.repeat) || !r.get_int("decimals", p.decimals) || !r.get_int("type", p.type) ||
            !r.get_floats("keys", p.keys))
            return false;
        m.parameters.push_back(p);
    } else if (kind == "binding" || kind == "shape_binding") {
        // Bindings attach to the parameter added last, so they must follow its line and come
        // before the next parameter.
        if (m.parameters.empty()) return error = kind + " before any parameter", false;
        std::vector<float> keys;
        for (size_t i = 1; i < w.size(); ++i) {
            float k;
            if (!number(w[i], k)) return error = "bad key", false;
            keys.push_back(k);
        }
        if (kind == "binding") {
            m.parameters.back().bindings.push_back(keys);
        } else {
            shape_parameter_binding sb{keys, 0};
            if (!r.get_int("base", sb.base)) return false;
            m.parameters.back().shape_bindings.push_back(sb);
        }
    } else if (kind == "keyform_binding") {
        // The list may stay empty: a line without indices adds a binding that depends on no
        // parameter binding.
        std::vector<int> list;
        for (size_t i = 1; i < w.size(); ++i) {
            int v;
            if (!integer(w[i], v)) return error = "bad parameter binding index", false;
            list.push_back(v);
        }
        m.keyform_bindings.push_back(list);
    } else if (kind == "part") {
        if (!need_words(2)) return false;
        part p;
        p.id = w[1];
        if (!common(p) || !r.get_int("parent", p.parent)) return false;
        m.parts.push_back(p);
        last = owner::part;
    } else if (kind == "warp" || kind == "rotation") {
        if (!need_words(2)) return false;
        deformer d;
        d.id = w[1];
        // The keyform branch below reads this number to choose between the warp and the rotation
        // form.
        d.type = kind == "warp" ? 0 : 1;
        // Both kinds take the same names here, so rows= on a rotation is accepted and not reported
        // as unknown.
        if (!common(d) || !r.get_int("parent_part", d.parent_part) ||
            !r.get_int("parent_deformer", d.parent_deformer) || !r.get_int("rows", d.rows) ||
            !r.get_int("columns", d.columns) || !r.get_bool("quad", d.quad) || !r.get_float("base_angle", d.base_angle))
            return false;
        m.deformers.push_back(d);
        last = owner::deformer;
    } else if (kind == "mesh") {
        if (!need_words(2)) return false;
        mesh a;
        a.id = w[1];
        int flags = 0;
        // The getters work on int only, so flags and indices are read into locals first and
        // converted afterwards.
        std::vector<int> indices;
        if (!common(a) || !r.get_int("parent_part", a.parent_part) ||
            !r.get_int("parent_deformer", a.parent_deformer) || !r.get_int("texture", a.texture) ||
            !r.get_int("flags", flags) || !r.get_floats("uvs", a.uvs) || !r.get_ints("indices", indices) ||
            !r.get_ints("masks", a.masks))
            return false;
        a.flags = static_cast<uint8_t>(flags);
        a.indices.assign(indices.begin(), indices.end());
        m.meshes.push_back(a);
        last = owner::mesh;
    } else if (kind == "glue") {
        if (!need_words(2)) return false;
        glue g;
        g.id = w[1];
        std::vector<int> meshes, indices;
        if (!r.get_int("binding", g.binding) || !r.get_ints("meshes", meshes) || !r.get_floats("weights", g.weights) ||
            !r.get_ints("indices", indices))
            return false;
        // A missing meshes= leaves the list empty and fails here as well, which makes it a
        // required value, unlike most named ones.
        if (meshes.size() != 2) return error = "meshes takes two art mesh indices", false;
        g.first = meshes[0], g.second = meshes[1];
        g.indices.assign(indices.begin(), indices.end());
        m.glues.push_back(g);
        last = owner::glue;
    } else if (kind == "keyform") {
        // Keyforms are appended in the order of their lines. A line such as group or parameter in
        // between does not change last, so a keyform after it still goes to the earlier object.
        switch (last) {
            case owner::none: return error = "keyform before any object", false;
            case owner::part: {
                float d = 500;
                if (!r.get_float("draw_order", d)) return false;
                m.parts.back().draw_orders.push_back(d);
                break;
            }
            case owner::deformer: {
                deformer& d = m.deformers.back();
                if (d.type == 0) {
                    warp_keyform k;
                    if (!r.get_float("opacity", k.opacity) || !r.get_floats("positions", k.positions) ||
                        !r.get_colour(k.colours))
                        return false;
                    d.warp_keyforms.push_back(k);
                } else {
                    rotation_keyform k;
                    // The defaults have two items each, so leaving a name out passes the length
                    // test below, while origin=5 gives a list of one and fails.
                    std::vector<float> origin{0, 0};
                    std::vector<int> reflect{0, 0};
                    if (!r.get_float("opacity", k.opacity) || !r.get_float("angle", k.angle) ||
                        !r.get_floats("origin", origin) || !r.get_float("scale", k.scale) ||
                        !r.get_ints("reflect", reflect) || !r.get_colour(k.colours))
                        return false;
                    if (origin.size() != 2 || reflect.size() != 2) return error = "origin and reflect take two", false;
                    k.origin_x = origin[0], k.origin_y = origin[1];
                    k.reflect_x = reflect[0] != 0, k.reflect_y = reflect[1] != 0;
                    d.rotation_keyforms.push_back(k);
                }
                break;
            }
            case owner::mesh: {
                mesh_keyform k;
                if (!r.get_float("opacity", k.opacity) || !r.get_float("draw_order", k.draw_order) ||
                    !r.get_floats("positions", k.positions) || !r.get_colour(k.colours))
                    return false;
                m.meshes.back().keyforms.push_back(k);
                break;
            }
            case owner::glue: {
                float a = 1;
                if (!r.get_float("intensity", a)) return false;
                m.glues.back().intensities.push_back(a);
                break;
            }
        }
    } else if (kind == "group") {
        group g;
        if (!r.get_int("slots", g.slots) || !r.get_int("max", g.maximum) || !r.get_int("min", g.minimum)) return false;
        m.groups.push_back(g);
    } else if (kind == "object") {
        if (m.groups.empty()) return error = "object before any group", false;
        if (!need_words(3)) return false;
        group_object o;
        // Any other word becomes -1, which the next line turns into an error before the index is
        // read.
        o.type = w[1] == "part" ? 1 : w[1] == "mesh" ? 0 : -1;
        if (o.type < 0 || !integer(w[2], o.index)) return error = "object takes mesh or part and an index", false;
        if (!r.get_int("opens", o.opens)) return false;
        m.groups.back().objects.push_back(o);
    } else if (kind == "warp_shape" || kind == "mesh_shape") {
        blend_shape s;
        if (!need_words(2) || !integer(w[1], s.target)) return error = kind + " needs a target", false;
        (kind == "warp_shape" ? m.warp_shapes : m.mesh_shapes).push_back(s);
    } else if (kind == "shape") {
        // The shape kind that last points to is chosen when the model has both kinds; with only
        // one kind present, that one is taken whatever last says. After warp_shape and then
        // mesh_shape, last is mesh and the line goes to the mesh shape. Since mesh, warp and
        // rotation lines change last too, shape lines should directly follow their heading.
        auto& shapes = !m.mesh_shapes.empty() && (m.warp_shapes.empty() || last == owner::mesh) ? m.mesh_shapes
                                                                                                : m.warp_shapes;
        if (shapes.empty()) return error = "shape before any warp_shape or mesh_shape", false;
        shape_binding b;
        if (!need_words(2) || !integer(w[1], b.parameter_binding)) return error = "shape needs a binding", false;
        if (!r.get_ints("constraints", b.constraints)) return false;
        shapes.back().bindings.push_back(b);
    } else if (kind == "shape_keyform") {
        // Must choose in the same way as the shape branch, or a shape_keyform would land under a
        // different shape from the one whose binding was just added.
        auto& shapes = !m.mesh_shapes.empty() && (m.warp_shapes.empty() || last == owner::mesh) ? m.mesh_shapes
                                                                                                : m.warp_shapes;
        if (shapes.empty() || shapes.back().bindings.empty()) return error = "shape_keyform before any shape", false;
        std::vector<float> positions;
        if (!r.get_floats("positions", positions)) return false;
        shapes.back().bindings.back().keyforms.push_back(positions);
    } else if (kind == "constraint") {
        constraint c;
        if (!r.get_int("parameter", c.parameter) || !r.get_floats("keys", c.keys) || !r.get_floats("weights", c.weights))
            return false;
        // Keys and weights are matched by position, so three keys with two weights are refused.
        // Leaving both out passes as two empty lists.
        if (c.keys.size() != c.weights.size()) return error = "keys and weights differ in length", false;
        m.constraints.push_back(c);
    } else {
        error = "unknown item " + kind;
        return false;
    }
    // Comes last because a name counts as used only once its branch has asked for it.
    return r.done();
}

}  // namespace

// out and version are reset first, so nothing the caller had in them survives, and a description
// without a version line gives 4. After a failure out holds whatever was read before the bad line.
bool parse_description(const std::string& text, model& out, int& version, std::string& error) {
    out = model{};
    version = 4;
    owner last = owner::none;
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in a
        // text editor.
        ++number;
        const size_t hash = raw.find('#');
        // The cut is made at the first '#' wherever it stands, so an id cannot contain one.
        if (hash != std::string::npos) raw.resize(hash);
        std::stringstream words(raw);
        line_items line;
        std::string word;
        // Splitting at white space also drops the carriage return of Windows line ends, which a
        // file opened in binary mode still has.
        while (words >> word) {
            const size_t eq = word.find('=');
            // The first word is taken as the item's kind even if it contains '='. Later words
            // split at their first '=', so origin=1,2 becomes the name origin with the value 1,2.
            // A name given twice keeps its last value.
            if (eq == std::string::npos || line.words.empty())
                line.words.push_back(word);
            else
                line.named[word.substr(0, eq)] = word.substr(eq + 1);
        }
        if (line.words.empty()) continue;
        // A shape block belongs to the shape kind named last.
        if (line.words[0] == "warp_shape") last = owner::deformer;
        if (line.words[0] == "mesh_shape") last = owner::mesh;
        if (!parse_line(line, out, version, last, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // Checked after the last line because a version line may stand anywhere, which is why this
    // message has no line number. It applies even if the caller then writes another version.
    if (version < 1 || version > 4) {
        error = "version must be 1 to 4";
        return false;
    }
    return true;
}

}  // namespace mdl3w
