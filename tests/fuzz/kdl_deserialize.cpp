// Reads arbitrary bytes as a tagged-value document, with and without key
// lower-casing, and then dumps, copies, looks up and reads every node with
// every typed reader, and destroys the tree before its copy.
#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

namespace {

void read_everything(const kdl::node_t& root) {
    std::vector<const kdl::node_t*> work{&root};
    while (!work.empty()) {
        const kdl::node_t* n = work.back();
        work.pop_back();
        if (const auto* list = n->list()) {
            for (const auto& item : *list) work.push_back(&item);
        } else if (const auto* map = n->map()) {
            for (const auto& [key, item] : *map) {
                if (kdl::map_find(*n, key) == nullptr) __builtin_trap();
                work.push_back(&item);
            }
        }
        (void)n->as_bool();
        (void)n->as_int();
        (void)n->as_uint();
        (void)n->as_int64();
        (void)n->as_uint64();
        (void)n->as_double();
        (void)n->as_binary();
        // A container's text is its whole subtree read again and dumped: once,
        // for the root, or nested documents cost their depth times their size.
        if (n == &root || (!n->list() && !n->map())) (void)n->text();
        (void)n->is_text();
        int64_t target = 0;
        (void)kdl::read_int64_into(target, *n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    for (bool lower : {false, true}) {
        kdl::node_t copy;
        {
            kdl::node_t root = kdl::deserialize(data, end, lower);
            std::ostringstream os;
            kdl::dump(os, root);
            copy = root.copy();
            read_everything(root);
        }
        read_everything(copy);
        std::ostringstream os;
        kdl::dump(os, copy);
    }
    // The readers at raw positions, as callers holding a value span use them
    // (the first bytes only). Text is the costly one (a container's is a tree
    // read and dumped), so it is taken at the first positions only, over a
    // short span.
    for (size_t i = 0; i < size && i < 256; ++i) {
        const uint8_t* p = data + i;
        (void)kdl::read_bool(p, end);
        (void)kdl::read_int(p, end);
        (void)kdl::read_uint(p, end, nullptr, true);
        (void)kdl::read_int64(p, end);
        (void)kdl::read_uint64(p, end);
        (void)kdl::read_double(p, end);
        (void)kdl::read_binary(p, end);
        if (i < 32) (void)kdl::to_string(p, p + std::min<size_t>(size - i, 24));
        if (kdl::skip(p, end) > end) __builtin_trap();
    }
    return 0;
}
