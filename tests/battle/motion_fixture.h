// Motion table documents for tests, written with the tagged-document writer:
// values built as a small tree, then a root map of motion ids to maps of
// variants to entries.
#pragma once

#include "klib/kdl_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace motiontest {

struct value {
    enum kind_t { i, u, d, s, nil, list } kind = nil;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    std::vector<value> items;
};

inline value I(int64_t v) { return {value::i, v, 0.0, {}, {}}; }
inline value U(uint64_t v) { return {value::u, static_cast<int64_t>(v), 0.0, {}, {}}; }
inline value D(double v) { return {value::d, 0, v, {}, {}}; }
inline value S(std::string v) { return {value::s, 0, 0.0, std::move(v), {}}; }
inline value N() { return {}; }
inline value L(std::vector<value> items) { return {value::list, 0, 0.0, {}, std::move(items)}; }

inline void put(kdl::writer_t& w, const value& v) {
    switch (v.kind) {
    case value::i: w.put_int64(v.integer); break;
    case value::u: w.put_uint64(static_cast<uint64_t>(v.integer)); break;
    case value::d: w.put_f64(v.real); break;
    case value::s: w.put_string(v.text.c_str(), static_cast<int>(v.text.size())); break;
    case value::nil: w.put_nil(); break;
    case value::list: {
        auto scope = kdl::writer_t::open_list(w);
        for (const value& item : v.items) put(scope, item);
        break;
    }
    }
}

// One motion id (as its key text) and its variants (key text, entry).
struct motion {
    std::string id;
    std::vector<std::pair<std::string, value>> variants;
};

inline std::vector<uint8_t> document(const std::vector<motion>& motions) {
    auto doc = kdl::writer_t::new_map_document();
    for (const motion& m : motions) {
        doc.put_string(m.id.c_str());
        auto variants = kdl::writer_t::open_map(doc);
        for (const auto& [key, entry] : m.variants) {
            variants.put_string(key.c_str());
            put(variants, entry);
        }
    }
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}

}  // namespace motiontest
