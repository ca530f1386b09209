// A mdl3 image from outside: the check, a revive on its own, and a model
// updated a few times with parameter values and part opacities drawn from the
// input (in range, beyond it, and not numbers), with every drawable array
// read to its end.
#include "morph2d/core/mph_core.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Collects the results of the reads; no check looks at it. strlen matters for walking each string
// to its terminator.
size_t g_logged = 0;
void count_line(const char* text) { g_logged += std::strlen(text); }

// Owns one aligned allocation and frees it on leaving scope. It must not be copied, or both copies
// would free the same memory. The contents start uninitialised.
struct block {
    uint8_t* data;
    explicit block(size_t size, size_t alignment) : data(static_cast<uint8_t*>(std::aligned_alloc(alignment, size))) {}
    ~block() { std::free(data); }
};

// A small generator seeded from the input, so a run replays exactly.
struct draws {
    uint64_t state;
    // Returns the top 31 bits, since the low bits of such a generator repeat after short periods.
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // 24 bits fit a float exactly, so the result is at least 0 and always below 1.
    float unit() { return static_cast<float>(next() & 0xFFFFFF) / 16777216.0f; }
    // Of 16 cases, one gives NaN, one infinity, one a value above the range, one a value below and
    // twelve a value inside. For -30 to 30, the outer cases reach up to 90 and down to -90.
    float value(float minimum, float maximum) {
        switch (next() % 16) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return maximum + (maximum - minimum) * unit();
            case 3: return minimum - (maximum - minimum) * unit();
            default: return minimum + (maximum - minimum) * unit();
        }
    }
};

// Writes straight into the model's own arrays, changing about half the parameters and a quarter of
// the parts. The others keep their values, so odd ones can last over several rounds.
void update_randomly(mphModel* model, draws& d) {
    const int32_t parameters = mphGetParameterCount(model);
    float* values = mphGetParameterValues(model);
    for (int32_t i = 0; i < parameters; ++i) {
        if (d.next() % 2) values[i] = d.value(mphGetParameterMinimumValues(model)[i], mphGetParameterMaximumValues(model)[i]);
    }
    float* parts = mphGetPartOpacities(model);
    for (int32_t i = 0; i < mphGetPartCount(model); ++i) {
        if (d.next() % 4 == 0) parts[i] = d.value(-0.5f, 1.5f);
    }
    mphUpdateModel(model);
    // Skipped about half the time, so updates also run over flags left from the round before.
    if (d.next() % 2) mphResetDrawableDynamicFlags(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 22)) return 0;
    SetCoreLogFunction(&count_line);
    // The Core takes images padded to 64 bytes.
    const size_t padded = (size + 63) / 64 * 64;
    block checked(padded, 64), revived(padded, 64);
    // Zeroing first gives the padding defined contents: 65 input bytes are padded to 128, the last
    // 63 of them zero.
    std::memset(checked.data, 0, padded);
    std::memcpy(checked.data, data, size);
    // Copied before the checks run, because reviving works in place and may alter the first image.
    std::memcpy(revived.data, checked.data, padded);
    const uint32_t n = static_cast<uint32_t>(padded);

    mphGetMdlVersion(checked.data, n);
    if (mphHasMdlConsistency(checked.data, n)) mphReviveMdlInPlace(checked.data, n);
    // Revived without asking the consistency check, so images it would refuse also get this far.
    mphMdl* mdl = mphReviveMdlInPlace(revived.data, n);
    if (!mdl) return 0;
    const uint32_t model_size = mphGetSizeofModel(mdl);
    if (model_size == 0 || model_size > (1u << 26)) return 0;
    // The model is built in this block from the revived image, so both blocks must live until the
    // last read below.
    block memory(model_size, 16);
    mphModel* model = mphInitializeModelInPlace(mdl, memory.data, model_size);
    if (!model) return 0;
    mphUpdateModel(model);
    mphResetDrawableDynamicFlags(model);
    // The seed mixes the length with the first 64 bytes: a single byte 5 gives 1 * 131 + 5 = 136.
    // Inputs alike in both get the same draws.
    draws d{size};
    for (size_t i = 0; i < size && i < 64; ++i) d.state = d.state * 131 + data[i];
    for (int round = 0; round < 4; ++round) update_randomly(model, d);

    float sum = 0;
    float canvas[5];
    mphReadCanvasInfo(model, canvas, canvas + 2, canvas + 4);
    const int32_t parameters = mphGetParameterCount(model);
    for (int32_t i = 0; i < parameters; ++i) {
        sum += mphGetParameterValues(model)[i] + mphGetParameterMinimumValues(model)[i] +
               mphGetParameterMaximumValues(model)[i] + mphGetParameterDefaultValues(model)[i];
        g_logged += std::strlen(mphGetParameterIds(model)[i]);
    }
    for (int32_t i = 0; i < mphGetPartCount(model); ++i) {
        sum += mphGetPartOpacities(model)[i];
        g_logged += std::strlen(mphGetPartIds(model)[i]);
    }
    const int32_t drawables = mphGetDrawableCount(model);
    for (int32_t i = 0; i < drawables; ++i) {
        g_logged += std::strlen(mphGetDrawableIds(model)[i]);
        sum += mphGetDrawableOpacities(model)[i] + static_cast<float>(mphGetDrawableRenderOrders(model)[i]) +
               mphGetDrawableDynamicFlags(model)[i] + mphGetDrawableConstantFlags(model)[i] +
               static_cast<float>(mphGetDrawableTextureIndices(model)[i]) +
               static_cast<float>(mphGetDrawableParentPartIndices(model)[i]);
        // Colours are four floats per drawable, so drawable 2 starts at element 8.
        for (int c = 0; c < 4; ++c)
            sum += mphGetDrawableMultiplyColors(model)[4 * i + c] + mphGetDrawableScreenColors(model)[4 * i + c];
        // Positions and UVs hold two floats per vertex: 4 vertices mean 8 reads from each array.
        const int32_t vertices = mphGetDrawableVertexCounts(model)[i];
        for (int32_t v = 0; v < 2 * vertices; ++v)
            sum += mphGetDrawableVertexPositions(model)[i][v] + mphGetDrawableVertexUvs(model)[i][v];
        // Each index must name an existing vertex; a drawable without vertices may therefore have
        // no indices.
        for (int32_t j = 0; j < mphGetDrawableIndexCounts(model)[i]; ++j) {
            const uint16_t index = mphGetDrawableIndices(model)[i][j];
            if (index >= vertices) std::abort();
        }
        // Masks are drawable indices, so they are held to the drawable count, and negative ones
        // are rejected too.
        for (int32_t j = 0; j < mphGetDrawableMaskCounts(model)[i]; ++j) {
            const int32_t mask = mphGetDrawableMasks(model)[i][j];
            if (mask < 0 || mask >= drawables) std::abort();
        }
    }
    // True only for NaN, which is counted rather than treated as a failure because the parameters
    // themselves may be NaN or infinite.
    g_logged += sum != sum;
    return 0;
}
