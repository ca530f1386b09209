/*
 * Sets up and tears down the camp's system, and lets the process underneath keep running while the
 * camp is open. Construction publishes the system through running_camp, has the facilitator make
 * the viewers, may wrap the "Script" or "Battle" process in an advancer, and then opens the camp.
 * From then on the advancer updates the wrapped process with each step of the camp until that
 * process leaves the process stack. System menu and party events come back in through a listener
 * and hooks that look the camp up when they fire.
 */
#include "camp/camp_system.h"

#include "battle/floor/party_setup.h"
#include "camp/menus/menu_widget.h"
#include "camp/node.h"
#include "effect/effect_step.h"
#include "engine/input_services.h"
#include "engine/pre_shared.h"
#include "engine/process.h"
#include "engine/system_menu_services.h"
#include "script/host/story_state.h"

#include <algorithm>

namespace dunvel::camp {

namespace {

// The colour new menu widgets and message boxes take while the camp runs.
constexpr D3DCOLOR camp_widget_colour = 0xFF000000;

// Holds the "Camp" process for the duration of a nested update.
class process_ref_t {
public:
    // The reference keeps the camp process valid through the nested update, since its update flag
    // is written back afterwards.
    explicit process_ref_t(CProcess* process) : process_(process) { process_->AddRef(); }
    ~process_ref_t() { process_->Release(); }
    process_ref_t(const process_ref_t&) = delete;
    process_ref_t& operator=(const process_ref_t&) = delete;

private:
    CProcess* process_;
};

// Compares addresses without dereferencing, so it can be asked about a pointer whose process has
// already gone.
bool on_stack(const CProcess* process) {
    const auto& stack = ProcessStack();
    return std::find(stack.rbegin(), stack.rend(), process) != stack.rend();
}

}  // namespace

camp_process_t& camp_process() {
    static camp_process_t process("Camp");
    return process;
}

std::weak_ptr<system_t>& running_camp() {
    static std::weak_ptr<system_t> camp;
    return camp;
}

system_t* current_camp() {
    camp_process_t& process = camp_process();
    return process.body ? process.core() : nullptr;
}

int32_t script_under_camp() { return Links().pending_animations; }

int32_t& live_camp_nodes() {
    static int32_t count = 0;
    return count;
}

// ---- the system

system_t::system_t(const std::weak_ptr<system_t>& self, std::shared_ptr<facilitator_t> facilitator,
                   std::shared_ptr<io_t> io)
    : core::core_t(self, nullptr, nullptr), pre_system_t(std::move(facilitator), std::move(io)) {
    running_camp() = self;
    // Read from the members: the parameters of the same names were moved from and are empty by
    // now.
    io_ref = this->io.get();
    facilitator_ref = this->facilitator.get();

    if (facilitator_ref) {
        facilitator_ref->make_status_viewer(status_viewer, *this);
        facilitator_ref->make_money_viewer(money_viewer, *this);
        facilitator_ref->make_balloon_viewer(balloon_viewer, *this);
    }

    draw_under = 1;
    default_widget_colour() = camp_widget_colour;
    widget::frame_blur_flag = 1;

    // A camp opened from a script wraps "Script" and does not fall back to "Battle" when that is
    // not found; otherwise "Battle" is wrapped unless script_requests is set.
    if (!ProcessStack().empty() && facilitator_ref) {
        std::shared_ptr<process_advancer_t> advancer;
        if (facilitator_ref->from_script) {
            if (CProcess* script = CProcess::FindProcess("Script")) {
                advancer = std::make_shared<process_advancer_t>(script, true);
            }
        } else if (!facilitator_ref->script_requests) {
            if (CProcess* battle = CProcess::FindProcess("Battle")) {
                advancer = std::make_shared<process_advancer_t>(battle, false);
            }
        }
        if (advancer) {
            advancers().push(advancer);
            suicider::adopt(keep_alive(), advancer);
        }
    }

    // The listener is registered with this object's address as its user value, so the destructor
    // must remove it with the same pair.
    auto care = std::make_shared<sysmenu_care_t>();
    care->added = system_menu::add_system_menu_listener(&bring_camp_to_front, care.get());
    held.push_back(care);

    if (status_viewer && io_ref) status_viewer->show_unit(io_ref->current_player());

    if (facilitator_ref) facilitator_ref->open(*this);

    input_services::devices().RefreshKeyState();
}

// The viewers go before the facilitator and io, so the raw io_ref and facilitator_ref still point
// at live objects while the viewers are destroyed.
system_t::~system_t() {
    alive = 0;
    if (effects_used) ReleaseAllEffects();
    switch_listeners.clear();
    switch_listeners.shrink_to_fit();
    balloon_viewer.reset();
    money_viewer.reset();
    status_viewer.reset();
    facilitator.reset();
    io.reset();
}

void system_t::notify_switch_player(int32_t member) {
    // The index moves on only past a live listener. With three listeners and the second expired,
    // index 1 is erased, the third slides into it and is called next.
    for (size_t i = 0; i < switch_listeners.size();) {
        if (auto listener = switch_listeners[i].lock()) {
            listener->switch_player(member);
            ++i;
        } else {
            switch_listeners.erase(switch_listeners.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::shared_ptr<system_t> make_system(std::shared_ptr<facilitator_t> facilitator, std::shared_ptr<io_t> io) {
    auto system = pre_shared::make_self<system_t>(std::move(facilitator), std::move(io));
    running_camp() = system;
    return system;
}

// ---- the wrapped process

void process_advancer_t::advance(const advance_info& info) {
    // Must come first, because the process pointer is raw and may be used only while it is on the
    // stack.
    if (!on_stack(process)) {
        (void)suicider::suicide(*this);
        return;
    }
    CProcess* camp = script ? CProcess::FindProcess("Camp") : nullptr;
    if (!camp) {
        (void)process->Update(info.dt);
        return;
    }
    process_ref_t hold(camp);
    ++Links().pending_animations;
    // Gives the count back however the update is left.
    ScriptHoldGuard guard;
    // The old value is put back rather than 1, so a camp that was already disabled stays disabled.
    const uint8_t saved = camp->update_enabled;
    // Read before the wrapped process is raised, or the restore below would raise that process
    // again.
    CProcess* top = CProcess::GetTopProcess();
    CProcess::BringToTop(process);
    camp->update_enabled = 0;
    (void)process->Update(info.dt);
    camp->update_enabled = saved;
    CProcess::BringToTop(top);
}

// ---- the system menu

sysmenu_care_t::~sysmenu_care_t() {
    if (added) (void)system_menu::remove_system_menu_listener(&bring_camp_to_front, this);
}

void bring_camp_to_front(bool opened, bool flag, void* user, int) {
    if (opened || flag || !user) return;
    if (CProcess* camp = CProcess::FindProcess("Camp")) {
        CProcess::BringToTop(camp);
        if (CProcess::GetTopProcess() && camp_process().body) resume_focused_menu();
    }
    // Raised after the camp, so a system menu process that still exists ends up above it.
    if (!ProcessStack().empty()) {
        if (CProcess* menu = CProcess::FindProcess("SystemMenu")) CProcess::BringToTop(menu);
    }
}

// ---- the dungeon's switch of the active member

void register_camp_hooks() {
    // Starts from the current hooks, so the ones not set here are kept.
    battle::party_hooks_t hooks = battle::party_hooks();
    hooks.camp_exists = [] { return current_camp() != nullptr; };
    hooks.notify_switch_player = [](int32_t member) {
        if (system_t* camp = current_camp()) camp->notify_switch_player(member);
    };
    (void)battle::set_party_hooks(hooks);
}

}  // namespace dunvel::camp
