// What the data layer's records need of the battle text table
// (data/bt_text.h): the display texts by {group, id} and their variants. The
// table is the source unless another is registered; with none (null), every
// lookup gives the empty text.
#pragma once

#include "engine/string.h"

#include <cstdint>

namespace dunvel::data {

class text_source_i {
public:
    // The primary text of {group, id}, or the empty string. References stay
    // valid until the table is reset.
    virtual const string_t& text(int32_t group, int32_t id) = 0;
    // Variant 0 is the primary text; n >= 1 the n-th further variant, or the
    // empty string.
    virtual const string_t& text_or(int32_t group, int32_t id, int32_t variant) = 0;

protected:
    ~text_source_i() = default;
};

// Registers a source (null: none) and returns the previous one. A registered
// source must outlive its registration.
text_source_i* set_text_source(text_source_i* source);
// The registered source, or a stand-in that knows no texts.
text_source_i& text_source();

}  // namespace dunvel::data
