/*
 * Fills figure records from a parsed document. load walks the kind, figure and motion maps and
 * hands each motion to read_motion, which gathers part lists, timing values and timed events; an
 * entry that does not read is skipped and the rest goes on. Parts and the L, H and D values go
 * into the motion's pending record, the other values straight into the motion. instance shares one
 * table through a weak pointer, so its callers decide how long that table lives.
 */
#include "puppet/figure_table.h"

#include "klib/kdl_file.h"
#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"
#include "puppet/events.h"

#include <cmath>
#include <limits>
#include <unordered_set>

namespace dunvel::puppet {

namespace {

// A weak pointer, so this static does not keep the table alive: once the last owner lets go, the
// table is freed and the next instance call reads the document again.
std::weak_ptr<implement_t::shared_t>& remembered_table() {
    static std::weak_ptr<implement_t::shared_t> table;
    return table;
}

// Equal names read during one load share one string body.
class name_pool_t {
public:
    string_t upper(std::string_view text) { return pooled(upper_cp932(text)); }
    string_t pooled(const string_t& name) {
        if (name.empty()) return name;
        return *names_.insert(name).first;
    }

private:
    std::unordered_set<string_t> names_;
};

// A number only when the value is tagged as one.
bool read_number(const kdl::node_t& node, double* out) {
    if (!node.is_scalar()) return false;
    // The tag is tested before the conversion, so a value with another tag is refused whatever
    // as_double would make of it.
    const uint8_t type = kdl::tag_type(*node.position());
    if (type != kdl::kInt && type != kdl::kUInt && type != kdl::kReal) return false;
    const auto [value, ok] = node.as_double();
    if (!ok) return false;
    *out = value;
    return true;
}

string_t read_text(const kdl::node_t& node) {
    if (!node.is_scalar()) return {};
    auto [text, ok] = node.text();
    return ok ? text : string_t();
}

using motion_t = implement_t::anime_inf_t;

// The part list of a motion; empty when nothing in it reads.
std::vector<anime_part_t> read_parts(const kdl::node_t& list, name_pool_t& pool) {
    // The caller must pass a list node, since the result of list() is used unchecked. An element
    // that is no list, is empty or does not start with an integer is left out.
    std::vector<anime_part_t> parts;
    for (const kdl::node_t& element : *list.list()) {
        const kdl::node_list_t* values = element.list();
        if (!values || values->empty()) continue;
        const auto [flags, ok] = (*values)[0].as_int();
        if (!ok) continue;
        anime_part_t part;
        part.flags = static_cast<uint32_t>(flags) & 0x7FFFFFFFu;
        size_t next = 1;
        // The values after the flags are packed without gaps, so the order of the tests below is
        // the format: duration, count, start, name. With only has_duration and has_name set,
        // element 1 is the duration and element 2 the name. A list that ends early leaves the
        // remaining fields at their defaults.
        auto value = [&]() -> const kdl::node_t* { return next < values->size() ? &(*values)[next++] : nullptr; };
        if (part.flags & anime_part_t::has_duration)
            if (const kdl::node_t* v = value()) part.duration = v->double_or(0.0);
        if (part.flags & anime_part_t::has_count)
            if (const kdl::node_t* v = value()) part.count = v->int_or(0);
        if (part.flags & anime_part_t::has_start)
            if (const kdl::node_t* v = value()) part.start = v->double_or(0.0);
        if (part.flags & anime_part_t::has_name)
            if (const kdl::node_t* v = value()) part.name = pool.upper(read_text(*v).view());
        parts.push_back(std::move(part));
    }
    return parts;
}

// The events of a motion, in time order; empty when none reads.
std::multimap<double, std::unique_ptr<event_t>> read_events(const kdl::node_t& list) {
    // A multimap lets several events share one time; those keep the order in which the document
    // lists them.
    std::multimap<double, std::unique_ptr<event_t>> events;
    for (const kdl::node_t& element : *list.list()) {
        const kdl::node_list_t* values = element.list();
        if (!values || values->size() < 2) continue;
        // NaN stands for a time that does not read, so one check drops that case and a stored NaN
        // alike; as a key, NaN would break the map's ordering.
        const double time = (*values)[1].double_or(std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(time)) continue;
        // Arguments start at index 2. One past the end gives null and the event takes its default:
        // a sound [0, 1.5, "X"] gets volume 1.
        auto at = [&](size_t i) -> const kdl::node_t* { return i < values->size() ? &(*values)[i] : nullptr; };
        std::unique_ptr<event_t> event;
        switch ((*values)[0].int_or(-1)) {
            case 0: {
                const kdl::node_t* volume = at(3);
                event = std::make_unique<sound_t>(at(2) ? read_text(*at(2)) : string_t(),
                                                  volume ? static_cast<float>(volume->double_or(1.0)) : 1.0f);
                break;
            }
            case 1:
                event = std::make_unique<callback_t>(at(2) ? at(2)->int_or(0) : 0, at(3) ? at(3)->double_or(0.0) : 0.0);
                break;
            case 2: {
                bool rising = false;
                if (const kdl::node_t* flag = at(4)) {
                    const auto [value, ok] = flag->as_bool();
                    rising = ok && value;
                }
                event = std::make_unique<smoke_t>(at(2) ? at(2)->int_or(-1) : -1,
                                                  at(3) ? static_cast<float>(at(3)->double_or(0.0)) : 0.0f, rising);
                break;
            }
            default:
                break;
        }
        if (event) events.emplace(time, std::move(event));
    }
    return events;
}

// The motion `name` of the figure, made with its pending record on first need.
motion_t& motion_of(implement_t::figure_t& figure, const string_t& name) {
    // Indexing inserts the slot, so callers come here only once they hold a value that reads;
    // otherwise the figure would list motions without content.
    std::shared_ptr<motion_t>& slot = figure.motions[name];
    if (!slot) slot = std::make_shared<motion_t>();
    if (!slot->pending) slot->pending = std::make_unique<motion_t::pending_t>();
    return *slot;
}

void read_motion(implement_t::figure_t& figure, const string_t& name, const kdl::node_t& value, name_pool_t& pool) {
    if (value.is_list()) {
        std::vector<anime_part_t> parts = read_parts(value, pool);
        if (!parts.empty())
            motion_of(figure, name).pending->parts = std::make_shared<std::vector<anime_part_t>>(std::move(parts));
        return;
    }
    motion_t* motion = nullptr;
    // Runs at the first value that reads, so a map with no usable key adds no motion to the
    // figure.
    auto get = [&]() -> motion_t& {
        if (!motion) motion = &motion_of(figure, name);
        return *motion;
    };
    for (const auto& [key, v] : *value.map()) {
        if (key.length() != 2) continue;
        double number = 0.0;
        switch (key.view()[1]) {
            case 'A':
                if (v.is_list()) {
                    std::vector<anime_part_t> parts = read_parts(v, pool);
                    if (!parts.empty())
                        get().pending->parts = std::make_shared<std::vector<anime_part_t>>(std::move(parts));
                }
                break;
            case 'L':
                if (read_number(v, &number)) get().pending->l = number;
                break;
            case 'H':
                if (read_number(v, &number)) {
                    get().pending->h = number;
                    get().pending->has_hd = true;
                }
                break;
            case 'D':
                if (read_number(v, &number)) {
                    get().pending->d = number;
                    get().pending->has_hd = true;
                }
                break;
            case 'P':
                if (read_number(v, &number)) get().p_value = static_cast<float>(number);
                break;
            case 'V':
                if (v.is_scalar() && v.is_text()) get().v_name = pool.upper(read_text(v).view());
                break;
            case 'E':
                if (v.is_list()) {
                    auto events = read_events(v);
                    if (!events.empty()) get().events = std::move(events);
                }
                break;
            default:
                break;
        }
    }
    if (!motion || !motion->pending) return;
    motion_t::pending_t& p = *motion->pending;
    // The sign of L chooses how H and D are meant, which can be settled only after the loop has
    // seen all keys. Positive: both count from L, so L 2, H 0.5, D 1 become l 2, h 2.5, d 3.
    // Negative: H and D stay as given and only the sign goes, so L -2 becomes l 2.
    if (p.l > 0.0) {
        p.h += p.l;
        p.d += p.l;
    } else if (p.l < 0.0) {
        p.l = -p.l;
    }
}

void read_figure(implement_t::figure_t& figure, char kind_key, const kdl::node_t& value, name_pool_t& pool) {
    for (const auto& [key, v] : *value.map()) {
        const std::string_view k = key.view();
        if (k == ".l") {
            auto add = [&](const kdl::node_t& n) {
                if (!n.is_text()) return;
                string_t text = read_text(n);
                if (!text.empty()) figure.locater_names.push_back(std::move(text));
            };
            if (const kdl::node_list_t* names = v.list())
                for (const kdl::node_t& n : *names) add(n);
            else
                add(v);
        } else if (k == ".s") {
            auto add = [&](const kdl::node_t& n) {
                // -1 marks an index that does not read, so a -1 written in the document is skipped
                // too.
                const int32_t index = n.int_or(-1);
                if (index != -1) figure.shadow_anchors.push_back(index);
            };
            if (const kdl::node_list_t* indices = v.list())
                for (const kdl::node_t& n : *indices) add(n);
            else
                add(v);
        } else if (k.size() == 2 && k[0] == '.') {
            // Without this, a map or list under another two-character dot key would be taken for a
            // motion by the branch below.
            continue;
        } else if (v.is_map() || v.is_list()) {
            // Both are set only when a motion entry is met. The test uses the document's own
            // letter, not the mapped kind: key "a" gives suffix style 1, while "A" fills the same
            // records with style 0.
            figure.suffix_style = kind_key == 'a' || kind_key == 's' ? 1 : 0;
            figure.mesh_flag = kind_key == 'm' ? 1 : 0;
            read_motion(figure, pool.upper(k), v, pool);
        }
    }
}

}  // namespace

// The name is used as given, so it must already be upper-cased to meet a record made by load. Both
// containers are node-based, which keeps returned references valid as records are added.
implement_t::figure_t& implement_t::shared_t::find(char kind, const string_t& name) { return kinds[kind][name]; }

const implement_t::figure_t* implement_t::shared_t::peek(char kind, const string_t& name) const {
    const auto k = kinds.find(kind);
    if (k == kinds.end()) return nullptr;
    const auto f = k->second.find(name);
    return f == k->second.end() ? nullptr : &f->second;
}

void implement_t::shared_t::load(const kdl::node_t& root) {
    const kdl::node_map_t* kind_map = root.map();
    if (!kind_map) return;
    name_pool_t pool;
    for (const auto& [key, figures] : *kind_map) {
        if (key.length() != 1 || !figures.is_map()) continue;
        const char letter = key.view()[0];
        const char kind = letter == 'a' ? 'A' : letter == 'm' ? 'M' : letter == 's' ? 'S' : letter;
        figures_t& records = kinds[kind];
        for (const auto& [name, value] : *figures.map()) {
            if (!value.is_map()) continue;
            read_figure(records[pool.upper(name.view())], letter, value, pool);
        }
    }
}

std::shared_ptr<implement_t::shared_t> implement_t::shared_t::read(std::span<const uint8_t> document) {
    auto table = std::make_shared<shared_t>();
    const kdl::node_t root = kdl::deserialize(document.data(), document.data() + document.size());
    table->load(root);
    return table;
}

std::shared_ptr<implement_t::shared_t> implement_t::shared_t::instance() {
    if (std::shared_ptr<shared_t> live = remembered_table().lock()) return live;
    auto table = std::make_shared<shared_t>();
    kdl::load_request_t request;
    request.name = "btPuppet";
    const kdl::document_t document = kdl::load_file(request);
    table->load(document.root());
    remembered_table() = table;
    return table;
}

// Only a weak reference is kept, so the caller must hold the table; a null one makes the next
// instance call load the document.
void implement_t::shared_t::remember(const std::shared_ptr<shared_t>& table) { remembered_table() = table; }

}  // namespace dunvel::puppet
