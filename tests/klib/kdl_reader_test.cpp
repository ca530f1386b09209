#include "klib/kdl_reader.h"

#include "klib/kdl_format.h"
#include "kdl_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace kdl {
namespace {

using test::bytes_t;
using test::dumped;
using test::hex;

node_t read(const bytes_t& b, bool lower = false) { return deserialize(b.data(), b.data() + b.size(), lower); }

// A scalar alone in its own exactly-sized buffer, so that reading past its end is caught.
struct scalar_buffer {
    explicit scalar_buffer(const bytes_t& b) : data(new uint8_t[b.size()]), size(b.size()) {
        std::copy(b.begin(), b.end(), data.get());
    }
    const uint8_t* begin() const { return data.get(); }
    const uint8_t* end() const { return data.get() + size; }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

TEST(KdlReader, ScalarReadersByTypeAndWidth) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        bytes_t bytes;
        std::pair<int32_t, bool> i32;
        std::pair<uint32_t, bool> u32;
        std::pair<int64_t, bool> i64;
        std::pair<uint64_t, bool> u64;
        std::pair<double, bool> real;
        std::pair<bool, bool> truth;
        std::pair<std::string, bool> text;
    };
    const Row rows[] = {
        {{0x04}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {false, true}, {"0", true}},
        {{0x14, 0xFF}, {-1, true}, {UINT32_MAX, true}, {-1, true}, {UINT64_MAX, true}, {-1, true}, {true, true},
         {"-1", true}},
        {{0x15, 0xFF}, {255, true}, {255, true}, {255, true}, {255, true}, {255, true}, {true, true}, {"255", true}},
        {{0x35, 0xFF, 0xFF, 0xFF, 0xFF}, {-1, true}, {UINT32_MAX, true}, {4294967295, true}, {4294967295, true},
         {4294967295.0, true}, {true, true}, {"4294967295", true}},
        {{0x44, 0, 0, 0, 0, 0, 1, 0, 0}, {0, true}, {0, true}, {1099511627776, true}, {1099511627776, true},
         {1099511627776.0, true}, {true, true}, {"1099511627776", true}},
        {{0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {-1, true}, {UINT32_MAX, true}, {-1, true},
         {UINT64_MAX, true}, {18446744073709551615.0, true}, {true, true}, {"18446744073709551615", true}},
        {{0x36, 0x00, 0x00, 0x20, 0xC0}, {-2, true}, {4294967294u, true}, {-2, true}, {UINT64_MAX - 1, true},
         {-2.5, true}, {true, true}, {"-2.5", true}},
        {{0x46, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, {0, true}, {0, true}, {0, true}, {0, true},
         {0.1, true}, {true, true}, {"0.1", true}},
        {{0x06}, {0, true}, {0, true}, {0, true}, {0, true}, {0, true}, {false, true}, {"0", true}},
        // Floats that no integer holds give the processor's integer indefinite.
        {{0x36, 0x00, 0x00, 0x80, 0x7F}, {INT32_MIN, true}, {0, true}, {INT64_MIN, true}, {1ull << 63, true},
         {inf, true}, {true, true}, {"inf", true}},
        {{0x16, 0x01}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {true, true}, {"", false}},
        // A number in a text is parsed, but reported as a failure.
        {{0x17, 0x02, '1', '2'}, {12, false}, {12, false}, {12, false}, {12, false}, {12, false}, {false, false},
         {"12", true}},
        {{0x17, 0x03, '2', '.', '7'}, {2, false}, {2, false}, {2, false}, {2, false}, {2.7, false}, {false, false},
         {"2.7", true}},
        {{0x07}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"", true}},
        {{0x01}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"null", true}},
        {{0x02}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, true}, {"false", true}},
        {{0x83}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {true, true}, {"true", true}},
        {{0x0A}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"binary(size:0)", true}},
        {{0x1A, 0x02, 0x01, 0x02}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false},
         {"binary(size:2)", true}},
        {{0x0C}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"unknown", false}},
        {{0x00}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"unknown", false}},
        // Invalid width code.
        {{0x54}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"", false}},
        // Truncated fields and texts.
        {{0x34, 0x01, 0x02, 0x03}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false},
         {"", false}},
        {{0x17, 0x05, 'a'}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"", false}},
        {{0x27, 0x01}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"", false}},
        {{0x4A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {0, false}, {0, false}, {0, false}, {0, false},
         {0, false}, {false, false}, {"", false}},
        // A key reference without a key table.
        {{0x0B}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"", false}},
        // A container's text is its dump, read from here (its own close bit ignored).
        {{0x08}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {false, false}, {"[]", true}},
        {{0x89, 0x17, 0x01, 'k', 0x14, 0x01, 0x80, 0x03}, {0, false}, {0, false}, {0, false}, {0, false},
         {0, false}, {false, false}, {"{\"k\":1}", true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex(r.bytes));
        const scalar_buffer buf(r.bytes);
        const uint8_t* p = buf.begin();
        const uint8_t* e = buf.end();
        EXPECT_EQ(read_int(p, e), r.i32);
        EXPECT_EQ(read_uint(p, e), r.u32);
        EXPECT_EQ(read_int64(p, e), r.i64);
        EXPECT_EQ(read_uint64(p, e), r.u64);
        EXPECT_EQ(read_double(p, e), r.real);
        EXPECT_EQ(read_bool(p, e), r.truth);
        const auto [text, ok] = to_string(p, e);
        EXPECT_EQ(std::pair(text.str(), ok), r.text);
    }
}

TEST(KdlReader, BinaryViewRawLengthAndSkip) {
    const bytes_t bin = {0x1A, 0x02, 0xBE, 0xEF, 0x01};
    const auto [view, ok] = read_binary(bin.data(), bin.data() + bin.size());
    ASSERT_TRUE(ok);
    EXPECT_EQ(view.data(), bin.data() + 2);
    EXPECT_EQ(view.size(), 2u);
    EXPECT_FALSE(read_binary(bin.data() + 4, bin.data() + bin.size()).second);  // nil is no binary

    const bytes_t text = {0x27, 0x2C, 0x01};
    EXPECT_EQ(read_uint(text.data(), text.data() + 3, nullptr, true), std::pair(300u, true));
    EXPECT_EQ(read_uint(text.data(), text.data() + 2, nullptr, true), std::pair(0u, false));

    struct Case {
        bytes_t bytes;
        size_t next;
    };
    const Case cases[] = {
        {{0x04, 0xFF}, 1},       {{0x24, 0x01, 0x02, 0xFF}, 3},
        {{0x17, 0x02, 'a', 'b', 0xFF}, 4},
        {{0x1A, 0x01, 0x00, 0xFF}, 3},
        {{0x08, 0x04}, 1},       {{0x19, 0x04}, 1},  // a container tag alone, whatever its width
        {{0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 9},
        {{0x54, 0xFF}, 1},       // invalid width: the tag alone
        {{0x17, 0x09, 'a'}, 3},  // runs past the end: stops at the end
        {{0x44, 0x01}, 2},       {{0x47, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 10},
    };
    for (const Case& c : cases) {
        const scalar_buffer buf(c.bytes);
        EXPECT_EQ(skip(buf.begin(), buf.end()) - buf.begin(), static_cast<ptrdiff_t>(c.next)) << hex(c.bytes);
    }
}

TEST(KdlReader, NodesOfOtherKindsReadAsFailure) {
    const bytes_t bytes = {0x08, 0x14, 0x0C, 0x17, 0x02, '1', '2', 0x80};
    node_t list = read(bytes);
    ASSERT_TRUE(list.is_list());
    const node_t& number = (*list.list())[0];
    const node_t& text = (*list.list())[1];
    EXPECT_EQ(number.as_int(), std::pair(12, true));
    EXPECT_EQ(text.as_int(), std::pair(12, false));
    EXPECT_TRUE(text.is_text());
    EXPECT_FALSE(number.is_text());
    EXPECT_EQ(text.int_or(-1), -1);
    EXPECT_EQ(number.int_or(-1), 12);
    EXPECT_EQ(number.double_or(-1), 12.0);
    EXPECT_TRUE(number.bool_or(false));

    const node_t* const others[] = {&list, nullptr};
    for (const node_t* n : others) {
        const node_t empty;
        const node_t& node = n ? *n : empty;
        EXPECT_EQ(node.as_int(), std::pair(0, false));
        EXPECT_EQ(node.as_uint64(), std::pair(uint64_t{0}, false));
        EXPECT_EQ(node.as_bool(), std::pair(false, false));
        EXPECT_FALSE(node.as_binary().second);
        EXPECT_EQ(node.text().first.str(), "");
        EXPECT_FALSE(node.text().second);
        EXPECT_FALSE(node.is_text());
        EXPECT_EQ(node.int_or(7), 7);
        EXPECT_EQ(node.double_or(0.5), 0.5);
        EXPECT_TRUE(node.bool_or(true));
    }

    // A 4-byte integer cut off by the end of the buffer.
    const bytes_t cut = {0x08, 0x34, 0x01, 0x02};
    const node_t cut_list = read(cut);
    EXPECT_EQ((*cut_list.list())[0].as_int(), std::pair(0, false));
    EXPECT_EQ((*cut_list.list())[0].int_or(7), 7);

    int64_t target = 99;
    EXPECT_FALSE(read_int64_into(target, text));
    EXPECT_EQ(target, 99);
    EXPECT_FALSE(read_int64_into(target, list));
    EXPECT_EQ(target, 99);
    EXPECT_TRUE(read_int64_into(target, number));
    EXPECT_EQ(target, 12);
}

TEST(KdlReader, DocumentStructure) {
    struct Case {
        bytes_t bytes;
        std::string dump;
    };
    const Case cases[] = {
        {{}, "(empty)"},
        {{0x08, 0x08, 0x14, 0x01, 0x81, 0x80}, "[[1],null]"},
        {{0x09, 0x17, 0x01, 0x61, 0x03, 0x80}, "{\"a\":true}"},
        // Key table: hp, mp; then a reference past its end.
        {{0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00, 0x08, 0x0B, 0x1B, 0x01, 0x0B, 0x1B, 0x02, 0x80},
         "[\"hp\",\"mp\",\"hp\",\"\"]"},
        // A key reference past the table is the empty key.
        {{0x00, 0x01, 'a', 0x00, 0x09, 0x1B, 0x05, 0x03, 0x80}, "{\"\":true}"},
        // An empty key table, then the root.
        {{0x00, 0x00, 0x08, 0x03, 0x80}, "[true]"},
        // A close with nothing open ends reading; so does the root's close.
        {{0x80, 0x08, 0x03, 0x80}, "(empty)"},
        {{0x08, 0x14, 0x01, 0x80, 0x14, 0x02}, "[1]"},
        // A scalar root; a second root value is not read.
        {{0x14, 0x05, 0x14, 0x06}, "5"},
        // Truncated buffers keep what was read.
        {{0x08, 0x14, 0x01, 0x08, 0x03}, "[1,[true]]"},
        {{0x08, 0x34, 0x01, 0x02}, "[0]"},
        // Unknown types and widths become scalars that read as failures.
        {{0x08, 0x0C, 0x54, 0x14, 0x01, 0x80}, "[(error),0,1]"},
        {{0x08, 0x1A, 0x02, 0x00, 0x00, 0x80}, "[(binary:2)]"},
        // A close right after a key is that key's value (type 0).
        {{0x09, 0x17, 0x01, 'a', 0x80, 0x80}, "{\"a\":(unknown)}"},
        // A merged close with a key: closes the inner map, then starts a key of the outer one.
        {{0x09, 0x17, 0x01, 'a', 0x09, 0x17, 0x01, 'b', 0x04, 0x97, 0x01, 'c', 0x05, 0x80},
         "{\"a\":{\"b\":0},\"c\":0}"},
        // Numeric and literal keys use their text.
        {{0x09, 0x14, 0x05, 0x03, 0x01, 0x02, 0x80}, "{\"5\":true,\"null\":false}"},
        // The first value under a key stays.
        {{0x09, 0x17, 0x01, 'a', 0x14, 0x01, 0x17, 0x01, 'a', 0x08, 0x03, 0x80, 0x80}, "{\"a\":1}"},
        // A key table entry running past the end ends the document.
        {{0x00, 0x05, 'a', 'b'}, "(empty)"},
        {{0x00, 0x01, 'a'}, "(empty)"},
        // A list or map where a key belongs ends reading.
        {{0x09, 0x17, 0x01, 'a', 0x03, 0x08, 0x03, 0x80, 0x80}, "{\"a\":true}"},
        // A key at the very end has no value.
        {{0x09, 0x17, 0x01, 'a'}, "{}"},
        // A value's close bit after its key is ignored; in a list it closes.
        {{0x09, 0x17, 0x01, 'a', 0x94, 0x05, 0x80}, "{\"a\":5}"},
        {{0x08, 0x08, 0x14, 0x01, 0x97, 0x01, 'z', 0x80}, "[[1],\"z\"]"},
        {{0x08, 0x08, 0x08, 0x89, 0x17, 0x01, 'a', 0x94, 0x03, 0x80, 0x80}, "[[[],{\"a\":3}]]"},
        // A pure close with a width is one byte.
        {{0x08, 0x08, 0x14, 0x01, 0x90, 0x14, 0x02, 0x80}, "[[1],2]"},
        // A text of an invalid width is its tag alone; one whose long length
        // runs past the end ends the document.
        {{0x08, 0x57, 0x14, 0x01, 0x80}, "[\"\",1]"},
        {{0x08, 0x14, 0x01, 0x37, 0xFF, 0x00, 0x00, 0x00, 'a', 'b'}, "[1,\"\"]"},
    };
    for (const Case& c : cases) {
        const scalar_buffer buf(c.bytes);
        EXPECT_EQ(dumped(deserialize(buf.begin(), buf.end())), c.dump) << hex(c.bytes);
    }
    EXPECT_TRUE(deserialize(nullptr, nullptr).empty());
}

TEST(KdlReader, KeysCanBeLowerCased) {
    const bytes_t doc = {0x09, 0x17, 0x03, 'H', 'p', 0xC4, 0x14, 0x01, 0x80};
    EXPECT_EQ(dumped(read(doc)), "{\"Hp\xC4\":1}");
    EXPECT_EQ(dumped(read(doc, true)), "{\"hp\xC4\":1}");
    // Key references and numeric keys too; the table itself keeps its case.
    const bytes_t with_table = {0x00, 0x02, 'M', 'P', 0x00, 0x09, 0x0B, 0x0B, 0x14, 0x05, 0x80};
    EXPECT_EQ(dumped(read(with_table, true)), "{\"mp\":\"MP\",\"5\":(unknown)}");
}

TEST(KdlReader, MapFindUsesTheCallersHash) {
    auto w = writer_t::new_map_document();
    for (int i = 0; i < 100; ++i) {
        w.put_string(("key" + std::to_string(i)).c_str());
        w.put_int(i);
    }
    bytes_t bytes;
    w.finish(bytes);
    const node_t root = read(bytes);
    ASSERT_TRUE(root.is_map());
    EXPECT_EQ(root.map()->size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const dunvel::string_t key(("key" + std::to_string(i)).c_str());
        const node_t* n = map_find(root, key, dunvel::string_hash(key));
        ASSERT_NE(n, nullptr) << i;
        EXPECT_EQ(n->as_int(), std::pair(i, true));
    }
    EXPECT_EQ(map_find(root, dunvel::string_t("key100")), nullptr);
    EXPECT_EQ(map_find(root, dunvel::string_t()), nullptr);
    // The entries keep document order.
    EXPECT_EQ(root.map()->entries()[42].first.str(), "key42");

    const bytes_t list_bytes = {0x08, 0x80};
    const node_t list = read(list_bytes);
    EXPECT_EQ(map_find(list, dunvel::string_t("key1")), nullptr);
    // The empty key is found as the empty text.
    const bytes_t empty_key_bytes = {0x09, 0x07, 0x03, 0x80};
    const node_t empty_key = read(empty_key_bytes);
    ASSERT_NE(map_find(empty_key, dunvel::string_t()), nullptr);
}

TEST(KdlReader, CopiesAreDeepAndShareTheKeyTable) {
    const bytes_t bytes = {0x00, 0x01, 'k', 0x00, 0x09, 0x0B, 0x08, 0x0B, 0x09, 0x0B, 0x14, 0x07, 0x80, 0x80, 0x80};
    node_t copy;
    {
        node_t root = read(bytes);
        EXPECT_EQ(dumped(root), "{\"k\":[\"k\",{\"k\":7}]}");
        copy = root.copy();
        EXPECT_NE(copy.map(), root.map());
        const node_t& orig_list = root.map()->entries()[0].second;
        const node_t& copy_list = copy.map()->entries()[0].second;
        EXPECT_NE(copy_list.list(), orig_list.list());
        EXPECT_EQ((*copy_list.list())[0].position(), (*orig_list.list())[0].position());
        EXPECT_EQ((*copy_list.list())[0].keys(), (*orig_list.list())[0].keys());
    }
    // The tree is gone; the copy still reads its key references.
    EXPECT_EQ(dumped(copy), "{\"k\":[\"k\",{\"k\":7}]}");
    const node_t* inner = map_find((*map_find(copy, dunvel::string_t("k"))->list())[1], dunvel::string_t("k"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->as_int(), std::pair(7, true));
}

TEST(KdlReader, ManyAndLongKeysAreAllKept) {
    // Past the number of keys made once per document, and past the length.
    auto w = writer_t::new_map_document();
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i) + std::string(i % 7 == 0 ? 70 : 0, 'x'));
    for (const auto& k : keys) {
        w.put_string(k.c_str());
        w.put_string(k.c_str());  // the value repeats the key
    }
    bytes_t bytes;
    w.finish(bytes);
    const node_t root = read(bytes);
    ASSERT_EQ(root.map()->size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(root.map()->entries()[i].first.view(), keys[i]);
        const node_t* n = map_find(root, dunvel::string_t(keys[i].c_str()));
        ASSERT_NE(n, nullptr) << keys[i];
        EXPECT_EQ(n->text().first.str(), keys[i]);
    }
}

TEST(KdlReader, SubtreesOutliveTheirRoot) {
    const bytes_t bytes = {0x08, 0x09, 0x17, 0x02, 'h', 'p', 0x14, 0x09, 0x80, 0x09, 0x17, 0x02, 'm', 'p', 0x03, 0x80};
    node_t root = read(bytes);
    node_t first = std::move((*root.list())[0]);
    EXPECT_TRUE((*root.list())[0].empty());
    // Assigning a node its own descendant.
    root = std::move((*root.list())[1]);
    EXPECT_EQ(dumped(root), "{\"mp\":true}");
    root = node_t();
    EXPECT_EQ(dumped(first), "{\"hp\":9}");
    EXPECT_EQ(map_find(first, dunvel::string_t("hp"))->as_int(), std::pair(9, true));
}

TEST(KdlReader, ValuesMovedIntoATreeAreReleasedWithIt) {
    // Slots of one tree given values of another tree, of the same tree and
    // of a copy; the sanitizer build reports what is never released.
    const bytes_t a_bytes = {0x08, 0x09, 0x17, 0x02, 'h', 'p', 0x14, 0x09, 0x80, 0x14, 0x02, 0x14, 0x03, 0x80};
    const bytes_t b_bytes = {0x00, 0x01, 'k', 0x00, 0x08, 0x0B, 0x14, 0x05, 0x80};
    node_t a = read(a_bytes);
    {
        node_t b = read(b_bytes);
        (*a.list())[2] = b.copy();
        (*a.list())[1] = std::move((*b.list())[0]);  // a key reference of b
        std::swap((*a.list())[0], (*a.list())[1]);
    }
    EXPECT_EQ(dumped(a), "[\"k\",{\"hp\":9},[\"k\",5]]");
    node_t inner = std::move((*a.list())[1]);
    (*a.list())[1] = std::move((*a.list())[2]);
    a = std::move((*a.list())[1]);
    EXPECT_EQ(dumped(a), "[\"k\",5]");
    EXPECT_EQ(dumped(inner), "{\"hp\":9}");
    // A tree moved into its own slot is held by nothing outside: it is freed.
    node_t self = read(a_bytes);
    (*self.list())[0] = std::move(self);
    EXPECT_TRUE(self.empty());
}

TEST(KdlReader, TreesMayBeDroppedOnAnotherThread) {
    bytes_t bytes = {0x08};
    for (int i = 0; i < 2000; ++i) bytes.insert(bytes.end(), {0x09, 0x17, 0x01, 'k', 0x08, 0x14, 0x01, 0x80, 0x80});
    bytes.push_back(0x80);
    node_t from_thread;
    std::thread([&] { from_thread = read(bytes); }).join();
    node_t here = read(bytes);
    std::thread([&] { here = node_t(); }).join();
    EXPECT_EQ(from_thread.list()->size(), 2000u);
    from_thread = node_t();
}

TEST(KdlReader, DeepNestingCostsNoStack) {
    // Lists in lists, and maps in maps under the key "k".
    const size_t depth = 250'000;  // far past what a recursive walk survives
    bytes_t lists(depth, 0x08);
    lists.push_back(0x03);
    bytes_t maps;
    for (size_t i = 0; i < depth; ++i) maps.insert(maps.end(), {0x09, 0x17, 0x01, 'k'});
    maps.push_back(0x03);
    for (const bytes_t* doc : {&lists, &maps}) {
        node_t root = read(*doc);
        ASSERT_FALSE(root.empty());
        std::ostringstream os;
        dump(os, root);
        EXPECT_EQ(os.str().size(), doc == &lists ? 2 * depth + 4 : 6 * depth + 4);
        node_t copy = root.copy();
        root = node_t();
        EXPECT_EQ(dumped(copy), os.str());
        EXPECT_EQ(to_string(doc->data(), doc->data() + doc->size()).first.size(), os.str().size());
    }
}

}  // namespace
}  // namespace kdl
