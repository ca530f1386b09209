// Model instances: sizing, set-up in caller memory, the update entry points
// and the accessors.
#include "morph2d/core/core_log.h"
#include "morph2d/core/model_instance.h"
#include "morph2d/core/model_update.h"
#include "morph2d/core/mph_core.h"

using namespace morph2d::core;

namespace {

// The handle is the address of the header itself: build_model puts the header at the very start of
// the caller's block, so going between the two is a plain cast with no lookup.
const model_header* header_of(const mphModel* model) { return reinterpret_cast<const model_header*>(model); }
model_header* header_of(mphModel* model) { return reinterpret_cast<model_header*>(model); }

// The accessors' common check: a null model is logged under the accessor's name.
const model_header* checked(const mphModel* model, const char* operation) {
    // A null model is logged but not stopped here: the cast below hands the null back, and each
    // accessor chooses its own answer from it.
    if (!model) log_argument(operation, "\"model\" is invalid.");
    return header_of(model);
}

// Set-up runs one update before it hands the model out.
void update(model_header& h) { update_model(h); }

}  // namespace

// Takes the size from the same model_size that mphInitializeModelInPlace compares against. An mdl
// that find_mdl does not know is logged and answered with 0.
uint32_t mphGetSizeofModel(const mphMdl* mdl) {
    const mdl_side* side = find_mdl(mdl);
    if (!side) {
        log_argument("mphGetSizeofModel", "\"mdl\" is invalid.");
        return 0;
    }
    return static_cast<uint32_t>(model_size(access_of(*side)));
}

// The model lives wholly inside the caller's block, and the handle returned is `address` itself.
// The header holds pointers into that block and to the mdl's side block, so the block must not be
// moved or copied elsewhere, and both must outlive the model.
mphModel* mphInitializeModelInPlace(const mphMdl* mdl, void* address, uint32_t size) {
    static const char* const name = "mphInitializeModelInPlace";
    const mdl_side* side = find_mdl(mdl);
    if (!side) {
        log_argument(name, "\"mdl\" is invalid.");
        return nullptr;
    }
    if (!address) {
        log_argument(name, "\"address\" is null.");
        return nullptr;
    }
    // Arrays are placed at multiples of 16 from the start of the block, so they are aligned only
    // when the block is.
    if (reinterpret_cast<uintptr_t>(address) % 16 != 0) {
        log_argument(name, "\"address\" alignment is invalid.");
        return nullptr;
    }
    const mdl_access m = access_of(*side);
    // The comparison is made in 64 bits, so a model that needs more than 32 bits can count is
    // refused here instead of wrapping to a small size.
    if (size < model_size(m)) {
        log_argument(name, "\"size\" is invalid");
        return nullptr;
    }
    model_header* h = build_model(*side, m, static_cast<uint8_t*>(address));
    // This spends the first-update state: positions, opacities and orders are readable before the
    // caller's first mphUpdateModel.
    update(*h);
    return static_cast<mphModel*>(address);
}

// Every pointer is checked before the first write, so a refused call leaves the outputs untouched.
void mphReadCanvasInfo(const mphModel* model, float* outSizeInPixels, float* outOriginInPixels,
                       float* outPixelsPerUnit) {
    static const char* const name = "mphReadCanvasInfo";
    if (!model) return log_argument(name, "\"model\" is invalid.");
    if (!outSizeInPixels) return log_argument(name, "\"outSizeInPixels\" is null.");
    if (!outOriginInPixels) return log_argument(name, "\"outOriginInPixels\" is null.");
    if (!outPixelsPerUnit) return log_argument(name, "\"outPixelsPerUnit\" is null.");
    // Section 1 begins with five floats: pixels per unit, origin x and y, then the two sizes. The
    // outputs take them in a different order.
    const float* canvas = header_of(model)->mdl->section<const float>(1);
    outSizeInPixels[0] = canvas[3];
    outSizeInPixels[1] = canvas[4];
    outOriginInPixels[0] = canvas[1];
    outOriginInPixels[1] = canvas[2];
    *outPixelsPerUnit = canvas[0];
}

void mphUpdateModel(mphModel* model) {
    if (!model) return log_argument("mphUpdateModel", "\"model\" is invalid.");
    update(*header_of(model));
}

void mphResetDrawableDynamicFlags(mphModel* model) {
    if (!model) return log_argument("mphResetDrawableDynamicFlags", "\"model\" is invalid.");
    // Only a request is stored. The flags stay readable as they are until the next update, which
    // rebuilds them against the results before it and clears the request.
    header_of(model)->reset_request = 1;
}

// Each accessor logs under its own name; counts answer -1 and arrays null for
// a null model.
#define MPH_COUNT(function, entry)                           \
    int32_t function(const mphModel* model) {                \
        const model_header* h = checked(model, #function);   \
        return h ? h->counts[entry] : -1;                    \
    }
#define MPH_MODEL_ARRAY(function, type, expression)          \
    type function(const mphModel* model) {                   \
        const model_header* h = checked(model, #function);   \
        return h ? (expression) : nullptr;                   \
    }
// The array returned is the one the update reads, so values the caller writes there take effect at
// the next mphUpdateModel.
#define MPH_WRITABLE_ARRAY(function, type, field)            \
    type function(mphModel* model) {                         \
        checked(model, #function);                           \
        return model ? header_of(model)->field : nullptr;    \
    }
// These arrays sit in the mdl's own image and are shared by the models built from it, hence the
// const.
#define MPH_MDL_SECTION(function, type, k) \
    MPH_MODEL_ARRAY(function, const type*, h->mdl->section<const type>(k))

// The number given to MPH_COUNT is an entry of the counts table: 5 parameters, 0 parts, 4
// drawables. It is also the length of the arrays listed below it.
MPH_COUNT(mphGetParameterCount, 5)
MPH_MODEL_ARRAY(mphGetParameterIds, const char* const*, h->mdl->parameter_ids.data())
MPH_MDL_SECTION(mphGetParameterMinimumValues, float, 52)
MPH_MDL_SECTION(mphGetParameterMaximumValues, float, 51)
MPH_MDL_SECTION(mphGetParameterDefaultValues, float, 53)
MPH_WRITABLE_ARRAY(mphGetParameterValues, float*, parameter_values)

MPH_COUNT(mphGetPartCount, 0)
MPH_MODEL_ARRAY(mphGetPartIds, const char* const*, h->mdl->part_ids.data())
MPH_WRITABLE_ARRAY(mphGetPartOpacities, float*, part_caller_opacities)

MPH_COUNT(mphGetDrawableCount, 4)
MPH_MODEL_ARRAY(mphGetDrawableIds, const char* const*, h->mdl->drawable_ids.data())
MPH_MDL_SECTION(mphGetDrawableConstantFlags, uint8_t, 42)
MPH_MODEL_ARRAY(mphGetDrawableDynamicFlags, const uint8_t*, h->mesh_dynamic_flags)
MPH_MDL_SECTION(mphGetDrawableTextureIndices, int32_t, 41)
MPH_MODEL_ARRAY(mphGetDrawableRenderOrders, const int32_t*, h->mesh_render_orders)
MPH_MODEL_ARRAY(mphGetDrawableOpacities, const float*, h->mesh_opacities)
MPH_MDL_SECTION(mphGetDrawableMaskCounts, int32_t, 48)
MPH_MODEL_ARRAY(mphGetDrawableMasks, const int32_t* const*, h->mdl->masks.data())
MPH_MDL_SECTION(mphGetDrawableVertexCounts, int32_t, 43)
MPH_MODEL_ARRAY(mphGetDrawableVertexPositions, const float* const*, h->mesh_positions)
MPH_MODEL_ARRAY(mphGetDrawableVertexUvs, const float* const*, h->mdl->uvs.data())
MPH_MDL_SECTION(mphGetDrawableIndexCounts, int32_t, 46)
MPH_MODEL_ARRAY(mphGetDrawableIndices, const uint16_t* const*, h->mdl->indices.data())
MPH_MODEL_ARRAY(mphGetDrawableMultiplyColors, const float*, h->mesh_multiply)
MPH_MODEL_ARRAY(mphGetDrawableScreenColors, const float*, h->mesh_screen)
MPH_MDL_SECTION(mphGetDrawableParentPartIndices, int32_t, 39)
