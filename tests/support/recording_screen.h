// The recording stand-in of the battle screen. Its order facade makes real
// driver nodes in two real containers (main and sub) and records every node
// it makes as {operation, arguments, unit, start frame}; a fixed clock steps
// 1/60 s per frame and drives both containers, so a test reads when each
// node started. The screen's other duties (figures, cockpit, chains, the
// marker record) record what they were asked in a command log.
#pragma once

#include "battle/orders/act_motion.h"
#include "battle/orders/act_units.h"
#include "battle/system/screen_commands.h"
#include "battle/system/battle_screen.h"
#include "battle/system/system_services.h"
#include "engine/driver.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dunvel::testing {

// Lets battle code run against a screen that draws nothing and writes down what it was asked.
// Direct requests become text lines in a fake_battle_log, which may be shared with the caller to
// outlast the screen, while commands become driver nodes paired with an entry in `records`. A node
// is recorded when made, but gets its start and finish frames only when a container drives it, so
// a test pushes orders, calls step() or run(), and then reads the records. Callbacks and object
// handles are stored in public members, and the test decides when to call or drop them.
struct fake_battle_log {
    std::vector<std::string> commands;
    int screens_made = 0;
};

// An object of this class has to stay where it was made: `log` may point at its own `own_log`, and
// each node made keeps a raw pointer back to the screen.
class recording_screen final : public battle::screen_i {
public:
    // Without a log from the caller the screen writes to its own. Taking the address of `own_log`
    // before that member is constructed is fine, because it is merely stored here.
    explicit recording_screen(fake_battle_log* log = nullptr) : log(log ? log : &own_log) {}
    // Appends to whatever the list already holds, in the order of `resources`.
    void collect_resources(battle::resource_list_t& list) override {
        for (const auto& r : resources) list.push_back(r);
    }
    void preload_puppet(int32_t race) override { log->commands.push_back("preload " + std::to_string(race)); }
    void cockpit_setup_player(int32_t info_id, int32_t level, const battle::hud_values_t& current,
                              const battle::hud_values_t& maxima, uint32_t floor_no) override {
        // Of the two sets of values just the mp figures are noted. Info 3 at level 5 with 10 of 20
        // mp on floor 2 gives "cockpit 3 5 mp 10/20 floor 2".
        log->commands.push_back("cockpit " + std::to_string(info_id) + " " + std::to_string(level) + " mp " +
                                std::to_string(current.mp) + "/" + std::to_string(maxima.mp) + " floor " +
                                std::to_string(floor_no));
    }
    void refresh_companion_panels() override { log->commands.push_back("companions"); }
    void push_scope_update(const uint32_t* watched) override {
        // Keeps the caller's pointer without reading it, so the flags must still exist when a test
        // looks through `watched_flags`.
        watched_flags = watched;
        log->commands.push_back("scope");
    }
    void push_marker_update(uint8_t marker) override { log->commands.push_back("marker " + std::to_string(marker)); }
    // std::to_string writes six decimals, so half a second reads "wait 0.500000" here but "0.5" in
    // the node records, which use fmt().
    void push_wait(double seconds) override { log->commands.push_back("wait " + std::to_string(seconds)); }
    void push_mp_update(int32_t mp, int32_t cap) override {
        log->commands.push_back("mp " + std::to_string(mp) + "/" + std::to_string(cap));
    }
    void push_mp_flash() override { log->commands.push_back("flash"); }
    void push_sound_effect(const char* name) override { log->commands.push_back(std::string("se ") + name); }

    // The chain type behind the opaque order_chain_t handles. Its name is what later log lines
    // show, so a test can tell which chain an order was placed on or joined with.
    struct chain final : battle::order_chain_i {
        explicit chain(std::string n) : name(std::move(n)) {}
        std::string name;
        std::vector<battle::presentation_step_t> steps;
    };
    battle::order_chain_t make_unit_actor(const battle::unit_actor_init_t& init) override {
        // Noted before the failure check, so `actors` lists the attempts that `fail_actors` turned
        // down too.
        actors.push_back(init);
        if (fail_actors) return {};
        return std::make_shared<chain>("actor " + std::to_string(init.unit_id));
    }
    battle::order_chain_t make_driven_node() override { return std::make_shared<chain>("driven"); }
    void push(const battle::order_chain_t& to, battle::presentation_step_t step) override {
        // The chain takes a copy first because the next line moves the step away. A null or
        // foreign chain fails the cast, and the step then lands in the screen-wide `steps` alone,
        // which keeps the push order across chains.
        if (auto* c = dynamic_cast<chain*>(to.get())) c->steps.push_back(step);
        steps.push_back(std::move(step));
    }
    battle::order_chain_t place(const battle::order_chain_t& on, battle::order_lane_t lane) override {
        // Indexed by the lane's numeric value, so the order must match order_lane_t and a lane
        // outside 0 to 2 would read past the table.
        static const char* const names[] = {"setup", "waiting", "driven"};
        const char* name = names[static_cast<int>(lane)];
        // An absent chain is replaced by a new one named after the lane. A null `on` with lane
        // value 1 therefore logs "place lane waiting waiting" and returns the new chain, while an
        // existing chain is returned unchanged.
        battle::order_chain_t placed = on ? on : std::make_shared<chain>(std::string("lane ") + name);
        const auto* named = dynamic_cast<const chain*>(placed.get());
        log->commands.push_back(std::string("place ") + (named ? named->name : std::string("?")) + " " + name);
        return placed;
    }
    // Answers the same `motion_seconds` for whatever unit and motion is asked; the log line tells
    // the requests apart.
    double motion_length(int32_t unit_id, const char* motion) override {
        log->commands.push_back("motion " + std::to_string(unit_id) + " " + motion);
        return motion_seconds;
    }
    battle::command_t miasma(int32_t stage, bool quiet) override {
        return make("miasma", std::to_string(stage) + (quiet ? " quiet" : ""), 0, node<>::moment);
    }
    double motion_seconds = 0.0;

    // The marker record: the ids as a list document of signed values.
    std::vector<uint8_t> marker_record() override {
        log->commands.push_back("write markers");
        auto doc = kdl::writer_t::new_list_document();
        // The set hands the ids over in ascending order and without duplicates, so the same
        // markers are written in the same order however they were inserted.
        for (const int32_t id : markers) doc.put_int(id);
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        return bytes;
    }
    // Parses the bytes into a new set and leaves `markers` alone, so the caller has to insert the
    // ids it wants kept. A document whose root is not a list gives an empty set, and elements that
    // are not integers are skipped.
    std::set<int32_t> read_marker_record(std::span<const uint8_t> bytes) override {
        log->commands.push_back("read markers");
        std::set<int32_t> ids;
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        if (const kdl::node_t::list_t* list = root.list())
            for (const kdl::node_t& element : *list)
                if (const auto [id, ok] = element.as_int(); ok) ids.insert(id);
        return ids;
    }
    void insert_marker(int32_t unit_id) override { markers.insert(unit_id); }
    battle::order_chain_t join_with_stopper(const battle::order_chain_t& first,
                                            const battle::order_chain_t& second) override {
        const auto name = [](const battle::order_chain_t& c) {
            const auto* named = dynamic_cast<const chain*>(c.get());
            return named ? named->name : std::string("?");
        };
        log->commands.push_back("stopper " + name(first) + " + " + name(second));
        // The joined chain starts with no steps: what was pushed to the two parts stays with them
        // and is not merged.
        return std::make_shared<chain>("stopper");
    }
    void push_hug_begin(const battle::order_chain_t& on, int32_t first_id, int32_t second_id) override {
        const auto* named = dynamic_cast<const chain*>(on.get());
        // A null chain is logged as "main".
        log->commands.push_back("hug " + std::to_string(first_id) + " " + std::to_string(second_id) + " on " +
                                (named ? named->name : std::string("main")));
    }
    void push_time_stop(std::function<void()> done) override {
        log->commands.push_back("time stop");
        // Stored and not run, so the time stop lasts until the test calls `time_stop_done`. A
        // second request replaces the first function.
        time_stop_done = std::move(done);
    }
    void push_effect_clear() override { log->commands.push_back("effect clear"); }
    void push_tp_display(int32_t unit_id, int32_t satiety_cap, int32_t second_cap) override {
        log->commands.push_back("tp " + std::to_string(unit_id) + " " + std::to_string(satiety_cap) + " " +
                                std::to_string(second_cap));
    }
    void push_loss_overlay(int32_t first, int32_t second) override {
        log->commands.push_back("loss " + std::to_string(first) + " " + std::to_string(second));
    }
    void push_darkness_overlay(int32_t value) override { log->commands.push_back("darkness " + std::to_string(value)); }

    // ---- What the battle main object asks ----
    // The units a test marks as fading.
    std::set<uint32_t> fading;
    bool is_fading(uint32_t unit) override { return fading.count(unit) != 0; }
    bool main_driver_idle() override { return main->is_idle(); }
    // Drives the main container without advancing `frame`. A node that starts here is stamped with
    // the current frame, and a timed node gets no nearer its end however many seconds are passed,
    // since it counts frames.
    void drive_main(double seconds) override { (void)main->drive_once(seconds); }
    std::weak_ptr<const void> open_notice(const string_t& text) override {
        log->commands.push_back("notice " + text.str());
        // An open box is just a shared integer owned by `boxes`. The caller receives a weak
        // reference, so the box counts as open until close_boxes() clears the list.
        auto box = std::make_shared<int>(0);
        boxes.push_back(box);
        return box;
    }
    std::weak_ptr<const void> ask_log_then(const battle::command_t&, const string_t& question, const string_t& second,
                                           std::function<void()> then) override {
        log->commands.push_back("ask " + question.str() + " | " + second.str());
        // Stored before the failure check, so `answer` can be called even when the box did not
        // open; open_query() by contrast stores its function after that check.
        answer = std::move(then);
        if (fail_boxes) return {};
        auto box = std::make_shared<int>(0);
        boxes.push_back(box);
        return box;
    }
    std::weak_ptr<const void> open_query(const string_t& question, const string_t& second,
                                         std::function<void(bool)> answer) override {
        log->commands.push_back("yes/no " + question.str() + " | " + second.str());
        if (fail_boxes) return {};
        // The parameter hides the member of the same name: this fills `yes_no` and leaves the
        // function kept by ask_log_then() as it was.
        yes_no = std::move(answer);
        auto box = std::make_shared<int>(0);
        boxes.push_back(box);
        return box;
    }
    std::weak_ptr<const void> open_stable_log_panel(std::function<void()> closed) override {
        log->commands.push_back("stable log panel");
        // Either switch makes this panel fail, and `panel_closed` then keeps its former value.
        if (fail_boxes || fail_panels) return {};
        panel_closed = std::move(closed);
        auto panel = std::make_shared<int>(0);
        boxes.push_back(panel);
        return panel;
    }
    std::weak_ptr<const void> open_manual() override {
        log->commands.push_back("manual");
        if (fail_boxes) return {};
        auto panel = std::make_shared<int>(0);
        boxes.push_back(panel);
        return panel;
    }
    void reveal_footer_texts(std::weak_ptr<const void> token) override { footer_reveals.push_back(std::move(token)); }
    battle::command_t make_global_register_callback(std::weak_ptr<const void> object) override {
        auto made = make("global_register", object.expired() ? "expired" : "", 0, node<>::moment);
        // Runs when the node finishes, not when it is made. The weak reference is handed on even
        // if its object has gone by then, while the "expired" argument tells the state at making
        // time.
        made->then = [this, object] { global_weak.push_back(object); };
        return made;
    }
    // The yes/no box's answer function, the stable log panel's closing
    // function, and what the global weak list was given.
    std::function<void(bool)> yes_no;
    std::function<void()> panel_closed;
    std::vector<std::weak_ptr<const void>> global_weak;
    // What the footer reveal list was given.
    std::vector<std::weak_ptr<const void>> footer_reveals;
    void push_exclamation(int32_t x, int32_t y) override {
        log->commands.push_back("exclamation " + std::to_string(x) + " " + std::to_string(y));
    }
    void push_condition_icons(int32_t unit_id, const std::vector<uint32_t>& ids,
                              const std::vector<uint32_t>&) override {
        log->commands.push_back("icons " + std::to_string(unit_id) + " " + ids_text(ids));
    }
    void push_query(const std::string& name, std::function<void()>, std::function<void()> second) override {
        log->commands.push_back("query " + name);
        // The first function is dropped and the second is kept for the test to call.
        query_second = std::move(second);
    }
    void push_clear_actor_flags() override { log->commands.push_back("clear actor flags"); }
    void age_turn_entries() override { log->commands.push_back("age turn entries"); }
    int32_t radar_type() override { return radar; }
    void set_radar(int32_t type, bool flag) override {
        radar = type;
        log->commands.push_back("radar " + std::to_string(type) + (flag ? " flag" : ""));
    }
    std::weak_ptr<const void> open_log_panel(int32_t step) override {
        log->commands.push_back("log panel " + std::to_string(step));
        auto node = std::make_shared<int>(0);
        boxes.push_back(node);
        return node;
    }
    battle::command_t show_caption(const string_t& text, std::shared_ptr<const void> tie) override {
        auto made = make("caption", text.str(), 0, node<>::moment);
        // Kept on the screen and not in the node, so the tied object stays alive after the
        // caption's node has finished, until a test clears `captions`.
        captions.push_back(std::move(tie));
        return made;
    }
    std::shared_ptr<void> wait_drive(std::function<void()> function) override {
        log->commands.push_back(function ? "wait drive" : "wait drive (none)");
        // An empty function is stored as well, so positions in `drives` match the order of the
        // calls. Nothing here runs them, and the caller gets an empty handle.
        drives.push_back(std::move(function));
        return {};
    }
    battle::command_t make_alert_callback(bool on) override { return make("alert", on ? "on" : "off", 0, node<>::moment); }
    battle::command_t make_anacoustic_callback(bool on) override {
        return make("anacoustic", on ? "on" : "off", 0, node<>::moment);
    }
    battle::command_t make_rain_callback(int32_t first, int32_t second) override {
        return make("rain", std::to_string(first) + " " + std::to_string(second), 0, node<>::moment);
    }
    battle::command_t mark_units(const std::set<int32_t>& ids) override {
        std::string text;
        // Set order makes the text independent of how the ids were gathered: 7 and 2 are recorded
        // as "2,7".
        for (const int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
        return make("mark_units", text, 0, node<>::moment);
    }
    battle::command_t make_regard_callback(const D3DXVECTOR3& at, int32_t object_id, double seconds) override {
        // Position (1, 0, 2.5), object 7 and half a second are recorded as "1 0 2.5 id 7 t 0.5".
        return make("regard_at", fmt(at.x) + " " + fmt(at.y) + " " + fmt(at.z) + " id " + std::to_string(object_id) +
                                     " t " + fmt(seconds),
                    0, node<>::moment);
    }
    battle::command_t make_light_pair_callback(float first, float second, double seconds) override {
        return make("light_pair", fmt(first) + " " + fmt(second) + " t " + fmt(seconds), 0, node<>::moment);
    }
    battle::command_t make_light_colour_callback(float a, float b, float c, double seconds) override {
        return make("light_colour", fmt(a) + " " + fmt(b) + " " + fmt(c) + " t " + fmt(seconds), 0, node<>::moment);
    }
    battle::command_t make_light_value_callback(float a, float b, float c, double seconds) override {
        return make("light_value", fmt(a) + " " + fmt(b) + " " + fmt(c) + " t " + fmt(seconds), 0, node<>::moment);
    }
    battle::command_t make_light_single_callback(float value, double seconds) override {
        return make("light_single", fmt(value) + " t " + fmt(seconds), 0, node<>::moment);
    }
    battle::command_t light_sequence(std::shared_ptr<void> holder, const D3DLIGHT9& light,
                                     const std::array<float, 4>& timings) override {
        // The record text shows just the red diffuse part, the range and the four timings, so the
        // complete light is kept here for tests that need its other fields. `light_holders` has
        // the matching holder at the same index and keeps it alive past the node's end.
        lights.push_back(light);
        light_holders.push_back(std::move(holder));
        return make("light_sequence",
                    fmt(light.Diffuse.r) + " range " + fmt(light.Range) + " t " + fmt(timings[0]) + " " +
                        fmt(timings[1]) + " " + fmt(timings[2]) + " " + fmt(timings[3]),
                    0, node<>::moment);
    }
    std::vector<std::shared_ptr<const void>> captions;
    // The log lines that were shown (not cancelled by the time they were reached).
    std::vector<std::string> shown_lines;
    std::vector<std::function<void()>> drives;
    std::vector<D3DLIGHT9> lights;
    std::vector<std::shared_ptr<void>> light_holders;

    // Closes every open box, menu and panel.
    void close_boxes() { boxes.clear(); }
    // Owning references to whatever is open. The entries are in opening order, so a test can also
    // drop a single one to close just that box.
    std::vector<std::shared_ptr<int>> boxes;
    std::function<void()> answer, query_second;
    // Makes the ask, yes/no, manual and stable log panel requests return an empty reference.
    // open_notice() and open_log_panel() do not look at it.
    bool fail_boxes = false;
    // The stable log panel alone does not open.
    bool fail_panels = false;
    int32_t radar = 0;

    std::vector<battle::unit_actor_init_t> actors;
    std::vector<battle::presentation_step_t> steps;
    bool fail_actors = false;
    std::set<int32_t> markers;
    std::function<void()> time_stop_done;

    // Not null after construction: it points at the caller's log, which must then outlive this
    // screen's use of it, or at `own_log`.
    fake_battle_log* log;
    const uint32_t* watched_flags = nullptr;
    std::vector<std::shared_ptr<const void>> resources;

    // ---- The order facade: real driver nodes, recorded with their start ----

    // One made node: its operation, arguments, unit (0 for none) and the
    // frame it started at (-1 while it has not started).
    struct record_t {
        std::string op;
        std::string args;
        uint32_t unit = 0;
        int64_t frame = -1;
        int64_t finished = -1;  // the frame it finished at
        [[nodiscard]] bool started() const { return frame >= 0; }
        // Seconds on the simulated clock, so frame 30 is 0.5. It means something only once
        // started() is true, as an unstarted record gives -1/60.
        [[nodiscard]] double time() const { return static_cast<double>(frame) / 60.0; }
    };
    static constexpr double frame_seconds = 1.0 / 60.0;
    [[nodiscard]] static int64_t frames_of(double seconds) {
        // Rounds up so that a command is not shorter than asked: 0.51 s is 30.6 frames and becomes
        // 31. The small subtraction stops floating-point noise from adding a frame, so a product
        // of 30.0000000001 still gives 30. Zero and negative times give 0.
        return seconds <= 0.0 ? 0 : static_cast<int64_t>(std::ceil(seconds * 60.0 - 1e-6));
    }

    // A recorded node. Moment nodes finish on their first drive, timed ones
    // after their frames, watches once the watched object has gone; `held`
    // is dropped and `then` runs when the node finishes.
    template <class Base = driver::node_t> class node final : public Base, public driver::has_on_drive_t {
    public:
        // `until` is the kind whose end is decided by a function instead of by time or by an
        // object's life.
        enum kind_t { moment, timed, watch, until };
        template <class... A>
        node(recording_screen* screen, size_t index, kind_t kind, A&&... args)
            : Base(std::forward<A>(args)...), screen(screen), index(index), kind(kind) {}
        void on_drive() override {
            // Asks for the end from within a drive and leaves the bookkeeping to on_finish(), so
            // the finish frame is stamped in one place for the four kinds.
            if (done()) this->finish_from_drive();
        }
        // Not owning. The nodes are meant to be driven by the screen's containers while the screen
        // exists.
        recording_screen* screen;
        // A position instead of a pointer, because `records` moves its elements when it grows.
        // Removing or reordering records while nodes are alive would make them stamp the wrong
        // entry.
        size_t index;
        kind_t kind;
        // Read by `timed` nodes alone, and set by the factory method after make(), so it has to be
        // in place before the node is driven.
        int64_t frames = 0;
        int64_t start = 0;
        // An empty reference counts as expired, so a `watch` node that was given nothing to watch
        // ends at its first drive.
        std::weak_ptr<const void> watched;
        std::function<bool()> ends;  // `until` nodes finish once it answers true
        std::shared_ptr<const void> held;
        std::function<void()> then;

    protected:
        void on_start() override {
            // Taken at the real start and not when the node was made, so time spent queued behind
            // other nodes does not count towards a timed node's length.
            start = screen->frame;
            screen->records[index].frame = screen->frame;
        }
        void on_finish() override {
            // The order matters to `then`: the finish frame is already written and `held` already
            // released, so a function looking at a weak reference to the held object finds it gone
            // if this node was the last owner. The function may also make new nodes, which can
            // reallocate `records`, and no record is touched after it.
            screen->records[index].finished = screen->frame;
            held.reset();
            if (then) then();
        }

    private:
        bool done() const {
            switch (kind) {
            // A node of 6 frames that started at frame 10 ends at its first drive at frame 16 or
            // later. With 0 frames it ends at its first drive.
            case timed: return screen->frame - start >= frames;
            case watch: return watched.expired();
            // Needs `ends` to be set, since calling an empty function throws.
            case until: return ends();
            default: return true;
            }
        }
    };

    template <class Base = driver::node_t, class... A>
    std::shared_ptr<node<Base>> make(const std::string& op, std::string args, uint32_t unit,
                                     typename node<Base>::kind_t kind, A&&... base_args) {
        // The record is appended before the node is built, so its index is the last position. It
        // exists from this moment, and a node that is made but not run keeps -1 for both frames.
        // Methods that rewrite `records.back()` rely on this being the newest entry.
        records.push_back({op, std::move(args), unit, -1, -1});
        return std::make_shared<node<Base>>(this, records.size() - 1, kind, std::forward<A>(base_args)...);
    }
    static std::string fmt(double value) {
        char text[32];
        // Prints up to six significant digits without trailing zeros: 0.5 stays "0.5" and 1.0
        // becomes "1". Where the exact double matters, fmt17() is used.
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    static std::string ids_text(const std::vector<uint32_t>& ids) {
        std::string text;
        for (const uint32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
        return text;
    }
    // A wait on unit commands: the container's join, with a recorded moment
    // behind it that starts when the wait has passed.
    battle::command_t unit_wait(driver::container_t& in, const std::string& op, std::vector<uint32_t> ids,
                                bool single) {
        // An empty list falls back to unit 0 in the single form instead of reading a missing
        // element.
        const auto ends = single ? in.wait(Interface::is_actor_t{ids.empty() ? 0u : ids[0]})
                                 : in.wait(Interface::is_actors_t{ids});
        // The record names a unit if exactly one id is being waited for. With several ids, or
        // none, the unit is 0 and the ids are to be read from the arguments.
        const uint32_t unit = ids.size() == 1 ? ids[0] : 0;
        // Pushed behind the join, so the recorded start frame tells when the wait let the
        // following orders through.
        return ends->push(make(op, ids_text(ids), unit, node<>::moment));
    }

    // Hands out the real container, so what an order pushes here is run by step() and delays what
    // is queued behind it as driver nodes do.
    battle::push_target_t main_driver() override { return main; }
    battle::push_target_t sub_driver() override { return sub; }
    battle::command_t wait_time(double seconds) override {
        auto made = make("wait_time", fmt(seconds), 0, node<>::timed);
        // Half a second becomes 30 frames. The record keeps the seconds as asked, before rounding.
        made->frames = frames_of(seconds);
        return made;
    }
    // The unit waits differ in the container they join: this one, wait_actors() and
    // wait_actors_b() use `main`, while wait_actor_main(), wait_actors_main() and
    // wait_actors_sub() use `sub`.
    battle::command_t wait_actor(uint32_t unit) override { return unit_wait(*main, "wait_actor", {unit}, true); }
    battle::command_t wait_actors(const std::vector<uint32_t>& units) override {
        return unit_wait(*main, "wait_actors", Interface::wait_actors_build(0, 0, units.data(), units.size()), false);
    }
    battle::command_t wait_actors_b(uint32_t unit, uint32_t second) override {
        return unit_wait(*main, "wait_actors_b", Interface::wait_actors_build(unit, second), false);
    }
    // Joins in the `sub` container whatever the name suggests, so it looks at commands queued
    // there and not in `main`.
    battle::command_t wait_actor_main(uint32_t unit) override {
        return unit_wait(*sub, "wait_actor_main", {unit}, true);
    }
    battle::command_t wait_actors_main(uint32_t unit, uint32_t second) override {
        return unit_wait(*sub, "wait_actors_main", Interface::wait_actors_build(unit, second), false);
    }
    battle::command_t wait_actors_sub(const std::vector<uint32_t>& units) override {
        return unit_wait(*sub, "wait_actors_sub", Interface::wait_actors_build(0, 0, units.data(), units.size()),
                         false);
    }
    battle::command_t wait_watch(std::weak_ptr<const void> watched) override {
        auto made = make("wait_watch", "", 0, node<>::watch);
        made->watched = std::move(watched);
        return made;
    }
    battle::command_t wait_watch_b(std::weak_ptr<driver::node_t> watched) override {
        auto made = make("wait_watch_b", "", 0, node<>::watch);
        // Goes through lock() to get from a node reference to an untyped one. The temporary owner
        // ends with the statement, so the node's life is not extended, and a node already gone
        // leaves an empty reference that ends the wait at its first drive.
        made->watched = std::weak_ptr<const void>(watched.lock());
        return made;
    }
    battle::command_t counter_release(const battle::push_target_t& lane) override {
        auto counter = std::make_shared<int32_t>(0);
        auto release = make("counter_release", "", 0, node<>::moment);
        auto watching = make("counter_watch", "", 0, node<>::watch);
        // Must come before the move two lines on in the method's flow: watching a moved-from
        // pointer would leave an empty reference, and the watch would not depend on the release at
        // all.
        watching->watched = counter;
        // The releasing node becomes the counter's one owner, so the counter dies when that node
        // finishes.
        release->held = std::move(counter);
        // Unlike the plain factory methods, this one queues its nodes itself, so `lane` must not
        // be null. The watch sits behind the release and can end because finishing the release
        // dropped the counter. The result of the last push goes back to the caller, whose next
        // orders follow the watch.
        return lane->push(release)->push(watching);
    }
    battle::command_t counter_wait(uint32_t unit, std::shared_ptr<Interface::warp_t> warp,
                                   std::shared_ptr<int32_t> counter) override {
        auto made = make<Interface::has_actor_t>("counter_wait", warp ? std::to_string(warp->serial) : "", unit,
                                                 node<Interface::has_actor_t>::moment, unit);
        // The counter is shared with whoever else holds it; this node gives up its share on
        // finishing. A null `warp` leaves the arguments empty.
        made->held = std::move(counter);
        return made;
    }
    battle::command_t callback(std::shared_ptr<const void> held) override {
        auto made = make("callback", "", 0, node<>::moment);
        // The object lives at least until the node finishes, so dropping it can serve as the
        // signal that this point in the queue was reached.
        made->held = std::move(held);
        return made;
    }
    battle::command_t release_at(std::shared_ptr<int32_t> counter) override {
        auto made = make("release_at", "", 0, node<>::moment);
        made->held = std::move(counter);
        return made;
    }
    battle::command_t callback_list(std::vector<std::function<void()>> functions) override {
        auto made = make("callback_list", std::to_string(functions.size()), 0, node<>::moment);
        // The functions run in list order when the node finishes, so none of them is called if the
        // node is made and not driven. Each entry must be callable, as an empty one would throw.
        made->then = [functions = std::move(functions)] {
            for (const auto& f : functions) f();
        };
        return made;
    }
    // A command of the unit's actor lasting `seconds` (what the tests' orders push).
    battle::command_t actor_command(const std::string& op, uint32_t unit, double seconds,
                                    std::shared_ptr<const void> holder = {}) {
        // Built on has_actor_t, so the node itself carries the unit and not just its record.
        auto made = make<Interface::has_actor_t>(op, fmt(seconds), unit, node<Interface::has_actor_t>::timed, unit);
        // Zero seconds gives 0 frames, which is how instant commands such as erase_actor() end at
        // their first drive while still being of the `timed` kind.
        made->frames = frames_of(seconds);
        made->held = std::move(holder);
        return made;
    }
    battle::command_t erase_actor(uint32_t unit) override { return actor_command("erase_actor", unit, 0.0); }
    battle::command_t turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) override {
        auto made = actor_command("turn", unit, 0.0);
        // Replaces the duration that actor_command() wrote. This is right only directly after that
        // call, while the new record is still the last one.
        records.back().args = std::to_string(dir) + " " + std::to_string(flag_a) + " " + std::to_string(flag_b);
        return made;
    }
    battle::command_t fade(uint32_t unit, std::shared_ptr<const void> holder, int32_t value, double seconds) override {
        // Asked before the holder is moved into the node; afterwards the pointer is null and the
        // record would lose its " held" mark.
        const bool held = holder != nullptr;
        auto made = actor_command("fade", unit, seconds, std::move(holder));
        records.back().args = fmt(seconds) + " v" + std::to_string(value) + (held ? " held" : "");
        return made;
    }
    battle::command_t show(uint32_t unit, std::shared_ptr<const void> holder, int32_t value) override {
        const bool held = holder != nullptr;
        // Takes no time but still carries the holder, which is released when the node finishes.
        auto made = actor_command("show", unit, 0.0, std::move(holder));
        records.back().args = "v" + std::to_string(value) + (held ? " held" : "");
        return made;
    }
    battle::command_t set_pose(uint32_t unit, int32_t pose) override {
        auto made = actor_command("set_pose", unit, 0.0);
        records.back().args = std::to_string(pose);
        return made;
    }
    battle::command_t make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) override {
        return make("hug_begin", std::to_string(grabbed) + " " + std::to_string(flag), unit, node<>::moment);
    }
    battle::command_t regard(uint32_t unit, const battle::unit::rect_t& rect, float height) override {
        char text[96];
        // The height is written as the bits of the float, so a comparison is exact: 1.0 appears as
        // h=3f800000.
        std::snprintf(text, sizeof text, "%d %d %d %d h=%08x", rect.x0, rect.z0, rect.x1, rect.z1,
                      std::bit_cast<uint32_t>(height));
        return make("regard", text, unit, node<>::moment);
    }
    battle::command_t regard_actor(uint32_t unit) override { return make("regard_actor", "", unit, node<>::moment); }
    battle::command_t make_end_regard_callback() override { return make("end_regard", "", 0, node<>::moment); }
    battle::command_t singly(int32_t effect, const battle::unit::rect_t& from, uint32_t unit,
                             const battle::unit::rect_t& at) override {
        char text[128];
        std::snprintf(text, sizeof text, "%d %d %d %d %d at %d %d %d %d", effect, from.x0, from.z0, from.x1, from.z1,
                      at.x0, at.z0, at.x1, at.z1);
        return make("singly", text, unit, node<>::moment);
    }
    battle::command_t se(const std::string& name, float volume) override {
        return make("se", name + " " + fmt(volume), 0, node<>::moment);
    }
    battle::command_t show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                               std::weak_ptr<const void>) override {
        auto made = make("show_log", std::to_string(serial) + " " + std::string(text.view()), 0, node<>::moment);
        // The cancel flag is read when the node finishes, so a line can be called off while it
        // waits in the queue. It then stays in `records` but does not reach `shown_lines`. A null
        // flag means the line cannot be cancelled. The text is copied so that the function does
        // not depend on the caller's string.
        made->then = [this, cancel, line = std::string(text.view())] {
            if (!cancel || !*cancel) shown_lines.push_back(line);
        };
        return made;
    }
    battle::command_t set_hud_hp(double hp, double maximum, bool animate) override {
        return make("set_hud_hp", fmt(hp) + "/" + fmt(maximum) + (animate ? " animate" : ""), 0, node<>::moment);
    }

    static std::string rect_text(const battle::unit::rect_t& r) {
        // The corner order is x0, z0, x1, z1, so the rectangle from (1, 2) to (3, 4) reads "1 2 3
        // 4".
        return std::to_string(r.x0) + " " + std::to_string(r.z0) + " " + std::to_string(r.x1) + " " +
               std::to_string(r.z1);
    }
    battle::command_t subject_effect_place_b(const battle::unit::rect_t& at, const battle::unit::rect_t& from,
                                             uint32_t unit, double amount, bool harm) override {
        // Recorded under "hp_change_popup", which is the name to pass to of(), not the method's
        // name.
        return make("hp_change_popup", rect_text(at) + " from " + rect_text(from) + " " + fmt(amount) +
                                           (harm ? " harm" : ""),
                    unit, node<>::moment);
    }
    battle::command_t set_mp(int32_t value, int32_t maximum, bool silent) override {
        return make("set_mp", std::to_string(value) + "/" + std::to_string(maximum) + (silent ? " silent" : ""), 0,
                    node<>::moment);
    }
    battle::command_t show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) override {
        return make("show_tp_change",
                    std::to_string(value) + "/" + std::to_string(maximum) + " " + std::to_string(extra), unit,
                    node<>::moment);
    }
    battle::command_t set_dp(int32_t value) override {
        return make("set_dp", std::to_string(value), 0, node<>::moment);
    }
    battle::command_t subject_effect_place(uint32_t unit, const battle::unit::rect_t& at, int32_t height) override {
        return make("subject_effect_place", rect_text(at) + " h=" + std::to_string(height), unit, node<>::moment);
    }
    static std::string voices_text(const std::vector<sound::voice_request_t>& voices, const std::set<uint32_t>& speakers) {
        std::string text;
        // Each voice is written as speaker:kind, followed by the units in the speaker set. Speaker
        // 3 with kind 5 and the units 1 and 2 give "3:5 to 1 2".
        for (const auto& v : voices) text += (text.empty() ? "" : ",") + std::to_string(v.speaker) + ":" +
                                            std::to_string(v.kind);
        text += " to";
        for (const uint32_t id : speakers) text += " " + std::to_string(id);
        return text;
    }
    battle::command_t speak_voices(std::vector<sound::voice_request_t> voices, const std::set<uint32_t>& speakers) override {
        return make("speak_voices", voices_text(voices, speakers), 0, node<>::moment);
    }
    battle::command_t speak_voice_list(std::shared_ptr<const std::vector<sound::voice_request_t>> voices,
                                       const std::set<uint32_t>& speakers) override {
        // A missing list is recorded as "none". A list that is there is turned into text now, so
        // changes made to it before the node runs do not show.
        return make("speak_voice_list", voices ? voices_text(*voices, speakers) : std::string("none"), 0,
                    node<>::moment);
    }

    // ---- The action presentation ----
    // The figures: motion values by unit on screen, by figure id in the table.
    struct figures_t final : battle::act::figure_times_i {
        std::map<uint32_t, battle::act::motion_values_t> on_screen;
        std::map<int32_t, battle::act::motion_values_t> table;
        std::vector<std::string> asked;
        std::optional<battle::act::motion_values_t> actor_motion(uint32_t unit, const string_t& motion) override {
            // Noted before the lookup, so questions that found nothing are listed too. A missing
            // entry gives no value instead of zeros, which lets the caller tell the two cases
            // apart.
            asked.push_back("actor " + std::to_string(unit) + " " + motion.str());
            const auto it = on_screen.find(unit);
            return it == on_screen.end() ? std::nullopt : std::optional(it->second);
        }
        std::optional<battle::act::motion_values_t> table_motion(int32_t figure, const string_t& motion) override {
            asked.push_back("table " + std::to_string(figure) + " " + motion.str());
            const auto it = table.find(figure);
            return it == table.end() ? std::nullopt : std::optional(it->second);
        }
    };
    figures_t figures;
    std::map<uint32_t, battle::extent_t> extents;  // by unit; none: zero
    // Raised as the nodes from clear_hud_flag_callback() finish, not as they are made.
    uint64_t hud_flags_cleared = 0;

    battle::command_t puppet_motion(uint32_t unit, const string_t& motion, bool hooked,
                                    std::shared_ptr<const void> keep, double time) override {
        auto made = actor_command("puppet_motion", unit, 0.0, std::move(keep));
        // `time` is recorded but does not make the command last: the node has 0 frames. A hooked
        // RUN at half a second reads "RUN hooked t=0.5".
        records.back().args = motion.str() + (hooked ? " hooked" : "") + " t=" + fmt(time);
        return made;
    }
    battle::command_t show_actor(uint32_t unit, std::weak_ptr<const void> holder) override {
        auto made = actor_command("show_actor", unit, 0.0);
        // The holder is looked at once, while the command is made. The node neither keeps it alive
        // nor waits for it.
        records.back().args = holder.expired() ? "" : "watching";
        return made;
    }
    battle::command_t set_conditions(uint32_t unit, std::vector<int32_t> ids,
                                     std::vector<std::array<int32_t, 3>> second) override {
        std::string text;
        for (const int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
        auto made = actor_command("set_conditions", unit, 0.0);
        // Of the second list just the size is noted, so ids 3 and 9 with two further entries give
        // "3,9 +2". The ids keep the order they were passed in.
        records.back().args = text + " +" + std::to_string(second.size());
        return made;
    }
    battle::command_t set_pose_held(uint32_t unit, int32_t pose, std::weak_ptr<const void> holder) override {
        auto made = actor_command("set_pose_held", unit, 0.0);
        records.back().args = std::to_string(pose) + (holder.expired() ? "" : " held");
        return made;
    }
    battle::command_t hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) override {
        auto made = make("hold_with_actor", "", unit, node<>::moment);
        // Kept by the screen and not by the node, so the object outlives the node's finish. A test
        // that wants to see it released has to clear `held_by_actors`.
        held_by_actors.push_back(std::move(held));
        return made;
    }
    battle::command_t make_unit_wait(uint32_t unit, std::weak_ptr<const void> token) override {
        // Lasts until the token's object has gone. As it is built on has_actor_t, it carries the
        // unit like the actor commands do, although it has no length in frames.
        auto made = make<Interface::has_actor_t>("unit_wait", "", unit, node<Interface::has_actor_t>::watch, unit);
        made->watched = std::move(token);
        return made;
    }
    battle::command_t regard_cell_b(uint32_t unit, const battle::point_t& at, float height) override {
        return make("regard_cell_b", fmt(at.x) + " " + fmt(at.y) + " " + fmt(at.z) + " h=" + fmt(height), unit,
                    node<>::moment);
    }
    // A unit without an entry gets a zero extent, and the second argument plays no part in the
    // answer.
    battle::extent_t actor_extent(uint32_t unit, int32_t) override {
        const auto it = extents.find(unit);
        return it == extents.end() ? battle::extent_t{} : it->second;
    }
    battle::command_t speak(const std::set<uint32_t>& speakers, int32_t speaker, int32_t kind) override {
        return make("speak", voices_text({{speaker, 0, kind}}, speakers), 0, node<>::moment);
    }
    battle::command_t take_along(std::weak_ptr<const void>) override {
        return make("take_along", "", 0, node<>::moment);
    }
    battle::command_t make_take_along_callback(std::weak_ptr<const void>) override {
        return make("take_along_callback", "", 0, node<>::moment);
    }
    battle::act::figure_times_i& figure_times() override { return figures; }
    battle::command_t log_line(uint64_t serial, const string_t& text) override {
        return make("log_line", std::to_string(serial) + " " + std::string(text.view()), 0, node<>::moment);
    }
    battle::command_t play_singly(int32_t effect, const battle::unit::rect_t& from,
                                  const std::vector<battle::singly_target_t>& to) override {
        std::string text = std::to_string(effect) + " from " + rect_text(from) + " to";
        // Targets are reduced to their unit ids, in the order given.
        for (const auto& t : to) text += " " + std::to_string(t.unit_id);
        return make("play_singly", text, 0, node<>::moment);
    }
    battle::command_t clear_hud_flag_callback() override {
        auto made = make("clear_hud_flag", "13", 0, node<>::moment);
        // The function captures the screen, so the node must not finish after the screen is
        // destroyed.
        made->then = [this] { ++hud_flags_cleared; };
        return made;
    }
    std::vector<std::shared_ptr<const void>> held_by_actors;

    // ---- The stand-alone orders ----
    std::vector<battle::unit_actor_init_t> created;  // the actors made by create_actor, as they ran
    battle::command_t create_actor(const battle::unit_actor_init_t& init) override {
        const auto unit = static_cast<uint32_t>(init.unit_id);
        auto made = make<Interface::has_actor_t>("create_actor",
                                                 std::to_string(init.x) + " " + std::to_string(init.y) + " dir " +
                                                     std::to_string(init.dir),
                                                 unit, node<Interface::has_actor_t>::moment, unit);
        // Takes its own copy of the init data and adds it when the node finishes, so `created` is
        // in running order, which may differ from the order in `records`.
        made->then = [this, init] { created.push_back(init); };
        return made;
    }
    battle::command_t make_run_command(uint32_t unit, int32_t x, int32_t y, double seconds) override {
        auto made = actor_command("run", unit, seconds);
        // Uses the 17-digit form because the duration is a computed value that a test may compare
        // exactly; the node's own length is still rounded to whole frames.
        records.back().args = std::to_string(x) + " " + std::to_string(y) + " t=" + fmt17(seconds);
        return made;
    }
    battle::command_t place_actor(uint32_t unit, int32_t x, int32_t y) override {
        auto made = actor_command("place_actor", unit, 0.0);
        records.back().args = std::to_string(x) + " " + std::to_string(y);
        return made;
    }
    battle::command_t hug_end(uint32_t unit) override { return actor_command("hug_end", unit, 0.0); }
    battle::command_t make_actor_fade_callback(uint32_t unit, std::weak_ptr<const void> holder, int32_t value,
                                               double seconds) override {
        // The callback form ends at its first drive and just records the seconds, whereas fade()
        // occupies its place in the queue for that time. The holder is checked for life now and is
        // not kept.
        return make("actor_fade", fmt(seconds) + " v" + std::to_string(value) + (holder.expired() ? "" : " held"),
                    unit, node<>::moment);
    }
    battle::command_t make_move_actor_callback(uint32_t unit, float height) override {
        return make("move_actor", "h=" + fmt(height), unit, node<>::moment);
    }
    battle::command_t make_subside_command(uint32_t unit, double seconds) override {
        // Lasts for the given seconds, so the orders queued behind it start after it.
        return actor_command("subside", unit, seconds);
    }
    battle::command_t modify_actor(uint32_t unit, const battle::actor_look_t& look) override {
        auto made = actor_command("modify_actor", unit, 0.0);
        records.back().args = std::to_string(look.figure) + " " + fmt(look.scale_a) + " " + fmt(look.scale_b) + " " +
                              std::to_string(look.resized) + " m" + std::to_string(look.marker);
        return made;
    }
    battle::command_t change_aura(uint32_t unit, int32_t kind, float first, float second, bool flag) override {
        return make("change_aura", std::to_string(kind) + " " + fmt(first) + " " + fmt(second) + (flag ? " on" : ""),
                    unit, node<>::moment);
    }
    battle::command_t make_flash_callback(int32_t kind, uint32_t unit) override {
        return make("flash", std::to_string(kind), unit, node<>::moment);
    }
    battle::command_t dead(uint32_t unit, bool quiet) override {
        auto made = actor_command("dead", unit, 0.0);
        records.back().args = quiet ? "quiet" : "";
        return made;
    }
    battle::command_t hp_popup(const battle::unit::rect_t& where, uint32_t unit, double amount, bool loss) override {
        return make("hp_popup", rect_text(where) + " " + fmt(amount) + (loss ? " loss" : ""), unit, node<>::moment);
    }
    battle::command_t set_valet_hp(uint32_t unit, double hp, double maximum) override {
        return make("set_valet_hp", fmt(hp) + "/" + fmt(maximum), unit, node<>::moment);
    }
    battle::command_t set_footer_hp(uint32_t unit, double hp, double maximum, int32_t pinch) override {
        // Any non-zero `pinch` is recorded as the same mark, so its size is lost.
        return make("set_footer_hp", fmt(hp) + "/" + fmt(maximum) + (pinch ? " pinch" : ""), unit, node<>::moment);
    }
    battle::command_t set_footer_text(uint32_t unit, const string_t& text) override {
        return make("set_footer_text", text.str(), unit, node<>::moment);
    }
    battle::command_t make_player_level_callback(int32_t level) override {
        return make("player_level", std::to_string(level), 0, node<>::moment);
    }
    battle::command_t make_valet_level_callback(uint32_t unit, int32_t level) override {
        return make("valet_level", std::to_string(level), unit, node<>::moment);
    }
    battle::command_t levelup_effect(const battle::unit::rect_t& where, uint32_t unit, bool flag) override {
        return make("levelup_effect", rect_text(where) + (flag ? " flag" : ""), unit, node<>::moment);
    }
    battle::command_t scope(int32_t value, std::weak_ptr<const void> params, bool flag) override {
        return make("scope", std::to_string(value) + (params.expired() ? "" : " params") + (flag ? " flag" : ""), 0,
                    node<>::moment);
    }
    battle::command_t make_marker_blind_callback(bool blind) override {
        return make("marker_blind", blind ? "on" : "off", 0, node<>::moment);
    }
    battle::command_t make_marker_mode_callback(int32_t mode) override {
        return make("marker_mode", std::to_string(mode), 0, node<>::moment);
    }
    battle::command_t make_marker_update_callback(bool refresh) override {
        return make("marker_update", refresh ? "refresh" : "", 0, node<>::moment);
    }
    battle::command_t make_resume_music_callback(int32_t mode) override {
        return make("resume_music", std::to_string(mode), 0, node<>::moment);
    }
    battle::command_t show_loss(bool on) override { return make("show_loss", on ? "on" : "off", 0, node<>::moment); }
    battle::command_t make_dark_callback(int32_t dark, float level) override {
        return make("dark", std::to_string(dark) + " " + fmt(level), 0, node<>::moment);
    }
    battle::command_t make_item_pop_callback(int32_t item, int32_t x, int32_t y, int32_t shape) override {
        return make("item_pop", std::to_string(item) + " at " + std::to_string(x) + " " + std::to_string(y) +
                                    " shape " + std::to_string(shape),
                    0, node<>::moment);
    }
    battle::command_t make_ignite_callback(uint32_t unit, bool on, bool immediate) override {
        return make("ignite", std::string(on ? "on" : "off") + (immediate ? " at once" : ""), unit, node<>::moment);
    }
    battle::command_t make_touch_radar_callback(std::vector<int32_t> cells) override {
        std::string text;
        // Keeps the given order and any repeated cells, unlike the set-based mark_units().
        for (const int32_t c : cells) text += (text.empty() ? "" : ",") + std::to_string(c);
        return make("touch_radar", text, 0, node<>::moment);
    }
    battle::command_t make_marker_watch_callback(uint32_t unit, std::weak_ptr<const void> watched) override {
        return make("marker_watch", watched.expired() ? "expired" : "live", unit, node<>::moment);
    }
    battle::command_t hide_markers(const std::set<uint32_t>& units) override {
        return make("hide_markers", ids_text({units.begin(), units.end()}), 0, node<>::moment);
    }
    battle::command_t add_valet_cockpit(uint32_t unit, int32_t type_id, int32_t record_id, double hp, double maximum,
                                        int32_t image, bool image_flag, std::shared_ptr<const void> order) override {
        return make("add_valet_cockpit",
                    std::to_string(type_id) + " " + std::to_string(record_id) + " " + fmt(hp) + "/" + fmt(maximum) +
                        " image " + std::to_string(image) + (image_flag ? " flag" : "") + (order ? " order" : ""),
                    unit, node<>::moment);
    }
    // The handle the time-stop presentation hands out; none until asked.
    std::shared_ptr<void> world_handle;
    battle::command_t the_world(std::function<void(std::shared_ptr<void>)> keep) override {
        auto made = make("the_world", "", 0, node<>::moment);
        made->then = [this, keep = std::move(keep)] {
            // Reads `world_handle` when the node finishes, so a test may set it after the command
            // was made. The receiver gets a shared reference of its own, and an empty `keep` is
            // passed over.
            if (keep) keep(world_handle);
        };
        return made;
    }
    // The queued requests: their names and answer functions, served by the test.
    std::vector<std::pair<std::string, std::function<void()>>> requests;
    battle::command_t query(const string_t& message, std::function<void()> answer) override {
        auto made = make("query", message.str(), 0, node<>::moment);
        // The request joins the queue when the node finishes, so queries appear in the order they
        // were reached and not in the order they were made. Until then serve_request() cannot see
        // it.
        made->then = [this, name = message.str(), answer = std::move(answer)] { requests.emplace_back(name, answer); };
        return made;
    }
    // Finishes on a frame when no request is queued.
    battle::command_t make_wait_adv() override {
        auto made = make("wait_adv", "", 0, node<>::until);
        // Checked at each drive. Requests are added by finishing query() nodes and taken off by
        // serve_request(), so a test has to serve them or run() will reach its limit here.
        made->ends = [this] { return requests.empty(); };
        return made;
    }
    // ---- The motion parts: movers, figures and screen ----
    static std::string pt(const battle::floor_point_t& p) { return fmt(p.x) + "," + fmt(p.z); }
    static std::string points_text(const std::vector<battle::floor_point_t>& points) {
        std::string text;
        for (const auto& p : points) text += (text.empty() ? "" : " ") + pt(p);
        return text;
    }
    // An actor command lasting `seconds` with its arguments.
    battle::command_t mover(const std::string& op, uint32_t unit, double seconds, std::string args,
                            std::shared_ptr<const void> holder = {}) {
        auto made = actor_command(op, unit, std::max(seconds, 0.0), std::move(holder));
        // Swaps the plain duration for the caller's full text, which is safe because
        // actor_command() has just added this record.
        records.back().args = std::move(args);
        return made;
    }
    battle::command_t step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                           float oy, double out, double length, double back, float reach,
                           const battle::floor_point_t& extra) override {
        // `length` alone sets how long the node runs. The times `out` and `back` are recorded
        // after "t", before and after it, and do not add to it.
        return mover("step", unit, length,
                     rect_text(area) + " dir " + std::to_string(dir) + " fig " + std::to_string(figure) + " o " +
                         fmt(ox) + "," + fmt(oy) + " t " + fmt(out) + " " + fmt(length) + " " + fmt(back) + " r " +
                         fmt(reach) + " x " + pt(extra));
    }
    battle::command_t step_b(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                             float oy, double out, double length, double back, const battle::floor_point_t& extra,
                             const battle::floor_point_t& aim) override {
        return mover("step_b", unit, length,
                     rect_text(area) + " dir " + std::to_string(dir) + " fig " + std::to_string(figure) + " o " +
                         fmt(ox) + "," + fmt(oy) + " t " + fmt(out) + " " + fmt(length) + " " + fmt(back) + " x " +
                         pt(extra) + " aim " + pt(aim));
    }
    battle::command_t step_c(uint32_t unit, const battle::unit::rect_t& from, const battle::unit::rect_t& to,
                             float arc, double out, double time, double length, float rise) override {
        // Here too the last of the three times, `length`, is the node's duration; `out` and `time`
        // are recorded only.
        return mover("step_c", unit, length,
                     rect_text(from) + " to " + rect_text(to) + " arc " + fmt(arc) + " t " + fmt(out) + " " +
                         fmt(time) + " " + fmt(length) + " rise " + fmt(rise));
    }
    battle::command_t damage_step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t value,
                                  double out, double length, double back, std::shared_ptr<const void> token,
                                  float scale, float extra) override {
        // The token is held by the node, so whatever watches it is released when the step ends and
        // not when the damage step is made.
        return mover("damage_step", unit, length,
                     rect_text(area) + " dir " + std::to_string(dir) + " " + std::to_string(value) + " t " + fmt(out) +
                         " " + fmt(length) + " " + fmt(back) + " s " + fmt(scale) + " " + fmt(extra),
                     std::move(token));
    }
    battle::command_t stepback(uint32_t unit, const battle::floor_point_t& at, int32_t dir, float distance,
                               double time) override {
        return mover("stepback", unit, time,
                     pt(at) + " dir " + std::to_string(dir) + " d " + fmt(distance) + " t " + fmt(time));
    }
    battle::command_t move2(uint32_t unit, const battle::unit::rect_t& from, const battle::unit::rect_t& to,
                            int32_t dir, double time, bool option, float height) override {
        return mover("move2", unit, time,
                     rect_text(from) + " to " + rect_text(to) + " dir " + std::to_string(dir) + " t " + fmt(time) +
                         (option ? " option" : "") + " h " + fmt(height));
    }
    battle::command_t recipro(uint32_t unit, const battle::unit::rect_t& area, const battle::floor_point_t& at,
                              double out, double stay, double back) override {
        // The duration is the sum of the three parts: 0.25 out, 0.5 staying and 0.25 back make 1
        // s, or 60 frames.
        return mover("recipro", unit, out + stay + back,
                     rect_text(area) + " at " + pt(at) + " t " + fmt(out) + " " + fmt(stay) + " " + fmt(back));
    }
    battle::command_t toss(uint32_t unit, float height, float dx, float dy, double up, double down) override {
        // Lasts for the rise and the fall together, so 0.25 up and 0.25 down take 30 frames.
        return mover("toss", unit, up + down,
                     "h " + fmt(height) + " d " + fmt(dx) + "," + fmt(dy) + " t " + fmt(up) + " " + fmt(down));
    }
    battle::command_t toss_arc(uint32_t unit, float height, float lift, double seconds, double fraction) override {
        return mover("toss_arc", unit, seconds,
                     "h " + fmt(height) + " lift " + fmt(lift) + " t " + fmt17(seconds) + " f " + fmt(fraction));
    }
    battle::command_t fly(uint32_t unit, int32_t x, int32_t y, double seconds) override {
        return mover("fly", unit, seconds, std::to_string(x) + " " + std::to_string(y) + " t " + fmt17(seconds));
    }
    battle::command_t make_launch_command(uint32_t unit, double seconds) override {
        return mover("launch", unit, seconds, fmt(seconds));
    }
    battle::command_t make_place_actor_callback(uint32_t unit, int32_t x, int32_t y) override {
        // The callback form takes no time and is built on the plain node, so the unit is found in
        // the record but is not carried by the node itself.
        return make("place_actor_callback", std::to_string(x) + " " + std::to_string(y), unit, node<>::moment);
    }
    battle::command_t make_place_actor_callback_b(uint32_t unit, int32_t x, int32_t y) override {
        return make("place_actor_callback_b", std::to_string(x) + " " + std::to_string(y), unit, node<>::moment);
    }
    battle::command_t make_drop_position_callback(uint32_t unit, const battle::floor_point_t& at,
                                                  float height) override {
        return make("drop_position", pt(at) + " h " + fmt(height), unit, node<>::moment);
    }
    battle::command_t make_hiscale_command(uint32_t unit, std::weak_ptr<const void> token, float height,
                                           float factor) override {
        auto made = make("hiscale", "h " + fmt(height) + " x " + fmt(factor), unit, node<>::watch);
        // The effect has no length of its own: the node stays until the token's owner lets go, and
        // an empty token ends it at its first drive.
        made->watched = std::move(token);
        return made;
    }
    battle::command_t make_blur_command(uint32_t unit, std::weak_ptr<const void> token) override {
        auto made = make("blur", "", unit, node<>::watch);
        made->watched = std::move(token);
        return made;
    }
    battle::command_t make_actor_effect_callback(uint32_t unit, std::weak_ptr<const void>) override {
        // The token is ignored, so the record looks the same whether its object is alive or not.
        return make("actor_effect", "", unit, node<>::moment);
    }
    battle::command_t dynamic(uint32_t unit, int32_t value, int32_t dir, int32_t dir_b, uint32_t second,
                              int32_t second_value, double seconds, int32_t flag) override {
        return mover("dynamic", unit, seconds,
                     std::to_string(value) + " dir " + std::to_string(dir) + " " + std::to_string(dir_b) + " with " +
                         std::to_string(second) + " " + std::to_string(second_value) + " t " + fmt(seconds) + " " +
                         std::to_string(flag));
    }
    battle::command_t fade_show(uint32_t unit, std::weak_ptr<const void> token) override {
        // Looks at the token while the command is made; one that expires before the node runs is
        // still recorded as "held".
        return make("fade_show", token.expired() ? "" : "held", unit, node<>::moment);
    }
    battle::command_t pose_motion(uint32_t unit, int32_t pose) override {
        return mover("pose_motion", unit, 0.0, std::to_string(pose));
    }
    battle::command_t alpha(uint32_t unit, double alpha, double length, double in, double out) override {
        // `length`, `in` and `out` are recorded only. The node ends at its first drive, so orders
        // behind it do not wait for the blend.
        return make("alpha", fmt(alpha) + " " + fmt(length) + " " + fmt(in) + " " + fmt(out), unit, node<>::moment);
    }
    battle::command_t make_scale_callback(uint32_t unit, float scale, double seconds) override {
        return make("scale", fmt(scale) + " t " + fmt(seconds), unit, node<>::moment);
    }
    battle::command_t make_shake_callback(float strength, double seconds) override {
        return make("shake", fmt(strength) + " t " + fmt(seconds), 0, node<>::moment);
    }
    battle::command_t make_waits_watch(std::vector<std::weak_ptr<const void>> watched) override {
        auto made = make("waits_watch", std::to_string(watched.size()), 0, node<>::until);
        made->ends = [watched = std::move(watched)] {
            // Ends once none of the watched objects is left. An empty list satisfies this straight
            // away, and so do empty references, so such a node ends at its first drive.
            return std::all_of(watched.begin(), watched.end(), [](const auto& w) { return w.expired(); });
        };
        return made;
    }
    battle::command_t make_speak_callback(int32_t speaker, int32_t kind, const std::set<uint32_t>& listeners) override {
        return make("speak_callback", voices_text({{speaker, 0, kind}}, listeners), 0, node<>::moment);
    }
    battle::command_t effect(int32_t effect, const battle::unit::rect_t& area, int32_t type_id, int32_t dir,
                             const std::vector<battle::floor_point_t>& points,
                             const std::vector<battle::floor_point_t>& targets,
                             const std::vector<battle::floor_point_t>& grid,
                             std::shared_ptr<const battle::point_t> origin) override {
        return make("effect",
                    std::to_string(effect) + " " + rect_text(area) + " type " + std::to_string(type_id) + " dir " +
                        std::to_string(dir) + " points [" + points_text(points) + "] targets [" +
                        points_text(targets) + "] grid " + std::to_string(grid.size()) +
                        (origin ? " origin " + fmt(origin->x) + "," + fmt(origin->y) + "," + fmt(origin->z) : ""),
                    0, node<>::moment);
    }
    // The four times the effects report, by effect number (none: zeros).
    std::map<int32_t, std::array<double, 4>> effect_times;
    std::vector<std::string> effect_asks;
    std::array<double, 4> effect_point_list(int32_t effect, const battle::unit::rect_t& area,
                                            const battle::floor_point_t& centre) override {
        // The area and centre are noted here but do not affect the answer, which is looked up by
        // effect number alone.
        effect_asks.push_back(std::to_string(effect) + " " + rect_text(area) + " at " + pt(centre));
        const auto it = effect_times.find(effect);
        return it == effect_times.end() ? std::array<double, 4>{} : it->second;
    }
    // The figures' named points, by unit (none: no actor).
    std::map<uint32_t, battle::point_t> locaters;
    std::shared_ptr<const battle::point_t> figure_locater(uint32_t unit, int32_t) override {
        const auto it = locaters.find(unit);
        // Gives out a copy, so changing `locaters` later does not move a point already fetched.
        // The second argument is not used in the lookup.
        return it == locaters.end() ? nullptr : std::make_shared<const battle::point_t>(it->second);
    }

    // Serves the front request: runs its answer and takes it off the queue.
    void serve_request() {
        if (requests.empty()) return;
        // Taken out of the queue before its answer runs: the answer may lead to new requests being
        // queued, and erasing the front afterwards would work on a list that had changed under it.
        auto front = std::move(requests.front());
        requests.erase(requests.begin());
        if (front.second) front.second();
    }
    static std::string fmt17(double value) {
        char text[40];
        // Seventeen significant digits are enough to restore the exact double, at the price of
        // odd-looking text: 0.1 becomes 0.10000000000000001. Expected strings in tests must be
        // written with the same precision.
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    // One frame of the fixed clock: both containers are driven once.
    void step() {
        // Raised before the drives, so a node that starts during the first step is stamped with
        // frame 1. `main` goes before `sub`: an object released in `main` is already gone for a
        // watch in `sub` in the same frame, while the other way round it is noticed in the next
        // one.
        ++frame;
        (void)main->drive_once(frame_seconds);
        (void)sub->drive_once(frame_seconds);
    }
    // Steps until both containers are idle; false when `limit` frames did not do.
    bool run(int64_t limit = 60 * 60) {
        for (int64_t i = 0; i < limit; ++i) {
            // Tested before stepping, so calling run() with nothing queued leaves the clock where
            // it is.
            if (main->is_idle() && sub->is_idle()) return true;
            step();
        }
        // Looks once more after the last step, because the work may have ended exactly on it. The
        // default limit is 3600 frames, or 60 s of simulated time.
        return main->is_idle() && sub->is_idle();
    }
    // The records of an operation, in making order.
    [[nodiscard]] std::vector<record_t> of(const std::string& op) const {
        // Returns copies, so frames stamped by later steps do not show in a list fetched earlier.
        // Call it after run().
        std::vector<record_t> found;
        for (const auto& r : records)
            if (r.op == op) found.push_back(r);
        return found;
    }

    // In making order, which need not be the order of starting. Nodes write into it by index, so
    // it should only grow while nodes are alive.
    std::vector<record_t> records;
    int64_t frame = 0;
    // Both containers are declared after `records`, so they are released first on destruction, and
    // nodes owned by them alone go while the entries they index still exist.
    std::shared_ptr<driver::container_t> main = std::make_shared<driver::container_t>(static_cast<int>(0x80000002u));
    std::shared_ptr<driver::container_t> sub = std::make_shared<driver::container_t>(static_cast<int>(0x80000003u));
    // Used when the constructor was given no log; otherwise it stays empty.
    fake_battle_log own_log;
};

}  // namespace dunvel::testing
