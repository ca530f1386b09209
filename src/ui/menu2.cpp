/*
 * Keeps the menu toolkit's small shared state: item colours with a revision that tells caches to
 * rebuild, the ids of live appearances, a widget's capture claim and the hook for the blurred
 * backdrop. The colour setters go through one function that moves the revision only on a real
 * change. The appearance count and id sequence are touched only under the toolkit lock.
 */
#include "ui/menu2.h"

#include "engine/hook_slot.h"
#include "ui/bokeh.h"

#include <algorithm>
#include <cmath>

namespace menu2 {

// ------------------------------------------------------------------- items

CMenu2Item::CMenu2Item(int32_t id, std::string&& text, D3DCOLOR colour, any::CAny&& value)
    : text(std::move(text)), color(colour), color2(colour), shadow(shadow_of(colour)), id(id),
      value(std::move(value)) {
    // The name means the parameter here, not the member: this empties the caller's object, which a
    // move alone need not do.
    value = any::CAny();
}

CMenu2Item::CMenu2Item(int32_t id, std::string&& text, any::CAny&& value)
    : CMenu2Item(id, std::move(text), default_color, std::move(value)) {}

CMenu2Item::~CMenu2Item() = default;

void CMenu2Item::set_field(D3DCOLOR& field, D3DCOLOR value) {
    if (field == value) return;
    field = value;
    // Counts in unsigned arithmetic because signed overflow is undefined. From -1 the step gives
    // 0, which is moved on to 1, since 0 is what a layout cache holds before it is filled.
    revision = static_cast<int32_t>(static_cast<uint32_t>(revision) + 1);
    if (revision == 0) revision = 1;
}

void CMenu2Item::set_color(D3DCOLOR colour) {
    set_field(color, colour);
    set_field(color2, colour);
    set_field(shadow, shadow_of(colour));
}

// ------------------------------------------------------------- appearances

namespace {
int32_t appearance_live = 0;
int32_t appearance_sequence = 0;
}  // namespace

CAppearance::CAppearance() {
    std::lock_guard lock(toolkit_lock());
    ++appearance_live;
    id = ++appearance_sequence;
}

CAppearance::~CAppearance() {
    std::lock_guard lock(toolkit_lock());
    // Ids start at 1 again once the last appearance dies, so an id kept past that point may name a
    // different one.
    if (--appearance_live == 0) appearance_sequence = 0;
}

int32_t CAppearance::live_count() {
    std::lock_guard lock(toolkit_lock());
    return appearance_live;
}

void CCursorAppearance::SetSize(float w, float h) {
    if (!dirty && w == width && h == height) return;
    width = w;
    height = h;
    dirty = true;
}

void CCursorAppearance::set_position(float new_x, float new_y) {
    if (!dirty && new_x == x && new_y == y) return;
    x = new_x;
    y = new_y;
    dirty = true;
}

// ------------------------------------------------------------------ capture

void capture_t::release() {
    CWidgets::ReleaseCapture(this);
    balloon.reset();
    id = -1;
    data = 0;
}

// ------------------------------------------------------------------- bokeh

namespace {
dunvel::hook_slot<bokeh_hook_t>& bokeh_hook() {
    static dunvel::hook_slot<bokeh_hook_t> slot{"ui/menu2.BokehHook"};
    return slot;
}
}  // namespace

bokeh_hook_t SetBokehHook(bokeh_hook_t hook) { return bokeh_hook().set(std::move(hook)); }

void DrawBokeh(const RECT& outer, const RECT& inner) {
    if (const bokeh_hook_t& hook = bokeh_hook().get()) {
        hook(outer, inner);
        return;
    }
    // Kept to the end of the process: the render target outlives every box.
    static auto* holder = new std::shared_ptr<CVirtual>();
    (void)DrawBokeh(*holder, outer, 1.0f);
}

}  // namespace menu2
