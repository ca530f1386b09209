// Writing and reading a save-sized tagged-value document (a few thousand
// values: records in maps, long lists of numbers, texts), against msgpack-c
// on the same tree in the same process. The figures to compare are the
// ratios kdl / msgpack of the Write and Read pairs, at each size: the
// argument is how many save documents the tree holds (1: the document
// itself; more: a map of that many, under keys "0", "1", ...). The walk over
// the tree alone, in the same run, shows what of the growth with size is the
// tree's and not the writers'.
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <msgpack.hpp>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Freed memory stays in the process: otherwise the allocator hands the top
// of the heap back after every document and the figures measure the cost of
// page faults (which varies wildly on virtual machines) more than the code.
const bool kept_heap = [] {
    // The lambda runs while the namespace's variables are initialised, so the setting is in place
    // before the first benchmark allocates. 256 << 20 is 256 MiB: free memory at the top of the
    // heap stays with the process until it exceeds that.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return true;
}();

// One node of the tree. kind decides which field the writers read; the others keep their defaults.
// The fields lie side by side rather than in a union, so even a boolean node carries the string
// and both vectors, which makes the tree much larger in memory than its encoded bytes.
struct value_t {
    enum kind_t { integer, unsigned_integer, single, real, text, boolean, list, map } kind = integer;
    int64_t i = 0;
    uint64_t u = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::string s;
    std::vector<value_t> items;
    // An entry holds a value_t by value, so it can only be completed after value_t. std::vector
    // accepts the incomplete element type here.
    struct entry_t;
    std::vector<entry_t> entries;
};

// Entries sit in a vector and are written in insertion order; nothing looks for duplicate keys.
struct value_t::entry_t {
    std::string first;
    value_t second;
};

// Every random draw comes from one generator with a fixed seed, so the order of the calls below is
// part of the data: adding, removing or swapping a draw changes all values drawn after it, and
// figures from before and after no longer describe the same tree.
class tree_builder {
public:
    // Builds one document of 3915 values, containers included and keys not counted. More than half
    // are the stored items: 300 maps of 6 fields plus their list make 2101.
    value_t save_document() {
        value_t root = map();
        add(root, "inf", integer(3));
        value_t ivalue = list();
        // pick(4) is nonzero three times in four, giving a number below 100; otherwise the number
        // ranges up to 2147483647. The list thus mixes small integers with ones that need four
        // bytes.
        for (int k = 0; k < 512; ++k) ivalue.items.push_back(integer(pick(4) ? pick(100) : pick(1u << 31)));
        add(root, "ivalue", std::move(ivalue));
        value_t fvalue = list();
        // Two in three are quarters, such as 99 * 0.25 = 24.75, which a float holds exactly; the
        // rest are sevenths, most of which have no exact binary form.
        for (int k = 0; k < 64; ++k) fvalue.items.push_back(real(pick(3) ? pick(100) * 0.25 : pick(1000) / 7.0));
        add(root, "fvalue", std::move(fvalue));
        value_t svalue = list();
        for (int k = 0; k < 64; ++k) svalue.items.push_back(text(8 + pick(16)));
        add(root, "svalue", std::move(svalue));

        value_t pc = map();
        add(pc, "name", text(12));
        add(pc, "level", integer(57));
        add(pc, "hp", integer(812));
        // Above the signed 32-bit maximum of 2147483647 but still within 32 unsigned bits.
        add(pc, "exp", unsigned_integer(3'000'000'000u));
        value_t belongings = list();
        for (int k = 0; k < 60; ++k) belongings.items.push_back(item());
        add(pc, "items", std::move(belongings));
        add(root, "pc", std::move(pc));

        value_t storage = list();
        for (int k = 0; k < 300; ++k) storage.items.push_back(item());
        add(root, "storage", std::move(storage));

        value_t valets = map();
        for (int k = 0; k < 40; ++k) {
            value_t v = map();
            add(v, "kind", integer(0x03000000 + pick(500)));
            value_t youkon = list();
            for (int j = 0; j < 3; ++j) youkon.items.push_back(integer(pick(50)));
            add(v, "youkon", std::move(youkon));
            add(v, "away", boolean(pick(2)));
            value_t level = map();
            add(level, "level", integer(pick(99)));
            add(level, "best", integer(pick(99)));
            add(level, "exp", unsigned_integer(pick(1u << 24)));
            add(v, "level", std::move(level));
            add(valets, std::to_string(1000 + k), std::move(v));
        }
        add(root, "dvalet", std::move(valets));

        value_t flags = list();
        for (int k = 0; k < 200; ++k) flags.items.push_back(boolean(pick(2)));
        add(root, "flags", std::move(flags));
        value_t log = list();
        for (int k = 0; k < 100; ++k) log.items.push_back(text(20 + pick(40)));
        add(root, "log", std::move(log));
        return root;
    }

private:
    // Gives 0 to n - 1; n must not be 0. A plain remainder is used on mt19937, whose sequence the
    // standard fixes, so the tree is the same with any standard library, which
    // std::uniform_int_distribution would not promise.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    static value_t of(value_t::kind_t kind) {
        value_t v;
        v.kind = kind;
        return v;
    }
    static value_t map() { return of(value_t::map); }
    static value_t list() { return of(value_t::list); }
    static value_t integer(int64_t i) {
        value_t v = of(value_t::integer);
        v.i = i;
        return v;
    }
    static value_t unsigned_integer(uint64_t u) {
        value_t v = of(value_t::unsigned_integer);
        v.u = u;
        return v;
    }
    static value_t single(float f) {
        value_t v = of(value_t::single);
        v.f = f;
        return v;
    }
    static value_t real(double d) {
        value_t v = of(value_t::real);
        v.d = d;
        return v;
    }
    static value_t boolean(bool b) {
        value_t v = of(value_t::boolean);
        v.b = b;
        return v;
    }
    // Takes one draw per letter. Where the length is random too, it is drawn first, as the
    // argument.
    value_t text(size_t n) {
        value_t v = of(value_t::text);
        v.s.resize(n);
        for (char& c : v.s) c = static_cast<char>('a' + pick(26));
        return v;
    }
    // m must be of kind map: the writers look at entries for that kind alone.
    static void add(value_t& m, std::string key, value_t v) { m.entries.push_back({std::move(key), std::move(v)}); }
    value_t item() {
        value_t v = map();
        add(v, "id", integer(0x01000000 + pick(3000)));
        add(v, "flags", unsigned_integer(pick(64)));
        add(v, "count", integer(1 + pick(20)));
        add(v, "level", single(static_cast<float>(pick(40)) * 0.5f));
        // Zero at least two times in three, as pick(3) has to give 0 before a second draw is made.
        add(v, "append1", integer(pick(3) ? 0 : pick(100000)));
        add(v, "append2", integer(pick(3) ? 0 : pick(100000)));
        return v;
    }

    std::mt19937 rng_{20240601};
};

// Builds the tree for a scale on first request and keeps it until exit. References stay valid when
// other scales are added, because std::map does not move its nodes. Lookup and insertion take no
// lock, so calls must come from one thread at a time.
const value_t& document(int64_t scale = 1) {
    static std::map<int64_t, value_t> docs;
    auto it = docs.find(scale);
    if (it != docs.end()) return it->second;
    tree_builder builder;
    value_t doc;
    if (scale == 1) {
        doc = builder.save_document();
    } else {
        doc.kind = value_t::map;
        // One builder makes all the copies, so they differ from each other, but a new builder
        // starts from the same seed: entry "0" equals the whole document of scale 1.
        for (int64_t k = 0; k < scale; ++k) doc.entries.push_back({std::to_string(k), builder.save_document()});
    }
    return docs.emplace(scale, std::move(doc)).first->second;
}

void write_kdl(kdl::writer_t& w, const value_t& v) {
    switch (v.kind) {
    case value_t::integer: w.put_int64(v.i); break;
    case value_t::unsigned_integer: w.put_uint64(v.u); break;
    case value_t::single: w.put_f32(v.f); break;
    case value_t::real: w.put_f64(v.d); break;
    case value_t::text: w.put_string(v.s.data(), static_cast<int>(v.s.size())); break;
    case value_t::boolean: w.put_bool(v.b); break;
    case value_t::list: {
        // Children go to the scope, not to w. The braces of the case end the scope's life before
        // the caller writes the next sibling to w.
        auto scope = kdl::writer_t::open_list(w);
        for (const value_t& item : v.items) write_kdl(scope, item);
        break;
    }
    case value_t::map: {
        auto scope = kdl::writer_t::open_map(w);
        for (const auto& [key, item] : v.entries) {
            // Key and value are told apart by order alone, so each key must come directly before
            // its value.
            scope.put_string(key.data(), static_cast<int>(key.size()));
            write_kdl(scope, item);
        }
        break;
    }
    }
}

// The root must be a map. new_map_document already stands for it, so its entries are written
// directly; passing root to write_kdl would nest a second map inside. finish comes after the last
// put.
std::vector<uint8_t> kdl_bytes(const value_t& root) {
    auto doc = kdl::writer_t::new_map_document();
    for (const auto& [key, item] : root.entries) {
        doc.put_string(key.data(), static_cast<int>(key.size()));
        write_kdl(doc, item);
    }
    std::vector<uint8_t> out;
    doc.finish(out);
    return out;
}

// Unlike the scopes of write_kdl, msgpack states the element count ahead of the elements, so
// exactly that many must follow.
template <class Packer> void write_msgpack(Packer& pk, const value_t& v) {
    switch (v.kind) {
    case value_t::integer: pk.pack_int64(v.i); break;
    case value_t::unsigned_integer: pk.pack_uint64(v.u); break;
    case value_t::single: pk.pack_float(v.f); break;
    case value_t::real: pk.pack_double(v.d); break;
    case value_t::text:
        pk.pack_str(static_cast<uint32_t>(v.s.size()));
        pk.pack_str_body(v.s.data(), static_cast<uint32_t>(v.s.size()));
        break;
    case value_t::boolean: v.b ? pk.pack_true() : pk.pack_false(); break;
    case value_t::list:
        pk.pack_array(static_cast<uint32_t>(v.items.size()));
        for (const value_t& item : v.items) write_msgpack(pk, item);
        break;
    case value_t::map:
        // The count is of pairs: an item's header says 6 and 12 objects follow.
        pk.pack_map(static_cast<uint32_t>(v.entries.size()));
        for (const auto& [key, item] : v.entries) {
            pk.pack_str(static_cast<uint32_t>(key.size()));
            pk.pack_str_body(key.data(), static_cast<uint32_t>(key.size()));
            write_msgpack(pk, item);
        }
        break;
    }
}

msgpack::sbuffer msgpack_bytes(const value_t& root) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    write_msgpack(pk, root);
    return buffer;
}

void BM_Write_kdl(benchmark::State& state) {
    const int64_t scale = state.range(0);
    const value_t& doc = document(scale);
    // Declared outside the loop because out is gone after each pass. The tree is built before
    // timing starts, while allocating and freeing the output is timed.
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out = kdl_bytes(doc);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Write_msgpack(benchmark::State& state) {
    const int64_t scale = state.range(0);
    const value_t& doc = document(scale);
    size_t bytes = 0;
    for (auto _ : state) {
        msgpack::sbuffer out = msgpack_bytes(doc);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Read_kdl(benchmark::State& state) {
    const int64_t scale = state.range(0);
    // Encoded once, untimed; the buffer outlives each root read from it.
    const std::vector<uint8_t> bytes = kdl_bytes(document(scale));
    for (auto _ : state) {
        kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        benchmark::DoNotOptimize(root.map());
    }
}

void BM_Read_msgpack(benchmark::State& state) {
    const int64_t scale = state.range(0);
    const msgpack::sbuffer bytes = msgpack_bytes(document(scale));
    for (auto _ : state) {
        // The handle owns the unpacked objects, so freeing them at the end of the pass is part of
        // the time.
        msgpack::object_handle root = msgpack::unpack(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(root.get().via.map.ptr);
    }
}

// The walk both writers make over the tree, writing nothing: how the cost of
// visiting the values alone grows with the size (the tree outgrows the
// caches long before the bytes written do).
uint64_t walk(const value_t& v) {
    switch (v.kind) {
    case value_t::integer: return static_cast<uint64_t>(v.i);
    case value_t::unsigned_integer: return v.u;
    // Takes the bits as they are, since converting an out-of-range float to an integer would be
    // undefined.
    case value_t::single: return std::bit_cast<uint32_t>(v.f);
    case value_t::real: return std::bit_cast<uint64_t>(v.d);
    // Reading the first character touches the text's own storage, which for longer strings lies
    // apart from the node; the test covers empty texts.
    case value_t::text: return v.s.size() + static_cast<uint8_t>(v.s.empty() ? 0 : v.s[0]);
    case value_t::boolean: return v.b;
    case value_t::list: {
        uint64_t sum = v.items.size();
        for (const value_t& item : v.items) sum += walk(item);
        return sum;
    }
    case value_t::map: {
        uint64_t sum = v.entries.size();
        for (const auto& [key, item] : v.entries) sum += key.size() + walk(item);
        return sum;
    }
    }
    return 0;
}

void BM_Walk_tree(benchmark::State& state) {
    const value_t& doc = document(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(walk(doc));
}

// Arg becomes state.range(0). In a full run this benchmark comes first and builds the three trees
// that the others then reuse; at 100 the tree has 391501 values.
BENCHMARK(BM_Walk_tree)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_Write_kdl)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_Write_msgpack)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_Read_kdl)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_Read_msgpack)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
