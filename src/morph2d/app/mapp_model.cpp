/*
 * Loads a character from its setting file and, on each step, builds the final parameter values
 * from motion, blink, expressions, look direction, breath, physics, lip sync and pose. LoadAssets
 * reads the setting, SetupModel makes the parts from it, and the model then joins the registry,
 * which leaves it alone until PlayMotionByName or CloneModel clears its updating flag. Motions
 * start through PlayMotion, which records group, index and priority and sets up lip sync and
 * breath to match. Update reads that record when the motion queue runs empty and picks the next
 * motion from it.
 */
#include "morph2d/app/mapp_model.h"

#include "morph2d/app/breath_ex.h"
#include "morph2d/app/eye_blink_ex.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/model_setting_json_ex.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_motion.h"
#include "morph2d/framework/morph_physics.h"
#include "morph2d/framework/morph_pose.h"
#include "morph2d/framework/morph_renderer.h"
#include "engine/system.h"
#include "platform/win32.h"
#include "platform/win32/crt.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// The key under which the motion cache is filled and searched: group "Idle" and index 2 give
// "Idle_2", a null group gives "_2". Text beyond 511 characters is cut.
mphString motion_key(const char* group, int32_t index) {
    char key[512];
    std::snprintf(key, sizeof key, "%s_%d", group ? group : "", index);
    return mphString(key);
}

MorphId* id_of(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }

float clamp_unit(float v) { return std::min(1.0f, std::max(-1.0f, v)); }

}  // namespace

// Model memory comes from MorphAllocate, so the delete below has to return it through
// MorphDeallocate, not the C++ heap.
void* MAppModel::operator new(size_t size) { return MorphAllocate(static_cast<uint32_t>(size)); }

void MAppModel::operator delete(void* memory) { MorphDeallocate(memory); }

MAppModel::MAppModel() {
    _mdlConsistency = true;
    _idParamAngleX = id_of("ParamAngleX");
    _idParamAngleY = id_of("ParamAngleY");
    _idParamAngleZ = id_of("ParamAngleZ");
    _idParamBodyAngleX = id_of("ParamBodyAngleX");
    _idParamBreath = id_of("ParamBreath");
    _idParamEyeBallX = id_of("ParamEyeBallX");
    _idParamEyeBallY = id_of("ParamEyeBallY");
}

MAppModel::~MAppModel() {
    _offscreenFrame.DestroyOffscreenFrame();
    ReleaseMotions();
    ReleaseExpressions();
    // Asked first because GetInstance would create a new host if none existed.
    if (MAppAllocator::HasInstance()) {
        if (MAppTextureManager* textures = MAppAllocator::GetInstance()->GetTextureManager()) {
            for (int32_t i = 0; i < _boundTextureIds.GetSize(); ++i) textures->ReleaseTexture(_boundTextureIds[i]);
        }
    }
    _boundTextureIds.Clear();
    MorphDelete(_setting);
    _setting = nullptr;
    for (int32_t i = 0; i < _layerManagers.GetSize(); ++i) MorphDelete(_layerManagers[i]);
    _layerManagers.Clear();
}

// Frees the cached motions. One that PlayMotion loaded outside the cache is not in this map; it
// was handed to the motion queue with automatic deletion on.
void MAppModel::ReleaseMotions() {
    for (int32_t i = 0; i < _motions.GetSize(); ++i) AMorphMotion::Delete(_motions.GetPair(i).Second);
    _motions.Clear();
}

// The map owns the expressions: ApplyExpression starts them with automatic deletion off, so the
// layer managers do not free them.
void MAppModel::ReleaseExpressions() {
    for (int32_t i = 0; i < _expressions.GetSize(); ++i) AMorphMotion::Delete(_expressions.GetPair(i).Second);
    _expressions.Clear();
}

// Joins the home folder, which keeps its trailing slash, with a name from the setting and turns
// every slash into a backslash: "data/hero/" and "motions/a.json" give "data\hero\motions\a.json".
// Null gives the folder itself.
mphString MAppModel::FilePath(const char* relative) const {
    mphString path = _homeFolder + (relative ? relative : "");
    std::string text = path.GetText();
    std::replace(text.begin(), text.end(), '/', '\\');
    return mphString(text.c_str());
}

uint8_t* MAppModel::ReadFile(const char* relative, uint32_t* size) {
    return ReadModelFile(FilePath(relative).GetText(), size);
}

bool MAppModel::LoadAssets(const char* path, int32_t mipLevels) {
    // The path and the mip count are kept because CloneModel loads its target with the same two
    // values.
    _fileName = path ? path : "";
    _textureMipLevels = mipLevels;
    char drive[16], folder[1024], name[1024], extension[1024];
    // The folder keeps its last slash and the extension its dot, so plain joining rebuilds the
    // path: "data/hero/hero.json" splits into "", "data/hero/", "hero" and ".json". On an error,
    // such as a part too long for its buffer, all four become empty strings.
    if (_splitpath_s(_fileName.c_str(), drive, sizeof drive, folder, sizeof folder, name, sizeof name, extension,
                     sizeof extension) != 0)
        drive[0] = folder[0] = name[0] = extension[0] = '\0';
    _homeFolder = mphString(drive) + folder;
    const std::string file = std::string(name) + extension;
    if (_debugMode) Morph2DLog("[APP]load model setting: %s", file.c_str());
    uint32_t size = 0;
    uint8_t* bytes = ReadFile(file.c_str(), &size);
    // The setting is made even when the read failed; IsValid then decides. It must not point into
    // the file block, which is freed on the next line.
    auto* setting = MorphNew<ModelSettingJsonEx>(bytes, size);
    if (bytes) LocalFree(bytes);
    if (!setting->IsValid()) {
        MorphDelete(setting);
        return false;
    }
    // From here _setting owns the object, so the failure return below does not delete it; the
    // destructor does.
    SetupModel(setting);
    if (!_model) {
        Morph2DLog("Failed to LoadAssets().");
        return false;
    }
    CreateRenderer(1);
    SetupTextures();
    // Reached only when everything above succeeded. After a false return the model is not listed,
    // so the registry will not delete it.
    MAppMorph2DManager::GetInstance()->AddModel(this);
    return true;
}

void MAppModel::SetupModel(ModelSettingJsonEx* setting) {
    // These two flags keep the registry from stepping a half-built model. They are not turned
    // round at the end of this method; that happens when the first motion is requested.
    _initialized = false;
    _updating = true;
    if (_setting && _setting != setting) MorphDelete(_setting);
    _setting = setting;
    uint32_t size = 0;
    // An empty name means the setting has no such file. The getters are read without a null test,
    // here and for physics, pose and user data.
    if (*setting->GetMdlFileName()) {
        if (_debugMode) Morph2DLog("[APP]create model: %s", setting->GetMdlFileName());
        uint8_t* bytes = ReadFile(setting->GetMdlFileName(), &size);
        LoadModel(bytes, size, _mdlConsistency);
        if (bytes) LocalFree(bytes);
    }
    for (int32_t i = 0; i < setting->GetExpressionCount(); ++i) {
        const char* name = setting->GetExpressionName(i);
        uint8_t* bytes = ReadFile(setting->GetExpressionFileName(i), &size);
        AMorphMotion* motion = LoadExpression(bytes, bytes ? size : 0, name);
        AMorphMotion*& entry = _expressions[mphString(name)];
        // When a name occurs twice, the later expression replaces the earlier one, which has to be
        // deleted here because only the map refers to it.
        if (entry) {
            AMorphMotion::Delete(entry);
            entry = nullptr;
        }
        entry = motion;
        int32_t layer = setting->GetExpressionPartsNo(i);
        // The number later serves as an index into the layer lists and sets how far they grow, so
        // a value outside the range must not get through.
        if (layer < 0 || layer > kMaxExpressionLayer) {
            Morph2DLog("expression[%s]: \"PartsNo\" %d is outside 0 to %d; the expression goes to layer 0", name,
                       layer, kMaxExpressionLayer);
            layer = 0;
        }
        _expressionLayers[mphString(name)] = layer;
        if (bytes) LocalFree(bytes);
    }
    if (*setting->GetPhysicsFileName()) {
        uint8_t* bytes = ReadFile(setting->GetPhysicsFileName(), &size);
        LoadPhysics(bytes, bytes ? size : 0);
        if (bytes) LocalFree(bytes);
    }
    if (*setting->GetPoseFileName()) {
        uint8_t* bytes = ReadFile(setting->GetPoseFileName(), &size);
        LoadPose(bytes, bytes ? size : 0);
        if (bytes) LocalFree(bytes);
    }
    if (setting->GetEyeBlinkParameterCount() > 0) SetEyeBlink(EyeBlinkEx::Create(setting));
    SetBreath(BreathEx::CreateStandard());
    if (*setting->GetUserDataFile()) {
        uint8_t* bytes = ReadFile(setting->GetUserDataFile(), &size);
        LoadUserData(bytes, bytes ? size : 0);
        if (bytes) LocalFree(bytes);
    }
    // Kept apart from the blink object because each started curve motion is given these ids too.
    _eyeBlinkIds.Clear();
    for (int32_t i = 0; i < setting->GetEyeBlinkParameterCount(); ++i)
        _eyeBlinkIds.Add(setting->GetEyeBlinkParameterId(i));
    if (!_setting || !_modelMatrix) {
        Morph2DLog("Failed to SetupModel().");
        return;
    }
    mphMap<mphString, float> layout;
    setting->GetLayoutMap(layout);
    _modelMatrix->ApplyLayout(layout);
    // Gives the first Update a stored state to load, since it begins by loading the saved
    // parameters.
    _model->SaveParameters();
    _motionManager->StopAll();
}

void MAppModel::SetupTextures() {
    _boundTextureIds.Clear();
    MAppTextureManager* textures = MAppAllocator::GetInstance()->GetTextureManager();
    // The index i is the texture slot of the model, so an unnamed or failed texture leaves its
    // slot unbound and does not shift the others.
    for (int32_t i = 0; _setting && textures && i < _setting->GetTextureCount(); ++i) {
        const char* file = _setting->GetTextureFileName(i);
        if (!file || !*file) continue;
        TextureInfo* record = textures->CreateTexture(FilePath(file).GetText(), _textureMipLevels);
        if (!record) continue;
        // The texture manager hands out records by id but textures by position, hence the lookup.
        const int32_t position = textures->Find(record->id);
        if (_renderer && position >= 0) _renderer->BindTexture(i, textures->GetTexture(position));
        // Recorded for each texture obtained, even without a renderer, so that the destructor
        // releases as many as were taken.
        _boundTextureIds.Add(record->id);
    }
    if (_renderer) _renderer->SetPremultipliedAlpha(false);
}

int32_t MAppModel::LoadMotionGroup(const char* group) {
    const int32_t count = _setting ? _setting->GetMotionCount(group) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const mphString key = motion_key(group, i);
        AMorphMotion*& entry = _motions[key];
        // Motions already in memory are kept, so a repeated call reads only what is absent. One
        // that failed to load was stored as null and is tried again.
        if (entry) continue;
        const mphString path = FilePath(_setting->GetMotionFileName(group, i));
        uint32_t size = 0;
        uint8_t* bytes = ReadModelFile(path.GetText(), &size);
        if (_debugMode) Morph2DLog("[APP]load motion: %s => [%s_%d] ", path.GetText(), group, i);
        AMorphMotion* motion = LoadMotion(bytes, bytes ? size : 0, key.GetText());
        // The map may have moved while the motion was made.
        _motions[key] = motion;
        if (bytes) LocalFree(bytes);
    }
    // The number of motions the setting lists, not the number that loaded.
    return count;
}

// Searches the pairs instead of indexing the map, because indexing would add an empty entry for an
// unknown key.
AMorphMotion* MAppModel::FindMotion(const char* group, int32_t index) {
    const mphString key = motion_key(group, index);
    for (int32_t i = 0; i < _motions.GetSize(); ++i) {
        if (_motions.GetPair(i).First == key) return _motions.GetPair(i).Second;
    }
    return nullptr;
}

MorphMotionQueueEntryHandle MAppModel::PlayMotion(const char* group, int32_t index, int32_t priority) {
    // Taken before anything is started; the fade choice below needs to know whether the previous
    // motion had run out.
    const bool finished = _motionManager->AllFinished();
    int32_t resolved = priority;
    bool force = false;
    // A priority of -1 means one above the last motion, capped at 3: after 1 it becomes 2, after 2
    // or 3 it becomes 3. At 3 the motion starts without asking whether the priority is free.
    if (priority == -1) {
        if (_lastPriority >= -1) {
            resolved = _lastPriority + 1;
            if (resolved >= 3) resolved = 3;
        }
    }
    if (resolved == 3) force = true;
    if (force) {
        _motionManager->SetReservePriority(3);
    } else if (!_motionManager->ReservePriority(resolved)) {
        // A request of -1 is not turned down: the reservation is simply raised to 3. An explicit
        // priority that loses returns here with the running motion and its record unchanged.
        if (priority == -1) {
            _motionManager->SetReservePriority(3);
        } else {
            if (_debugMode) Morph2DLog("[APP]can't start motion.");
            return InvalidMotionQueueEntryHandleValue;
        }
    }
    const mphString key = motion_key(group, index);
    AMorphMotion* motion = _motions[key];
    bool autoDelete = false;
    // A motion that is not cached is read for this one play. It stays out of the map, and
    // autoDelete passes its ownership to the queue, so the next start reads the file again.
    if (!motion) {
        if (!_setting || _setting->GetMotionCount(group) == 0) {
            Morph2DLog("[APP]motion[%s] is null ", group);
            return nullptr;
        }
        uint32_t size = 0;
        uint8_t* bytes = ReadFile(_setting->GetMotionFileName(group, index), &size);
        motion = LoadMotion(bytes, bytes ? size : 0, nullptr);
        if (bytes) LocalFree(bytes);
        autoDelete = true;
        if (!motion) return nullptr;
    } else {
        // A cached motion may still carry the callback of an earlier play.
        motion->SetFinishedCallback(nullptr);
    }
    const float fadeOut = _setting->GetMotionFadeOutTime(group, index);
    // A negative time in the setting leaves the motion's own fade-out untouched.
    if (fadeOut >= 0.0f) motion->SetFadeOutTime(fadeOut);
    // The very first motion has nothing to blend from, so it starts at full strength.
    if (_lastGroup.empty()) {
        motion->SetFadeInTime(0.0f);
    } else {
        float fadeIn = _setting->GetMotionFadeInTime(group, index);
        // Repeating the motion that has just run out needs no blend, so the loop continues without
        // a fade.
        if (finished && _lastGroup == group && _lastIndex == index) fadeIn = 0.0f;
        if (fadeIn >= 0.0f) {
            // The outgoing motion fades out over the same time as the new one fades in, so the two
            // cross over together.
            if (AMorphMotion* previous = FindMotion(_lastGroup.c_str(), _lastIndex)) previous->SetFadeOutTime(fadeIn);
            motion->SetFadeInTime(fadeIn);
        }
    }
    if (_eyeBlink) _eyeBlink->SetEnabled(false);
    // Values left by the previous motion or by an expression must not apply to a motion that has
    // no lip ids.
    _lipWeights.Clear();
    _lipTimers.Clear();
    _setting->GetMotionLipIds(group, index, _lipSyncIds);
    _lipSync = _lipSyncIds.GetSize() > 0;
    if (_lipSync) {
        _setting->GetMotionLipWeights(group, index, _lipWeights);
        _setting->GetMotionLipTimers(group, index, _lipTimers);
    }
    if (auto* curves = dynamic_cast<MorphMotion*>(motion)) curves->SetBlinkAndLipIds(_eyeBlinkIds, _lipSyncIds);
    if (_breath) {
        // Kept in a member because Update hands it to the idle ramp once this motion has ended.
        _breathWeight = _setting->GetMotionBreathWeight(group, index);
        _breath->SetMotionWeight(_breathWeight);
    }
    // Update derives the next index from this record, and the next PlayMotion takes its fade
    // partner and its -1 priority from it.
    _lastGroup = group ? group : "";
    _lastIndex = index;
    _lastPriority = resolved;
    // Arms the one-time idle entry in Update for when this motion ends. The motion clock restarts
    // because the lip timers count from the start of the motion.
    _idleStarted = false;
    _motionClock = 0.0f;
    if (_debugMode) Morph2DLog("[APP]start motion: [%s_%d]", group, index);
    return _motionManager->StartWithPriority(motion, autoDelete, resolved);
}

MorphMotionQueueEntryHandle MAppModel::PlayRandomMotion(const char* group, int32_t priority) {
    const int32_t count = _setting ? _setting->GetMotionCount(group) : 0;
    // An empty group must leave here, since the count is the divisor of the random draw.
    if (count == 0) return InvalidMotionQueueEntryHandleValue;
    return PlayMotion(group, platform::crt_rand() % count, priority);
}

MorphMotionQueueEntryHandle MAppModel::PlayMotionByName(const char* group, int32_t mode) {
    // Mode 1 plays the group once as a sequence and leaves the idle group and play mode in place
    // to return to. Other modes drop a running sequence and make the group the idle group: 2 walks
    // it in order, the rest draw from it at random.
    if (mode == 1) {
        _sequenceGroup = group ? group : "";
    } else {
        _sequenceGroup.clear();
        _idleGroup = group ? group : "";
        _playMode = mode;
    }
    LoadMotionGroup(group);
    // True until the first motion after loading is requested. Turning both flags here is what lets
    // the registry begin to step the model.
    if (IsUpdating()) {
        _motionManager->StopAll();
        SetInitialized(true);
        SetUpdating(false);
    }
    if (mode == 3) {
        const int32_t count = _setting ? _setting->GetMotionCount(group) : 0;
        if (count == 0) return nullptr;
        return PlayMotion(group, platform::crt_rand() % count, -1);
    }
    return PlayMotion(group, 0, -1);
}

const char* MAppModel::GetMotionMemo(const char* group) {
    std::string name = group ? group : "";
    // Without a name the running sequence is meant, or else the idle group. The memo is read from
    // index 0, whichever motion of the group is playing.
    if (name.empty()) name = !_sequenceGroup.empty() ? _sequenceGroup : _idleGroup;
    if (name.empty() || !_setting) return "";
    return _setting->GetMotionMemo(name.c_str(), 0);
}

// Searches the pairs so that asking for an unknown name adds nothing to the map; such a name
// reports layer 0.
int32_t MAppModel::GetExpressionLayer(const char* name) {
    const mphString key(name);
    for (int32_t i = 0; i < _expressionLayers.GetSize(); ++i) {
        if (_expressionLayers.GetPair(i).First == key) return _expressionLayers.GetPair(i).Second;
    }
    return 0;
}

void MAppModel::SetExpression(const char* name) {
    const int32_t layer = _expressionLayers[mphString(name)];
    _lastExpressionLayer = layer;
    // The list only grows. Setting layer 2 on an empty list makes three entries, with empty names
    // at 0 and 1, which Update and CloneModel skip.
    if (static_cast<int32_t>(_layerExpressionNames.size()) < layer + 1) _layerExpressionNames.resize(layer + 1);
    _layerExpressionNames[layer] = name;
    ApplyExpression(name, layer);
}

void MAppModel::ApplyExpression(const char* name, int32_t layer) {
    AMorphMotion* motion = _expressions[mphString(name)];
    if (_debugMode) Morph2DLog("[APP]expression: [%s]", name);
    if (!motion) {
        Morph2DLog("[APP]expression[%s] is null ", name);
        return;
    }
    while (_layerManagers.GetSize() < layer + 1) _layerManagers.Add(nullptr);
    // A layer gets its own manager on first use, so expressions on different layers run side by
    // side. The first one on a layer has no predecessor to blend with, hence its fade-in of 0.
    if (MorphMotionManager* manager = _layerManagers[layer]) {
        manager->StartWithPriority(motion, false, 3);
    } else {
        manager = MorphNew<MorphMotionManager>();
        _layerManagers[layer] = manager;
        manager->StartWithPriority(motion, false, 3);
        motion->SetFadeInTime(0.0f);
    }
    // The setting's lip functions take an index, and the position in _expressions serves as that
    // index. This holds only while the map keeps the setting's order with one entry per
    // expression.
    int32_t position = -1;
    const mphString key(name);
    for (int32_t i = 0; i < _expressions.GetSize(); ++i) {
        if (_expressions.GetPair(i).First == key) position = i;
    }
    mphVector<MorphId*> ids;
    // An expression without lip ids leaves the lip sync of the current motion as it is. One with
    // ids replaces it until the next PlayMotion.
    if (_setting && _setting->GetExpressionLipIds(position, ids) > 0) {
        _lipSyncIds = ids;
        _setting->GetExpressionLipWeights(position, _lipWeights);
        _setting->GetExpressionLipTimers(position, _lipTimers);
        _lipSync = true;
        // Only a curve motion carries lip-sync targets of its own.
        if (auto* curves = dynamic_cast<MorphMotion*>(motion)) curves->SetBlinkAndLipIds(_eyeBlinkIds, _lipSyncIds);
    }
}

void MAppModel::Update() {
    // The model's own speed scales the shared step: 0.016 s at speed 0.5 advances it by 0.008 s.
    const auto dt = static_cast<float>(MAppMorph2DManager::GetModelUpdateStep() * _speed);
    _modelClock += dt;
    _motionClock += dt;
    _dragManager->Advance(dt);
    SetDragPosition(_dragManager->GetX(), _dragManager->GetY());
    // Starts from the values saved last time, before the additions further down were made. Without
    // this the offsets would pile up: a full look to the side would add 30 to the angle in each
    // step.
    _model->LoadParameters();
    bool updated = false;
    if (_motionManager->AllFinished()) {
        // Done once per idle phase. The open eye values are captured now, while the freshly loaded
        // parameters contain no blink. The blink restarts from its first state only if a motion
        // had switched it off.
        if (!_idleStarted) {
            _idleStarted = true;
            if (_eyeBlink) {
                _eyeBlink->CaptureOpenValues(_model);
                if (!_eyeBlink->IsEnabled()) _eyeBlink->Reset();
                _eyeBlink->SetEnabled(true);
            }
            if (_breath) _breath->StartIdleRamp(_breathWeight);
        }
        const std::string group = !_sequenceGroup.empty() ? _sequenceGroup : _idleGroup;
        const int32_t count = _setting->GetMotionCount(group.c_str());
        int32_t jump = -1;
        float delay = 0.0f;
        // A negative delay counts as 0 in a sequence, so it cannot halt there. In play mode 2 the
        // raw value is used, and a negative one stops the cycle.
        if (!_sequenceGroup.empty()) {
            jump = _setting->GetMotionJumpIndex(_sequenceGroup.c_str(), _lastIndex);
            delay = std::max(0.0f, _setting->GetMotionEndDelay(_sequenceGroup.c_str(), _lastIndex));
            // A sequence only jumps forward.
            if (jump <= _lastIndex) jump = -1;
        } else if (_playMode == 2) {
            jump = _setting->GetMotionJumpIndex(_idleGroup.c_str(), _lastIndex);
            delay = _setting->GetMotionEndDelay(_idleGroup.c_str(), _lastIndex);
        }
        bool start = true;
        if (delay > 0.0f) {
            // A deadline of 0 means that no wait is running. With the model clock at 12.0 and a
            // delay of 1.5, the deadline is 13.5; steps before that start nothing, and the one
            // that reaches it clears the deadline for the next wait.
            if (_endDelayDeadline == 0.0f) _endDelayDeadline = _modelClock + delay;
            if (_modelClock >= _endDelayDeadline)
                _endDelayDeadline = 0.0f;
            else
                start = false;
        } else if (delay < 0.0f) {
            // The idle cycle stops on this motion.
            start = false;
        }
        if (start) {
            const int32_t next = jump >= 0 ? jump : _lastIndex + 1;
            if (!_sequenceGroup.empty()) {
                if (next < count) {
                    PlayMotion(_sequenceGroup.c_str(), next, 1);
                    updated = true;
                } else {
                    // Clearing the name makes the test below succeed, so the idle group takes over
                    // in the same step.
                    _sequenceGroup.clear();
                }
            }
            if (_sequenceGroup.empty()) {
                // Mode 2 wraps round: after index 2 of 3 motions, next is 3, and 3 % 3 starts
                // index 0 again. A count of 0 is kept away from the division.
                if (_playMode == 2)
                    PlayMotion(_idleGroup.c_str(), count > 0 ? next % count : 0, 1);
                else
                    PlayRandomMotion(_idleGroup.c_str(), 1);
            }
            // Advanced at once, so a motion just started already shapes this step.
            updated = _motionManager->Advance(_model, dt);
        }
    } else {
        updated = _motionManager->Advance(_model, dt);
    }
    // Must stand between the motion and the layers below: the motion's result carries over to the
    // next step, while blink, expressions, look, breath and lip sync are applied afresh each time.
    _model->SaveParameters();
    _opacity = _model->GetOpacity() * _alpha;
    // The blink writes only when no motion did in this step, which includes the steps spent
    // waiting for an end delay.
    if (!updated && _eyeBlink && _eyeBlink->IsEnabled()) _eyeBlink->Update(dt, _model);
    for (int32_t j = 0; j < _layerManagers.GetSize(); ++j) {
        MorphMotionManager* manager = _layerManagers[j];
        if (manager && j < static_cast<int32_t>(_layerExpressionNames.size()) && !_layerExpressionNames[j].empty())
            manager->Advance(_model, dt);
    }
    // The drag position is limited to -1 to 1 before weighting. At weight 1, a drag of (1, 0.5)
    // adds 30 to angle X, 15 to Y, -15 to Z and 10 to the body, and moves the eyes by 1 and 0.5.
    // The tilt uses the product, so a purely horizontal or vertical look has none.
    const float x = _lookWeight * clamp_unit(_dragX);
    const float y = _lookWeight * clamp_unit(_dragY);
    _model->AddToParameter(_idParamAngleX, x * 30.0f, 1.0f);
    _model->AddToParameter(_idParamAngleY, y * 30.0f, 1.0f);
    _model->AddToParameter(_idParamAngleZ, x * y * -30.0f, 1.0f);
    _model->AddToParameter(_idParamBodyAngleX, x * 10.0f, 1.0f);
    _model->AddToParameter(_idParamEyeBallX, x, 1.0f);
    _model->AddToParameter(_idParamEyeBallY, y, 1.0f);
    if (_breath) _breath->Update(dt, _model);
    // Comes after the look and breath offsets so that physics responds to the values of this step.
    if (_physics) _physics->Step(_model, dt);
    if (_lipSync) {
        const float value = _lastLipSyncValue;
        const int32_t timers = _lipTimers.GetSize();
        for (int32_t i = 0; i < _lipSyncIds.GetSize(); ++i) {
            // An id without a weight of its own counts fully.
            const float weight = i < _lipWeights.GetSize() ? _lipWeights[i] : 1.0f;
            // Each timer ends one id's window and begins the next. Three ids with timers 0.5 and
            // 1.2 open from 0 to 0.5, from 0.5 to 1.2, and from 1.2 on. The end is exclusive, so
            // neighbours do not overlap at 0.5. Without timers all ids stay open, and a negative
            // timer leaves its window without an end.
            float start = 0.0f;
            if (timers > 0 && i > 0) {
                // A window whose start timer is missing never opens.
                start = i - 1 < timers ? _lipTimers[i - 1] : FLT_MAX;
            }
            const float end = i < timers && _lipTimers[i] >= 0.0f ? _lipTimers[i] : FLT_MAX;
            const bool open = start <= _motionClock && _motionClock < end;
            _model->AddToParameter(_lipSyncIds[i], open ? value : 0.0f, weight);
        }
    }
    if (_pose) _pose->Step(_model, dt);
    // Last, because the model is computed from the parameters as they stand now; a later write
    // would not show in this step.
    _model->Update();
}

bool MAppModel::CloneModel(MAppModel* target) {
    if (!target->LoadAssets(_fileName.c_str(), _textureMipLevels)) return false;
    target->GetDragManager()->SetTarget(_dragManager->GetX(), _dragManager->GetY());
    target->_lookWeight = _lookWeight;
    target->_pivotX = _pivotX, target->_pivotY = _pivotY;
    target->_positionX = _positionX, target->_positionY = _positionY;
    target->_scaleX = _scaleX, target->_scaleY = _scaleY;
    target->_rotation = _rotation;
    target->_alpha = _alpha;
    // The clone takes the running sequence, or else the idle group, as its own idle group and
    // walks it in order from index 0, whatever mode the source is in.
    const std::string group = !_sequenceGroup.empty() ? _sequenceGroup : _idleGroup;
    if (!group.empty()) {
        target->_sequenceGroup.clear();
        target->_idleGroup = group;
        target->_playMode = 2;
        target->LoadMotionGroup(group.c_str());
        if (target->IsUpdating()) {
            target->_motionManager->StopAll();
            target->SetInitialized(true);
            target->SetUpdating(false);
        }
        target->PlayMotion(group.c_str(), 0, -1);
    } else {
        // The warning is kept in the ANSI code page, as every 8-bit log text.
        static const std::string warning =
            WStringToMultiByte(CP_ACP, u"警告：複製したモデルにモーションがありません。", -1);
        // No motion is started on this path, so the clone keeps its updating flag and the registry
        // does not step it until one is requested.
        Morph2DLog("%s%s", warning.c_str(), _fileName.c_str());
    }
    // Replayed by name in layer order; each name finds its layer again from the clone's own
    // setting.
    for (const std::string& name : _layerExpressionNames) {
        if (!name.empty()) target->SetExpression(name.c_str());
    }
    return true;
}

bool MAppModel::HitTest(const char* areaName, float x, float y) {
    // A model that is even partly transparent cannot be hit.
    if (GetOpacity() < 1.0f || !_setting) return false;
    for (int32_t i = 0; i < _setting->GetHitAreasCount(); ++i) {
        // The first area with this name decides; a later one of the same name is not tried.
        if (std::strcmp(_setting->GetHitAreaName(i), areaName) == 0) return IsHit(_setting->GetHitAreaId(i), x, y);
    }
    return false;
}

// Motion events are only logged here and change no state.
void MAppModel::OnMotionEvent(const mphString& eventValue) {
    MorphLogPrint(MorphLogLevel_Info, "[MPH][I]%s is fired on MAppModel!!\n", eventValue.GetText());
}
