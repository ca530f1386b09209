// The Morph Core: the lowest layer of the character models. It checks a mdl3
// image (the compiled model data), revives it in place, and builds model
// instances in memory that the caller provides.
//
// Promises:
//   - Nothing throws. A bad argument is logged in the frame
//     "[MPH] [E]<operation>: <complaint>\n" and the operation returns null, 0
//     or -1; a bad image is logged with its own whole line.
//   - mphHasMdlConsistency and mphReviveMdlInPlace read only inside the image
//     they are given, and so does everything that works on a revived mdl or a
//     model made from it: reviving runs the whole check before it touches the
//     image and refuses an image that fails it.
//   - A revived image is in host byte order. Pointers are wider than the
//     image's 4-byte slots, so the pointer table and the pointer arrays the
//     accessors return live in a side block the Core keeps for each revived
//     address (replaced when the same address is revived again); the image's
//     own slots are left as they were.
//   - A model lives in one 16-byte aligned block of mphGetSizeofModel bytes
//     and refers only to that block, its mdl and the mdl's side block; the mdl
//     must outlive its models.
//
// Threads: none of this is safe to call from two threads at once; the system
// calls it from the main thread only.
#pragma once

#include <cstdint>

// A revived mdl3 image (at the image's own address) and a model instance (at
// the caller's block). Both are opaque.
struct mphMdl;
struct mphModel;

using mphLogFunction = void (*)(const char* message);

// 0x04020004: major in bits 24-31, minor in 16-23, patch in 0-15.
uint32_t GetCoreVersion();
mphLogFunction GetCoreLogFunction();
// Null switches logging off.
void SetCoreLogFunction(mphLogFunction function);

// The image's version byte, 0 when the address is null or the magic is wrong.
uint32_t mphGetMdlVersion(const void* address, uint32_t size);
// 1 when the image is consistent. May leave the image swapped into host order.
int32_t mphHasMdlConsistency(void* address, uint32_t size);
mphMdl* mphReviveMdlInPlace(void* address, uint32_t size);

uint32_t mphGetSizeofModel(const mphMdl* mdl);
mphModel* mphInitializeModelInPlace(const mphMdl* mdl, void* address, uint32_t size);
void mphReadCanvasInfo(const mphModel* model, float* outSizeInPixels, float* outOriginInPixels,
                       float* outPixelsPerUnit);
void mphUpdateModel(mphModel* model);
void mphResetDrawableDynamicFlags(mphModel* model);

// Accessors. Arrays whose place is the mdl are read-only; colours are four
// floats (RGBA) per drawable; vertex positions and UVs are x, y pairs.
int32_t mphGetParameterCount(const mphModel* model);
const char* const* mphGetParameterIds(const mphModel* model);
const float* mphGetParameterMinimumValues(const mphModel* model);
const float* mphGetParameterMaximumValues(const mphModel* model);
const float* mphGetParameterDefaultValues(const mphModel* model);
float* mphGetParameterValues(mphModel* model);

int32_t mphGetPartCount(const mphModel* model);
const char* const* mphGetPartIds(const mphModel* model);
float* mphGetPartOpacities(mphModel* model);

int32_t mphGetDrawableCount(const mphModel* model);
const char* const* mphGetDrawableIds(const mphModel* model);
const uint8_t* mphGetDrawableConstantFlags(const mphModel* model);
const uint8_t* mphGetDrawableDynamicFlags(const mphModel* model);
const int32_t* mphGetDrawableTextureIndices(const mphModel* model);
const int32_t* mphGetDrawableRenderOrders(const mphModel* model);
const float* mphGetDrawableOpacities(const mphModel* model);
const int32_t* mphGetDrawableMaskCounts(const mphModel* model);
const int32_t* const* mphGetDrawableMasks(const mphModel* model);
const int32_t* mphGetDrawableVertexCounts(const mphModel* model);
const float* const* mphGetDrawableVertexPositions(const mphModel* model);
const float* const* mphGetDrawableVertexUvs(const mphModel* model);
const int32_t* mphGetDrawableIndexCounts(const mphModel* model);
const uint16_t* const* mphGetDrawableIndices(const mphModel* model);
const float* mphGetDrawableMultiplyColors(const mphModel* model);
const float* mphGetDrawableScreenColors(const mphModel* model);
const int32_t* mphGetDrawableParentPartIndices(const mphModel* model);
