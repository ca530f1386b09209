/*
 * Writes a node tree to a stream by walking it with an explicit stack of open containers instead
 * of recursion. Empty nodes and scalars are written on the spot, scalars being decoded from the
 * document's bytes at that moment, so those bytes must still be alive. A container writes its
 * opening bracket and pushes a frame, and the loop goes on with the innermost frame until it runs
 * out of elements.
 */
#include "klib/kdl_dump.h"

#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"

#include <ostream>
#include <vector>

namespace kdl {

namespace {

void dump_scalar(std::ostream& os, const node_t& n) {
    const uint8_t* pos = n.position();
    const uint8_t* end = n.buffer_end();
    switch (tag_type(*pos)) {
    case kNone: os << "(unknown)"; break;
    case kNil: os << "null"; break;
    case kFalse: os << "false"; break;
    case kTrue: os << "true"; break;
    case kInt: os << read_int64(pos, end).first; break;
    case kUInt: os << read_uint64(pos, end).first; break;
    case kReal: os << read_double(pos, end).first; break;
    case kText:
    case kKeyRef: os << '"' << to_string(pos, end, n.keys()).first.view() << '"'; break;
    case kList: os << "(array?)"; break;
    case kMap: os << "(object?)"; break;
    case kBinary: os << "(binary:" << read_binary(pos, end).first.size() << ')'; break;
    default: os << "(error)"; break;
    }
}

}  // namespace

void dump(std::ostream& os, const node_t& node) {
    // One frame per open container: its elements and the next one to write.
    struct frame_t {
        // Exactly one of list and map is set, and that one also decides the brackets.
        const node_t::list_t* list;
        const node_t::map_t* map;
        size_t next;
    };
    std::vector<frame_t> open;
    auto start = [&](const node_t& n) {
        switch (n.kind()) {
        case node_t::kEmpty: os << "(empty)"; break;
        case node_t::kScalar: dump_scalar(os, n); break;
        case node_t::kList:
            os << '[';
            open.push_back({n.list(), nullptr, 0});
            break;
        case node_t::kMap:
            os << '{';
            open.push_back({nullptr, n.map(), 0});
            break;
        }
    };
    start(node);
    while (!open.empty()) {
        // For {"a":[1,2]} the map frame writes the key, the list frame on top of it writes 1,2 and
        // ] and is popped, and the map frame then finds next equal to its count of 1 and writes }.
        frame_t& f = open.back();
        const size_t count = f.list ? f.list->size() : f.map->size();
        if (f.next == count) {
            os << (f.list ? ']' : '}');
            open.pop_back();
            continue;
        }
        if (f.next > 0) os << ',';
        // Advanced before start runs, because a push there may move the frames and leave f
        // dangling.
        const size_t i = f.next++;
        if (f.list) {
            start((*f.list)[i]);  // may add a frame: f is not used after this
        } else {
            const auto& entry = f.map->entries()[i];
            os << '"' << entry.first.view() << "\":";
            start(entry.second);
        }
    }
}

}  // namespace kdl
