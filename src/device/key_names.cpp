/*
 * Names keys by a chain of fallbacks: the override table, then the system's key name, then a code
 * made from the virtual key or scan code. Callers that hold only a virtual key have it turned back
 * into key data first, because the system names keys by scan code. GetKeyDisplayName leaves the
 * chain out and asks the system alone.
 */
#include "device/key_names.h"

#include "device/input_devices.h"
#include "platform/win32.h"

#include <cstdio>
#include <regex>
#include <unordered_map>

namespace {

const std::unordered_map<uint32_t, std::string>& override_names() {
    static const std::unordered_map<uint32_t, std::string> names = [] {
        std::unordered_map<uint32_t, std::string> m;
        auto add = [&](uint32_t vk, std::u16string_view name) {
            // This first call only measures. The length passed in is explicit, so n counts no
            // terminator and the string gets exactly the name's bytes.
            const int n = WideCharToMultiByte(932, 0, name.data(), static_cast<int>(name.size()), nullptr, 0,
                                              nullptr, nullptr);
            std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
            if (n > 0)
                WideCharToMultiByte(932, 0, name.data(), static_cast<int>(name.size()), text.data(), n, nullptr,
                                    nullptr);
            m[vk] = text;
        };
        add(0x13, u"Pause");
        add(0x20, u"スペース");
        static const char16_t* digits[10] = {u"テンキーの0", u"テンキーの1", u"テンキーの2", u"テンキーの3",
                                             u"テンキーの4", u"テンキーの5", u"テンキーの6", u"テンキーの7",
                                             u"テンキーの8", u"テンキーの9"};
        for (uint32_t i = 0; i < 10; ++i) add(0x60 + i, digits[i]);
        add(0x6E, u"テンキーの.");
        add(0x6B, u"テンキーの+");
        add(0x6D, u"テンキーの-");
        add(0x6A, u"テンキーの*");
        add(0x6F, u"テンキーの/");
        add(VK_NUMPAD_ENTER, u"テンキーのEnter");
        add(0x26, u"↑");
        add(0x25, u"←");
        add(0x27, u"→");
        add(0x28, u"↓");
        add(0xE2, u"＼");
        add(0xDC, u"￥");
        return m;
    }();
    return names;
}

bool folds_sides(uint32_t vk) { return vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5); }

}  // namespace

key_of_data_t KeyDataToKey(uint32_t key_data) {
    const UINT scan = (key_data >> 16) & 0xFF;
    const bool extended = (key_data >> 24) & 1;
    // The _EX mapping tells left from right, so it is used unless bit 25 says the side does not
    // matter.
    const UINT type = ((key_data >> 25) & 1) ? MAPVK_VSC_TO_VK : MAPVK_VSC_TO_VK_EX;
    key_of_data_t k;
    k.prefix = extended ? 0xE0 : 0;
    k.virtual_key = MapVirtualKeyA((extended ? 0xE000u : 0u) | scan, type);
    // Right Ctrl, scan code 0x1D with the extended bit, gives 0x2001D.
    k.key_id = scan | (extended ? 2u << 16 : 0u);
    return k;
}

std::string GetKeyName(uint32_t key_data, uint32_t vk) {
    const key_of_data_t k = KeyDataToKey(key_data);
    // Settled before the table lookup, so a key given by key data alone still finds its override.
    if (vk == 0) vk = k.virtual_key;
    const auto& names = override_names();
    if (const auto it = names.find(vk); it != names.end()) return it->second;
    char buffer[256] = {};
    std::string name;
    if (GetKeyNameTextA(static_cast<LONG>(key_data), buffer, 255) > 0) name = buffer;
    if (name.empty()) {
        char text[32];
        const UINT scan = (key_data >> 16) & 0xFF;
        if (vk) std::snprintf(text, sizeof text, "Vk%02X", vk);
        else if (scan) std::snprintf(text, sizeof text, "Sc%02X.%02X", scan, k.prefix);
        else text[0] = '\0';
        name = text;
    }
    if (folds_sides(vk)) {
        // "Right Shift" becomes "Shift"; a name with no word after the side is kept as it is.
        static const std::regex sides("^\\s*(Left|Right)\\s+(.+)$", std::regex::icase);
        std::smatch m;
        if (std::regex_match(name, m, sides)) name = m[2].str();
    }
    return name;
}

std::string GetKeyNameByVk(uint32_t vk) {
    if (vk == VK_SHIFT) vk = VK_LSHIFT;
    else if (vk == VK_CONTROL) vk = VK_LCONTROL;
    else if (vk == VK_MENU) vk = VK_LMENU;
    const uint32_t id = dunvel::input_keys::key_id_of(vk);
    // Undoes the packing of KeyDataToKey: id 0x2001D becomes 0x011D0000, with the scan code in
    // bits 16-23 and the extended flag in bit 24. An id of 0 leaves the data 0, and GetKeyName
    // still has vk to work from.
    const uint32_t data = id ? ((id & 0xFF) | (((id >> 16) & 2) ? 0x100u : 0u)) << 16 : 0;
    return GetKeyName(data, vk);
}

std::string GetKeyDisplayName(uint32_t vk) {
    if (vk == VK_SHIFT) vk = VK_LSHIFT;
    else if (vk == VK_CONTROL) vk = VK_LCONTROL;
    else if (vk == VK_MENU) vk = VK_LMENU;
    const uint32_t id = dunvel::input_keys::key_id_of(vk);
    if (id == 0) return {};
    const uint32_t data = ((id & 0xFF) | (((id >> 16) & 2) ? 0x100u : 0u)) << 16;
    char buffer[256] = {};
    if (GetKeyNameTextA(static_cast<LONG>(data), buffer, 255) <= 0) return {};
    return buffer;
}
