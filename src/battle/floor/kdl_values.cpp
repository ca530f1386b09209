/*
 * Turns data nodes into plain values without ever reporting an error: whatever cannot be read
 * becomes the caller's default. Each reader first rules out null, lists and maps, then asks the
 * node for its value and checks the success flag that comes with it. The two real-number readers
 * share one conversion, which also accepts text.
 */
#include "battle/floor/kdl_values.h"

#include "klib/kdl_format.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace dunvel::battle::act {

namespace {

// Nothing, a list or a map: the readers give the default for these.
bool is_nothing(const ::kdl::node_t* node) { return !node || !node->is_scalar(); }

}  // namespace

int32_t kdl_get_int_or(const ::kdl::node_t* node, int32_t fallback) {
    if (is_nothing(node)) return fallback;
    const auto [value, ok] = node->as_int();
    return ok ? value : fallback;
}

int64_t kdl_get_int_or_b(const ::kdl::node_t* node, int64_t fallback) {
    if (is_nothing(node)) return fallback;
    const auto [value, ok] = node->as_int64();
    return ok ? value : fallback;
}

namespace {

// The node's number: numeric tags, or text read by the standard conversion.
std::optional<double> number_of(const ::kdl::node_t* node) {
    if (is_nothing(node)) return std::nullopt;
    if (const auto [value, ok] = node->as_double(); ok) return value;
    if (!node->is_text()) return std::nullopt;
    const auto [text, ok] = node->text();
    if (!ok) return std::nullopt;
    const std::string copy(text.c_str());
    char* end = nullptr;
    // Only the start of the text has to be a number: "12abc" gives 12, while "abc" leaves end at
    // the beginning and counts as nothing.
    const double value = std::strtod(copy.c_str(), &end);
    // Text that does not start with a number is no number.
    if (end == copy.c_str()) return std::nullopt;
    return value;
}

}  // namespace

double kdl_get_double_or(const ::kdl::node_t* node, double fallback) { return number_of(node).value_or(fallback); }

float kdl_get_float_or(const ::kdl::node_t* node, float fallback) {
    const std::optional<double> value = number_of(node);
    return value ? static_cast<float>(*value) : fallback;
}

bool kdl_get_bool_or(const ::kdl::node_t* node, bool fallback) {
    // The tag byte is read directly below, so a node at or past the end of its buffer must be
    // turned away first.
    if (is_nothing(node) || node->position() >= node->buffer_end()) return fallback;
    switch (::kdl::tag_type(*node->position())) {
    case ::kdl::kTrue: return true;
    case ::kdl::kFalse: return false;
    case ::kdl::kInt: {
        const auto [value, ok] = node->as_int64();
        // Read in 64 bits and then checked, so that a wide value is not cut down: 4294967296 has
        // 32 zero low bits and would otherwise read as false.
        return ok && value >= INT32_MIN && value <= INT32_MAX ? value != 0 : fallback;
    }
    case ::kdl::kUInt: {
        const auto [value, ok] = node->as_uint64();
        return ok && value <= UINT32_MAX ? value != 0 : fallback;
    }
    default: return fallback;
    }
}

bool kdl_iter_next_bool_or(const ::kdl::node_t*& cursor, const ::kdl::node_t* end, bool fallback) {
    if (!cursor || cursor >= end) return fallback;
    // The cursor moves on even when the node is mistyped and gives the default, so the values
    // after it keep their places.
    return kdl_get_bool_or(cursor++, fallback);
}

}  // namespace dunvel::battle::act
