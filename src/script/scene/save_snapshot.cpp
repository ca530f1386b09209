/*
 * Decides when the scene is quiet enough for a save picture, takes that picture and writes it for
 * the queued slots. The functions meet in g_snapshot: SnapshotForSave sets writes_allowed and may
 * raise the pending request, and TakeSaveSnapshot later clears both, captures text and picture,
 * and empties the queue if it was allowed to. The capture has to come before the queue is written,
 * because the writer takes its picture, mode and caption from that same state.
 */
#include "script/scene/save_snapshot.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "script/message/page_commands.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

#include <algorithm>

namespace {

SaveSnapshotState g_snapshot;

void drop(D3DTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

bool scene_busy() {
    auto& scene = story_services::scene();
    for (const story_services::snapshot_object& object : scene.SnapshotObjects()) {
        if (object.thumbnail_block != 0) continue;
        // One list an object: the layer's, else the sprite's, else the model's.
        const std::vector<double>* list = nullptr;
        // An empty layer list falls through to the sprite's and then to the model's, so at most
        // one list decides for an object.
        if (object.layer && !object.layer->empty()) list = &*object.layer;
        else if (object.sprite && !object.sprite->empty()) list = &*object.sprite;
        else if (object.model) list = &*object.model;
        if (list && CommandListBusy(*list)) return true;
    }
    if (const auto battle = scene.CurrentBattle()) return !battle->draw || battle->active_mode != 1;
    return false;
}

IDirect3DDevice9* device() {
    D3DApp* app = D3DApp::instance();
    return app ? app->device : nullptr;
}

}  // namespace

SaveSnapshotState& SaveSnapshot() { return g_snapshot; }

void ResetSaveSnapshot() {
    g_snapshot.text.clear();
    PageCommands().current_page_text.clear();
    drop(g_snapshot.texture);
    drop(g_snapshot.cached);
    g_snapshot.small = 0;
    g_snapshot.write_queue.clear();
}

SnapshotSize SnapshotTextureSize(bool small) {
    // Integer division fits a 1280 by 720 shape into a square of side s: 256 gives min(256, 455)
    // by min(256, 144), and 32 gives 32 by 18.
    const uint32_t s = small ? 32 : 256;
    return {std::min(s, s * 1280 / 720), std::min(s, s * 720 / 1280)};
}

bool CommandListBusy(const std::vector<double>& durations) {
    return std::any_of(durations.begin(), durations.end(), [](double d) { return d > 0.0 && d <= 3.0; });
}

void SnapshotForSave() {
    const bool allowed = Snapshot().hold == 0 && !story_system::system().toplevel_menu_open();
    const bool busy = scene_busy();
    g_snapshot.busy = busy ? 1 : 0;
    const uint16_t notice = g_snapshot.notice;
    // Reading the notice also uses it up: it holds back one decision, and the next call can raise
    // a request again.
    g_snapshot.notice = 0;
    g_snapshot.notice_seen = notice != 0 ? 1 : 0;
    if (notice != 0) {
        g_snapshot.writes_allowed = 0;
        return;
    }
    g_snapshot.writes_allowed = allowed && !busy ? 1 : 0;
    if (g_snapshot.writes_allowed && (Snapshot().armed || SystemFlagWord(DisableSavePoint) == 0))
        Snapshot().pending = 1;
}

void TakeSaveSnapshot() {
    Snapshot().pending = 0;
    g_snapshot.text = PageCommands().current_page_text;
    PageCommands().page_text_restart = 1;
    (void)CaptureSnapshotTexture();
    if (!g_snapshot.writes_allowed) return;
    // One permission covers one emptying of the queue; slots queued later wait for another quiet
    // decision.
    g_snapshot.writes_allowed = 0;
    auto& system = story_system::system();
    while (!g_snapshot.write_queue.empty()) {
        const int32_t slot = g_snapshot.write_queue.back();
        g_snapshot.write_queue.pop_back();
        // The old thumbnail goes first, so a failed write does not leave a stale picture beside
        // the new save. The slot is already off the queue and is not retried here.
        system.delete_slot_thumbnail(slot);
        // Without a picture there is nothing to write; a picture that could
        // not be written leaves the save without its thumbnail.
        if (!system.SaveSnapshotFile(slot, g_snapshot.texture, g_snapshot.small, g_snapshot.text) && g_snapshot.texture)
            system.automatic_save_incomplete(slot);
    }
}

bool CaptureSnapshotTexture() {
    // Dropped before anything can fail, so a failed capture leaves no picture instead of an
    // outdated one.
    drop(g_snapshot.texture);
    const uint8_t small = SystemFlagWord(ThumbnailMosaic) == 1 ? 1 : 0;
    if (g_snapshot.cached && g_snapshot.cached_small != small) drop(g_snapshot.cached);
    g_snapshot.cached_small = small;
    IDirect3DDevice9* d = device();
    if (!d) return false;
    const SnapshotSize size = SnapshotTextureSize(small != 0);
    if (!g_snapshot.cached) {
        D3DTexture* made = nullptr;
        if (FAILED(D3DTexture::CreateEmpty(size.width, size.height, D3DUSAGE_RENDERTARGET, D3DFMT_X1R5G5B5,
                                           D3DPOOL_DEFAULT, &made)) ||
            !made) {
            if (made) made->Release();
            made = nullptr;
            if (FAILED(D3DTexture::CreateEmpty(size.width, size.height, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN,
                                               D3DPOOL_DEFAULT, &made)))
                made = nullptr;
        }
        if (made && !made->texture) drop(made);
        if (!made) return false;
        g_snapshot.cached = made;
    }
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* target = nullptr;
    bool copied = false;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(g_snapshot.cached->texture)->GetSurfaceLevel(0, &target)) &&
        target) {
        D3DSURFACE_DESC desc{};
        (void)back->GetDesc(&desc);
        const RECT area = dunvel::startup::AppState().content_rect;
        // The drawing area is clipped to the back buffer, since StretchRect fails on a rectangle
        // that reaches outside the surface. An empty result is caught below and counts as no copy.
        RECT source{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
                    std::min<LONG>(area.right, LONG(desc.Width)), std::min<LONG>(area.bottom, LONG(desc.Height))};
        const LONG w = LONG(size.width);
        const RECT dest{0, 0, w, std::min<LONG>(LONG(size.height), w * 720 / 1280)};
        copied = source.right > source.left && source.bottom > source.top &&
                 SUCCEEDED(d->StretchRect(back, &source, target, &dest, D3DTEXF_NONE));
    }
    if (target) target->Release();
    if (back) back->Release();
    if (!copied) return false;
    // The second reference lets texture and cached be dropped independently. Both name the same
    // pixels, so the next capture in this mode overwrites the picture.
    g_snapshot.cached->AddRef();
    g_snapshot.texture = g_snapshot.cached;
    g_snapshot.small = small;
    return true;
}

bool WriteSnapshotFile(int32_t slot) {
    if (!g_snapshot.texture) return false;
    return story_system::system().SaveSnapshotFile(slot, g_snapshot.texture, g_snapshot.small, g_snapshot.text);
}
