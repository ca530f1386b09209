/*
 * Plays the animations of a choice and settles its answer, working on the link list and counters
 * in Links(). Entering, leaving and selecting walk the list for links of the same group and start
 * one-shot animations, whose end callbacks then switch the sprite to a looping one. A callback
 * gets an index instead of a pointer, and link_of checks it again, because the list can be emptied
 * or refilled before an animation ends. Selecting clears the list but leaves pending_animations to
 * be counted down by ReleaseLinkHover.
 */
#include "script/scene/scene_links.h"

#include "engine/input_services.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/host/story_state.h"

#include <strings.h>

namespace {

constexpr DWORD kPlayOnce = 9;   // shown and playing
constexpr DWORD kPlayHeld = 25;  // shown, playing and looping

// One is added so that link 0 does not become a null pointer, which link_of takes as "no link".
// Index 2 travels as 3.
void* link_user(size_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

// The link an end callback was given, when it is still the same link.
const SceneLink* link_of(const ISprite* sprite, void* user) {
    const auto index = reinterpret_cast<uintptr_t>(user);
    const auto& links = Links().links;
    if (index == 0 || index > links.size()) return nullptr;
    const SceneLink& link = links[index - 1];
    const auto* s = static_cast<const CSprite*>(sprite);
    // The index may by now belong to another link, so the sprite found under that link's name must
    // be the very one that called back.
    return FindSceneSprite(link.sprite_name.c_str()) == s ? &link : nullptr;
}

// Plays the link's animation for `state`; false when it has none or the
// sprite does not know it.
bool play(CSprite& sprite, const SceneLink& link, int32_t state, DWORD flags) {
    const auto it = link.animations.find(state);
    if (it == link.animations.end()) return false;
    const SpriteAnimation* animation = sprite.GetAnimationRecord(it->second.c_str(), -1);
    return animation && sprite.StartAnimation(animation, flags);
}

void shake(const SceneLink& link, float amplitude) {
    if (CLayer* layer = FindSceneLayer(link.sprite_name.c_str())) layer->shake_x = layer->shake_y = amplitude;
}

// Leaves `group` untouched when it returns false. A hovered index of -1 ends up here, which makes
// leaving a no-op.
bool group_of(int32_t link, int32_t& group) {
    const auto& links = Links().links;
    if (link < 0 || static_cast<size_t>(link) >= links.size()) return false;
    group = links[static_cast<size_t>(link)].group;
    return true;
}

// The choice is over: no links, no default, no wait, nothing hovered.
void end_choice() {
    // pending_animations is deliberately not among the values reset here: select animations may
    // still be running, and their end callbacks count it down.
    ClearSpriteLinks();
    LinkState& state = Links();
    state.default_name.clear();
    state.active = 0;
    state.cancel_allowed = 0;
    state.cancel_latch = 0;
    state.hovered = -1;
}

}  // namespace

void EnterSpriteLink(int32_t link) {
    int32_t group = 0;
    if (!group_of(link, group)) return;
    const auto& links = Links().links;
    for (size_t i = 0; i < links.size(); ++i) {
        const SceneLink& l = links[i];
        if (l.group != group) continue;
        CSprite* sprite = FindSceneSprite(l.sprite_name.c_str());
        if (!sprite) {
            shake(l, 3.0f);
        } else if (l.animations.contains(3)) {
            (void)play(*sprite, l, 3, kPlayOnce);
            // Replaces a leave callback that is still waiting, so a pointer that comes back
            // quickly ends in state 1, not state 0.
            sprite->end_callback = &LinkEnterEndCallback;
            sprite->end_user = link_user(i);
        } else {
            (void)play(*sprite, l, 1, kPlayHeld);
        }
    }
}

void LeaveSpriteLink() {
    int32_t group = 0;
    if (!group_of(Links().hovered, group)) return;
    const auto& links = Links().links;
    for (size_t i = 0; i < links.size(); ++i) {
        const SceneLink& l = links[i];
        if (l.group != group) continue;
        CSprite* sprite = FindSceneSprite(l.sprite_name.c_str());
        if (!sprite) {
            shake(l, 0.5f);
        } else if (l.animations.contains(4)) {
            (void)play(*sprite, l, 4, kPlayOnce);
            sprite->end_callback = &LinkLeaveEndCallback;
            sprite->end_user = link_user(i);
        } else {
            (void)play(*sprite, l, 0, kPlayHeld);
        }
    }
}

void SelectSpriteLink(int32_t link) {
    LinkState& state = Links();
    const auto count = static_cast<int32_t>(state.links.size());
    if (link >= count || (link < 0 && !state.cancel_allowed)) return;
    const bool cancel = link < 0;
    if (cancel) {
        // Has to run while `hovered` still names the link, since end_choice sets it to -1.
        if (state.hovered >= 0) LeaveSpriteLink();
        int32_t chosen = -1;
        if (!state.default_name.empty())
            for (int32_t i = 0; i < count; ++i)
                if (state.links[static_cast<size_t>(i)].sprite_name == state.default_name) {
                    chosen = i;
                    break;
                }
        if (chosen < 0) {
            end_choice();
            story_services::scene().PlayInterfaceSound("se002");
            // `link` still holds the negative index passed in, so "Code" and both history values
            // carry it.
            SetScriptVar("Code", link);
            if (!ScriptLoading()) SelectMenus().history.push_back({link, link});
            return;
        }
        // From here on a cancel runs as a selection of the default link.
        link = chosen;
    }
    const int32_t group = state.links[static_cast<size_t>(link)].group;
    for (size_t i = 0; i < state.links.size(); ++i) {
        const SceneLink& l = state.links[i];
        if (CSprite* sprite = FindSceneSprite(l.sprite_name.c_str())) {
            // Taken off the sprites of other groups too, so a late enter or leave callback cannot
            // start a looping animation after the choice.
            sprite->end_callback = nullptr;
            sprite->end_user = nullptr;
            // Counted only when state 2 really starts; otherwise no end callback would come to
            // take the count back down.
            if (l.group == group && play(*sprite, l, 2, kPlayOnce)) {
                ++state.pending_animations;
                sprite->end_callback = &ReleaseLinkHover;
            }
        } else {
            shake(l, 0.5f);
        }
    }
    SetScriptVar("Code", group);
    end_choice();
    // A click takes one off the count, a cancel does not. From a count of 1 with two state 2
    // animations started, it goes to 3, then 2, and the two end callbacks bring it to 0.
    if (!cancel) --state.pending_animations;
    dunvel::input_services::shell().SetCursorKind(0);
    story_services::scene().PlayInterfaceSound("se001");
    if (!ScriptLoading()) SelectMenus().history.push_back({link, GetScriptVar("Code")});
}

void ClearSpriteLinks() {
    for (const SceneLink& l : Links().links) {
        CSprite* sprite = FindSceneSprite(l.sprite_name.c_str());
        // A ReleaseLinkHover callback is left in place, because removing it would leave
        // pending_animations too high.
        if (sprite && (sprite->end_callback == &LinkEnterEndCallback || sprite->end_callback == &LinkLeaveEndCallback)) {
            sprite->end_callback = nullptr;
            sprite->end_user = nullptr;
        }
    }
    Links().links.clear();
}

int LinkEnterEndCallback(ISprite* sprite, double, void* user) {
    auto* s = static_cast<CSprite*>(sprite);
    if (const SceneLink* link = link_of(sprite, user)) (void)play(*s, *link, 1, kPlayHeld);
    // Removed even when the link is stale, so the callback fires once per enter.
    sprite->end_callback = nullptr;
    sprite->end_user = nullptr;
    return 1;
}

int LinkLeaveEndCallback(ISprite* sprite, double, void* user) {
    auto* s = static_cast<CSprite*>(sprite);
    if (const SceneLink* link = link_of(sprite, user)) (void)play(*s, *link, 0, kPlayHeld);
    sprite->end_callback = nullptr;
    sprite->end_user = nullptr;
    return 1;
}

// Needs neither the sprite nor the user value, because the link list is already empty when it
// runs.
int ReleaseLinkHover(ISprite*, double, void*) {
    --Links().pending_animations;
    Links().hovered = -1;
    return 1;
}

std::optional<story_services::link_target> FindLinkTarget(const std::string& name) {
    story_services::link_target target;
    if (const CSprite* sprite = FindSceneSprite(name.c_str())) {
        target.sprite = true;
        target.position = POINT{static_cast<LONG>(sprite->x), static_cast<LONG>(sprite->y)};
        if (!sprite->bounds_empty) sprite->GetBoundingRect(&target.bounds);
        return target;
    }
    if (const CLayer* layer = FindSceneLayer(name.c_str())) {
        target.position = POINT{static_cast<LONG>(layer->x), static_cast<LONG>(layer->y)};
        // The pivot is taken as half the size: x 400 with pivot_x 100 gives 300 to 500.
        target.bounds = RECT{static_cast<LONG>(layer->x - layer->pivot_x), static_cast<LONG>(layer->y - layer->pivot_y),
                             static_cast<LONG>(layer->x + layer->pivot_x), static_cast<LONG>(layer->y + layer->pivot_y)};
        return target;
    }
    return std::nullopt;
}

void UpdateLinkHints(int32_t hovered) {
    const auto& links = Links().links;
    const SceneLink* over =
        hovered >= 0 && static_cast<size_t>(hovered) < links.size() ? &links[static_cast<size_t>(hovered)] : nullptr;
    for (SceneObject& record : SceneObjects()) {
        if (!record.sprite || record.name.empty() || record.name[0] != '_') continue;
        CSprite& sprite = *record.sprite;
        if (over && strcasecmp(record.name.c_str() + 1, over->sprite_name.c_str()) == 0) {
            // Clears just the alpha byte, so the hint keeps its tint for when it is shown again.
            sprite.colour &= 0x00FFFFFFu;
            continue;
        }
        sprite.colour |= 0xFF000000u;
        // Emptied on each call, so the wait before the fade starts over instead of a second fade
        // piling up behind the first.
        sprite.commands.clear();
        // The order matters: kind 7 holds the list for two seconds, then kind 4 takes alpha to 0
        // within one second.
        sprite.commands.emplace_back(7, 0, 2.0, CommandValue{}, CommandValue{});
        sprite.commands.emplace_back(4, 0, 1.0, CommandValue::Int(0), CommandValue{});
    }
}
