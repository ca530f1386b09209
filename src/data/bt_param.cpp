/*
 * Reads tunable records by action id from a data file and draws numbers and weighted id lists out
 * of them. The first find loads the table, and the getters then take the record it returned, so
 * they never touch the table themselves. List values share one selection rule, pick, which chooses
 * an element by start index and type. The weighted rows are built from the chosen map, and a
 * second step swaps their ids for unit rows.
 */
#include "data/bt_param.h"

#include "klib/kdl_format.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace dunvel::btParam {

namespace {

// Null means not loaded; find tests for that and fills it.
std::unique_ptr<holder_t>& table() {
    static std::unique_ptr<holder_t> holder;
    return holder;
}

const kdl::node_t& empty_record() {
    // This record lives outside the table, so a reference to it outlasts replace_table. Looking up
    // a key in it finds nothing, which leads the getters to their fallback.
    static const kdl::node_t record = kdl::node_t::new_map();
    return record;
}

int32_t decimal_int(const char* text) {
    // Text without leading digits reads as 0, which load skips. Values beyond the 32-bit range are
    // clamped to its ends rather than wrapped.
    return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text, nullptr, 10), INT32_MIN, INT32_MAX));
}

bool is_number(const kdl::node_t& node) {
    if (!node.is_scalar() || node.position() >= node.buffer_end()) return false;
    const uint8_t type = kdl::tag_type(*node.position());
    return type == kdl::kInt || type == kdl::kUInt || type == kdl::kReal;
}

double as_number(const kdl::node_t& node) { return node.as_double().first; }

const kdl::node_t* lookup(const kdl::node_t& record, const char* key) {
    return kdl::map_find(record, string_t(key));
}

// The first element from `from` on that passes `test`; past the end, the last
// element when it passes.
template <class Test>
const kdl::node_t* pick(const kdl::node_t::list_t& list, size_t from, Test test) {
    // A start inside the list never falls back to the last element or looks backward. With the
    // list 1, 2, "x" and a number test, start 1 gives 2, start 2 gives null, and start 5 tests
    // only "x" and also gives null.
    if (from < list.size()) {
        for (size_t i = from; i < list.size(); ++i)
            if (test(list[i])) return &list[i];
        return nullptr;
    }
    if (!list.empty() && test(list.back())) return &list.back();
    return nullptr;
}

void append(rows_t& out, double weight, const kdl::node_t& id_node) {
    const int32_t id = id_node.int_or(0);
    // Returning before both updates keeps the sum equal to the weights of the rows actually
    // stored.
    if (id == 0) return;
    out.rows.push_back({weight, id});
    out.sum += weight;
}

}  // namespace

std::unique_ptr<holder_t> load() {
    auto holder = std::make_unique<holder_t>();
    // The records point into this document, so the holder must own it for as long as they are
    // used.
    holder->document = kdl::load_file({"btParam", false, false});
    const kdl::node_t::map_t* root = holder->document.root().map();
    if (!root) return holder;
    for (const auto& [key, value] : *root) {
        if (!value.is_map()) continue;
        const int32_t id = decimal_int(key.c_str());
        // emplace keeps the first of two keys that read as the same number, such as "7" and "07".
        if (id != 0) holder->records.emplace(id, &value);
    }
    return holder;
}

void replace_table(std::unique_ptr<holder_t> holder) { table() = std::move(holder); }

const kdl::node_t& find(int32_t id) {
    if (!table()) table() = load();
    const auto& records = table()->records;
    auto it = records.lower_bound(id);
    // lower_bound gives the first id not less than the one asked for, so equality must still be
    // tested.
    return (it != records.end() && it->first == id) ? *it->second : empty_record();
}

double number(const kdl::node_t& record, const char* key, double fallback) {
    const kdl::node_t* v = lookup(record, key);
    if (!v) return fallback;
    if (const kdl::node_t::list_t* list = v->list()) {
        const kdl::node_t* n = pick(*list, 0, is_number);
        return n ? as_number(*n) : fallback;
    }
    return is_number(*v) ? as_number(*v) : fallback;
}

double value(const kdl::node_t& record, const char* key, double fallback, const std::function<uint32_t()>& index) {
    const kdl::node_t* v = lookup(record, key);
    if (!v) return fallback;
    if (const kdl::node_t::list_t* list = v->list()) {
        // The index source runs exactly once here, even for an empty list, which matters when
        // calling it changes state, as a random draw does.
        const kdl::node_t* n = pick(*list, index(), is_number);
        return n ? as_number(*n) : fallback;
    }
    return is_number(*v) ? as_number(*v) : fallback;
}

rows_t deliverable_rows(const kdl::node_t& record, size_t index, bool divide) {
    rows_t out;
    const kdl::node_t* v = lookup(record, "deliverable");
    const kdl::node_t::list_t* list = v ? v->list() : nullptr;
    if (!list) return out;
    const kdl::node_t* chosen = pick(*list, index, [](const kdl::node_t& n) { return n.is_map(); });
    if (!chosen) return out;
    for (const auto& [key, ids] : *chosen->map()) {
        const double weight = std::strtod(key.c_str(), nullptr);
        // Written as a negation so that NaN is rejected as well; a key that is no number reads as
        // 0 and is skipped too.
        if (!(weight > 0)) continue;
        if (const kdl::node_t::list_t* many = ids.list()) {
            if (many->empty()) continue;
            // A weight of 30 over three ids gives 10 each when divided, otherwise 30 each and a
            // sum of 90. The divisor is the full list size, so if one of the three ids is 0, its
            // share is lost and the sum is 20.
            const double w = divide ? weight / static_cast<double>(many->size()) : weight;
            for (const kdl::node_t& id : *many) append(out, w, id);
        } else {
            append(out, weight, ids);
        }
    }
    return out;
}

}  // namespace dunvel::btParam

namespace dunvel::data {

unit_rows_t deliverable_weights(const kdl::node_t& record, size_t index) {
    unit_rows_t out;
    for (const btParam::row_t& row : btParam::deliverable_rows(record, index, false).rows) {
        const info::unitinf_t unit = info::find_unitinf(row.id);
        if (!unit) continue;
        out.rows.push_back({row.weight, unit});
        // The sum is built anew from the kept rows, since the one from deliverable_rows still
        // includes ids that have no unit.
        out.sum += row.weight;
    }
    return out;
}

}  // namespace dunvel::data
