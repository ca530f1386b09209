// Helpers shared by the tagged-value tests.
#pragma once

#include "klib/kdl_dump.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kdl::test {

using bytes_t = std::vector<uint8_t>;

inline std::string hex(const bytes_t& b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

inline bytes_t text_bytes(const std::string& s) { return bytes_t(s.begin(), s.end()); }

inline bytes_t concat(std::initializer_list<bytes_t> parts) {
    bytes_t out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The finished bytes of a list document filled by fill.
inline bytes_t list_document(const std::function<void(writer_t&)>& fill, bool key_table = false) {
    auto doc = writer_t::new_list_document(key_table);
    fill(doc);
    bytes_t out;
    doc.finish(out);
    return out;
}

// What fill writes inside a list document, without the list's tag and close.
inline bytes_t values_of(const std::function<void(writer_t&)>& fill) {
    bytes_t all = list_document(fill);
    return bytes_t(all.begin() + 1, all.end() - 1);
}

inline std::string dumped(const node_t& n) {
    std::ostringstream os;
    dump(os, n);
    return os.str();
}

}  // namespace kdl::test
