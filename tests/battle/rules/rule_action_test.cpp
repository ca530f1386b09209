// The executor's contract, run by a fake executor on real actions.
#include "rule_fixture.h"

#include <string>

namespace ruletest {
namespace {

// What the actions of one run did, in order.
std::vector<std::string>& trace() {
    // One list is shared by all scripted actions, which makes the order between different actions
    // visible. It outlives a single test, so SetUp clears it, and a test with several runs clears
    // it in between.
    static std::vector<std::string> list;
    return list;
}

// An action with every mix-in, scripted per test.
class scripted_t : public action_t,
                   public has_global_before_compute_t,
                   public has_global_after_compute_t,
                   public has_is_hit_t {
public:
    // The base receives pointers into the run, so the run must outlive its actions, and all
    // actions built on one run share its act, actor, ids and use.
    scripted_t(execution_t& run, info::skillinf_t record, std::string name)
        : action_t(&run.act, &run.actor, &run.ids, &run.use, record, {}), name(std::move(name)) {}

    // The answer counts towards the effect state only while reports_effect is true; the hook is
    // called and traced either way.
    bool before_compute(exec_locals_t&) override {
        trace().push_back(name + ".before");
        return before_answer;
    }
    bool reports_effect() const override { return reports; }
    // The stage is part of the traced name, so a test can tell a run that reached a target (2)
    // from one that had none (1).
    void after_compute(exec_locals_t&, int32_t stage) override {
        trace().push_back(name + ".after" + std::to_string(stage));
    }
    bool is_hit(actor_state_t&) override {
        trace().push_back(name + ".is_hit");
        return hit;
    }
    // Tracing the level shows that the hit decision was already stored in the subject when the
    // effect was applied.
    bool apply(act::subject_t& subject, actor_state_t&) override {
        trace().push_back(name + ".apply" + std::to_string(subject.level));
        return true;
    }

    std::string name;
    bool before_answer = false;
    bool reports = true;
    bool hit = true;
};

// An action that overrides nothing.
class bare_t : public action_t {
public:
    using action_t::action_t;
};

// Plays the executor: the before phase runs once, each target is then tested and computed in turn,
// and the after phase closes the run. The tests vary only the actions and the targets.
class RuleContract : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        trace().clear();
    }

    // Steps 3 to 7 of one execution over the targets; answers the subjects' levels.
    std::vector<int32_t> execute(execution_t& run, const std::vector<std::unique_ptr<action_t>>& actions,
                                 const std::vector<std::shared_ptr<unit_t>>& targets) {
        exec_locals_t locals;
        // The locals point at the act's own subjects, so the hooks see the entries that the loop
        // below adds.
        locals.subjects = &run.act.subjects;
        // The before phase comes ahead of the target list and runs even when no target follows.
        run_before_phase(actions, run.act, locals);
        for (const auto& t : targets) locals.targets.push_back(std::make_unique<actor_state_t>(t));
        std::vector<int32_t> levels;
        // Stays false when the target list is empty, which is what selects stage 1 for the after
        // phase.
        bool tested = false;
        for (const auto& target : locals.targets) {
            act::subject_t& subject = emplace_subject(run.act.subjects, **target);
            // The level has to be stored before run_compute, because the actions read it from the
            // subject. Compute is then run even at level 0.
            subject.level = decide_hit_level(actions, *target, {});
            tested = true;
            levels.push_back(subject.level);
            (void)run_compute(actions, subject, *target, locals, {});
        }
        run_after_phase(actions, locals, tested ? 2 : 1);
        return levels;
    }
};

TEST_F(RuleContract, SerialsSkipZero) {
    auto actor = plain(0x02);
    execution_t run(actor, skill(kMainSkill));
    // The counter is global, so it is set by hand to make the next serial predictable.
    action_serial_counter() = 0;
    EXPECT_EQ(bare_t(&run.act, &run.actor, &run.ids, &run.use, skill(kMainSkill), {}).serial, 1u);
    // From 0xFFFFFFFE the next serial is 0xFFFFFFFF. One more step would wrap to 0, which is
    // skipped, so the following action gets 1.
    action_serial_counter() = 0xFFFFFFFEu;
    EXPECT_EQ(bare_t(&run.act, &run.actor, &run.ids, &run.use, skill(kMainSkill), {}).serial, 0xFFFFFFFFu);
    EXPECT_EQ(bare_t(&run.act, &run.actor, &run.ids, &run.use, skill(kMainSkill), {}).serial, 1u);
    bare_t bare(&run.act, &run.actor, &run.ids, &run.use, skill(kMainSkill), {});
    EXPECT_EQ(bare.system, &battle()) << "taken from the actor's unit";
    act::subject_t subject(*actor);
    subject.level = 2;
    exec_locals_t locals;
    // Level 2 is a hit, so the false answer comes from the default compute and not from a miss.
    EXPECT_FALSE(bare.compute(subject, run.actor, locals)) << "neither apply nor compute overridden";
}

TEST_F(RuleContract, RecordOrder) {
    auto actor = plain(0x02);
    execution_t run(actor, skill(kMainSkill));
    std::vector<int32_t> order;
    // The first parameter serves as a label that tells the records apart.
    for (const info::skillinf_t& r : use_records(run.use)) order.push_back(r.params()[0]);
    // Further records by file order; the one with byte 85 bit 0x20 ahead; the main record between.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 0, 1, 3}));

    // The override acts in place of the first record.
    use_t item_use(std::shared_ptr<data::item_t>{}, skill(kSureSkill), skill(kMainSkill), nullptr);
    EXPECT_EQ(use_records(item_use).size(), 4u);
    // An empty record yields an empty list rather than one blank entry.
    use_t none(info::skillinf_t{}, 0, 0, false);
    EXPECT_TRUE(use_records(none).empty());
}

TEST_F(RuleContract, EffectStateAndPhases) {
    auto actor = plain(0x02);
    auto target = plain(0x100, 1, 0);
    execution_t run(actor, skill(kMainSkill));
    const std::vector<info::skillinf_t> records = use_records(run.use);

    // A non-reporting hook, whatever it answers, leaves the state at 0.
    {
        std::vector<std::unique_ptr<action_t>> actions;
        auto quiet = std::make_unique<scripted_t>(run, records[1], "quiet");
        quiet->reports = false;
        quiet->before_answer = true;
        actions.push_back(std::move(quiet));
        // A leftover value of 5 shows that the before phase resets the state by itself.
        run.act.effect_state = 5;
        (void)execute(run, actions, {});
        EXPECT_EQ(run.act.effect_state, 0);
        EXPECT_EQ(trace(), (std::vector<std::string>{"quiet.before", "quiet.after1"}));
    }
    // A reporting hook that answers false: 1; one that answers true: 2; later falses keep 2.
    for (const bool answer : {false, true}) {
        trace().clear();
        std::vector<std::unique_ptr<action_t>> actions;
        auto first = std::make_unique<scripted_t>(run, records[1], "a");
        // Only the first action gets the varying answer; the second keeps its default of false.
        // With true the state must therefore survive a later false and stay at 2.
        first->before_answer = answer;
        auto second = std::make_unique<scripted_t>(run, records[1], "b");
        actions.push_back(std::move(first));
        actions.push_back(std::move(second));
        (void)execute(run, actions, {target});
        EXPECT_EQ(run.act.effect_state, answer ? 2 : 1);
        // All before hooks run first, then the effects on the target, then all after hooks. No hit
        // test is traced, as this record does not ask for one.
        EXPECT_EQ(trace(), (std::vector<std::string>{"a.before", "b.before", "a.apply2", "b.apply2", "a.after2",
                                                     "b.after2"}));
    }
}

TEST_F(RuleContract, HitLevels) {
    auto actor = plain(0x02);
    auto target = plain(0x100, 1, 0);
    execution_t run(actor, skill(kMainSkill));
    const std::vector<info::skillinf_t> records = use_records(run.use);
    const info::skillinf_t tester = records[2];  // byte 85 bit 0x10
    const info::skillinf_t plain_record = records[3];

    // Missed by one hit test, hit by another: every action computes at level 2.
    std::vector<std::unique_ptr<action_t>> actions;
    auto missing = std::make_unique<scripted_t>(run, tester, "miss");
    missing->hit = false;
    actions.push_back(std::move(missing));
    actions.push_back(std::make_unique<scripted_t>(run, tester, "hit"));
    actions.push_back(std::make_unique<scripted_t>(run, plain_record, "other"));
    // One success is enough: the first test fails, the second hits, and the target gets level 2.
    // The third action is not asked, because its record has no hit test, yet it computes at the
    // same level.
    EXPECT_EQ(execute(run, actions, {target}), (std::vector<int32_t>{2}));
    EXPECT_EQ(trace(), (std::vector<std::string>{"miss.before", "hit.before", "other.before", "miss.is_hit",
                                                 "hit.is_hit", "miss.apply2", "hit.apply2", "other.apply2",
                                                 "miss.after2", "hit.after2", "other.after2"}));

    // Every hit test misses: level 0, and compute still runs.
    trace().clear();
    // This is the action named "hit"; with it switched off no test succeeds any more.
    static_cast<scripted_t&>(*actions[1]).hit = false;
    EXPECT_EQ(execute(run, actions, {target}), (std::vector<int32_t>{0}));
    EXPECT_EQ(std::count(trace().begin(), trace().end(), std::string("other.apply0")), 1);

    // Without hit-testing records the first admitted action hits.
    std::vector<std::unique_ptr<action_t>> untested;
    untested.push_back(std::make_unique<scripted_t>(run, plain_record, "x"));
    actor_state_t state(target);
    EXPECT_EQ(decide_hit_level(untested, state, {}), 2);
    // The filter rejects the only action, so nothing is left that could hit and the level is 0.
    EXPECT_EQ(decide_hit_level(untested, state, [](const action_t&, const actor_state_t&) { return false; }), 0);
}

TEST_F(RuleContract, FacingKindsTurnTheTargetOnce) {
    auto actor = plain(0x02, 0, 0);
    auto target = plain(0x100, 3, 0);
    // A starting direction other than the expected 6 makes the turn visible.
    target->set_dir(0);
    execution_t run(actor, skill(kMainSkill));
    std::vector<std::unique_ptr<action_t>> actions;
    actions.push_back(std::make_unique<scripted_t>(run, skill(kMainSkill), "a"));
    actions.push_back(std::make_unique<scripted_t>(run, skill(kMainSkill), "b"));
    actor_state_t state(target);
    act::subject_t& subject = emplace_subject(run.act.subjects, *target);
    exec_locals_t locals;
    // Admits the second action alone, by address, so the turn cannot depend on the first action
    // being the one that runs.
    const auto only_second = [&](const action_t& a) { return &a == actions[1].get(); };
    EXPECT_TRUE(run_compute(actions, subject, state, locals, {}, only_second));
    EXPECT_EQ(subject.facing, 6) << "towards the actor, at negative x";
    EXPECT_EQ(target->dir(), 6);
    // From here the actor lies along the other axis, so a newly worked out facing would no longer
    // be 6. The value kept in the subject prevents a second turn.
    actor->move_to(3, 4);
    EXPECT_TRUE(run_compute(actions, subject, state, locals, {}, only_second));
    EXPECT_EQ(target->dir(), 6) << "the subject already has its facing";
}

TEST_F(RuleContract, ConditionActionThroughTheContract) {
    auto actor = plain(0x02);
    auto immune = plain(0x100, 1, 0);
    auto open = plain(0x100, 2, 0);
    grant(*immune, kResistFull);
    execution_t run(actor, skill(kHalfSkill));
    std::vector<std::unique_ptr<action_t>> actions;
    actions.push_back(run.condition_action(skill(kSureSkill)));
    // The level is decided for each target separately: full resistance gives 0 for the first,
    // while the second is hit and gets the condition for 3 turns.
    EXPECT_EQ(execute(run, actions, {immune, open}), (std::vector<int32_t>{0, 2}));
    EXPECT_FALSE(immune->kind_has_id(kPoison));
    EXPECT_TRUE(open->kind_has_id(kPoison));
    EXPECT_EQ(turns_of(*open, kPoison), 3.0);
}

}  // namespace
}  // namespace ruletest
