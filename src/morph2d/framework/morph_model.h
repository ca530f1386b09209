// A mdl3 image turned into a revived Core mdl, and the Framework model over
// one Core model instance: parameters and parts by interned id (with stand-by
// slots for ids the model lacks, which never reach the Core), weighted
// setting, saved parameters, and what the renderer reads per drawable.
#pragma once

#include "morph2d/core/mph_core.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/morph_id.h"

#include <cstdint>

// The defaults are all 1, opaque white, which leaves a color unchanged when multiplied with it.
struct MorphTextureColor {
    MorphTextureColor() = default;
    MorphTextureColor(float r, float g, float b, float a) : R(r), G(g), B(b), A(a) {}
    virtual ~MorphTextureColor() = default;
    MorphTextureColor(const MorphTextureColor&) = default;
    MorphTextureColor& operator=(const MorphTextureColor&) = default;

    float R = 1.0f, G = 1.0f, B = 1.0f, A = 1.0f;
};

// GetDrawableBlendMode derives these values from the Core's constant flags; they are not the flag
// bits themselves.
enum MorphBlendMode : int32_t {
    MorphBlendMode_Normal = 0,
    MorphBlendMode_Additive = 1,
    MorphBlendMode_Multiplicative = 2,
};

// Owns the Core instance passed to the constructor and frees it on destruction, which is why
// copying is off: two copies would free the same block.
class MorphModel {
public:
    explicit MorphModel(mphModel* model);
    virtual ~MorphModel();
    MorphModel(const MorphModel&) = delete;
    MorphModel& operator=(const MorphModel&) = delete;

    void Initialize();
    void Update();

    float GetCanvasWidth() const;
    float GetCanvasHeight() const;
    float GetPixelsPerUnit() const;

    int32_t GetParameterCount() const;
    int32_t GetParameterIndex(MorphId* id);
    float GetParameterValue(int32_t index);
    // Looking up by id may create a stand-by slot, so even this getter can change the model and is
    // not const.
    float GetParameterValue(MorphId* id) { return GetParameterValue(GetParameterIndex(id)); }
    // Valid only below GetParameterCount, since stand-by indices have no entry in the range
    // arrays. The same holds for GetParameterMinimumValue.
    float GetParameterMaximumValue(int32_t index) const { return _parameterMaximums[index]; }
    float GetParameterMinimumValue(int32_t index) const { return _parameterMinimums[index]; }
    void SetParameter(int32_t index, float value, float weight = 1.0f);
    // Searches the id list on each call; code that sets the same parameter often can keep the
    // index, which stays the same for the life of the model.
    void SetParameter(MorphId* id, float value, float weight = 1.0f) {
        SetParameter(GetParameterIndex(id), value, weight);
    }
    void AddToParameter(MorphId* id, float value, float weight = 1.0f);
    void MultiplyParameter(MorphId* id, float value, float weight = 1.0f);
    // Takes real indices only; stand-by ids are kept in a map and not in this list.
    MorphId* GetParameterId(int32_t index) { return _parameterIds[index]; }

    int32_t GetPartCount() const;
    int32_t GetPartIndex(MorphId* id);
    float GetPartOpacity(int32_t index);
    void SetPartOpacity(int32_t index, float opacity);
    MorphId* GetPartId(int32_t index) { return _partIds[index]; }

    float GetOpacity() const { return _modelOpacity; }
    // Kept in this object only and not written to the Core, so whoever draws has to ask for it.
    void SetOpacity(float value) { _modelOpacity = value; }

    void SaveParameters();
    void LoadParameters();
    int32_t GetSavedParameterCount() const { return _savedParameters.GetSize(); }

    int32_t GetDrawableCount() const;
    int32_t GetDrawableIndex(MorphId* id) const;
    MorphId* GetDrawableId(int32_t index) { return _drawableIds[index]; }
    MorphBlendMode GetDrawableBlendMode(int32_t index) const;
    bool GetDrawableCulling(int32_t index) const;
    bool GetDrawableInvertedMask(int32_t index) const;
    bool GetDrawableVisible(int32_t index) const;
    bool GetDrawableVertexPositionsDidChange(int32_t index) const;
    float GetDrawableOpacity(int32_t index) const;
    int32_t GetDrawableTextureIndex(int32_t index) const;
    int32_t GetDrawableVertexCount(int32_t index) const;
    int32_t GetDrawableIndexCount(int32_t index) const;
    const uint16_t* GetDrawableIndices(int32_t index) const;
    const float* GetDrawableVertexPositions(int32_t index) const;
    const float* GetDrawableVertexUvs(int32_t index) const;
    MorphTextureColor GetDrawableMultiplyColor(int32_t index) const;
    MorphTextureColor GetDrawableScreenColor(int32_t index) const;
    const int32_t* GetDrawableMaskCounts() const;
    const int32_t* const* GetDrawableMasks() const;
    const int32_t* GetDrawableRenderOrders() const;
    bool IsUsingMasking() const;

    mphModel* GetCoreModel() const { return _model; }

private:
    // Stand-by indices begin where the Core's end, so one comparison decides which storage an
    // index belongs to.
    bool IsStandByParameter(int32_t index) const { return index >= GetParameterCount(); }
    bool IsStandByPart(int32_t index) const { return index >= GetPartCount(); }

    // Stand-by storage takes two steps: the id map gives the index, and the value map gives the
    // value for that index. Both gain their entry in the same lookup.
    mphMap<int32_t, float> _standByPartOpacities;
    mphMap<MorphId*, int32_t> _standByPartIds;
    mphMap<int32_t, float> _standByParameterValues;
    mphMap<MorphId*, int32_t> _standByParameterIds;
    mphVector<float> _savedParameters;
    // The start of the aligned block allocated in MorphMdl::CreateModel.
    mphModel* _model;
    // This and the three pointers below it point into the Core instance. They are not owned and
    // die with it.
    float* _parameterValues = nullptr;
    const float* _parameterMaximums = nullptr;
    const float* _parameterMinimums = nullptr;
    float* _partOpacities = nullptr;
    float _modelOpacity = 1.0f;
    mphVector<MorphId*> _parameterIds;
    mphVector<MorphId*> _partIds;
    mphVector<MorphId*> _drawableIds;
};

// Holds one revived mdl, from which any number of models can be made.
class MorphMdl {
public:
    // Copies the bytes into 64-byte aligned memory, checks them when asked
    // and revives them there. Null on any refusal, with nothing kept.
    static MorphMdl* Create(const uint8_t* bytes, uint32_t size, bool shouldCheckMdlConsistency);
    static void Delete(MorphMdl* mdl);

    virtual ~MorphMdl();
    MorphMdl(const MorphMdl&) = delete;
    MorphMdl& operator=(const MorphMdl&) = delete;

    MorphModel* CreateModel();
    // Uses no state of this mdl; deleting the model also frees its Core instance.
    void DeleteModel(MorphModel* model);
    const mphMdl* GetMdl() const { return _mdl; }

private:
    // Private, so that an mdl is made through Create; MorphNew is a friend because it calls this
    // constructor.
    explicit MorphMdl(mphMdl* mdl) : _mdl(mdl) {}
    template <class T, class... A>
    friend T* MorphNew(A&&... args);

    // Also the address of the aligned copy made in Create, so freeing it releases the whole image.
    mphMdl* _mdl;
};
