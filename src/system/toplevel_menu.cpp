/*
 * Keeps the stack of top-level menus (system, save, load and quit box) and the "SystemMenu"
 * process that holds the scene still beneath them. Each menu owns a share of that process and of a
 * caller token, so the first menu creates both and they go when the last share is dropped; the
 * process freezes the scene in its constructor and thaws it in its destructor. A menu is made by
 * the current services, filled into its widget and pushed to the front of the stack. Messages and
 * the frame update reach the menus through handlers registered with the process, and close() takes
 * a menu off the stack and gives input back to the one now in front.
 */
#include "system/toplevel_menu.h"

#include "app/frame/balloon.h"
#include "app/frame/frame.h"
#include "app/frame/frame_services.h"
#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/input_devices.h"
#include "device/sound_buffer.h"
#include "device/sprite.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/system_menu_services.h"
#include "script/host/system_flags.h"
#include "system/system_registration.h"
#include "system/toplevel_still.h"
#include "ui/frame_appearance.h"
#include "ui/grid_menu.h"

#include <algorithm>
#include <cmath>

namespace dunvel::system_menu {

namespace {

// Not read from the window's queue: Update hands it to the handlers itself, with the address of dt
// in lparam.
constexpr UINT kMessageUpdate = 1104;
constexpr UINT kMessageDeferred = 1046;
constexpr UINT kMouseHWheel = 0x020E;

std::deque<std::shared_ptr<toplevel_menu_t>>& stack() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const menus = new std::deque<std::shared_ptr<toplevel_menu_t>>;
    return *menus;
}

// Only observes the token; the menus own it, so it dies with the last of them.
std::weak_ptr<toplevel_menu_t::caller_t>& caller_ref() {
    static std::weak_ptr<toplevel_menu_t::caller_t> ref;
    return ref;
}

std::weak_ptr<toplevel_t>& process_ref() {
    static std::weak_ptr<toplevel_t> ref;
    return ref;
}

// The concrete menus unless a test puts its own services in.
dunvel::hook_slot<toplevel_services_i*> g_services{"system/toplevel_menu.toplevel_services", &ProgramToplevelMenus()};

template <class Pred> bool any_menu(Pred pred) {
    const auto& menus = stack();
    return std::any_of(menus.begin(), menus.end(), [&](const auto& m) { return pred(*m); });
}

bool is_save_or_load(const toplevel_menu_t& m) {
    return m.kind() == toplevel_menu_t::kind_t::save_menu || m.kind() == toplevel_menu_t::kind_t::load_menu;
}

// Searches from the front, so of several matches the one pushed last is found.
std::shared_ptr<toplevel_menu_t> find_standalone(toplevel_menu_t::kind_t kind) {
    for (const auto& m : stack()) {
        if (m->kind() == kind && !m->system_menu_flag()) return m;
    }
    return nullptr;
}

void discard_range(UINT first, UINT last) {
    HWND window = toplevel_services().main_window();
    MSG msg{};
    while (PeekMessageA(&msg, window, first, last, PM_REMOVE)) {
        // PeekMessage hands out WM_QUIT whatever range is asked for, so it can turn up here.
        if (msg.message == WM_QUIT) {
            // The quit request must survive the clean-up. A quit without a
            // window is the thread's quit request.
            if (msg.hwnd) {
                PostMessageA(msg.hwnd, WM_QUIT, msg.wParam, msg.lParam);
            } else {
                PostQuitMessage(int(msg.wParam));
            }
            // The loop must end here, or it would fetch the quit message it has just posted again
            // and again.
            break;
        }
    }
}

}  // namespace

// ---- items ----

menu_item_t text_item(std::string text, int32_t value) {
    menu_item_t item;
    item.text = std::move(text);
    item.value = value;
    return item;
}

menu_item_t text_item(uint32_t format, std::string text, uint32_t colour, int32_t value) {
    menu_item_t item;
    item.text = std::move(text);
    item.colour = colour;
    item.shadow = half_bright(colour);
    item.format = format;
    item.value = value;
    return item;
}

bool set_frame_metrics(menu2::CMenu2& menu, const uint32_t (&record)[6]) {
    auto* frame = dynamic_cast<menu2::CStandardFrameAppearance*>(menu.frame.get());
    if (!frame) return false;
    // The pointers follow the order of the six values in the record; the two must be changed
    // together.
    int32_t* const fields[6] = {&frame->border_width, &frame->border_height, &frame->margin_left,
                                &frame->margin_top,   &frame->margin_right,  &frame->margin_bottom};
    bool changed = false;
    for (size_t i = 0; i < 6; ++i) {
        const auto value = int32_t(record[i]);
        if (*fields[i] == value) continue;
        *fields[i] = value;
        changed = true;
    }
    // Layout and frame are only marked for renewal when a value differs, so setting the same
    // record again costs nothing.
    if (changed) {
        frame->dirty = true;
        menu.state_flags |= menu2::CMenu2::F_LAYOUT | menu2::CMenu2::F_CHROME;
    }
    return changed;
}

menu2::CMenu2Item* current_group_last_item(menu2::CMenu2& menu) {
    menu.state_flags |= menu2::CMenu2::F_LAYOUT;
    // A negative current column stands for the row labels. Null means that the group is empty or
    // does not exist; the layout flag is raised even then.
    if (menu.current_column < 0) return menu.row_labels.empty() ? nullptr : menu.row_labels.back().get();
    if (size_t(menu.current_column) >= menu.columns.size()) return nullptr;
    const auto& items = menu.columns[size_t(menu.current_column)].items;
    return items.empty() ? nullptr : items.back().get();
}

// ---- services ----

float toplevel_services_i::display_scale() {
    const double scale = startup::AppState().content_scale;
    return scale > 0.0 ? float(scale) : 1.0f;
}
bool toplevel_services_i::system_menu_disabled() { return GetSystemFlagValue(DisableSystemMenu); }
HWND toplevel_services_i::main_window() { return startup::AppState().main_window; }
// The keys as the input devices sampled them this frame: a press shorter
// than a frame is held at the frame after it, so a menu that looks for a key
// going down once a frame sees every press.
bool toplevel_services_i::key_down(int vk) {
    const DIApplication& in = input_services::devices();
    // The top bit of a sampled key means that it is down; the mask limits the index to 0 to 255.
    const auto held = [&in](int key) { return (in.keys[key & 0xFF] & 0x80) != 0; };
    switch (vk) {
    case VK_LBUTTON: return (in.mouse_buttons[0] & 0x80) != 0;
    case VK_RBUTTON: return (in.mouse_buttons[1] & 0x80) != 0;
    case VK_MBUTTON: return (in.mouse_buttons[2] & 0x80) != 0;
    case VK_SHIFT: return held(VK_SHIFT) || held(VK_LSHIFT) || held(VK_RSHIFT);
    case VK_CONTROL: return held(VK_CONTROL) || held(VK_LCONTROL) || held(VK_RCONTROL);
    case VK_MENU: return held(VK_MENU) || held(VK_LMENU) || held(VK_RMENU);
    default: return held(vk);
    }
}
// Keys held now count as already down: the press that opened or closed a
// menu or a box is used up there and never reaches the scene beneath.
void toplevel_services_i::refresh_key_state() { input_services::devices().RefreshKeyState(); }
void toplevel_services_i::play_sound(const char* name) { (void)sound::play(name, 1.0f); }
namespace {

// Compares addresses only and never reads through the pointer, so it may be asked about a menu
// that has been deleted.
bool framed_menu_alive(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

}  // namespace

void scene_freeze_t::freeze() {
    active_ = FramedMenus().active;
    for (CMenu* menu : FramedMenus().menus) {
        // Freezing twice must not save the dimmed state as the original; menus that are new since
        // the first time are still added.
        const bool seen = std::any_of(dimmed_.begin(), dimmed_.end(), [&](const dimmed_t& d) { return d.menu == menu; });
        if (seen) continue;
        // The field was_locked holds whether the menu was already hidden, and thaw() puts that
        // flag back from it.
        dimmed_t d{menu, (menu->flags & CMenu::flag_inactive) == 0, (menu->flags & CMenu::flag_hidden) != 0, {}};
        menu->flags |= CMenu::flag_inactive | CMenu::flag_hidden;
        for (auto& item : menu->items) {
            d.colours.push_back(item->colour);
            // Halving a colour loses bits, so thaw() needs the saved one and cannot simply double
            // this.
            item->colour = half_bright(item->colour);
        }
        dimmed_.push_back(std::move(d));
    }
    blocker.reset();
    blocker = menu2::MakeSharedMenu(menu2::AUTO_LAYOUT, menu2::AUTO_LAYOUT, {});
    blocker->visible = false;
    menu2::CWidgets::GetInstance().NewGroup(blocker.get());
    // What was saved first stays: a second start must not save the frozen state.
    const auto saved = [](const auto& list, const void* ptr) {
        return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.first == ptr; });
    };
    for (CBalloon* balloon : BalloonList()) {
        if (!saved(balloons_, balloon)) balloons_.emplace_back(balloon, (balloon->flags & CBalloon::flag_hidden) == 0);
        balloon->flags |= CBalloon::flag_hidden;
    }
    constexpr DWORD kept = ISprite::flag_shown | ISprite::flag_playing;
    for (ISprite* sprite : ISprite::List()) {
        // An address can be used again after a sprite is freed, so the serial number is compared
        // as well; a new sprite at an old address counts as unseen.
        const bool seen = std::any_of(sprites_.begin(), sprites_.end(), [&](const frozen_sprite_t& f) {
            return f.sprite == sprite && f.serial == sprite->serial;
        });
        if (!seen) sprites_.push_back({sprite, sprite->serial, uint32_t(sprite->play_flags & kept)});
        sprite->play_flags &= ~kept;
    }
}

void scene_freeze_t::thaw() {
    if (blocker) {
        blocker.reset();
        menu2::CWidgets::GetInstance().UpdateFocus();
    }
    // Only what still lives gets its state back.
    for (const frozen_sprite_t& f : sprites_) {
        const auto& list = ISprite::List();
        // The address is looked up in the live list before anything is read through it, since the
        // sprite may have been deleted during the freeze.
        if (std::find(list.begin(), list.end(), f.sprite) == list.end()) continue;
        auto* sprite = static_cast<ISprite*>(f.sprite);
        if (sprite->serial != f.serial) continue;
        // Only the two saved bits are put back; changes made to the other flags meanwhile are
        // kept.
        sprite->play_flags = (sprite->play_flags & ~DWORD(ISprite::flag_shown | ISprite::flag_playing)) | f.flags;
    }
    for (const auto& [ptr, visible] : balloons_) {
        const auto& list = BalloonList();
        if (std::find(list.begin(), list.end(), ptr) == list.end()) continue;
        // A balloon that was already hidden before the freeze stays hidden.
        if (visible) static_cast<CBalloon*>(ptr)->flags &= ~CBalloon::flag_hidden;
    }
    for (const dimmed_t& d : dimmed_) {
        CMenu* menu = d.menu;
        if (!framed_menu_alive(menu)) continue;
        // Both flags are cleared first and then set again from what was saved, so a menu that was
        // inactive or hidden before comes back that way.
        menu->flags &= ~(CMenu::flag_inactive | CMenu::flag_hidden);
        if (!d.input_was_on) menu->flags |= CMenu::flag_inactive;
        if (d.was_locked) menu->flags |= CMenu::flag_hidden;
        // Items may have been added or removed meanwhile: colours go back by position, up to the
        // shorter of the two lists.
        for (size_t i = 0; i < menu->items.size() && i < d.colours.size(); ++i) menu->items[i]->colour = d.colours[i];
    }
    if (framed_menu_alive(active_)) {
        CMenu::SetActive(active_);
        CMenu::ResetHelpBalloon();
    }
    // freeze() skips whatever is still listed here, so without emptying the lists the next freeze
    // would keep outdated states.
    dimmed_.clear();
    balloons_.clear();
    sprites_.clear();
    active_ = nullptr;
}

namespace {
toplevel_still_t& still() {
    static toplevel_still_t picture;
    return picture;
}
scene_freeze_t& scene() {
    static scene_freeze_t frozen;
    return frozen;
}
}  // namespace

void toplevel_services_i::freeze_scene() {
    const settings::settings_t& s = settings::Settings();
    // The order matters: the pointer comes off the back buffer before the picture is taken, and
    // the picture is taken before freeze() marks menus, balloons and sprites as hidden. If the
    // capture fails, the scene is frozen all the same.
    TakePointerOffBackBuffer();
    (void)still().capture(UINT(s.ScreenWidth), UINT(s.ScreenHeight));
    scene().freeze();
}
void toplevel_services_i::thaw_scene() {
    scene().thaw();
    still().release();
}
void toplevel_services_i::draw_still() { still().draw(display_scale()); }
HRESULT toplevel_services_i::enable_dialog_box(bool enable) { return main_window::EnableDialogBox(enable); }
int toplevel_services_i::message_box(HWND window, const char* text, const char* caption, UINT type) {
    return MessageBoxA(window, text, caption, type);
}
bool toplevel_services_i::disguise_shown() { return main_window::hooks().disguise_active(); }
int32_t toplevel_services_i::disguise_type() {
    // The mode the window is in now, which a changed setting only names.
    const settings::settings_t& s = settings::Settings();
    return int32_t(RunState().windowed != 0 ? s.WindowDisguiseType : s.FullScreenDisguiseType);
}

namespace {
// The system menu without rows: it holds the scene still (it takes the
// per-frame update, so the processes below wait) until the system-menu key
// or a cancel closes it.
class empty_system_menu_t final : public toplevel_menu_ex {
public:
    empty_system_menu_t() : toplevel_menu_ex(true) {}
    kind_t kind() const override { return kind_t::system_menu; }
    void on_decide(bool decided, const int32_t*) override {
        // There is no row to decide on, so a decision is ignored and only a cancel closes the
        // menu.
        if (!decided) close(false);
    }
    // False for the frame update ends the dispatch and makes toplevel_t::Update return 0; other
    // messages pass on to the remaining handlers.
    bool on_message(HWND, UINT msg, WPARAM, LPARAM) override { return msg != kMessageUpdate; }
};
}  // namespace

std::shared_ptr<toplevel_menu_t> toplevel_services_i::make_system_menu() {
    return std::make_shared<empty_system_menu_t>();
}
// With null, open_save_menu() pushes nothing and returns false; the load menu below works the same
// way.
std::shared_ptr<toplevel_menu_t> toplevel_services_i::make_save_menu(bool, bool) { return nullptr; }
std::shared_ptr<toplevel_menu_t> toplevel_services_i::make_load_menu(bool) { return nullptr; }

toplevel_services_i* set_toplevel_services(toplevel_services_i* services) { return g_services.set(services); }

toplevel_services_i& toplevel_services() {
    static toplevel_services_i defaults;
    // Falls back to the plain base services when the slot has been set to null.
    return g_services.get() ? *g_services.get() : defaults;
}

// ---- token ----

toplevel_menu_t::caller_t::caller_t() = default;

// Runs when the last holder lets go, and passes on whether a menu was closed with the flag or
// set_caller_flag() was called meanwhile.
toplevel_menu_t::caller_t::~caller_t() { notify_system_menu(false, flag); }

std::shared_ptr<toplevel_menu_t::caller_t> find_caller() { return caller_ref().lock(); }

std::shared_ptr<toplevel_menu_t::caller_t> get_caller() {
    // A menu opened on top of another shares the live token, so the opening is announced once for
    // the whole group and not for each menu.
    if (auto live = caller_ref().lock()) return live;
    auto made = std::make_shared<toplevel_menu_t::caller_t>();
    notify_system_menu(true, false);
    caller_ref() = made;
    return made;
}

void set_caller_flag() {
    if (auto live = caller_ref().lock()) live->flag = true;
}

// ---- menus ----

toplevel_menu_t::toplevel_menu_t(bool system_menu_flag)
    : token_(get_caller()), system_menu_flag_(system_menu_flag), process_(get_toplevel_process()) {
    // At scale 1 this gives 25, at 1.5 it gives 37.5 + 0.5 = 38; at 0.3 the result of 8 is raised
    // to the minimum of 10.
    menu.font_size = std::max(10, int32_t(toplevel_services().display_scale() * 1.25f * 20.0f + 0.5f));
    widget_ = menu2::MakeSharedMenu(
        menu2::AUTO_LAYOUT, menu2::AUTO_LAYOUT, [this](menu2::CMenu2&, bool decided, const menu2::GridT* cell, bool) {
            // A decision may close the menu and drop the stack's reference:
            // the menu lives to the end of the call.
            const std::shared_ptr<toplevel_menu_t> keep = weak_from_this().lock();
            // Null when no shared_ptr owns the menu any more, as during its destruction; the
            // decision is then dropped.
            if (!keep) return;
            const int32_t row = cell ? cell->row : 0;
            // The row is passed by address so that null can say "no cell", which is different from
            // row 0.
            on_decide(decided, cell ? &row : nullptr);
        });
    // Mirrors the widget's cursor into the menu data, so that a later sync_widget() puts it back
    // on the same row.
    widget_->OnCursorMove = [this](menu2::CMenu2&, const menu2::GridT& cell) { menu.cursor = cell.row; };
    widget_->SetFont(menu.font_size, std::nanf(""));
    menu2::CWidgets::GetInstance().NewGroup(widget_.get());
    widget_->warp_request = 0;
}

toplevel_menu_t::~toplevel_menu_t() {
    if (widget_) {
        // The toolkit may still hold the widget for a moment: it must not
        // call into a menu that is gone.
        widget_->OnSelect = {};
        widget_->OnCursorMove = {};
        widget_->SetActive(false);
        widget_->visible = false;
    }
    // The flag reaches the token here and not in close(), and it is only ever raised: another menu
    // closed with false does not take it back. The token is a member and still alive at this
    // point.
    if (close_flag_ && token_) token_->flag = true;
}

void toplevel_menu_t::sync_widget() {
    if (!widget_) return;
    menu2::CMenu2& w = *widget_;
    w.SelectColumn(0);
    // The widget is rebuilt from menu.items on each call; without the clearing the rows would be
    // added a second time.
    w.ClearCurrentGroup();
    for (const menu_item_t& item : menu.items) {
        auto made = std::make_unique<menu2::CMenu2Item>(0, std::string(item.text), item.colour,
                                                         any::CAny(int64_t(item.value)));
        made->shadow = item.shadow;
        // The item's format bits and the toolkit's state bits share one value.
        made->state = int32_t(item.format) | (item.selectable ? 0 : menu2::CMenu2Item::state_unselectable);
        w.AddItem(std::move(made));
    }
    if (menu.text_inset > 0) {
        // An empty row-label column on the left and as much room again on
        // the right keep the text off the frame; the height is measured.
        float widest = 0.0f;
        for (const auto& column : w.columns)
            for (const auto& item : column.items)
                if (item) widest = std::max(widest, float(w.MeasureItemText(*item).first));
        if (widest > 0.0f) {
            const float inset = float(menu.text_inset);
            w.label_width = inset;
            w.SetFixedCellSize(widest, 0.0f);
            // Adding 0.9 before truncating rounds most fractions up, so the text is not cut: 200.3
            // wide with an inset of 16 gives 233.2 and so 233, while exactly 200 gives 232.
            w.SetViewSize(std::trunc(widest + 2.0f * inset + 0.9f), menu2::AUTO_LAYOUT.y);
        }
    }
    w.SetWrap(false, menu.wrap_vertical);
    w.show_cursor = !menu.text_only;
    // A menu of plain text shows no cursor, so a decision need not fall on a row.
    w.decide_anywhere = menu.text_only;
    // Comes after the rows are added, since the cursor needs a row to stand on.
    if (!menu.items.empty()) (void)w.SetCursor({0, menu.cursor}, false);
    w.visible = menu.visible;
    w.SetActive(menu.active);
}

void toplevel_menu_t::close(bool flag) {
    close_flag_ = flag;
    auto& menus = stack();
    const auto it = std::find_if(menus.begin(), menus.end(), [&](const auto& m) { return m.get() == this; });
    // A menu that is not in the stack, because it was closed already or never pushed, only has its
    // flag stored.
    if (it == menus.end()) return;
    // The stack's reference may be the last: let it go after the erase.
    const std::shared_ptr<toplevel_menu_t> keep = *it;
    menus.erase(it);
    if (widget_) {
        widget_->SetActive(false);
        widget_->visible = false;
    }
    // The menu now in front takes the input again.
    if (!menus.empty() && menus.front()->widget_ && menus.front()->menu.active) {
        menu2::CWidgets::GetInstance().ActivateGroup(menus.front()->widget_.get());
    }
}

toplevel_menu_ex::toplevel_menu_ex(bool system_menu_flag) : toplevel_menu_t(system_menu_flag) {
    // The callback holds a bare pointer to the menu, so the handle must not outlive it; dropping
    // the handle unregisters the callback.
    handler_ = process_->add_message_handler([this](HWND& w, UINT& m, WPARAM& wp, LPARAM& lp) {
        return on_message(w, m, wp, lp);
    });
}

toplevel_menu_ex::~toplevel_menu_ex() { handler_.reset(); }

// ---- process ----

toplevel_t::toplevel_t() : CProcess("SystemMenu") {
    // The scene stays frozen for as long as this process lives, which is as long as some menu or
    // other owner holds it.
    toplevel_services().freeze_scene();
    // The key that opened the menu must not act again.
    toplevel_services().refresh_key_state();
}

toplevel_t::~toplevel_t() {
    toplevel_services_i& s = toplevel_services();
    s.thaw_scene();
    s.refresh_key_state();
    // Presses still waiting in the queue were meant for the menu and would otherwise reach the
    // scene.
    discard_key_messages();
    discard_mouse_messages();
    // Posted once, however many such messages came while the process was alive, and only after the
    // scene has been thawed.
    if (deferred_) PostMessageA(s.main_window(), kMessageDeferred, 0, 0);
}

bool toplevel_t::dispatch(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    // A handler may add or remove handlers: walk by key, looking each up again.
    auto it = handlers_.begin();
    while (it != handlers_.end()) {
        const int key = it->first;
        // A copy: the handler may unregister itself while it runs, which destroys the one in the
        // map.
        handler_t handler = it->second;
        // The first handler to return false ends the walk and the rest do not see the message.
        // Handlers get this call's own variables, so a change one makes is seen by the next but
        // not by the caller.
        if (!handler(window, msg, wparam, lparam)) return false;
        // Finds the next larger key even when the current one has just been erased, where the old
        // iterator would be invalid.
        it = handlers_.upper_bound(key);
    }
    return true;
}

int toplevel_t::Update(double dt) {
    // A handler may close the last menu and with it drop the last share of this process; the local
    // share keeps it alive until the dispatch is over.
    auto keep = shared_from_this();
    return dispatch(nullptr, kMessageUpdate, 0, LPARAM(&dt)) ? 1 : 0;
}

int toplevel_t::Draw() {
    toplevel_services().draw_still();
    return 1;
}

int toplevel_t::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto keep = shared_from_this();
    // Only noted here; the destructor posts the message again once the menus are gone.
    if (message == kMessageDeferred) deferred_ = true;
    return dispatch(window, message, wparam, lparam) ? 1 : 0;
}

// Takes the process off the process stack and does not delete it: its lifetime belongs to the
// shared pointers.
void toplevel_t::OnRelease() {
    auto& stack = ProcessStack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

std::shared_ptr<void> toplevel_t::add_message_handler(handler_t handler) {
    // An empty handler still gets a handle that is not null; releasing it does nothing.
    if (!handler) return std::make_shared<int>(0);
    // Keys count downwards, so in a map of ascending keys a new handler is walked before the older
    // ones. One added during a dispatch has a smaller key than the current one and does not get
    // that message.
    const int key = --handler_counter_;
    handlers_[key] = std::move(handler);
    std::weak_ptr<toplevel_t> owner = weak_from_this();
    // The handle holds the process weakly: it does not keep it alive, and released after the
    // process is gone it only frees the key.
    return std::shared_ptr<void>(new int(key), [owner](int* k) {
        if (auto live = owner.lock()) live->handlers_.erase(*k);
        delete k;
    });
}

std::shared_ptr<toplevel_t> find_toplevel_process() { return process_ref().lock(); }

std::shared_ptr<toplevel_t> get_toplevel_process() {
    if (auto live = process_ref().lock()) return live;
    // The constructor freezes the scene, so the first caller does that; later ones get the same
    // process and cause no second freeze.
    auto made = std::make_shared<toplevel_t>();
    process_ref() = made;
    return made;
}

// ---- stack ----

const std::deque<std::shared_ptr<toplevel_menu_t>>& toplevel_menus() { return stack(); }

void push_toplevel_menu(std::shared_ptr<toplevel_menu_t> menu) {
    if (!menu) return;
    // The widget is filled before the menu enters the stack, whose front is the menu on top.
    menu->sync_widget();
    stack().push_front(std::move(menu));
}

bool is_save_load_menu_open() { return any_menu(is_save_or_load); }
bool is_standalone_save_load_menu_open() {
    return any_menu([](const toplevel_menu_t& m) { return is_save_or_load(m) && !m.system_menu_flag(); });
}
bool is_system_menu_open() {
    return any_menu([](const toplevel_menu_t& m) { return m.kind() == toplevel_menu_t::kind_t::system_menu; });
}
bool is_quit_box_open() {
    return any_menu([](const toplevel_menu_t& m) { return m.kind() == toplevel_menu_t::kind_t::quit_box; });
}
bool any_system_menu_flag_set() {
    return any_menu([](const toplevel_menu_t& m) { return m.system_menu_flag(); });
}
std::shared_ptr<toplevel_menu_t> find_open_save_menu() { return find_standalone(toplevel_menu_t::kind_t::save_menu); }
std::shared_ptr<toplevel_menu_t> find_open_load_menu() { return find_standalone(toplevel_menu_t::kind_t::load_menu); }

bool can_open_system_menu() {
    if (is_save_load_menu_open()) return false;
    if (is_system_menu_open()) {
        // With the system menu open, the answer is false as soon as a menu belonging to it, such
        // as a quit box with the flag set, is open as well.
        return !any_menu([](const toplevel_menu_t& m) {
            return m.system_menu_flag() && m.kind() != toplevel_menu_t::kind_t::system_menu;
        });
    }
    return !toplevel_services().system_menu_disabled();
}

bool open_system_menu() {
    if (is_system_menu_open()) return false;
    auto menu = toplevel_services().make_system_menu();
    if (!menu) return false;
    push_toplevel_menu(std::move(menu));
    return true;
}

bool toggle_system_menu() {
    // Closes the system menu together with whatever was opened from it; standalone menus stay.
    if (is_system_menu_open()) return close_toplevel_menus(false);
    if (can_open_system_menu()) return open_system_menu();
    return false;
}

bool close_toplevel_menus(bool flag) {
    bool closed = false;
    for (;;) {
        // The search starts afresh each round, because closing a menu changes the stack and may
        // take others with it.
        const auto& menus = stack();
        const auto it =
            std::find_if(menus.begin(), menus.end(), [](const auto& m) { return m->system_menu_flag(); });
        if (it == menus.end()) break;
        const std::shared_ptr<toplevel_menu_t> menu = *it;
        menu->close(flag);
        // A menu that would not leave must not hold the loop.
        if (std::find(stack().begin(), stack().end(), menu) != stack().end()) break;
        closed = true;
    }
    return closed;
}

void dismiss_toplevel_menus() {
    while (!stack().empty()) {
        const std::shared_ptr<toplevel_menu_t> menu = stack().front();
        menu->close(true);
        // Standalone menus go as well, unlike in close_toplevel_menus(). One that is still in
        // front after close() is removed by force, so the loop ends.
        if (!stack().empty() && stack().front() == menu) stack().pop_front();
    }
}

bool open_save_menu(bool standalone, bool option) {
    // Only a standalone save or load menu refuses this; one that belongs to the system menu does
    // not.
    if (is_standalone_save_load_menu_open()) return false;
    // The service wants to know whether the menu belongs to the system menu, the opposite of
    // standalone, hence the negation.
    auto menu = toplevel_services().make_save_menu(!standalone, option);
    if (!menu) return false;
    push_toplevel_menu(std::move(menu));
    return true;
}

bool open_load_menu(bool standalone) {
    if (is_standalone_save_load_menu_open()) return false;
    auto menu = toplevel_services().make_load_menu(!standalone);
    if (!menu) return false;
    push_toplevel_menu(std::move(menu));
    return true;
}

void discard_key_messages() { discard_range(WM_KEYDOWN, 0x0109); }
// The range begins just after WM_MOUSEMOVE, so moves stay in the queue and only buttons and wheels
// are dropped.
void discard_mouse_messages() { discard_range(WM_LBUTTONDOWN, kMouseHWheel); }

void nudge_cursor(HWND window) {
    POINT point{};
    if (!GetCursorPos(&point)) return;
    ScreenToClient(window, &point);
    // Each coordinate is cut to 16 bits before packing, or a negative x would spill into y: x = -1
    // and y = 5 give 0x0005FFFF.
    PostMessageA(window, WM_MOUSEMOVE, WPARAM(GetMouseKeyFlags()),
                 LPARAM(uint32_t(uint16_t(point.x)) | (uint32_t(uint16_t(point.y)) << 16)));
}

bool disguise_available() {
    toplevel_services_i& s = toplevel_services();
    // While the disguise is shown this is true even if the type is set to 0.
    return s.disguise_shown() || s.disguise_type() != 0;
}

std::string cut_cp932(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = 0;
    while (end < text.size()) {
        const auto lead = uint8_t(text[end]);
        const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        // Cuts at whole characters: three double-byte ones with a limit of 5 give 4 bytes, as the
        // third would end at 6. A lead byte at the very end of the text counts as one byte.
        const size_t width = double_byte && end + 1 < text.size() ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return text.substr(0, end);
}

}  // namespace dunvel::system_menu

namespace dunvel::system_menu {

void install_toplevel_hooks() {
    main_window::toplevel_tools_t tools;
    tools.toggle_system_menu = &toggle_system_menu;
    tools.can_open_system_menu = &can_open_system_menu;
    // Passed as a function and not as a value, so the window code gets the state of the stack at
    // the moment it asks.
    tools.toplevel_menu_open = [] { return !toplevel_menus().empty(); };
    tools.save_load_menu_open = &is_save_load_menu_open;
    tools.quit_confirmation_open = &is_quit_box_open;
    tools.disguise_available = &disguise_available;
    (void)main_window::set_toplevel_tools(tools);
    (void)frame_services::set_toplevel_menu_counter([] { return int32_t(toplevel_menus().size()); });
}

}  // namespace dunvel::system_menu
