/*
 * Turns key codes and pad button indexes into text for operation guides. Key names come from the
 * provider held in g_names and pass through a white-space filter; button names come from two fixed
 * tables. The provider also settles which table serves device kind 0, so that answer can change
 * between calls.
 */
#include "battle/main/bt_guide.h"

#include "engine/hook_slot.h"
#include "engine/string.h"
#include "engine/system.h"
#include "platform/win32/win32_text.h"

#include <vector>

namespace dunvel::btText {

namespace {

dunvel::hook_slot<input_names_i*> g_names{"battle/main/bt_guide.input_names"};

// White space and line terminators as regular expressions define "\s".
bool is_space(char16_t c) {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        // U+200B, just past this range, is not counted as white space and stays in a name.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The names are engine text (code page 932); the literals are UTF-16.
std::vector<std::string> engine_list(std::initializer_list<std::u16string_view> names) {
    std::vector<std::string> out;
    for (std::u16string_view n : names) out.push_back(to_engine(n).str());
    return out;
}

const std::vector<std::string>& generic_pad_names() {
    // Converted once, on the first call, and kept until the program ends, so input_name can hold a
    // pointer to it.
    static const std::vector<std::string> names =
        engine_list({u"①", u"②", u"③", u"④", u"⑤", u"⑥", u"⑦", u"⑧", u"⑨", u"⑩",
                     u"⑪", u"⑫", u"⑬", u"⑭", u"⑮", u"⑯", u"⑰", u"⑱", u"⑲", u"⑳"});
    return names;
}

const std::vector<std::string>& xinput_names() {
    static const std::vector<std::string> names =
        engine_list({u"[67ff00]Ａ[]", u"[ff4200]Ｂ[]", u"[00bdff]Ｘ[]", u"[ffff00]Ｙ[]", u"LB", u"RB", u"Back", u"Start",
                     u"左アナログ押込", u"右アナログ押込"});
    return names;
}

}  // namespace

input_names_i* set_input_names(input_names_i* names) { return g_names.set(names); }

std::string expand_key_guide(uint32_t virtual_key) {
    input_names_i* names = g_names.get();
    const std::string name = names ? names->key_display_name(virtual_key) : std::string();
    // Filtering needs UTF-16: the full-width space is one unit there (0x3000) but two bytes in
    // code page 932.
    std::u16string wide = MultiByteToWString(name.c_str(), static_cast<int>(name.size()), MultiByteToWideChar,
                                             CP_THREAD_ACP);
    std::erase_if(wide, is_space);
    return WStringToMultiByte(CP_THREAD_ACP, wide.c_str(), static_cast<int>(wide.size()));
}

std::string input_name(int32_t index, int32_t device_kind) {
    // Tested before the device kind, or the decimal fallback would return "-1".
    if (index == -1) return std::string();
    const std::vector<std::string>* list = nullptr;
    if (device_kind == 1) {
        list = &generic_pad_names();
    } else if (device_kind == 2) {
        list = &xinput_names();
    } else if (device_kind == 0) {
        input_names_i* names = g_names.get();
        list = (names && names->generic_pad_in_use()) ? &generic_pad_names() : &xinput_names();
    }
    // Indexes count from 0: with kind 2, index 9 is the last name and 10 gives "10".
    if (list && index >= 0 && static_cast<size_t>(index) < list->size()) return (*list)[static_cast<size_t>(index)];
    return std::to_string(index);
}

}  // namespace dunvel::btText
