// Playing animation sets on D3DObject models: key lists as callback keys,
// cross-fades between the two tracks, fixed steps, holds and duplicates.
#include "device/d3d_object.h"

#include "device/dsound_device.h"
#include "device/skinning.h"
#include "device/texture.h"
#include "engine/log.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The longest time slice handed to the controller at once. AssignEvent puts its end key the same
// distance before the period, written there as t / 30.0. At track speed 1, a step that crosses
// that key therefore ends about at the period at the latest, before a looping set can run on into
// its next round. Change both together.
constexpr double kStep = 1.0 / 30.0;

void log_failure(const char* operation, HRESULT hr) {
    DebugPrintA("%s: %s", operation, GetErrorText(static_cast<DWORD>(hr)));
}

// Tries the keyframed interface first and compresses with lossiness 0. A set that is already
// compressed, as after an earlier AssignEvent, hands out its existing data instead. A set offering
// neither interface fails with the error of the second query. On success the caller owns the
// buffer and must release it.
HRESULT compressed_data(ID3DXAnimationSet* set, ID3DXBuffer** out) {
    ID3DXKeyframedAnimationSet* keyed = nullptr;
    if (SUCCEEDED(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyed)))) {
        const HRESULT hr = keyed->Compress(0, 0.0f, nullptr, out);
        keyed->Release();
        return hr;
    }
    ID3DXCompressedAnimationSet* packed = nullptr;
    HRESULT hr = set->QueryInterface(IID_ID3DXCompressedAnimationSet, reinterpret_cast<void**>(&packed));
    if (FAILED(hr)) return hr;
    hr = packed->GetCompressedData(out);
    packed->Release();
    return hr;
}

// Copies a frame, its containers, then its child and sibling subtrees by recursion; a null source
// ends a branch and is no failure. `ok` is only ever cleared here, so the caller must start it as
// true. After a failure the tree built so far still comes back, and the caller has to dispose of
// it.
D3DFrame* clone_frames(const D3DFrame* source, AllocateHierarchy& alloc, bool* ok) {
    if (!source) return nullptr;
    D3DXFRAME* made = nullptr;
    if (FAILED(alloc.CreateFrame(source->Name, &made))) {
        *ok = false;
        return nullptr;
    }
    auto* f = static_cast<D3DFrame*>(made);
    f->TransformationMatrix = source->TransformationMatrix;
    f->combined = source->combined;
    // Points at the link to fill next, first the frame's own and then that of the last copy, so
    // the containers keep their order and the chain stays properly ended if a clone fails.
    D3DXMESHCONTAINER** tail = &f->pMeshContainer;
    for (D3DXMESHCONTAINER* c = source->pMeshContainer; c; c = c->pNextMeshContainer) {
        D3DMesh* copy = static_cast<D3DMesh*>(c)->Clone();
        if (!copy) {
            *ok = false;
            break;
        }
        *tail = copy;
        tail = &copy->pNextMeshContainer;
    }
    f->pFrameFirstChild = clone_frames(static_cast<const D3DFrame*>(source->pFrameFirstChild), alloc, ok);
    f->pFrameSibling = clone_frames(static_cast<const D3DFrame*>(source->pFrameSibling), alloc, ok);
    return f;
}

}  // namespace

HRESULT D3DObjectHandler::HandleCallback(UINT track, void* data) {
    object_->HandleCallback(track, data);
    return S_OK;
}

std::vector<double> AnimationSteps(double elapsed) {
    std::vector<double> steps;
    // Taking the remainder off first leaves a whole multiple of kStep to divide. For 0.08 s the
    // rest is about 0.0133 and two whole steps remain, giving 1/30, 1/30, 0.0133.
    const double rest = std::fmod(elapsed, kStep);
    const auto whole = static_cast<int64_t>(std::trunc((elapsed - rest) / kStep));
    for (int64_t i = 0; i < whole; ++i) steps.push_back(kStep);
    // Added even when it is zero, so an elapsed time of 0 still yields one step and the controller
    // is still advanced once.
    steps.push_back(rest);
    return steps;
}

// Works in two phases: first a compressed replacement is built for every set, then the sets are
// swapped, the clock is reset and the name map is rebuilt. A failure in the first phase leaves the
// controller with its old sets.
HRESULT D3DObject::AssignEvent() {
    if (!controller) {
        log_failure("D3DObject::AssignEvent", E_FAIL);
        return E_FAIL;
    }
    flags |= 0x1000000;
    const UINT count = controller->GetNumAnimationSets();
    std::vector<ID3DXAnimationSet*> olds, news;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) {
        ID3DXAnimationSet* set = nullptr;
        hr = controller->GetAnimationSet(i, &set);
        if (FAILED(hr)) break;
        olds.push_back(set);
        const double t = set->GetSourceTicksPerSecond();
        const double p = set->GetPeriod();
        std::vector<D3DXKEY_CALLBACK> keys;
        if (key_lists) {
            // The lookup uses the set's name with its letter case as it stands, unlike name_map,
            // whose names go through LowerSetName. A set without a key list still gets the end key
            // below.
            const auto it = key_lists->find(set->GetName());
            if (it != key_lists->end()) {
                // The loop must run by reference, because each callback key stores the address of
                // the element in key_lists. Growing or replacing one of these vectors later would
                // leave the sets with dangling pointers.
                for (D3DAnimationKey& k : it->second.keys) {
                    keys.push_back(D3DXKEY_CALLBACK{static_cast<float>(k.time), &k});
                }
            }
        }
        // The end key, recognised in HandleCallback by its null data. Key times are in ticks: with
        // 4800 ticks per second and a period of 2 s it falls at 9600 - 160 = 9440.
        keys.push_back(D3DXKEY_CALLBACK{static_cast<float>(p * t - t / 30.0), nullptr});
        ID3DXBuffer* data = nullptr;
        hr = compressed_data(set, &data);
        if (FAILED(hr)) break;
        ID3DXCompressedAnimationSet* made = nullptr;
        hr = D3DXCreateCompressedAnimationSet(set->GetName(), t, set->GetPlaybackType(), data,
                                              static_cast<UINT>(keys.size()), keys.data(), &made);
        data->Release();
        if (SUCCEEDED(hr)) news.push_back(made);
    }
    if (SUCCEEDED(hr)) {
        for (ID3DXAnimationSet* s : olds) controller->UnregisterAnimationSet(s);
        for (ID3DXAnimationSet* s : news) controller->RegisterAnimationSet(s);
    }
    // These drop only the references taken in the loop above; the controller holds its own on the
    // sets registered with it. They run on failure too, so nothing built before the error leaks.
    for (ID3DXAnimationSet* s : olds) s->Release();
    for (ID3DXAnimationSet* s : news) s->Release();
    if (FAILED(hr)) {
        log_failure("D3DObject::AssignEvent", hr);
        return hr;
    }
    flags |= 2;
    local_time = 0;
    controller->ResetTime();
    // AdvanceAnimation passes this to the controller; while it is null, passing keys are not
    // reported to anyone.
    if (!handler) handler = new D3DObjectHandler(this);
    name_map.clear();
    // Indexes are read back from the controller after the swap. emplace keeps the first index when
    // two names become equal in lower case, so set_count is the number of distinct names.
    for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
        ID3DXAnimationSet* set = nullptr;
        if (FAILED(controller->GetAnimationSet(i, &set))) continue;
        name_map.emplace(LowerSetName(set->GetName()), static_cast<int32_t>(i));
        set->Release();
    }
    set_count = static_cast<int32_t>(name_map.size());
    return S_OK;
}

// The two tracks take turns: the set goes on the idle one, `current ^ 1`, while the other fades
// out or is switched off. The object's own record of set, period and current track changes only
// once every step has succeeded.
HRESULT D3DObject::SetAnimation(int32_t index, double blend_time) {
    HRESULT hr = E_FAIL;
    ID3DXAnimationSet* set = nullptr;
    if (controller && index >= 0) hr = controller->GetAnimationSet(static_cast<UINT>(index), &set);
    if (SUCCEEDED(hr)) {
        // Fade events are timed on the controller's global clock. local_time will not do here,
        // since it restarts with each set.
        const double now = controller->GetTime();
        const UINT current = static_cast<UINT>(current_track);
        const UINT next = current ^ 1u;
        controller->SetTrackAnimationSet(next, set);
        const double period = set->GetPeriod();
        set->Release();
        double blend = std::min(blend_time, period);
        if (current_set == -1) blend = 0;
        // Events left from an unfinished fade must go first; otherwise an old disable event could
        // switch off the track that is now being started.
        controller->UnkeyAllTrackEvents(0);
        controller->UnkeyAllTrackEvents(1);
        if (blend > 0) {
            D3DXTRACK_DESC desc{};
            if (SUCCEEDED(controller->GetTrackDesc(current, &desc))) {
                // A looping set maps a position equal to its period back to the start. Moving just
                // below the period keeps the last pose as the one being faded from.
                if (desc.Position >= current_period) {
                    const double below = std::nextafter(current_period, -std::numeric_limits<double>::infinity());
                    controller->SetTrackPosition(current, std::max(below, 0.0));
                }
                // A track held by ResetAnimation, or one in a fresh duplicate, is disabled and
                // would add nothing to the blend, so it is enabled again for the fade.
                if (!desc.Enable) controller->SetTrackEnable(current, TRUE);
            }
            // The outgoing pose stays frozen while its weight falls to 0. With now = 10 and blend
            // = 0.5, both weights move from 10 to 10.5, when the old track is disabled.
            controller->SetTrackSpeed(current, 0.0f);
            if (!controller->KeyTrackEnable(current, FALSE, now + blend) ||
                !controller->KeyTrackWeight(current, 0.0f, now, blend, D3DXTRANSITION_LINEAR)) {
                hr = E_FAIL;
            } else {
                controller->SetTrackEnable(next, TRUE);
                controller->SetTrackPosition(next, 0.0);
                controller->SetTrackSpeed(next, 1.0f);
                if (!controller->KeyTrackWeight(next, 1.0f, now, blend, D3DXTRANSITION_LINEAR)) hr = E_FAIL;
            }
        } else {
            controller->SetTrackEnable(current, FALSE);
            controller->SetTrackSpeed(current, 0.0f);
            controller->SetTrackWeight(current, 0.0f);
            controller->SetTrackEnable(next, TRUE);
            controller->SetTrackPosition(next, 0.0);
            controller->SetTrackSpeed(next, 1.0f);
            controller->SetTrackWeight(next, 1.0f);
        }
        if (SUCCEEDED(hr)) {
            current_set = index;
            current_period = period;
            local_time = 0;
            track_active[current] = 0;
            track_active[next] = 1;
            flags |= 2;
            current_track = static_cast<int32_t>(next);
        }
    }
    if (FAILED(hr)) {
        DebugPrintA("%s: %s \"%s:%d\"", "D3DObject::SetAnimation", GetErrorText(static_cast<DWORD>(hr)),
                    name ? name->c_str() : "(no name)", index);
    }
    return hr;
}

void D3DObject::AdvanceAnimation(double elapsed) {
    if (!controller) return;
    local_time += elapsed;
    for (double step : AnimationSteps(elapsed)) controller->AdvanceTime(step, handler);
}

// Needs a controller. The track ends up disabled at the period with full weight, and its active
// mark is cleared, so HandleCallback ignores further keys from it until SetAnimation starts a set
// there.
void D3DObject::ResetAnimation() {
    const UINT track = static_cast<UINT>(current_track);
    controller->SetTrackEnable(track, TRUE);
    controller->SetTrackPosition(track, current_period);
    controller->SetTrackSpeed(track, 1.0f);
    controller->SetTrackWeight(track, 1.0f);
    const HRESULT hr = controller->SetTrackEnable(track, FALSE);
    if (FAILED(hr)) log_failure("D3DObject::ResetAnimation", hr);
    track_active[track] = 0;
}

// Runs inside AdvanceTime, through the handler. Keys of a track not marked active are dropped.
// Null data is the end key, which may hold the pose; other data points to a D3DAnimationKey.
void D3DObject::HandleCallback(UINT track, void* data) {
    if (track > 1 || !track_active[track] || !controller) return;
    ID3DXAnimationSet* set = nullptr;
    if (FAILED(controller->GetTrackAnimationSet(track, &set)) || !set) return;
    const std::string set_name = set->GetName();
    set->Release();
    D3DAnimationKeyBlock* block = nullptr;
    if (key_lists) {
        const auto it = key_lists->find(set_name);
        if (it != key_lists->end()) block = &it->second;
    }
    if (!data) {
        // With key lists only the set's own mode decides, and a set without a block never holds.
        // Without them the flags decide: 0x10000006 holds, 0x30000006 does not, because one of the
        // top three bits is set.
        const bool hold = key_lists ? (block && block->mode == 1)
                                    : ((flags & 0x10000000u) && !(flags & 0xE0000000u));
        if (hold) ResetAnimation();
    }
    if (static_cast<int32_t>(track) != current_track) track_active[track] = 0;
    if (data && block) {
        const auto* key = static_cast<const D3DAnimationKey*>(data);
        const size_t at = static_cast<size_t>(key - block->keys.data());
        // The key's position in its block also finds its sound, so `sounds` must stay as long as
        // `keys`. A kind-0 key that has a sound ends here and the owner is not told; one with a
        // null sound goes on to the callback.
        if (at < block->keys.size() && key->kind == 0 && block->sounds[at]) {
            IDirectSoundBuffer8* buffer = block->sounds[at]->buffer();
            if (buffer) buffer->Play(0, 0, 0);
            return;
        }
    }
    // The end key arrives here as a null key, after any hold has been applied, so a callback must
    // check the pointer before reading it.
    if (callback) callback(this, set_name.c_str(), static_cast<const D3DAnimationKey*>(data), user_data);
}

// A failed clone only clears `ok` and copying goes on; the check at the end then releases the
// half-made container. A missing unskinned mesh is no failure, but a missing drawn mesh is.
D3DMesh* D3DMesh::Clone() {
    if (SkinningPending) WaitForSkinningWorkers();
    auto* c = new D3DMesh();
    c->Name = new char[std::strlen(Name ? Name : "") + 1];
    std::strcpy(c->Name, Name ? Name : "");
    c->NumMaterials = NumMaterials;
    bool ok = true;
    auto clone_mesh = [&](ID3DXMesh* m) -> ID3DXMesh* {
        if (!m) return nullptr;
        IDirect3DDevice9* device = nullptr;
        m->GetDevice(&device);
        ID3DXMesh* copy = nullptr;
        if (FAILED(m->CloneMeshFVF(m->GetOptions(), m->GetFVF(), device, &copy))) ok = false;
        if (device) device->Release();
        return copy;
    };
    c->MeshData.pMesh = clone_mesh(MeshData.pMesh);
    c->unskinned_mesh = clone_mesh(unskinned_mesh);
    if (pSkinInfo && FAILED(pSkinInfo->Clone(&c->pSkinInfo))) ok = false;
    c->pMaterials = new D3DXMATERIAL[NumMaterials]();
    // Only the colours are copied. The texture file name stays null from the value-initialised
    // array, so the two containers never point to the same string.
    for (DWORD i = 0; i < NumMaterials; ++i) c->pMaterials[i].MatD3D = pMaterials[i].MatD3D;
    if (pAdjacency && MeshData.pMesh) {
        // Adjacency holds three entries per face: 100 faces take 300 DWORDs.
        const size_t n = size_t{MeshData.pMesh->GetNumFaces()} * 3;
        c->pAdjacency = new DWORD[n];
        std::memcpy(c->pAdjacency, pAdjacency, n * sizeof(DWORD));
    }
    c->source_path = source_path;
    c->alpha = alpha;
    c->source_colours = source_colours;
    c->material_names = material_names;
    c->material_flags = material_flags;
    c->textures = textures;
    c->second_textures = second_textures;
    // Copying the vectors adds no references. They are taken before the failure check below, so
    // that releasing the copy gives back only what it holds.
    for (D3DTexture* t : c->textures) {
        if (t) t->AddRef();
    }
    for (D3DTexture* t : c->second_textures) {
        if (t) t->AddRef();
    }
    if (c->MeshData.pMesh) {
        // The first call only asks for the number of ranges; the second fills the table.
        DWORD n = 0;
        c->MeshData.pMesh->GetAttributeTable(nullptr, &n);
        c->attribute_table.resize(n);
        c->MeshData.pMesh->GetAttributeTable(c->attribute_table.data(), &n);
    }
    // The source's pointers lead to the source's frames. Only the number of bones is kept, and
    // Duplicate has LinkBoneMatrices fill them in.
    c->bone_matrices.assign(bone_matrices.size(), nullptr);
    if (!ok || !c->MeshData.pMesh) {
        c->Release();
        return nullptr;
    }
    return c;
}

// The frames come first, because both the bone links and the controller's outputs are bound to
// them. State is copied only after these steps have succeeded; on failure the partial copy is
// released.
D3DObject* D3DObject::Duplicate() {
    auto* copy = new D3DObject();
    if (SkinningPending) WaitForSkinningWorkers();
    copy->flags = flags;
    copy->name = name;
    copy->path = path;
    HRESULT hr = S_OK;
    if (root) {
        AllocateHierarchy alloc(copy);
        bool ok = true;
        copy->root = clone_frames(root, alloc, &ok);
        if (!ok) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = LinkBoneMatrices(copy->root, copy->root);
    }
    if (SUCCEEDED(hr) && controller) {
        hr = controller->CloneAnimationController(controller->GetMaxNumAnimationOutputs(),
                                                  controller->GetMaxNumAnimationSets(), controller->GetMaxNumTracks(),
                                                  controller->GetMaxNumEvents(), &copy->controller);
        // Binds the animation outputs to the matrices of the copy's own frames by name, so that
        // the copy's controller moves the copy.
        if (SUCCEEDED(hr)) hr = D3DXFrameRegisterNamedMatrices(copy->root, copy->controller);
        if (SUCCEEDED(hr)) {
            for (UINT t = 0; t < copy->controller->GetMaxNumTracks(); ++t) copy->controller->SetTrackEnable(t, FALSE);
        }
    }
    if (FAILED(hr)) {
        log_failure("D3DObject::Duplicate", hr);
        copy->Release();
        return nullptr;
    }
    copy->track_active[0] = copy->track_active[1] = 0;
    copy->local_time = local_time;
    copy->current_track = current_track;
    copy->set_count = set_count;
    copy->name_map = name_map;
    copy->position = position;
    copy->scale = scale;
    copy->rotation = rotation;
    copy->callback = callback;
    copy->user_data = user_data;
    // Since this is carried over, a duplicate of a model that has played a set can cross-fade on
    // its first SetAnimation instead of switching at once.
    copy->current_set = current_set;
    copy->current_period = current_period;
    copy->base_transform = base_transform;
    copy->world_transform = world_transform;
    if (key_lists) {
        copy->key_lists = new std::map<std::string, D3DAnimationKeyBlock>();
        for (const auto& [set_name, block] : *key_lists) {
            D3DAnimationKeyBlock& b = (*copy->key_lists)[set_name];
            b.mode = block.mode;
            b.keys = block.keys;
            b.sounds = block.sounds;
            // The copied vector shares the sounds, so each one needs a reference for this block.
            for (DSSound* s : b.sounds) {
                if (s) s->AddRef();
            }
        }
    }
    // A handler keeps a pointer to its object, so sharing the source's would report the copy's
    // keys to the source.
    if (handler) copy->handler = new D3DObjectHandler(copy);
    return copy;
}
