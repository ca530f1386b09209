// The figure table: the document "btPuppet" read into one record per figure
// kind and figure name, shared by every live figure.
//
// The document is a map from one-character kind keys ("a" jointed sprite,
// "m" mesh model, "s" sprite, any other character the kind letter itself)
// to maps from figure names to figures. A figure map holds ".l" (its point
// names), ".s" (indices of the points that anchor its ground shadow) and its
// motions by name: a part list, or a map of two-character keys told apart by
// their second character (A parts, L, H, D timing values, P depth pull, V a
// passive to start, E timed events). Figure, motion and part names are
// upper-cased (double-byte characters kept whole) and pooled per load;
// point and sound names keep their case.
//
// A missing document, a root that is no map and values of the wrong kind
// leave the records empty without a message: such figures play the body
// motions of the names they are asked for.
//
// Main thread only.
#pragma once

#include "puppet/implement.h"

#include <cstdint>
#include <map>
#include <span>

namespace kdl {
class node_t;
}

namespace dunvel::puppet {

class implement_t::shared_t {
public:
    using figures_t = std::unordered_map<string_t, figure_t>;

    // The record of (kind, name), made empty when absent. Records never move.
    figure_t& find(char kind, const string_t& name);
    // The record if present, else null; inserts nothing.
    const figure_t* peek(char kind, const string_t& name) const;

    // The live table, or the document read again and remembered weakly.
    static std::shared_ptr<shared_t> instance();
    // Makes `table` the remembered live table (tests, tools).
    static void remember(const std::shared_ptr<shared_t>& table);
    // A table read from a whole document; bytes that do not read give an
    // empty table.
    static std::shared_ptr<shared_t> read(std::span<const uint8_t> document);
    // Adds the kinds of a read document's root to this table.
    void load(const kdl::node_t& root);

    std::map<char, figures_t> kinds;
};

}  // namespace dunvel::puppet
