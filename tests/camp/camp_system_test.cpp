// The camp process: which process it keeps running underneath and how, its
// construction, the input guard and the end after the last node, the player
// switch notice, and the system menu closing over the camp.
#include "camp_fixture.h"

#include "battle/floor/party_setup.h"
#include "data/sections.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "ui/grid_menu.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dunvel::camp::testing {
namespace {

// Drives real camp systems over a stack of named probe processes and a fake facility. A test
// pushes the processes, sets the facility's flags and its opener, and calls open_camp, which runs
// the opener to give the camp its first nodes; frames or direct calls then move the camp on. The
// order matters, because the flags, the opener and the processes below must stand before the camp
// opens. The camp body, the process list and the integer variables outlive a single step, so tests
// that open several camps end one before they start the next.
class CampSystem : public camp_fixture {};

// A camp node with an input part that removes itself at the first input
// without touching the input record.
class leaving_node_t : public camp::node_t, public inputter::node_t {
public:
    leaving_node_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage)
        : camp::node_t(self, system, lineage), inputter::node_t(0) {}
    void input(advance_info&) override {
        // The strong reference lasts until the function returns, so the owner dropping its own
        // reference during the removal cannot destroy the object while this member function is
        // still running.
        auto hold = shared_self();
        (void)suicider::suicide(*this);
    }
};

// Keeps whether the input was still on offer when its turn came.
class input_probe_t : public inputter::node_t {
public:
    input_probe_t() : inputter::node_t(1) {}
    // Recording instead of asserting lets the test check two things: that the dispatch still
    // reached this node, and what it found there.
    void input(advance_info& info) override { accepted.push_back(info.accept_input != 0); }
    std::vector<bool> accepted;
};

// The wrapped process is recognised by its update count. Two frames give it two updates, while a
// process that is merely on the stack gets none.
TEST_F(CampSystem, TheFacilityFlagsChooseTheWrappedProcess) {
    struct Case {
        uint8_t script_requests, from_script;
        names_t below;
        const char* wrapped;  // nullptr: none
    };
    // The last name in a row is the top of the stack. Flags 0,1 look for "Script" and 0,0 for
    // "Battle"; when the wanted one is absent, as in {0, 1, {"Battle"}}, the other is not taken in
    // its place. With script_requests at 1 nothing is wrapped, even though "Battle" is there.
    const Case cases[] = {
        {0, 1, {"Battle", "Script"}, "Script"},
        {0, 0, {"Script", "Battle"}, "Battle"},
        {1, 0, {"Script", "Battle"}, nullptr},
        {0, 1, {"Battle"}, nullptr},
        {0, 0, {"Script"}, nullptr},
        {1, 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<probe_process_t*> below;
        for (const std::string& n : c.below) below.push_back(push_process(n.c_str()));
        facility = std::make_shared<test_facility_t>();
        facility->script_requests = c.script_requests;
        facility->from_script = c.from_script;
        facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 3); };
        ASSERT_NE(open_camp(), nullptr);
        frame();
        frame();
        for (probe_process_t* p : below) {
            const bool expected = c.wrapped && p->name == c.wrapped;
            EXPECT_EQ(p->seen.size(), expected ? 2u : 0u) << p->name << " flags " << int(c.script_requests) << ","
                                                          << int(c.from_script);
        }
        // The camp goes before the processes under it, and the list is emptied because its
        // pointers must not be used after Release. The next row then starts from a bare stack.
        camp_process().release_body();
        for (CProcess* p : processes) p->Release();
        processes.clear();
    }
}

// The probe notes the stack at the moment of its own update, which is the only time the
// rearrangement can be seen; before and after the frame the order is the usual one.
TEST_F(CampSystem, TheWrappedScriptRunsOnTopForEachStepAndTheStackComesBack) {
    probe_process_t* script = push_process("Script");
    facility->from_script = 1;
    facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 3); };
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Camp"}));

    system->boost(1.0);  // fine steps: several sub-steps in one frame
    frame(0.05);
    // The exact number of sub-steps is left open. Two are enough to show that the swap is made and
    // undone for each step and not once per frame.
    ASSERT_GE(script->seen.size(), 2u);
    for (const auto& seen : script->seen) {
        EXPECT_EQ(seen.top, "Script");
        // While the script runs, the camp's own update is switched off and the under-camp mark is
        // 1. After the frame they must read 1 and 0 again.
        EXPECT_EQ(seen.camp_update_enabled, 0);
        EXPECT_EQ(seen.under_camp, 1);
    }
    EXPECT_EQ(stack_names(), (names_t{"Script", "Camp"}));
    EXPECT_EQ(camp_process().body->update_enabled, 1);
    EXPECT_EQ(script_under_camp(), 0);

    // An update left by an exception gives its hold back all the same.
    script->throw_on_update = true;
    // The exception is not swallowed but leaves frame(), so the mark has to be cleared during
    // unwinding; a statement placed after the update call would be skipped.
    EXPECT_THROW(frame(), std::runtime_error);
    EXPECT_EQ(script_under_camp(), 0);
}

TEST_F(CampSystem, AWrappedProcessThatLeftTheStackIsDroppedByItsAdvancer) {
    probe_process_t* battle = push_process("Battle");
    facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 3); };
    ASSERT_NE(open_camp(), nullptr);
    frame();
    EXPECT_EQ(battle->seen.size(), 1u);
    // The pointer is forgotten before the release so that nothing uses it later. From here on the
    // test can look only at the stack, since the probe's own record may be gone.
    processes.clear();
    battle->Release();
    frame();  // the advancer notices and removes itself
    frame();
    EXPECT_EQ(stack_names(), (names_t{"Camp"}));
}

TEST_F(CampSystem, ConstructionAsksForTheViewersOpensTheFacilityAndSeesThrough) {
    facility->status = std::make_shared<counting_status_t>();
    facility->money = std::make_shared<int>(7);
    facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 3); };
    // This has to precede open_camp: the status viewer is shown the value of variable 0 during
    // construction, and exactly once.
    data::set_ivalue(0, 1234);
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    // One request for each kind of viewer (status, money, balloon), and each is handed the system
    // being built, the same pointer that open_camp returns.
    EXPECT_EQ(facility->asked, (std::vector<system_t*>{system, system, system}));
    EXPECT_EQ(facility->opened, 1);
    EXPECT_EQ(facility->status->shown, (std::vector<int32_t>{1234}));
    EXPECT_EQ(system->money_viewer, facility->money);
    EXPECT_EQ(system->draw_under, 1);
    EXPECT_EQ(system->alive, 1);
    EXPECT_EQ(default_widget_colour(), 0xFF000000u);
    EXPECT_EQ(system->fast_forward_factor(), 1.0);
    EXPECT_EQ(running_camp().lock().get(), system);
    EXPECT_EQ(system->io_ref, system->io.get());
    EXPECT_EQ(system->facilitator_ref, facility.get());
    // The variable is global, so it is put back to 0 for whatever runs next.
    data::set_ivalue(0, 0);
}

// The two passes differ only in window_active. The record is consumed in both, but the delay and
// the suppression are set only when the camp is in front.
TEST_F(CampSystem, TheLastNodeBlocksInputOnlyWhileInFrontAndAlwaysConsumesTheRecord) {
    for (const bool in_front : {true, false}) {
        probe_process_t* script = push_process("Script");
        facility = std::make_shared<test_facility_t>();
        facility->from_script = 1;
        std::shared_ptr<test_menu_t> menu;
        facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 2); };
        system_t* system = open_camp();
        ASSERT_NE(system, nullptr);
        frame();
        ASSERT_EQ(live_camp_nodes(), 1);

        // The record being dispatched when the last node goes.
        core::core_t::state_maker_t& state = system->state();
        advance_info record;
        record.accept_input = 1;
        // The system keeps a bare pointer to a local record. It must be set before the node goes
        // and cleared again before the record leaves scope.
        state.current_info = &record;
        state.window_active = in_front ? 1 : 0;
        // Delay and suppression start at zero, so the 0.25 and the 1 expected below can only come
        // from the end of the last node.
        state.input_delay = 0.0;
        state.suppress_active = 0;
        (void)suicider::suicide(*menu);
        // The test's own reference would keep the node alive after its removal, so the count of
        // live nodes reaches 0 only once this is dropped too.
        menu.reset();
        state.current_info = nullptr;
        EXPECT_EQ(live_camp_nodes(), 0);
        EXPECT_EQ(record.accept_input, 0) << "in front " << in_front;
        EXPECT_EQ(state.input_delay, in_front ? 0.25 : 0.0);
        EXPECT_EQ(state.suppress_active, in_front ? 1 : 0);

        // The camp ends at the next draw; the wrapped story is the top again.
        EXPECT_EQ(camp_process().body->Draw(), 0);
        EXPECT_EQ(camp_process().body, nullptr);
        EXPECT_EQ(stack_names(), (names_t{"Script"}));
        EXPECT_TRUE(running_camp().expired());
        script->Release();
        processes.clear();
    }
}

// The leaving node never writes to the record, so the refusal seen by the probe has to come from
// the system noticing that its last node is gone.
TEST_F(CampSystem, ALastNodeLeavingInsideTheInputDispatchTakesTheInputFromTheNodesAfterIt) {
    facility->opener = [&](system_t& s) {
        auto node = open_menu<leaving_node_t>(s, {});
        node->attach(true);
        (void)s.inputters().push(node);
    };
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    // The probe is pushed after the facility has opened its node, and the returned reference keeps
    // it readable after the camp has ended.
    auto probe = system->inputters().push(std::make_shared<input_probe_t>());
    system->state().zero_next = 0;
    system->state().input_delay = 0.0;
    frame();
    EXPECT_EQ(live_camp_nodes(), 0);
    // Exactly one entry means the dispatch was not cut short: the probe still got its turn and
    // found accept_input at 0.
    ASSERT_EQ(probe->accepted.size(), 1u);
    EXPECT_FALSE(probe->accepted[0]);
    EXPECT_EQ(camp_process().body, nullptr) << "the camp ended at the draw of that frame";
}

TEST_F(CampSystem, APlayerSwitchReachesTheLiveMenusAndDropsTheClosedOnes) {
    std::shared_ptr<test_menu_t> first, second;
    facility->opener = [&](system_t& s) {
        first = open_menu<test_menu_t>(s, {}, 3);
        second = open_menu<test_menu_t>(s, first->lineage, 2);
    };
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->switch_listeners.size(), 2u);
    (void)suicider::suicide(*second);
    // With this reference gone the second menu is dead, yet the list is only checked after the
    // notice, which is the step that must clear out such entries.
    second.reset();

    register_camp_hooks();
    const battle::party_hooks_t& hooks = battle::party_hooks();
    ASSERT_TRUE(hooks.camp_exists && hooks.notify_switch_player);
    EXPECT_TRUE(hooks.camp_exists());
    // Opening may already have announced rows, so the check is on the growth by one and not on a
    // total.
    const size_t before = first->rows_seen.size();
    hooks.notify_switch_player(3);
    EXPECT_EQ(first->rows_seen.size(), before + 1) << "the live menu announces its cursor once";
    EXPECT_EQ(system->switch_listeners.size(), 1u);

    // No camp: nobody hears of it.
    first.reset();
    camp_process().release_body();
    EXPECT_FALSE(hooks.camp_exists());
    // The hook stays registered when the camp is gone, so calling it then has to be harmless.
    hooks.notify_switch_player(4);
    (void)battle::set_party_hooks({});
}

TEST_F(CampSystem, TheSystemMenuClosingNormallyBringsTheCampBack) {
    push_process("Script");
    facility->from_script = 1;
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 3); };
    ASSERT_NE(open_camp(), nullptr);
    push_process("Other");
    push_process("SystemMenu");
    push_process("Above");
    ASSERT_EQ(stack_names(), (names_t{"Script", "Camp", "Other", "SystemMenu", "Above"}));

    // Closing through a path with a set flag moves nothing.
    const size_t announced = menu->rows_seen.size();
    system_menu::notify_system_menu(false, true);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Camp", "Other", "SystemMenu", "Above"}));
    EXPECT_EQ(menu->rows_seen.size(), announced);
    // Opening moves nothing either.
    system_menu::notify_system_menu(true, false);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Camp", "Other", "SystemMenu", "Above"}));

    // The camp is raised first and the system menu after it. Script, Camp, Other, SystemMenu,
    // Above becomes Script, Other, SystemMenu, Above, Camp, and then Script, Other, Above, Camp,
    // SystemMenu. The wrapped script keeps its place at the bottom.
    system_menu::notify_system_menu(false, false);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Other", "Above", "Camp", "SystemMenu"}));
    EXPECT_EQ(menu->rows_seen.size(), announced + 1) << "the focused menu announces its cursor again";

    // Without a system menu the camp alone comes to the top.
    CProcess* system_menu_process = CProcess::FindProcess("SystemMenu");
    std::erase(processes, system_menu_process);
    system_menu_process->Release();
    // Raising "Other" puts the camp below the top first; otherwise the camp would already be there
    // and the next notice would prove nothing.
    CProcess::BringToTop(CProcess::FindProcess("Other"));
    system_menu::notify_system_menu(false, false);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Above", "Other", "Camp"}));

    // The registration ends with the camp.
    menu.reset();
    camp_process().release_body();
    system_menu::notify_system_menu(false, false);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Above", "Other"}));
}

TEST_F(CampSystem, DestructionClearsTheAliveFlagBeforeTheViewersGo) {
    int seen_alive = -1;
    facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 1); };
    system_t* system = open_camp();
    ASSERT_NE(system, nullptr);
    // The viewer is released inside the destructor, when no shared reference
    // to the system exists any more; it reads the flag through a raw pointer.
    struct raw_watcher_t {
        system_t* system;
        int* seen;
        ~raw_watcher_t() { *seen = system->alive; }
    };
    // The temporary is destroyed at the end of this statement and writes the flag into seen_alive
    // at that moment. The copy held by the system writes again during the release, and that last
    // value is the one checked.
    system->money_viewer = std::make_shared<raw_watcher_t>(raw_watcher_t{system, &seen_alive});
    camp_process().release_body();
    EXPECT_EQ(seen_alive, 0);
}

TEST_F(CampSystem, EffectsPlayedInTheCampGoWithIt) {
    class still_effect_t : public CEffect {
    public:
        explicit still_effect_t(bool* alive) : CEffect(0, 1, 1, 0.0, 1), alive(alive) { *alive = true; }
        ~still_effect_t() override { *alive = false; }
        bool Update(double) override { return true; }
        bool* alive;
    };
    for (const bool used : {false, true}) {
        facility->opener = [this](system_t& s) { (void)open_menu<test_menu_t>(s, {}, 1); };
        system_t* system = open_camp();
        ASSERT_NE(system, nullptr);
        bool alive = false;
        // No owner is kept here. The effect ends either with the camp or through
        // ReleaseAllEffects, and its destructor reports that through the flag.
        new still_effect_t(&alive);
        // This flag decides the outcome: with false the effect outlives the camp, with true it is
        // destroyed along with it.
        system->effects_used = used;
        camp_process().release_body();
        EXPECT_EQ(alive, !used) << "effects used " << used;
        // The effect holds the address of a variable local to this pass, so a survivor must be
        // destroyed before the pass ends.
        ReleaseAllEffects();
        EXPECT_FALSE(alive);
    }
}

}  // namespace
}  // namespace dunvel::camp::testing
