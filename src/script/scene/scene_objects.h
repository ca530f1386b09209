// The story's scene objects: picture layers, sprites and Morph2D models kept
// by name in one ordered list, with the operations that create, find and
// remove them and the drawing order the scene update and draw sort by.
//
// Promises:
//   - Names compare without regard to case. Creating an object under a name
//     removes every record of that name first, whatever its kind, even when
//     the creation then fails.
//   - A record holds exactly one of a layer (one plane reference), a sprite
//     (owned) or a model (the Morph2D registry owns it; a record dropped from
//     the list sends its model to the registry's release queue).
//   - The drawing order is stable: priority ascending; equal priorities of
//     two layers put the one further right first; anything else keeps list
//     order.
//   - Creation failures give a negative status (layers) or null (sprites,
//     models) and leave nothing behind.
//
// Main thread only.
#pragma once

#include "device/plane.h"
#include "device/sprite.h"
#include "morph2d/app/mapp_model.h"
#include "platform/d3dx9.h"

#include <bit>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class D3DEffect;
class D3DTexture;

// An operand of a timed command: a float or a 32-bit integer, as its kind
// reads it.
struct CommandValue {
    uint32_t bits = 0;
    static CommandValue Float(float value) { return {std::bit_cast<uint32_t>(value)}; }
    static CommandValue Int(int32_t value) { return {static_cast<uint32_t>(value)}; }
    [[nodiscard]] float f() const { return std::bit_cast<float>(bits); }
    [[nodiscard]] int32_t i() const { return static_cast<int32_t>(bits); }
};

// One timed command of an object's list (script/scene/object_commands.h runs them).
struct ObjectCommand {
    static constexpr int32_t kActive = 1;    // still running
    static constexpr int32_t kBlocking = 2;  // later commands wait for it

    ObjectCommand() = default;
    // Active; a positive duration blocks, a negative one is its absolute
    // value without blocking. The duration adds to CommandTimeTotal.
    ObjectCommand(int32_t kind, int32_t easing, double duration, CommandValue value1, CommandValue value2);
    ObjectCommand(int32_t kind, CommandValue value1, double duration);

    int32_t flags = 0;
    int32_t kind = 0;
    CommandValue value1, value2;
    double duration = 0.0;
    int32_t easing = 0;  // 0 linear; positive slow start; negative slow end
    std::string text;
    CommandValue start1, start2;
    int32_t started = 0;
    double elapsed = 0.0;
};

class CLayer : public D3DPlane {
public:
    CLayer() = default;

    std::vector<ObjectCommand> commands;
    float picture_scale_x = 1.0f, picture_scale_y = 1.0f;
    float shake_x = 0.0f, shake_y = 0.0f;
    float base_x = 0.0f, base_y = 0.0f;
    double shake_clock = 0.0;
    float scroll_u = 0.0f, scroll_v = 0.0f;
    // Above 0: the rule coordinates still have to be made; -1 once made.
    int32_t transition_state = 0;
    int32_t mosaic_size = 0;
    float drawn_width = 0.0f, drawn_height = 0.0f;
    D3DTexture* upload_texture = nullptr;
    uint8_t upload_pending = 0;
    int32_t moved = 0;
    float base_scale = 1.0f;
    // The factors a mosaic layer's scale takes once its small texture exists.
    float mosaic_factor_x = 1.0f, mosaic_factor_y = 1.0f;
    int32_t stand_slot = 0;  // the stand slot of a stand picture

protected:
    ~CLayer() override;
};

class CSprite : public ISprite {
public:
    CSprite() = default;
    ~CSprite() override = default;

    std::string name;
    std::vector<ObjectCommand> commands;
    float shake_x = 0.0f, shake_y = 0.0f;
    float base_x = 0.0f, base_y = 0.0f;
    double shake_clock = 0.0;
    int32_t moved = 0;
};

class CM2DModel : public MAppModel {
public:
    CM2DModel() = default;
    ~CM2DModel() override = default;

    // Set by the model's first draw and cleared when a reaction starts a
    // motion, so that skipping settles it again.
    uint8_t drawn = 0;
    std::string name;
    std::vector<ObjectCommand> commands;
    float shake_x = 0.0f, shake_y = 0.0f;
    float base_x = 0.0f, base_y = 0.0f;
    double shake_clock = 0.0;
    int32_t moved = 0;
    // The look target the scene last gave the model's drag point (model
    // coordinates).
    float look_x = 0.0f, look_y = 0.0f;
    int32_t stand_slot = 0;  // the stand slot of a stand model
};

struct SceneObject {
    int32_t kind = 0;
    int32_t priority = 0;
    std::string name;
    CLayer* layer = nullptr;
    CSprite* sprite = nullptr;
    CM2DModel* model = nullptr;
    uint8_t thumbnail_block = 0;
    D3DEffect* transition_effect = nullptr;
    D3DXHANDLE transition_technique = nullptr;
    D3DTexture* rule_texture = nullptr;
    float transition_value = 0.0f;
};

// Kinds of records.
enum : int32_t {
    kSceneLayer = 0,
    kSceneStandPicture = 1,
    kSceneSprite = 2,
    kSceneStandModel = 3,
    kSceneModel = 4,
};

using SceneList = std::list<SceneObject>;

// The scene object list.
SceneList& SceneObjects();

SceneObject& InsertSceneObject(const SceneObject& record);
SceneObject* FindSceneObject(const char* name);
CLayer* FindSceneLayer(const char* name);
CSprite* FindSceneSprite(const char* name);
CM2DModel* FindSceneModel(const char* name);
// Null: every record; "*" + text: every record not named text; otherwise
// every record of that name.
void CmdClear(const char* name);
void ReleaseSceneRecordObjects(SceneObject& record);
// Unlinks and frees a record (its transition effect and rule texture
// released, its objects left alone); the iterator of the record after it.
SceneList::iterator EraseSceneRecord(SceneList::iterator record);

// Whether `a` draws before `b` when `a` came later in the list.
bool SceneDrawsBefore(const SceneObject& a, const SceneObject& b);
void SortSceneObjects();

HRESULT CreateLayer(const char* name, D3DCOLOR colour, int32_t priority, float width, float height);
HRESULT LoadLayerPicture(int32_t kind, const char* name, const char* picture, int32_t priority, float scale_x,
                         float scale_y, bool upload);
HRESULT CaptureToLayer(const char* name, const char* source, float scale, int32_t priority);
HRESULT CopyBackBufferToLayer(CLayer* layer);
CSprite* CreateSceneSprite(const char* name, const char* sprite);
CM2DModel* CreateSceneModel(const char* name, int32_t kind, const char* model, int32_t priority);
// The device reset's callback: with a non-zero phase (the device came
// back) every layer's upload texture is copied into the layer's texture
// again; a layer it cannot be copied into keeps its upload pending.
void ReuploadLayerTextures(int32_t phase);

// The drawing area and display scale the scene places objects by.
RECT SceneDrawingArea();
double SceneDisplayScale();
