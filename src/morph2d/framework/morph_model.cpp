/*
 * Turns raw mdl bytes into a Core mdl, builds model instances from it, and gives indexed access to
 * their parameters, parts and drawables. MorphMdl owns the aligned block the mdl is revived in,
 * and each MorphModel owns the block of its own instance. Initialize caches pointers into the
 * Core's arrays, so the setters write Core memory directly and Update then lets the Core work on
 * it. Ids are interned, which lets the lookups compare pointers; an unknown parameter or part id
 * gets a slot past the Core's own count.
 */
#include "morph2d/framework/morph_model.h"

#include "morph2d/framework/morph_framework.h"

#include <cstring>

// The Core revives the mdl inside the buffer it is given, so the work happens on an owned copy and
// the caller's bytes stay unchanged.
MorphMdl* MorphMdl::Create(const uint8_t* bytes, uint32_t size, bool shouldCheckMdlConsistency) {
    void* copy = MorphAllocateAligned(size, 64);
    // A file that could not be read arrives as no bytes at all; the checks below turn it away.
    if (copy && bytes && size > 0) std::memcpy(copy, bytes, size);
    // The check has to see the bytes as they came from the file, so it runs before the revival
    // works on them in place.
    if (shouldCheckMdlConsistency && !mphHasMdlConsistency(copy, size)) {
        MorphDeallocateAligned(copy);
        MORPH_LOG_ERROR("Inconsistent MDL3.\n");
        return nullptr;
    }
    mphMdl* mdl = mphReviveMdlInPlace(copy, size);
    if (!mdl) {
        MorphDeallocateAligned(copy);
        return nullptr;
    }
    // From here the copy belongs to the new object, whose destructor frees it through the mdl
    // pointer.
    return MorphNew<MorphMdl>(mdl);
}

void MorphMdl::Delete(MorphMdl* mdl) { MorphDelete(mdl); }

MorphMdl::~MorphMdl() { MorphDeallocateAligned(_mdl); }

// The Core states how much memory one instance needs and then lays it out in the block allocated
// here, so each call gives an independent model of the same mdl.
MorphModel* MorphMdl::CreateModel() {
    const uint32_t size = mphGetSizeofModel(_mdl);
    void* memory = MorphAllocateAligned(size, 16);
    mphModel* instance = mphInitializeModelInPlace(_mdl, memory, size);
    // No MorphModel exists yet to own the block, so it is freed here.
    if (!instance) {
        MorphDeallocateAligned(memory);
        return nullptr;
    }
    MorphModel* model = MorphNew<MorphModel>(instance);
    // The value pointers stay null until this call, so it must come before any parameter or part
    // access.
    model->Initialize();
    return model;
}

void MorphMdl::DeleteModel(MorphModel* model) { MorphDelete(model); }

MorphModel::MorphModel(mphModel* model) : _model(model) {}

MorphModel::~MorphModel() { MorphDeallocateAligned(_model); }

// Meant to run once per model: the id lists are appended to, and a second run would list every id
// twice.
void MorphModel::Initialize() {
    _parameterValues = mphGetParameterValues(_model);
    _parameterMaximums = mphGetParameterMaximumValues(_model);
    _parameterMinimums = mphGetParameterMinimumValues(_model);
    _partOpacities = mphGetPartOpacities(_model);

    // List position i matches the Core's index i, which is what lets the index lookups return the
    // loop counter.
    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    const char* const* parameterIds = mphGetParameterIds(_model);
    for (int32_t i = 0; i < mphGetParameterCount(_model); ++i) _parameterIds.Add(registry->GetId(parameterIds[i]));
    const char* const* partIds = mphGetPartIds(_model);
    for (int32_t i = 0; i < mphGetPartCount(_model); ++i) _partIds.Add(registry->GetId(partIds[i]));
    const char* const* drawableIds = mphGetDrawableIds(_model);
    for (int32_t i = 0; i < mphGetDrawableCount(_model); ++i) _drawableIds.Add(registry->GetId(drawableIds[i]));
}

// The setters have already written real values into the Core's arrays, so nothing is copied over
// first. The dynamic flags are reset after the update, not before it.
void MorphModel::Update() {
    mphUpdateModel(_model);
    mphResetDrawableDynamicFlags(_model);
}

float MorphModel::GetCanvasWidth() const {
    if (!_model) return 0.0f;
    float size[2], origin[2], pixelsPerUnit = 0;
    mphReadCanvasInfo(_model, size, origin, &pixelsPerUnit);
    // The size is in pixels and the result in model units: 2000 pixels at 1000 pixels per unit
    // give 2.
    return size[0] / pixelsPerUnit;
}

float MorphModel::GetCanvasHeight() const {
    if (!_model) return 0.0f;
    float size[2], origin[2], pixelsPerUnit = 0;
    mphReadCanvasInfo(_model, size, origin, &pixelsPerUnit);
    return size[1] / pixelsPerUnit;
}

float MorphModel::GetPixelsPerUnit() const {
    if (!_model) return 0.0f;
    float size[2], origin[2], pixelsPerUnit = 0;
    mphReadCanvasInfo(_model, size, origin, &pixelsPerUnit);
    return pixelsPerUnit;
}

int32_t MorphModel::GetParameterCount() const { return mphGetParameterCount(_model); }

// Never fails: an id the model lacks is given the next free index after the real ones. With 30
// real parameters the first unknown id gets 30 and the second 31, and each keeps its index on
// later calls.
int32_t MorphModel::GetParameterIndex(MorphId* id) {
    for (int32_t i = 0; i < _parameterIds.GetSize(); ++i) {
        if (_parameterIds[i] == id) return i;
    }
    if (_standByParameterIds.IsExist(id)) return _standByParameterIds[id];
    // Computed before the insertion below, which makes the map grow and would shift the result by
    // one.
    const int32_t index = GetParameterCount() + _standByParameterIds.GetSize();
    _standByParameterIds[id] = index;
    _standByParameterValues.AddKey(index);
    return index;
}

float MorphModel::GetParameterValue(int32_t index) {
    if (IsStandByParameter(index)) return _standByParameterValues[index];
    return _parameterValues[index];
}

// For a real parameter the new value is clamped first and blended second. With a range of 0 to 1,
// a current value of 0.5, a value of 3 and a weight of 0.5, the 3 becomes 1 and 0.75 is stored.
void MorphModel::SetParameter(int32_t index, float value, float weight) {
    if (IsStandByParameter(index)) {
        float& stored = _standByParameterValues[index];
        // Stand-by slots have no minimum or maximum, so the value is blended without clamping.
        stored = weight == 1.0f ? value : (1.0f - weight) * stored + weight * value;
        return;
    }
    const float maximum = _parameterMaximums[index];
    const float minimum = _parameterMinimums[index];
    value = value > maximum ? maximum : value;
    value = value < minimum ? minimum : value;
    if (weight != 1.0f) value = (1.0f - weight) * _parameterValues[index] + weight * value;
    _parameterValues[index] = value;
}

// The weight scales the addend only; the sum is then set at full weight and, for a real parameter,
// clamped.
void MorphModel::AddToParameter(MorphId* id, float value, float weight) {
    const int32_t index = GetParameterIndex(id);
    SetParameter(index, GetParameterValue(index) + value * weight);
}

// The weight moves the factor between 1 and value: value 0 at weight 0.25 multiplies by 0.75, and
// weight 0 changes nothing.
void MorphModel::MultiplyParameter(MorphId* id, float value, float weight) {
    const int32_t index = GetParameterIndex(id);
    SetParameter(index, GetParameterValue(index) * (1.0f + (value - 1.0f) * weight));
}

int32_t MorphModel::GetPartCount() const { return mphGetPartCount(_model); }

// Follows the same scheme as GetParameterIndex, with stand-by indices starting at the part count.
int32_t MorphModel::GetPartIndex(MorphId* id) {
    for (int32_t i = 0; i < _partIds.GetSize(); ++i) {
        if (_partIds[i] == id) return i;
    }
    if (_standByPartIds.IsExist(id)) return _standByPartIds[id];
    const int32_t index = GetPartCount() + _standByPartIds.GetSize();
    _standByPartIds[id] = index;
    _standByPartOpacities.AddKey(index);
    return index;
}

float MorphModel::GetPartOpacity(int32_t index) {
    if (IsStandByPart(index)) return _standByPartOpacities[index];
    return _partOpacities[index];
}

// Opacities are stored as given, without clamping.
void MorphModel::SetPartOpacity(int32_t index, float opacity) {
    if (IsStandByPart(index)) {
        _standByPartOpacities[index] = opacity;
        return;
    }
    _partOpacities[index] = opacity;
}

// Overwrites the entries of an earlier save and appends those still lacking. Only real parameters
// are saved, not stand-by values.
void MorphModel::SaveParameters() {
    const int32_t count = GetParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        if (i < _savedParameters.GetSize()) {
            _savedParameters[i] = _parameterValues[i];
        } else {
            _savedParameters.Add(_parameterValues[i]);
        }
    }
}

void MorphModel::LoadParameters() {
    int32_t count = GetParameterCount();
    // Before the first save the list is empty, so loading changes nothing.
    if (count > _savedParameters.GetSize()) count = _savedParameters.GetSize();
    for (int32_t i = 0; i < count; ++i) _parameterValues[i] = _savedParameters[i];
}

int32_t MorphModel::GetDrawableCount() const { return mphGetDrawableCount(_model); }

// Drawables have no stand-by slots: an unknown id gives -1, which callers must test before using
// it as an index.
int32_t MorphModel::GetDrawableIndex(MorphId* id) const {
    for (int32_t i = 0; i < _drawableIds.GetSize(); ++i) {
        if (_drawableIds[i] == id) return i;
    }
    return -1;
}

MorphBlendMode MorphModel::GetDrawableBlendMode(int32_t index) const {
    const uint8_t flags = mphGetDrawableConstantFlags(_model)[index];
    // Additive wins if both bits are set.
    if (flags & 1) return MorphBlendMode_Additive;
    if (flags & 2) return MorphBlendMode_Multiplicative;
    return MorphBlendMode_Normal;
}

// Bit 4 switches culling off, hence the negation.
bool MorphModel::GetDrawableCulling(int32_t index) const { return !(mphGetDrawableConstantFlags(_model)[index] & 4); }
bool MorphModel::GetDrawableInvertedMask(int32_t index) const { return mphGetDrawableConstantFlags(_model)[index] & 8; }
bool MorphModel::GetDrawableVisible(int32_t index) const { return mphGetDrawableDynamicFlags(_model)[index] & 1; }
bool MorphModel::GetDrawableVertexPositionsDidChange(int32_t index) const {
    return mphGetDrawableDynamicFlags(_model)[index] & 32;
}
float MorphModel::GetDrawableOpacity(int32_t index) const { return mphGetDrawableOpacities(_model)[index]; }
int32_t MorphModel::GetDrawableTextureIndex(int32_t index) const { return mphGetDrawableTextureIndices(_model)[index]; }
int32_t MorphModel::GetDrawableVertexCount(int32_t index) const { return mphGetDrawableVertexCounts(_model)[index]; }
int32_t MorphModel::GetDrawableIndexCount(int32_t index) const { return mphGetDrawableIndexCounts(_model)[index]; }
const uint16_t* MorphModel::GetDrawableIndices(int32_t index) const { return mphGetDrawableIndices(_model)[index]; }
const float* MorphModel::GetDrawableVertexPositions(int32_t index) const {
    return mphGetDrawableVertexPositions(_model)[index];
}
const float* MorphModel::GetDrawableVertexUvs(int32_t index) const { return mphGetDrawableVertexUvs(_model)[index]; }

MorphTextureColor MorphModel::GetDrawableMultiplyColor(int32_t index) const {
    // The colors lie in one flat array with four floats per drawable, so drawable 3 starts at
    // float 12.
    const float* c = mphGetDrawableMultiplyColors(_model) + 4 * index;
    return {c[0], c[1], c[2], c[3]};
}

MorphTextureColor MorphModel::GetDrawableScreenColor(int32_t index) const {
    const float* c = mphGetDrawableScreenColors(_model) + 4 * index;
    return {c[0], c[1], c[2], c[3]};
}

const int32_t* MorphModel::GetDrawableMaskCounts() const { return mphGetDrawableMaskCounts(_model); }
const int32_t* const* MorphModel::GetDrawableMasks() const { return mphGetDrawableMasks(_model); }
const int32_t* MorphModel::GetDrawableRenderOrders() const { return mphGetDrawableRenderOrders(_model); }

// One drawable with at least one mask is enough, and the scan stops there.
bool MorphModel::IsUsingMasking() const {
    const int32_t* counts = mphGetDrawableMaskCounts(_model);
    for (int32_t i = 0; i < GetDrawableCount(); ++i) {
        if (counts[i] > 0) return true;
    }
    return false;
}
