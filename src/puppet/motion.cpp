// Motions, passives and modifiers of the figure engine (puppet/implement.h).
#include "puppet/events.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace dunvel::puppet {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

double next_above(double t) { return std::nextafter(t, infinity); }
double zero_if_nan(double v) { return std::isnan(v) ? 0.0 : v; }

int channel_byte(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;  // NaN too
    // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<int>(c * 255.0f + 0.5f);
}

// Drops the expired entries; false (and the list freed) when none is left.
template <class T> bool trim(std::unique_ptr<modifier_list_t<T>>& list) {
    if (!list) return false;
    // The list does not own its values: an entry expires when the last holder of its handle lets
    // go, and that is how a modifier ends.
    std::erase_if(list->values, [](const std::weak_ptr<T>& w) { return w.expired(); });
    if (list->values.empty()) {
        list.reset();
        return false;
    }
    return true;
}

bool pending_without_parts(const implement_t::anime_inf_t& motion) {
    return motion.pending && (!motion.pending->parts || motion.pending->parts->empty());
}

}  // namespace

// --------------------------------------------------------------- combining

D3DCOLOR combine_colour(std::unique_ptr<modifier_list_t<D3DXCOLOR>>& list) {
    if (!trim(list)) return 0xFFFFFFFFu;
    // The darkest value wins for each of red, green and blue, while alphas multiply. (1, 0.5, 1,
    // 0.5) with (0.8, 1, 1, 0.5) gives r 0.8, g 0.5, b 1, a 0.25, packed as 0x40CC80FF. trim() has
    // just removed the expired entries, so lock() can be dereferenced.
    float r = std::numeric_limits<float>::infinity(), g = r, b = r, a = 1.0f;
    for (const auto& weak : list->values) {
        const std::shared_ptr<D3DXCOLOR> c = weak.lock();
        r = std::min(r, c->r);
        g = std::min(g, c->g);
        b = std::min(b, c->b);
        a *= c->a;
    }
    return (static_cast<uint32_t>(channel_byte(a)) << 24) | (static_cast<uint32_t>(channel_byte(r)) << 16) |
           (static_cast<uint32_t>(channel_byte(g)) << 8) | static_cast<uint32_t>(channel_byte(b));
}

float combine_brightness(std::unique_ptr<modifier_list_t<float>>& list) {
    if (!trim(list)) return 1.0f;
    float product = 1.0f;
    for (const auto& weak : list->values) product *= *weak.lock();
    return product;
}

float combine_alpha(std::unique_ptr<modifier_list_t<double>>& list) {
    if (!trim(list)) return 1.0f;
    double product = 1.0;
    for (const auto& weak : list->values) product *= *weak.lock();
    return static_cast<float>(product);
}

// ------------------------------------------------------------ definitions

implement_t::anime_inf_t::anime_inf_t() = default;
implement_t::anime_inf_t::~anime_inf_t() = default;

// Looks in the figure's own motions, then among the parts shared by its kind, and at last makes an
// automatic motion from the name alone. Any name therefore yields a motion, even one the body
// cannot play; that shows only when its part is started. The schedule is built at the first
// lookup, and later ones return it as it stands.
implement_t::anime_inf_t& implement_t::find_anime(const string_t& name, bool is_passive) {
    figure_t::motion_map_t& motions = figure->motions;
    auto entry = motions.find(name);
    const bool missing = entry == motions.end() || !entry->second;
    if (missing || pending_without_parts(*entry->second)) {
        // Parts written once for a kind, under the figure with the empty
        // name, serve every figure of that kind that lacks its own.
        figure_t& common = table->find(static_cast<char>(kind), string_t());
        if (&common != figure) {
            const auto shared = common.motions.find(name);
            if (shared != common.motions.end() && shared->second && shared->second->pending &&
                shared->second->pending->parts && !shared->second->pending->parts->empty()) {
                if (missing) {
                    auto made = std::make_shared<anime_inf_t>();
                    made->pending = std::make_unique<anime_inf_t::pending_t>();
                    entry = motions.insert_or_assign(name, std::move(made)).first;
                }
                // Only the pointer to the parts is shared. Each figure gets its own schedule from
                // them, since part lengths depend on the body.
                entry->second->pending->parts = shared->second->pending->parts;
            }
        }
    }

    anime_inf_t* motion = nullptr;
    if (entry != motions.end() && entry->second) {
        motion = entry->second.get();
    } else {
        // Two maps, because one name yields different parts. An active motion plays once, so a
        // length of 2 gives keys 0 and 2; a passive one has no count, and its end entry lies at
        // infinity.
        figure_t::motion_map_t& automatic = figure->automatic[is_passive ? 1 : 0];
        const auto found = automatic.find(name);
        if (found != automatic.end()) {
            if (found->second)
                motion = found->second.get();
            else
                automatic.erase(found);
        }
        if (!motion) {
            anime_part_t part;
            part.flags = is_passive ? anime_part_t::has_name : anime_part_t::has_count | anime_part_t::has_name;
            part.count = is_passive ? 0 : 1;
            part.name = name;
            auto made = std::make_shared<anime_inf_t>();
            made->pending = std::make_unique<anime_inf_t::pending_t>();
            made->pending->parts = std::make_shared<std::vector<anime_part_t>>(1, part);
            motion = made.get();
            automatic.insert_or_assign(name, std::move(made));
        }
    }
    if (motion->pending) build_schedule(*motion);
    return *motion;
}

// With length 2 and count 3 the time is 6. With a start of 0.5 as well, if normalize_repeat leaves
// both as they are, it is 2 * 2 + 1.5 = 5.5: only the first cycle is shortened. A count used up by
// the start gives 0.
double implement_t::part_play_time(const anime_part_t& part, int count) {
    const double length = body ? body->directional_length(part.name) : 0.0;
    if (!(part.flags & anime_part_t::has_start)) return count * length;
    double time = part.start;
    normalize_repeat(time, count, length);
    return count > 0 ? (count - 1) * length + (length - time) : 0.0;
}

// Gives each part the time at which it begins as its key, and adds an end entry after the last.
// Part A with duration 1, then part B counted twice at length 0.5, become 0: A, 1: B, 2: end. A
// duration wins over the play time, and a nameless part without one takes 0.5. Moving pending out
// makes this a one-time step.
void implement_t::build_schedule(anime_inf_t& motion) {
    const std::unique_ptr<anime_inf_t::pending_t> pending = std::move(motion.pending);
    static const std::vector<anime_part_t> no_parts;
    const std::vector<anime_part_t>& parts = pending->parts ? *pending->parts : no_parts;

    bool any = false;
    double last = 0.0;
    // Without the shift a part of length 0 would share its key with the next one and be replaced
    // by it. Only the key moves; t goes on from the unshifted sum.
    auto insert = [&](double time, const anime_part_t& part) {
        // Keys stay strictly increasing: a time not above the last key moves
        // just past it.
        if (any && !(time > last)) time = next_above(last);
        motion.schedule.insert_or_assign(time, part);
        last = time;
        any = true;
    };

    double t = 0.0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const anime_part_t& part = parts[i];
        const bool timed = part.flags & anime_part_t::has_duration;
        const bool counted = part.flags & anime_part_t::has_count;
        const bool named = part.flags & anime_part_t::has_name;
        insert(t, part);
        if (i + 1 < parts.size()) {
            if (timed)
                t += part.duration;
            else if (!named)
                t += 0.5;
            else
                t += part_play_time(part, counted ? part.count : 1);
            continue;
        }
        // A last part with neither duration nor count has no end. A counted one without a name
        // ends where it begins, so insert() puts its end key just past it.
        double end = infinity;
        if (timed)
            end = t + part.duration;
        else if (counted && named)
            end = t + part_play_time(part, part.count);
        else if (counted)
            end = t;
        anime_part_t end_entry;
        end_entry.flags = anime_part_t::end_entry;
        insert(end, end_entry);
    }

    motion.length = motion.schedule.empty() ? 0.0 : motion.schedule.rbegin()->first;
    motion.l_value = pending->l;
    motion.h_time = pending->h;
    motion.has_hd = pending->has_hd;
    // A NaN d takes the value of h; a given one is held above h, so h = 1 with d = 0.5 yields the
    // next double after 1.
    motion.d_time = std::isnan(pending->d) ? pending->h : std::max(pending->d, next_above(pending->h));
}

// ------------------------------------------------------- motion in progress

implement_t::playing_t::playing_t(const anime_inf_t& motion, bool returns, bool random, bool replays,
                                  std::weak_ptr<passive_t> for_passive, double min_duration)
    : random_start(random), returns_to_passives(returns), passive(std::move(for_passive)), replay(replays) {
    // These maps are used up while the motion plays, and the definition stays whole for the next
    // start. They point into the definition, which must therefore outlive this object. End entries
    // become null and advance() passes over them: the clock against end decides when the motion is
    // over.
    for (const auto& [time, part] : motion.schedule)
        schedule.emplace(time, (part.flags & anime_part_t::end_entry) ? nullptr : &part);
    for (const auto& [time, event] : motion.events) events.emplace(time, event.get());
    // A min_duration of 3 holds a motion of length 2 until 3.
    end = std::max(zero_if_nan(motion.length), zero_if_nan(min_duration));
    // Just past the first key, so the advance(0.0) in start_playing() already plays the first
    // part.
    clock = schedule.empty() ? 0.0 : next_above(std::max(0.0, schedule.begin()->first));
}

// Fires the due events before the due parts, each in order of time, then reports the end. True
// means that at least one part was carried out on the body in this call.
bool implement_t::playing_t::advance(double dt, implement_t& figure) {
    clock += dt;
    bool result = false;
    // Another motion started from an event or part takes over the body: this
    // one stops stepping at once.
    while (!events.empty() && events.begin()->first <= clock) {
        event_t* event = events.begin()->second;
        // Taken out before it fires, so a handler that steps this motion again does not meet the
        // same event.
        events.erase(events.begin());
        event->fire(figure.owner, figure);
        if (figure.playing.get() != this) return result;
    }
    while (!schedule.empty() && schedule.begin()->first <= clock) {
        const anime_part_t* part = schedule.begin()->second;
        schedule.erase(schedule.begin());
        if (part && figure.on_part(part)) result = true;
        // A random start applies to the first part only.
        random_start = false;
        if (figure.playing.get() != this) return result;
    }
    if (clock >= end) figure.on_part(nullptr);
    return result;
}

bool implement_t::on_part(const anime_part_t* part) {
    if (!part) {
        // Held because the calls below replace or drop playing while that object's advance() may
        // still be running.
        const std::shared_ptr<playing_t> ended = playing;
        if (!ended) return false;
        // A replayed passive that is over at once would end inside its own start, be started again
        // by rebuild_passives(true), and recurse without end. Leaving it in place puts the replay
        // off to the next advance().
        if (ended->starting && ended->replay && !ended->returns_to_passives) return false;
        if (ended->returns_to_passives) {
            rebuild_passives(false);
        } else if (ended->replay) {
            rebuild_passives(true);
        } else {
            playing.reset();
            if (body) body->stop();
        }
        return false;
    }
    if (!body) return false;
    // A nameless part is a pause: the body stops, and this counts as success, so the motion goes
    // on.
    if (!(part->flags & anime_part_t::has_name)) {
        body->stop();
        return true;
    }
    if (part->flags & anime_part_t::has_count)
        return body->play_repeat(part->name, (part->flags & anime_part_t::has_start) ? part->start : 0.0, part->count);
    if (part->flags & anime_part_t::has_start) return body->play_at(part->name, part->start);
    return body->play(part->name, playing && playing->random_start);
}

void implement_t::replace_playing(const anime_inf_t& motion, bool returns, bool random_start, bool replay,
                                  std::weak_ptr<passive_t> passive, double min_duration) {
    playing = std::make_shared<playing_t>(motion, returns, random_start, replay, std::move(passive), min_duration);
}

// Needs replace_playing() to have run just before. The local pointer keeps the new motion alive
// while its first events and parts run, since any of them may put another in its place.
bool implement_t::start_playing(const anime_inf_t& motion) {
    const std::shared_ptr<playing_t> started = playing;
    pull_motion = motion.p_value;
    // The motion's own value goes before the default; NaN means that it has none.
    const float v = std::isnan(pull_motion) ? pull_default : pull_motion;
    if (v != pull_base) {
        pull_base = v;
        recompute_modifier();
    }
    if (started->returns_to_passives) {
        v_passive.reset();
        if (!motion.v_name.empty()) {
            // This only lists the passive. The motion in place already returns to passives, so
            // add_passive() does not rebuild, and the passive waits for the motion's end.
            auto handle = add_passive(motion.v_name, nullptr, 0, 0);
            v_passive = std::make_unique<v_passive_t>(v_passive_t{std::move(handle), 0.1});
        }
    }
    started->starting = true;
    const bool result = started->advance(0.0, *this);
    started->starting = false;
    return result;
}

implement_t::play_result_t implement_t::play_motion(const string_t& name, double min_duration) {
    anime_inf_t& motion = find_anime(name, false);
    replace_playing(motion, true, false, false, {}, min_duration);
    if (!start_playing(motion)) {
        rebuild_passives(false);
        return {false, &motion};
    }
    // If the motion ended inside its own start, rebuild_passives() has already chosen a passive,
    // and that record must stay. Otherwise it is cleared, so that the later return starts a
    // passive anew and does not take the old one for still showing.
    if (playing && playing->returns_to_passives) current_passive.reset();
    return {true, &motion};
}

double implement_t::motion_length(const string_t& name) {
    const anime_inf_t& motion = find_anime(name, false);
    // Infinity when the last part has neither duration nor count.
    return motion.schedule.empty() ? 0.0 : motion.schedule.rbegin()->first;
}

// ------------------------------------------------------------------ passives

std::shared_ptr<void> implement_t::add_passive(const string_t& name, const passive_payload_t* prototype, int32_t id,
                                               uint8_t flag) {
    // Not null, but no passive stands behind it.
    if (name.empty()) return std::make_shared<int>(0);
    const bool random = flag != 0;
    // An equal name, id and random flag share one passive; the prototype passed with the later
    // call is then not looked at.
    for (const auto& weak : passives) {
        const std::shared_ptr<passive_t> p = weak.lock();
        if (p && p->random_start == random && p->id == id && p->name == name) return p;
    }
    auto p = std::make_shared<passive_t>();
    p->name = name;
    if (prototype) p->payload = prototype->clone();
    p->id = id;
    p->random_start = random;
    p->replay = random;
    // The list holds the passive weakly, so the returned handle keeps it alive. Put in front, and
    // left there by the stable sort, it goes before older ones of the same id.
    passives.push_front(p);
    passives_dirty = true;
    // While an active motion plays, the choice waits for its end.
    if (!playing || !playing->returns_to_passives) rebuild_passives(false);
    return p;
}

// Shows the first passive that can be started, the highest id first. With force even the current
// one starts again, which is how a replay works; without it a current passive that is still first
// choice runs on undisturbed.
void implement_t::rebuild_passives(bool force) {
    if (playing) playing->returns_to_passives = false;
    auto drop_expired = [this] { std::erase_if(passives, [](const auto& w) { return w.expired(); }); };
    if (passives_dirty) {
        passives_dirty = false;
        // Must come before the sort, whose comparison dereferences each lock().
        drop_expired();
        std::stable_sort(passives.begin(), passives.end(), [](const auto& a, const auto& b) {
            return a.lock()->id > b.lock()->id;
        });
    }
    const std::shared_ptr<passive_t> cur = current_passive.lock();
    // The walk runs over a copy: starting a motion may fire events that add
    // or remove passives.
    const std::vector<std::weak_ptr<passive_t>> walk(passives.begin(), passives.end());
    for (const auto& weak : walk) {
        const std::shared_ptr<passive_t> p = weak.lock();
        if (!p) {
            drop_expired();
            continue;
        }
        if (cur && !force) {
            // A different entry that would show the same motion counts as the current one, which
            // spares a visible restart. A payload on either side rules this out.
            const bool equivalent = p->replay == cur->replay && p->id == cur->id &&
                                    p->random_start == cur->random_start && p->name == cur->name && !p->payload &&
                                    !cur->payload;
            if (p == cur || equivalent) return;
        }
        const anime_inf_t& motion = find_anime(p->name, true);
        replace_playing(motion, false, p->random_start, p->replay, p, 0.0);
        if (start_playing(motion)) {
            current_passive = p;
            return;
        }
        // A passive that cannot start leaves the list even if its handle lives on, and the walk
        // tries the next.
        std::erase_if(passives, [&](const auto& w) { return w.lock() == p; });
    }
    playing.reset();
    if (body) body->stop();
    current_passive.reset();
}

// ----------------------------------------------------------------- modifiers

std::shared_ptr<double> implement_t::push_modifier(double value) {
    // The factor counts for as long as the caller keeps the returned handle, and can be changed
    // through it.
    if (!alpha_list) alpha_list = std::make_unique<modifier_list_t<double>>();
    auto handle = std::make_shared<double>(value);
    alpha_list->values.push_back(handle);
    alpha_list->bump();
    return handle;
}

void implement_t::push_modifier_a(const std::vector<std::shared_ptr<D3DXCOLOR>>& values) {
    if (values.empty()) return;
    if (!colour_list) colour_list = std::make_unique<modifier_list_t<D3DXCOLOR>>();
    bool appended = false;
    for (const auto& v : values)
        if (v) {
            colour_list->values.push_back(v);
            appended = true;
        }
    // Null pointers are skipped, and a call that brought nothing else does not mark the list as
    // changed.
    if (appended) colour_list->bump();
}

void implement_t::push_modifier_b(const std::vector<std::shared_ptr<float>>& values) {
    if (values.empty()) return;
    if (!brightness_list) brightness_list = std::make_unique<modifier_list_t<float>>();
    bool appended = false;
    for (const auto& v : values)
        if (v) {
            brightness_list->values.push_back(v);
            appended = true;
        }
    if (appended) brightness_list->bump();
}

void implement_t::set_base_values(float default_pull, float extra_pull) {
    // NaN means not given: the extra becomes 0, and the default stays as it was. While pull_motion
    // holds a number, a new default is stored but leaves pull_base alone.
    pull_extra = std::isnan(extra_pull) ? 0.0f : extra_pull;
    if (!std::isnan(default_pull)) pull_default = default_pull;
    const float v = std::isnan(pull_motion) ? pull_default : pull_motion;
    if (v != pull_base) {
        pull_base = v;
        recompute_modifier();
    }
}

// The greatest live override replaces the base, even when it is smaller; the live additions are
// then summed onto it, and the result is held at 0 or above. Base 1 with overrides 0.2 and 0.5 and
// an addition of -0.1 gives 0.5 - 0.1 = 0.4. Expired entries are dropped on the way, and a list
// without a live one is freed.
void implement_t::recompute_modifier() {
    float base = pull_base;
    if (pull_override_list) {
        float m = -FLT_MAX;
        bool live = false;
        for (const auto& weak : *pull_override_list)
            if (const std::shared_ptr<float> v = weak.lock()) {
                live = true;
                if (!std::isnan(*v)) m = std::max(m, std::max(*v, 0.0f));
            }
        if (!live)
            pull_override_list.reset();
        else
            std::erase_if(*pull_override_list, [](const auto& w) { return w.expired(); });
        // m is still -FLT_MAX when no live override held a number, and then the base stays.
        if (m >= -FLT_MIN) base = m;
    }
    float sum = 0.0f;
    if (pull_add_list) {
        bool live = false;
        for (const auto& weak : *pull_add_list)
            if (const std::shared_ptr<float> v = weak.lock()) {
                live = true;
                if (!std::isnan(*v)) sum += *v;
            }
        if (!live)
            pull_add_list.reset();
        else
            std::erase_if(*pull_add_list, [](const auto& w) { return w.expired(); });
    }
    pull = std::max(0.0f, base + sum);
}

}  // namespace dunvel::puppet
