// Random trees written, read and written again must give the same bytes, and
// the tree read must hold the values written.
#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"
#include "kdl_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kdl {
namespace {

using test::bytes_t;

// Model of one value, kept apart from the library's own node type. The kind tells which field
// counts; text and binary share s. An entry holds a value_t by value, so entry_t can be defined
// only after this struct is complete.
struct value_t {
    enum kind_t { nil, boolean, i64, u64, f32, f64, text, binary, list, map } kind = nil;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    float f = 0;
    double d = 0;
    std::string s;
    std::vector<value_t> items;
    struct entry_t;
    std::vector<entry_t> entries;
};

struct value_t::entry_t {
    std::string first;
    value_t second;
};

// Builds random models from a seed. All draws come from one engine, so adding or reordering a pick
// changes what follows under the same seed.
class generator_t {
public:
    explicit generator_t(uint64_t seed) : rng_(seed) {}

    // Makes a list or map with 0 to 8 children, or 0 to 2 once depth passes 3. There a child is a
    // container one time in ten, which averages 0.1 nested containers per container, so the
    // recursion dies out.
    value_t container(int depth) {
        value_t v;
        v.kind = pick(2) ? value_t::list : value_t::map;
        const int n = static_cast<int>(pick(depth > 3 ? 3 : 9));
        std::set<std::string> keys;
        for (int k = 0; k < n; ++k) {
            value_t child = pick(depth > 3 ? 10 : 4) == 0 ? container(depth + 1) : scalar();
            if (v.kind == value_t::list) {
                v.items.push_back(std::move(child));
            } else {
                std::string key = pick(3) ? pooled_text() : random_text(40);
                // A repeated key is dropped together with its child. The reader keeps the first
                // value under a key, so a duplicate would be missing from the tree and from the
                // bytes written back.
                if (keys.insert(key).second) v.entries.push_back({key, std::move(child)});
            }
        }
        return v;
    }

private:
    uint64_t pick(uint64_t n) { return rng_() % n; }
    // An integer of a random bit length, so that every width shows up.
    uint64_t bits() {
        const unsigned length = static_cast<unsigned>(pick(65));
        // Zero length is handled apart because shifting a 64-bit value by 64 is undefined. A
        // length of 3 shifts by 61 and leaves a value from 0 to 7.
        return length == 0 ? 0 : rng_() >> (64 - length);
    }
    // The length runs from 0 to max inclusive, so empty texts and keys occur. Bytes run from 1 to
    // 255: no NUL, but quotes, control characters and invalid UTF-8 are possible.
    std::string random_text(size_t max) {
        std::string s(pick(max + 1), ' ');
        for (char& c : s) c = static_cast<char>(1 + pick(255));
        return s;
    }
    // Short texts that repeat, for the key table.
    std::string pooled_text() {
        static const char* const pool[] = {"hp", "mp", "id", "name", "level", "x", "items", "flags", "A"};
        return pool[pick(std::size(pool))];
    }
    value_t scalar() {
        value_t v;
        switch (pick(9)) {
        case 0: v.kind = value_t::nil; break;
        case 1: v.kind = value_t::boolean, v.b = pick(2); break;
        case 2: v.kind = value_t::i64, v.i = static_cast<int64_t>(bits()) * (pick(2) ? 1 : -1); break;
        case 3: v.kind = value_t::u64, v.u = bits(); break;
        // Gives multiples of 1/8 from -100 to 150, which a float holds exactly: a pick of 804
        // gives 100.5 - 100 = 0.5. Six significant digits, the stream's default, print them in
        // full.
        case 4: v.kind = value_t::f32, v.f = static_cast<float>(pick(2001)) / 8.0f - 100.0f; break;
        case 5: {
            v.kind = value_t::f64;
            const double choices[] = {0.1, 1.0 / 3, 0.5, -2.25, 1e300, 123456789.125, INFINITY, 0.0};
            v.d = choices[pick(std::size(choices))] * (pick(2) ? 1 : 3);
            break;
        }
        case 6: v.kind = value_t::text, v.s = pick(2) ? pooled_text() : random_text(300); break;
        case 7: v.kind = value_t::binary, v.s = random_text(20); break;
        // About one draw in 700 here gives 70000 characters, more than a two-byte length can
        // express (65535). The rest give "zzz".
        default: v.kind = value_t::text, v.s = std::string(pick(70000) < 100 ? 70000 : 3, 'z'); break;
        }
        return v;
    }

    std::mt19937_64 rng_;
};

void write(writer_t& w, const value_t& v) {
    switch (v.kind) {
    case value_t::nil: w.put_nil(); break;
    case value_t::boolean: w.put_bool(v.b); break;
    case value_t::i64: w.put_int64(v.i); break;
    case value_t::u64: w.put_uint64(v.u); break;
    case value_t::f32: w.put_f32(v.f); break;
    case value_t::f64: w.put_f64(v.d); break;
    case value_t::text: w.put_string(v.s.data(), static_cast<int>(v.s.size())); break;
    case value_t::binary: {
        auto* p = reinterpret_cast<const uint8_t*>(v.s.data());
        w.put_binary(p, p + v.s.size());
        break;
    }
    // Items go to the nested writer, not to w, and that writer's scope ends before the next
    // sibling is written.
    case value_t::list: {
        auto scope = writer_t::open_list(w);
        for (const value_t& item : v.items) write(scope, item);
        break;
    }
    case value_t::map: {
        auto scope = writer_t::open_map(w);
        for (const auto& [key, item] : v.entries) {
            scope.put_string(key.data(), static_cast<int>(key.size()));
            write(scope, item);
        }
        break;
    }
    }
}

// Writes a read node back the way its value was first written.
void write(writer_t& w, const node_t& n) {
    if (n.is_list()) {
        auto scope = writer_t::open_list(w);
        for (const node_t& item : *n.list()) write(scope, item);
        return;
    }
    if (n.is_map()) {
        auto scope = writer_t::open_map(w);
        for (const auto& [key, item] : *n.map()) {
            scope.put_string(key);
            write(scope, item);
        }
        return;
    }
    // The tag may also carry the close bit 0x80 of a container that ended just before it, so the
    // switch works on tag_type and not on the raw byte.
    const uint8_t tag = *n.position();
    switch (tag_type(tag)) {
    case kNil: w.put_nil(); break;
    case kFalse: w.put_bool(false); break;
    case kTrue: w.put_bool(true); break;
    case kInt: w.put_int64(n.as_int64().first); break;
    case kUInt: w.put_uint64(n.as_uint64().first); break;
    case kReal:
        // This is the width code, not a byte count: code 4 marks an eight-byte double (0x46), code
        // 3 a four-byte float (0x36). Keeping the original width is needed for identical bytes.
        if (tag_width(tag) == 4)
            w.put_f64(n.as_double().first);
        else
            w.put_f32(static_cast<float>(n.as_double().first));
        break;
    case kText:
    // With a key table a text may be stored as a reference. text() resolves it, and the writer is
    // handed the plain text again, as on the first pass.
    case kKeyRef: w.put_string(n.text().first); break;
    case kBinary: {
        const auto bytes = n.as_binary().first;
        w.put_binary(bytes.data(), bytes.data() + bytes.size());
        break;
    }
    // FAIL() returns from this call alone and needs a void function; the callers carry on with the
    // next item.
    default: FAIL() << "unexpected tag " << int(tag);
    }
}

// What kdl::dump gives for the tree of a model.
void expected_dump(std::ostream& os, const value_t& v) {
    switch (v.kind) {
    case value_t::nil: os << "null"; break;
    case value_t::boolean: os << (v.b ? "true" : "false"); break;
    case value_t::i64: os << v.i; break;
    case value_t::u64: os << v.u; break;
    // Negative zero compares equal to 0, so either zero prints as "0" and never as "-0".
    case value_t::f32: os << static_cast<double>(v.f == 0 ? 0.0f : v.f); break;
    case value_t::f64: os << (v.d == 0 ? 0.0 : v.d); break;
    case value_t::text: os << '"' << v.s << '"'; break;
    // Just the size is shown, so the dump can't reveal a wrong byte inside a binary.
    case value_t::binary: os << "(binary:" << v.s.size() << ')'; break;
    case value_t::list: {
        os << '[';
        for (size_t k = 0; k < v.items.size(); ++k) {
            if (k) os << ',';
            expected_dump(os, v.items[k]);
        }
        os << ']';
        break;
    }
    case value_t::map: {
        os << '{';
        for (size_t k = 0; k < v.entries.size(); ++k) {
            if (k) os << ',';
            os << '"' << v.entries[k].first << "\":";
            expected_dump(os, v.entries[k].second);
        }
        os << '}';
        break;
    }
    }
}

// The root must be a list or a map. The document writer already stands for that container, so its
// children are written directly; passing the root itself to write() would nest it once more,
// turning [1] into [[1]].
bytes_t write_document(const value_t& root, bool key_table) {
    auto doc = root.kind == value_t::list ? writer_t::new_list_document(key_table)
                                          : writer_t::new_map_document(key_table);
    if (root.kind == value_t::list) {
        for (const value_t& item : root.items) write(doc, item);
    } else {
        for (const auto& [key, item] : root.entries) {
            doc.put_string(key.data(), static_cast<int>(key.size()));
            write(doc, item);
        }
    }
    bytes_t out;
    doc.finish(out);
    return out;
}

// Takes the same steps for a tree that was read. Entries must be visited in document order, or the
// bytes would differ from the first writing.
bytes_t write_document(const node_t& root, bool key_table) {
    auto doc = root.is_list() ? writer_t::new_list_document(key_table) : writer_t::new_map_document(key_table);
    if (root.is_list()) {
        for (const node_t& item : *root.list()) write(doc, item);
    } else {
        for (const auto& [key, item] : *root.map()) {
            doc.put_string(key);
            write(doc, item);
        }
    }
    bytes_t out;
    doc.finish(out);
    return out;
}

TEST(KdlRoundTrip, RandomTreesReadAndWriteBackByteForByte) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        generator_t gen(seed);
        const value_t model = gen.container(0);
        std::ostringstream want;
        expected_dump(want, model);
        // The key table changes the encoding but not the tree, so both passes share one expected
        // dump.
        for (bool key_table : {false, true}) {
            const bytes_t first = write_document(model, key_table);
            // The tree's scalars point into first, which therefore has to stay alive and unchanged
            // while the tree or its copy is in use.
            const node_t tree = deserialize(first.data(), first.data() + first.size());
            // Comparing with the model comes first because equal bytes prove only that the two
            // writings agree, not that they hold the model's values.
            ASSERT_EQ(test::dumped(tree), want.str()) << "seed " << seed << " key table " << key_table;
            const bytes_t second = write_document(tree, key_table);
            ASSERT_EQ(first, second) << "seed " << seed << " key table " << key_table;
            ASSERT_EQ(write_document(tree.copy(), key_table), first) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace kdl
