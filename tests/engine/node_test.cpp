/*
 * Checks the engine's node containers, the lists that own self-removing nodes, the holders built
 * on both, and objects that know their shared pointer during construction. Probes append their
 * names to a log in the order they are called, told or destroyed, and the tests compare that log.
 * Containers refer to nodes weakly, so a test keeps a node alive with its own pointer and drops it
 * to make a dead entry. A suicider list owns its nodes instead. Holders use both: the advancer
 * container drives them, while the keep-alive list holds them until they remove themselves.
 */
#include "engine/holder.h"
#include "engine/node.h"
#include "engine/pre_shared.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dunvel {
namespace {

using log_t = std::vector<std::string>;

class advancer_probe : public advancer::node_t {
public:
    advancer_probe(log_t& log, std::string name, int priority = 0)
        : advancer::node_t(priority), log(log), name(std::move(name)) {}
    void advance(const advance_info&) override {
        log.push_back(name);
        // Runs inside the container's walk, so a test can push, drop or walk nodes in the middle
        // of one.
        if (on_advance) on_advance();
    }
    log_t& log;
    std::string name;
    std::function<void()> on_advance;
};

// Works only for lists filled with advancer_probe, because of the unchecked cast. It is more than
// a read: a walk also erases dead entries.
std::vector<std::string> names_in_order(advancer::container_t& list) {
    log_t log;
    list.walk([&](advancer::node_t& node) { log.push_back(static_cast<advancer_probe&>(node).name); });
    return log;
}

TEST(NodeContainer, NodePushedDuringWalkRunsInThatWalkAndIsSortedBeforeTheNext) {
    log_t log;
    advancer::container_t list;
    auto a = list.push(std::make_shared<advancer_probe>(log, "a", 5));
    std::shared_ptr<advancer_probe> late;
    a->on_advance = [&] {
        // The check keeps the second advance from pushing another node. With priority 1 the new
        // node belongs before "a" with 5, but it is appended during this walk and moves ahead only
        // at the next sort.
        if (!late) late = list.push(std::make_shared<advancer_probe>(log, "late", 1));
    };
    list.advance_all({});
    EXPECT_EQ(log, (log_t{"a", "late"}));

    log.clear();
    list.advance_all({});
    EXPECT_EQ(log, (log_t{"late", "a"}));
}

TEST(NodeContainer, DeadNodesAreSkippedAndOnlyTheOutermostWalkErases) {
    log_t log;
    advancer::container_t list;
    auto a = list.push(std::make_shared<advancer_probe>(log, "a"));
    auto b = list.push(std::make_shared<advancer_probe>(log, "b"));
    auto c = list.push(std::make_shared<advancer_probe>(log, "c"));
    size_t entries_seen_by_nested_walk = 0;
    // Erasing in the nested walk would shift entries under the outer one, which is still going
    // through them. So the inner walk leaves all 3 entries, and the outer one removes b's at its
    // end.
    a->on_advance = [&] {
        b.reset();  // dies before its turn
        list.walk([&](advancer::node_t&) {});
        entries_seen_by_nested_walk = list.entries.size();
    };
    list.advance_all({});
    EXPECT_EQ(log, (log_t{"a", "c"}));
    EXPECT_EQ(entries_seen_by_nested_walk, 3u);  // the nested walk left b's entry
    EXPECT_EQ(list.entries.size(), 2u);           // the outer walk erased it
}

TEST(NodeContainer, InsertTrimsOnlyTheEndsAndRefusesAnEmptyPointer) {
    log_t log;
    advancer::container_t list;
    auto first = list.push(std::make_shared<advancer_probe>(log, "first"));
    auto middle = list.push(std::make_shared<advancer_probe>(log, "middle"));
    auto last = list.push(std::make_shared<advancer_probe>(log, "last"));
    first.reset();
    middle.reset();
    last.reset();
    // The insert drops dead entries at the ends of the list. All three are dead, so only "keep"
    // remains.
    auto keep = list.push(std::make_shared<advancer_probe>(log, "keep"));
    EXPECT_EQ(list.entries.size(), 1u);  // everything before it was dead: trimmed

    auto tail = list.push(std::make_shared<advancer_probe>(log, "tail"));
    auto dying = list.push(std::make_shared<advancer_probe>(log, "dying"));
    auto end = list.push(std::make_shared<advancer_probe>(log, "end"));
    dying.reset();
    const int counter = advancer::change_counter;
    // An empty pointer must add no entry and leave the change counter alone, since a moved counter
    // would make every advancer container sort again for nothing.
    const std::shared_ptr<advancer_probe> none = list.push(std::shared_ptr<advancer_probe>());
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(advancer::change_counter, counter);
    EXPECT_EQ(list.entries.size(), 4u);  // the dead entry in the middle waits for a walk
    // This walk erases the dead entry between "tail" and "end", taking the size from 4 to 3.
    EXPECT_EQ(names_in_order(list), (log_t{"keep", "tail", "end"}));
    EXPECT_EQ(list.entries.size(), 3u);
}

TEST(NodeContainer, AdvancersRunByPriorityAndEqualPrioritiesKeepTheirOrder) {
    log_t log;
    advancer::container_t list;
    std::vector<std::shared_ptr<advancer_probe>> nodes;
    for (auto [name, priority] : {std::pair{"b1", 2}, {"a1", 1}, {"b2", 2}, {"c", 3}, {"a2", 1}, {"b3", 2}}) {
        nodes.push_back(list.push(std::make_shared<advancer_probe>(log, name, priority)));
    }
    list.advance_all({});
    // Nodes of equal priority run in push order, b1, b2, b3, so the sort has to be a stable one.
    EXPECT_EQ(log, (log_t{"a1", "a2", "b1", "b2", "b3", "c"}));
}

TEST(NodeContainer, APushAnywhereInTheFamilyMakesEveryContainerSortAgain) {
    log_t log;
    advancer::container_t one;
    advancer::container_t other;
    auto x = one.push(std::make_shared<advancer_probe>(log, "x", 2));
    auto y = one.push(std::make_shared<advancer_probe>(log, "y", 1));
    one.sort();
    EXPECT_EQ(names_in_order(one), (log_t{"y", "x"}));
    // Writing the field directly is not noticed, so the next sort does nothing and the old order
    // stays.
    y->priority = 3;  // moves no counter
    one.sort();
    EXPECT_EQ(names_in_order(one), (log_t{"y", "x"}));
    // The counter belongs to the whole family, so a push into another list is enough. Now `one`
    // sorts again and sees y at 3 behind x at 2.
    auto unrelated = other.push(std::make_shared<advancer_probe>(log, "z"));
    one.sort();
    EXPECT_EQ(names_in_order(one), (log_t{"x", "y"}));
}

class draw_probe : public draw::node_t {
public:
    draw_probe(log_t& log, std::string name, int priority, float depth)
        : draw::node_t(priority, depth), log(log), name(std::move(name)) {}
    void prepare(const draw::draw_context&) override { log.push_back("prepare " + name); }
    void draw(const draw::draw_context&) override { log.push_back(name); }
    log_t& log;
    std::string name;
};

// The walks only pass their record through; the records themselves belong
// to the draw tree and the 3D layer.
template <class Record> const Record& opaque() {
    // The storage is no real record, so a probe must only pass the reference on and never read
    // through it. It is static so that the reference stays valid after the return.
    alignas(64) static const unsigned char storage[256] = {};
    return *reinterpret_cast<const Record*>(storage);
}

TEST(NodeContainer, DrawNodesByPriorityThenDescendingDepth) {
    log_t log;
    draw::container_t list;
    auto near = list.push(std::make_shared<draw_probe>(log, "near", 0, 0.1f));
    auto far = list.push(std::make_shared<draw_probe>(log, "far", 0, 0.9f));
    auto over = list.push(std::make_shared<draw_probe>(log, "over", 1, 0.5f));
    auto under = list.push(std::make_shared<draw_probe>(log, "under", -1, 0.0f));
    list.prepare_all(opaque<draw::draw_context>());  // unsorted
    EXPECT_EQ(log, (log_t{"prepare near", "prepare far", "prepare over", "prepare under"}));
    log.clear();
    list.draw_all(opaque<draw::draw_context>());
    // Priority decides first: -1, then 0, then 1. Within priority 0 the larger depth is drawn
    // first, so far at 0.9 comes before near at 0.1.
    EXPECT_EQ(log, (log_t{"under", "far", "near", "over"}));

    log.clear();
    const int counter = draw::change_counter;
    // The same priority and depth as before leave the counter alone, so no sort is caused. The
    // change of near to depth 2.0 moves it, and near then comes before far without any push.
    over->set_order(1, 0.5f);
    EXPECT_EQ(draw::change_counter, counter);
    near->set_order(0, 2.0f);
    EXPECT_NE(draw::change_counter, counter);
    list.draw_all(opaque<draw::draw_context>());
    EXPECT_EQ(log, (log_t{"under", "near", "far", "over"}));
}

class render_probe : public render::node_t {
public:
    render_probe(log_t& log, std::string name, float depth) : render::node_t(depth), log(log), name(std::move(name)) {}
    void render(const render::pass_info_t&) override { log.push_back(name); }
    log_t& log;
    std::string name;
};

TEST(NodeContainer, RenderNodesByDescendingDepthAndDeadEntriesSortLast) {
    log_t log;
    render::container_t list;
    auto a = list.push(std::make_shared<render_probe>(log, "a", 1.0f));
    auto dead = list.push(std::make_shared<render_probe>(log, "dead", 9.0f));
    auto b = list.push(std::make_shared<render_probe>(log, "b", 3.0f));
    auto c = list.push(std::make_shared<render_probe>(log, "c", 1.0f));
    dead.reset();
    list.sort();
    // A dead entry has no depth left to compare. It goes to the back although its 9.0 was the
    // largest, and the live nodes keep a proper order; a and c, both 1.0, stay in push order.
    EXPECT_TRUE(list.entries.back().expired());
    list.render_all(opaque<render::pass_info_t>());
    EXPECT_EQ(log, (log_t{"b", "a", "c"}));
}

class input_probe : public inputter::node_t {
public:
    input_probe(log_t& log, std::string name, int priority)
        : inputter::node_t(priority), log(log), name(std::move(name)) {}
    void input(advance_info& info) override {
        // While a node is served, the info must name it as the receiver. A "?" in the log marks a
        // node that was called without that.
        const bool named_as_receiver = info.receiver.lock().get() == this;
        log.push_back(name + (named_as_receiver ? "" : "?"));
    }
    log_t& log;
    std::string name;
};

TEST(NodeContainer, InputDispatchServesTheFirstReceiverOnceAndNamesEachReceiver) {
    log_t log;
    inputter::container_t list;
    auto a = list.push(std::make_shared<input_probe>(log, "a", 1));
    auto menu = list.push(std::make_shared<input_probe>(log, "menu", 2));
    auto b = list.push(std::make_shared<input_probe>(log, "b", 0));
    EXPECT_EQ(a->owner.lock(), a);
    // menu has priority 2 and would come last; as first receiver it is served first and then
    // skipped in the normal round, which goes b with 0, a with 1.
    list.first_receiver = menu;
    advance_info info;
    list.dispatch(info);
    EXPECT_EQ(log, (log_t{"menu", "b", "a"}));
    EXPECT_TRUE(info.receiver.expired());

    log.clear();
    // The first receiver is held weakly, so once the menu is gone the dispatch falls back to plain
    // priority order.
    menu.reset();
    list.dispatch(info);
    EXPECT_EQ(log, (log_t{"b", "a"}));
}

// ------------------------------------------------------------- self-removal

class doomed_t : public suicider::node_t, public suicider::has_on_suicide {
public:
    doomed_t(log_t& log, std::string name) : log(log), name(std::move(name)) {}
    ~doomed_t() override { log.push_back("~" + name); }
    // The log tells a node's own removal from the end of its list. Together with the destructor's
    // entry it shows that the node is told before it is released.
    void on_suicide(bool owner_going) override { log.push_back(name + (owner_going ? " owner" : " self")); }
    log_t& log;
    std::string name;
};

TEST(Suicider, SelfRemovalTellsTheNodeAndReleasesIt) {
    log_t log;
    suicider::list_t list;
    std::weak_ptr<doomed_t> watch;
    {
        auto node = std::make_shared<doomed_t>(log, "n");
        watch = node;
        // The list takes shared ownership, so the node outlives the local pointer that ends with
        // this block.
        suicider::adopt(list, node);
        EXPECT_EQ(node->owner(), &list);
    }
    ASSERT_FALSE(watch.expired());
    // The temporary pointer from lock() keeps the node alive until the call has returned, even
    // though the list lets go of it inside.
    EXPECT_TRUE(suicider::suicide(*watch.lock()));
    EXPECT_EQ(log, (log_t{"n self", "~n"}));
    EXPECT_TRUE(list.empty());

    doomed_t loose(log, "loose");
    log.clear();
    // A node in no list has nothing to leave: the result is false and on_suicide is not called.
    EXPECT_FALSE(suicider::suicide(loose));
    EXPECT_TRUE(log.empty());
}

TEST(Suicider, ClearReleasesNewestFirstAndTellsEachThatTheOwnerGoes) {
    log_t log;
    suicider::list_t list;
    auto kept = std::make_shared<doomed_t>(log, "kept");
    suicider::adopt(list, std::make_shared<doomed_t>(log, "a"));
    suicider::adopt(list, kept);
    suicider::adopt(list, std::make_shared<doomed_t>(log, "c"));
    // Each node is told and released before the next one is touched, which is why "~c" comes
    // before "kept owner". kept is told as well but lives on through the local pointer, with its
    // owner cleared.
    suicider::clear(list);
    EXPECT_EQ(log, (log_t{"c owner", "~c", "kept owner", "a owner", "~a"}));
    EXPECT_EQ(kept->owner(), nullptr);
    EXPECT_FALSE(suicider::suicide(*kept));
}

TEST(Suicider, AdoptMovesBetweenListsAndDetachKeepsTheOrderOfTheRest) {
    log_t log;
    suicider::list_t first;
    suicider::list_t second;
    auto a = std::make_shared<doomed_t>(log, "a");
    auto b = std::make_shared<doomed_t>(log, "b");
    auto c = std::make_shared<doomed_t>(log, "c");
    for (const auto& node : {a, b, c}) suicider::adopt(first, node);
    suicider::adopt(first, b);  // already there: nothing
    EXPECT_EQ(first.size(), 3u);

    // Adopting a node that is in another list takes it out of there first, so a node is never in
    // two lists. a and c close up without changing places.
    suicider::adopt(second, b);
    EXPECT_EQ(b->owner(), &second);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.entries[0].get(), a.get());
    EXPECT_EQ(first.entries[1].get(), c.get());

    // The returned pointer carries the ownership the list gave up; without another holder,
    // dropping it would destroy the node.
    const auto held = suicider::detach(*a);
    EXPECT_EQ(held.get(), a.get());
    EXPECT_EQ(a->owner(), nullptr);
    EXPECT_EQ(first.entries.size(), 1u);
    EXPECT_TRUE(log.empty());  // detaching tells nobody
}

TEST(Suicider, AListThatGoesAwayReleasesItsNodes) {
    log_t log;
    auto survivor = std::make_shared<doomed_t>(log, "s");
    {
        suicider::list_t list;
        suicider::adopt(list, survivor);
    }
    // The list's end works like a clear: the node is told that its owner goes, and its link to the
    // list is reset. Without that, the later suicide call would reach into a destroyed list.
    EXPECT_EQ(log, (log_t{"s owner"}));
    EXPECT_EQ(survivor->owner(), nullptr);
    EXPECT_FALSE(suicider::suicide(*survivor));  // no dangling list
}

// -------------------------------------------------------------- holders

struct core_lists {
    advancer::container_t advancers;
    suicider::list_t keep_alive;
    // Real and game time get the same step here, so a test can vary only the step and whether the
    // advance is enabled.
    void step(double dt = 0.1, bool enabled = true) {
        advance_info info;
        info.dt = info.game_dt = dt;
        info.enabled = enabled;
        advancers.advance_all(info);
    }
};

// Its destructor writes to the log, which shows the moment a holder lets go of an object.
struct traced {
    traced(log_t& log, std::string name) : log(log), name(std::move(name)) {}
    ~traced() { log.push_back("~" + name); }
    log_t& log;
    std::string name;
};

TEST(TakeAlongHolder, KeepsObjectsWhileTheirGuardsLiveAndLeavesWhenEmpty) {
    using namespace core::TAKE_ALONG_HOLDER;
    log_t log;
    core_lists core;
    auto holder = std::make_shared<shared_holder_t>();
    auto guard_low = std::make_shared<int>(1);
    auto guard_mid = std::make_shared<int>(2);
    auto guard_top = std::make_shared<int>(3);
    holder->entries.push_back({guard_low, std::make_shared<traced>(log, "low")});
    holder->entries.push_back({guard_mid, std::make_shared<traced>(log, "mid")});
    holder->entries.push_back({guard_top, std::make_shared<traced>(log, "top")});
    // The holder is moved in, so from here on the implement alone keeps it alive.
    const auto implement = make(core.advancers, core.keep_alive, std::move(holder));
    EXPECT_TRUE(implement->has_holder());
    EXPECT_EQ(implement->shared_self(), implement);

    // Entries are removed only from the top of the stack, so mid has to wait under the live top
    // although its guard is dead.
    guard_mid.reset();  // below a live entry: stays
    core.step();
    EXPECT_TRUE(log.empty());

    guard_top.reset();
    // top goes first, then mid, whose guard was already dead; the live guard of low stops the
    // removal.
    core.step();
    EXPECT_EQ(log, (log_t{"~top", "~mid"}));

    log.clear();
    guard_low.reset();
    core.step();
    EXPECT_EQ(log, (log_t{"~low"}));
    // Emptied, the implement has left the list that kept it alive. It still exists only because
    // the test holds a pointer of its own.
    EXPECT_TRUE(core.keep_alive.empty());
    EXPECT_EQ(implement->owner(), nullptr);
}

TEST(TakeAlongHolder, TheImplementAndHolderDieInTheAdvanceThatEmptiesIt) {
    using namespace core::TAKE_ALONG_HOLDER;
    core_lists core;
    auto holder = std::make_shared<flagged_holder_t>();
    auto guard = std::make_shared<int>(0);
    holder->entries.push_back({guard, {std::make_shared<int>(7), true}});
    std::weak_ptr<holder_i> holder_alive = holder;
    // Both pointers kept here are weak, so the keep-alive list is the only owner of the implement.
    // Leaving that list in the advance that empties the holder must therefore destroy both.
    std::weak_ptr<implement_t> implement_alive = make(core.advancers, core.keep_alive, std::move(holder));
    core.step();
    EXPECT_FALSE(implement_alive.expired());
    guard.reset();
    core.step();
    EXPECT_TRUE(implement_alive.expired());
    EXPECT_TRUE(holder_alive.expired());
}

TEST(GeneralHolders, UnsellCountsEnabledGameTimeThenReleasesAndLeaves) {
    log_t log;
    core_lists core;
    std::weak_ptr<general::unsell_t> unsell =
        general::make_unsell(core.advancers, core.keep_alive, 0.25, {std::make_shared<traced>(log, "held")});
    core.step(0.1);
    core.step(1.0, false);  // disabled: not counted
    core.step(0.1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(unsell.expired());
    // Counted time is 0.1 + 0.1 = 0.2 before this step, since the disabled second does not count.
    // The step brings it to 0.3, past the limit of 0.25, so the object is released.
    core.step(0.1);
    EXPECT_EQ(log, (log_t{"~held"}));
    EXPECT_TRUE(unsell.expired());
}

TEST(GeneralHolders, WatcherReleasesWhenTheWatchedObjectDies) {
    log_t log;
    core_lists core;
    auto watched = std::make_shared<int>(0);
    std::weak_ptr<general::watcher_1_t> watcher =
        general::make_watcher(core.advancers, core.keep_alive, watched, {std::make_shared<traced>(log, "held")});
    core.step();
    watched.reset();
    // The watched object is already dead, but a disabled advance releases nothing; that waits for
    // the next enabled one.
    core.step(0.1, false);
    EXPECT_TRUE(log.empty());
    core.step();
    EXPECT_EQ(log, (log_t{"~held"}));
    EXPECT_TRUE(watcher.expired());
}

// ------------------------------------------------------------ pre_shared

class self_aware : public pre_shared::enable_pre_shared_from_this<self_aware> {
public:
    // The object's own shared pointer comes in as the first argument while the object is still
    // being built, so the constructor can hand it out.
    self_aware(const std::shared_ptr<self_aware>& self, std::weak_ptr<self_aware>& registry, bool fail, log_t& log)
        : log(log) {
        // The registry keeps a weak pointer, so registering does not prolong the object's life.
        registry = self;  // registration from inside the constructor
        if (fail) throw std::runtime_error("constructor failed");
    }
    ~self_aware() { log.push_back("destroyed"); }
    log_t& log;
};

TEST(PreShared, GivesTheObjectItsWeakSelfAndSkipsTheDestructorOfAFailedConstruction) {
    log_t log;
    std::weak_ptr<self_aware> registry;
    auto object = pre_shared::make_self<self_aware>(registry, false, log);
    EXPECT_EQ(registry.lock(), object);
    EXPECT_EQ(object->shared_self(), object);
    object.reset();
    EXPECT_EQ(log, (log_t{"destroyed"}));
    EXPECT_TRUE(registry.expired());

    log.clear();
    // The constructor throws after it has registered itself. No finished object exists, so the
    // destructor must not run and the log stays empty, although the shared pointer had already
    // been made. The registry's weak pointer must have expired too.
    EXPECT_THROW(pre_shared::make_self<self_aware>(registry, true, log), std::runtime_error);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(registry.expired());
}

}  // namespace
}  // namespace dunvel
