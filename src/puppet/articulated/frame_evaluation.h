// The frame evaluation of a jointed figure and its value helpers: keyed
// attributes at the current frame become each drawn part's quad (corners,
// texture coordinates, colours) and the draw order.
//
// Promises:
//   - Evaluation allocates nothing once warmed up: part states come from a
//     process-wide pool (its own lock) and keep their storage; vertex colours
//     and offsets live inside the states and records.
//   - A value that cannot be read as the number or flag an attribute wants
//     leaves the field as it was.
//   - Equal sort keys keep the parent-first record order.
#pragma once

#include "puppet/articulated/articulated.h"

#include <optional>
#include <string>

namespace articulated {

// Evaluates the pair's part records at the figure's frame: clears frameDirty,
// sets verticesDirty (clears it without records) and rebuilds the draw list.
void ConvertKeyframes(CArticulated& figure, const AnimationPair& pair);

// Key k's value towards n's at ratio t with k's interpolation; false when
// either value is no number.
bool InterpolateAttribute(const SrKeyframe& k, const SrKeyframe& n, float t, float& out);
VertexColourKey ReadVertexColorKey(const any::CAny& value);
// An integer, or a text of hexadecimal digits, as AARRGGBB into the entry's
// r, g, b, a; other values leave it.
void ParseColourValue(const any::CAny& value, VertexColourEntry& entry);
VertexColourKey InterpolateVertexColour(const SrKeyframe& k, const SrKeyframe& n, float t);
// One entry against the base colour (floats 0 … 1, r g b a) by blend type;
// the alpha component then scaled by `alpha`.
void BlendVertexColour(const VertexColourEntry& entry, const float base[4], int32_t blendType, float alpha, float out[4]);
// Corner offsets from a map of "LT" … "RB" (a list or a text of two numbers
// each; y is turned upward); xy[0] stays NaN without "LT".
VertexOffsets ParseVertexOffsets(const any::CAny& value);
std::optional<VertexOffsets> InterpolateVertexOffsets(const SrKeyframe& k, const SrKeyframe& n, float t);
SrCell* FindCell(const SrCellMap* map, const std::string& name);
// A text value as it is, a number as printed; empty otherwise.
std::string ValueToString(const any::CAny& value);

}  // namespace articulated
