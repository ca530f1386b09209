// The "ボイス" page and its volume dialog.
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/config/config_sound_page.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "device/dsound_device.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "engine/static_defaults.h"
#include "engine/system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace dunvel::config {
namespace voice_page {

constexpr char16_t kVoiceSection[] = u"voice";
constexpr int kMaleSwitch = 1307, kFemaleSwitch = 1308, kVoiceSkipBox = 1309, kResetButton = 1310;
constexpr int kVolumeBar = 1244, kVolumeEdit = 1245;
constexpr int kSpareBoxA = 1000, kSpareBoxB = 1001;
// Layout of a character's word: bits 0 to 15 hold the volume, bit 16 says the character is off,
// bit 17 that the switch of its sex is off. 0x10046 is volume 70 (0x46) with the character off and
// its group on. Being separate, the bits can change without losing the volume.
constexpr DWORD kOffBit = 1u << 16, kGroupOffBit = 1u << 17;
// A named character with no voice heard yet previews the volume page's voice
// sample.
constexpr const char* kDefaultPreview = volume_sample_voice;

const ConfigPageHelpEntry kHelp[] = {
    {1307, "男性陣全ての音声をON/OFFします。"},
    {1308, "女性陣全ての音声をON/OFFします。"},
    {1309, "シナリオパートで次のメッセージへ進めるときに、\r\n再生中の音声を止め、次の音声を聞き取りやすくします。"},
};

// Owned here. volume_scrolled takes null as leave to start a preview, so the many messages of one
// drag share a single buffer.
DSSound* g_preview = nullptr;

// Releases the buffer only while a DirectSound device exists; otherwise the pointer is just
// dropped. Clearing it makes a repeated call do nothing, as when OK calls this and WM_DESTROY
// follows.
void release_preview() {
    if (g_preview && DirectSound::instance()) (void)g_preview->Release();
    g_preview = nullptr;
}

// Applies the settings to the table's word by the rule the story uses.
void apply_to_table(int32_t id, int32_t volume, bool on) {
    // The switches come from the registry, not from settings::VoiceSwitches(), so a caller that
    // changes them must update the registry first, as reset_page does.
    const voice_group_switches_t sw = ReadVoiceGroupSwitches();
    for (settings::voice_character_t& c : settings::VoiceCharacters()) {
        if (c.check_box != id) continue;
        // Clears bits 0 to 17 and keeps the higher ones. Volume 70 with the character and its
        // group both off gives 0x46 | 0x10000 | 0x20000 = 0x30046; a volume of 130 is held to 100.
        DWORD word = c.word & ~0x3FFFFu;
        word |= static_cast<DWORD>(std::clamp(volume, 0, 100));
        if (!on) word |= kOffBit;
        if (!(c.female ? sw.female : sw.male)) word |= kGroupOffBit;
        c.word = word;
        return;
    }
}

// The check asks for both functions, yet the slot starts with an empty link. That is why the two
// callers below still test their pointer and have a fallback.
hook_slot<voice_page_link_t>& link_slot() {
    static hook_slot<voice_page_link_t> slot{
        "app/config_voice_page.voice_link", voice_page_link_t{},
        [](const voice_page_link_t& l) { return l.set_character_voice != nullptr && l.last_voice != nullptr; }};
    return slot;
}

// A registered function replaces apply_to_table. Callers store c.word right afterwards, so that
// function has to leave its result in the table's word.
void set_character_voice(int32_t id, int32_t volume, bool on) {
    const voice_page_link_t& l = link_slot().get();
    if (l.set_character_voice) l.set_character_voice(id, volume, on);
    else apply_to_table(id, volume, on);
}

std::string last_voice(const char* key) {
    const voice_page_link_t& l = link_slot().get();
    return l.last_voice ? l.last_voice(key) : std::string();
}

settings::voice_character_t* row(int index) {
    auto& table = settings::VoiceCharacters();
    return index >= 0 && index < static_cast<int>(table.size()) ? &table[static_cast<size_t>(index)] : nullptr;
}

// Leaves `word` untouched unless exactly 4 bytes were read; ReadVoiceRow relies on this to keep
// its preset 100.
bool read_word(const char* key, DWORD& word) {
    DWORD v = 0, size = 0;
    if (!GetRegistryValue(HKEY_CURRENT_USER, kVoiceSection, key, &v, 4, &size) || size != 4) return false;
    word = v;
    return true;
}

// A stored word is also what lets ReadVoiceRow name a secret character. The group switches and the
// reset ask here before writing, so that they don't create a word and reveal a name.
bool has_word(const char* key) {
    DWORD unused = 0;
    return read_word(key, unused);
}

void write_word(settings::voice_character_t& c) {
    const DWORD word = c.word;
    (void)SetRegistryValue(HKEY_CURRENT_USER, kVoiceSection, c.key, REG_DWORD, &word, 4);
    c.default_used = false;
}

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

std::string control_text(HWND window, int id) {
    char text[512] = {};
    (void)GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// Converts the second part only: the name is already code page 932, and treating it as UTF-8 would
// garble it.
std::string with_name(const std::string& name_cp932, const char* rest_utf8) { return name_cp932 + Sjis(rest_utf8); }

RECT rect_in_page(HWND page, HWND control) {
    RECT r{};
    (void)GetWindowRect(control, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    (void)ScreenToClient(page, &a);
    (void)ScreenToClient(page, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Gives the right end of each character's check box to a new volume button. The button id is
// kVoiceButtonBase plus the table index, even if an earlier row had no box and was skipped,
// because VoicePageProc finds the row from that index.
void add_volume_buttons(HWND page) {
    const DpiScale scale = GetWindowDpiScale(page);
    // Both sizes follow the vertical scale. At 1.5 the gap is 6 and the button 72 pixels, so a box
    // 300 wide shrinks to 300 - 6 - 72 = 222. The std::max below keeps a narrow box from a
    // negative width.
    const int gap = static_cast<int>(4 * scale.y), width = static_cast<int>(48 * scale.y);
    const auto font = SendMessageA(page, WM_GETFONT, 0, 0);
    const voice_group_switches_t sw = ReadVoiceGroupSwitches();
    const auto& table = settings::VoiceCharacters();
    for (size_t i = 0; i < table.size(); ++i) {
        HWND box = GetDlgItem(page, table[i].check_box);
        if (!box) continue;
        const std::string name = control_text(page, table[i].check_box);
        AttachHelpBalloon(box, with_name(name, "の音声をON/OFFします。").c_str());
        const RECT r = rect_in_page(page, box);
        const int id = kVoiceButtonBase + static_cast<int>(i);
        platform::dialog_item_template item{id, "button", 0, 0, 0, 0, 0x00010000, ""};
        HWND button = platform::dialog_add_control(page, item, RECT{r.right - width, r.top, r.right, r.bottom});
        // Placing the button right behind its box in the z-order makes Tab go from the box to its
        // button, since dialogs tab in that order.
        if (button) {
            (void)SendMessageA(button, WM_SETFONT, static_cast<WPARAM>(font), 0);
            (void)SetWindowPos(button, box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            AttachHelpBalloon(button, with_name(name, "の音量を調整します。").c_str());
        }
        (void)SetWindowPos(box, nullptr, 0, 0, std::max(0, static_cast<int>(r.right - r.left) - gap - width),
                           r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        RefreshVoiceRow(page, static_cast<int>(i), sw.male, sw.female);
    }
}

void init_page(HWND page) {
    PrepareConfigPage(page);
    (void)CheckDlgButton(page, kVoiceSkipBox, settings::Settings().VoiceSkip ? BST_CHECKED : BST_UNCHECKED);
    const voice_group_switches_t sw = ReadVoiceGroupSwitches();
    (void)CheckDlgButton(page, kMaleSwitch, sw.male ? BST_CHECKED : BST_UNCHECKED);
    (void)CheckDlgButton(page, kFemaleSwitch, sw.female ? BST_CHECKED : BST_UNCHECKED);
    add_volume_buttons(page);
    // The page's spare character boxes (no caption, on the group's title)
    // stand for characters this table lacks: shown, one hides the title.
    for (const int spare : {kSpareBoxA, kSpareBoxB}) {
        const auto& table = settings::VoiceCharacters();
        const bool used = std::any_of(table.begin(), table.end(),
                                      [spare](const settings::voice_character_t& c) { return c.check_box == spare; });
        if (HWND box = GetDlgItem(page, spare); box && !used) (void)ShowWindow(box, SW_HIDE);
    }
    AttachHelpTexts(page, kHelp);
}

// Stores both switches, then changes bit 17 in the rows of the clicked sex only. Volume and bit 16
// survive: 0x00050 becomes 0x20050 when the group goes off and 0x00050 again when it returns.
void group_switch_clicked(HWND page, int id) {
    const bool male = checked(page, kMaleSwitch), female = checked(page, kFemaleSwitch);
    (void)SetRegistryDwordIfChanged(male ? 1 : 0, 1, kVoiceSection, "male");
    (void)SetRegistryDwordIfChanged(female ? 1 : 0, 1, kVoiceSection, "female");
    settings::VoiceSwitches() = {male ? 1u : 0u, female ? 1u : 0u};
    const bool clicked_female = id == kFemaleSwitch;
    auto& table = settings::VoiceCharacters();
    for (size_t i = 0; i < table.size(); ++i) {
        settings::voice_character_t& c = table[i];
        if (c.female != clicked_female) continue;
        const bool on = clicked_female ? female : male;
        c.word = on ? (c.word & ~kGroupOffBit) : (c.word | kGroupOffBit);
        if (has_word(c.key)) write_word(c);
        RefreshVoiceRow(page, static_cast<int>(i), male, female);
    }
}

void row_box_clicked(HWND page, int index) {
    settings::voice_character_t& c = *row(index);
    c.word = checked(page, c.check_box) ? (c.word & ~kOffBit) : (c.word | kOffBit);
    // Must come before the refresh, because RefreshVoiceRow shows the word in the registry and not
    // c.word.
    write_word(c);
    RefreshVoiceRow(page, index, checked(page, kMaleSwitch), checked(page, kFemaleSwitch));
}

void volume_button_clicked(HWND page, int index) {
    settings::voice_character_t& c = *row(index);
    // The dialog edits this copy, which outlives it because the call is modal. Cancelling
    // therefore leaves table and registry alone, and `on` comes back unchanged since the dialog
    // touches only the volume.
    voice_volume_request_t request{page, index, (c.word & kOffBit) ? 0 : 1, static_cast<int32_t>(c.word & 0xFFFF)};
    // Only OK gives 1. Cancel and close give 0, a failure to open the dialog 0 or -1, and all of
    // these keep the row as it was.
    if (DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kVoiceVolumeTemplate), page, &VoiceVolumeDlgProc,
                        reinterpret_cast<LPARAM>(&request)) != 1)
        return;
    set_character_voice(c.check_box, request.volume, request.on != 0);
    write_word(c);
    RefreshVoiceRow(page, index, checked(page, kMaleSwitch), checked(page, kFemaleSwitch));
}

void reset_page(HWND page) {
    if (!ConfirmPageReset(page)) return;
    // The box is cleared along with the setting, because WM_DESTROY copies the box into VoiceSkip
    // and would bring a ticked one back.
    settings::Settings().VoiceSkip = 0;
    (void)CheckDlgButton(page, kVoiceSkipBox, BST_UNCHECKED);
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "VoiceSkip");
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, kVoiceSection, "male");
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, kVoiceSection, "female");
    settings::VoiceSwitches() = {};
    (void)CheckDlgButton(page, kMaleSwitch, BST_CHECKED);
    (void)CheckDlgButton(page, kFemaleSwitch, BST_CHECKED);
    // The group values must be deleted by now: apply_to_table reads the switches from the
    // registry, and a leftover 0 for "male" would set bit 17 in the male rows again.
    auto& table = settings::VoiceCharacters();
    for (size_t i = 0; i < table.size(); ++i) {
        settings::voice_character_t& c = table[i];
        set_character_voice(c.check_box, 100, true);
        // A stored word is rewritten at volume 100 and not deleted, so a secret character that was
        // already named stays named.
        if (has_word(c.key)) write_word(c);
        RefreshVoiceRow(page, static_cast<int>(i), true, true);
    }
}

// ---- the volume dialog ----

voice_volume_request_t* request_of(HWND dialog) {
    // Null until WM_INITDIALOG has stored the pointer. Windows sends a dialog some messages before
    // that, so VoiceVolumeDlgProc tests the result.
    return reinterpret_cast<voice_volume_request_t*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

void centre_on_pointer(HWND dialog) {
    POINT pointer{};
    (void)GetCursorPos(&pointer);
    RECT window{}, client{};
    (void)GetWindowRect(dialog, &window);
    (void)GetClientRect(dialog, &client);
    POINT origin{0, 0};
    (void)ClientToScreen(dialog, &origin);
    // The client area's offset inside the window keeps the frame around it.
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    // Puts the middle of the client area on the pointer, then moves up by a small caption's
    // height. For a pointer at 500,400, a client area of 200 x 80, an offset of 3,26 and a caption
    // of 20, x is 500 - 100 - 3 = 397 and y is 400 - 40 - 26 - 20 = 314.
    const int x = pointer.x - (client.right - client.left) / 2 - dx;
    const int y = pointer.y - (client.bottom - client.top) / 2 - dy - GetSystemMetrics(SM_CYSMCAPTION);
    HWND parent = GetParent(dialog);
    POINT at{x, y};
    if (parent) (void)ScreenToClient(parent, &at);
    (void)SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The request is stored first because setting the edit's text raises EN_UPDATE, which
// VoiceVolumeDlgProc handles while this function is still running.
void init_volume_dialog(HWND dialog, voice_volume_request_t* request) {
    (void)SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(request));
    (void)SendDlgItemMessageA(dialog, kVolumeBar, TBM_SETTICFREQ, 10, 0);
    (void)SendDlgItemMessageA(dialog, kVolumeBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    (void)SendDlgItemMessageA(dialog, kVolumeBar, TBM_SETPOS, TRUE, request->volume);
    (void)SendDlgItemMessageA(dialog, kVolumeEdit, EM_LIMITTEXT, 3, 0);
    (void)SetDlgItemTextA(dialog, kVolumeEdit, std::to_string(request->volume).c_str());
    centre_on_pointer(dialog);
    const settings::voice_character_t* c = row(request->index);
    const std::string name = c ? control_text(request->page, c->check_box) : std::string();
    (void)SetWindowTextA(dialog, name.c_str());
    const std::string help = with_name(name, "の音量を調整します。");
    AttachHelpBalloon(GetDlgItem(dialog, kVolumeBar), help.c_str());
    AttachHelpBalloon(GetDlgItem(dialog, kVolumeEdit), help.c_str());
}

// The file the preview plays for a row; empty: nothing.
std::string preview_file(const settings::voice_character_t& c) {
    // The voice last heard wins, then the row's own pattern, where "*" means silence; a row
    // without a pattern gets the default sample.
    std::string heard = last_voice(c.key);
    if (!heard.empty()) return heard;
    if (c.pattern && *c.pattern) return std::strcmp(c.pattern, "*") == 0 ? std::string() : std::string(c.pattern);
    return kDefaultPreview;
}

// Dragging sends TB_THUMBTRACK, which starts the loop once, and letting go sends TB_THUMBPOSITION,
// which stops it. Arrow keys and clicks beside the thumb send other codes, so they change the
// volume without starting a preview.
void volume_scrolled(HWND dialog, voice_volume_request_t* request, WORD code) {
    const auto position = static_cast<int32_t>(SendDlgItemMessageA(dialog, kVolumeBar, TBM_GETPOS, 0, 0));
    (void)SyncSliderEdit(dialog, kVolumeBar, kVolumeEdit, &request->volume, position, 100);
    if (code == TB_THUMBPOSITION) {
        release_preview();
    } else if (code == TB_THUMBTRACK && !g_preview) {
        const settings::voice_character_t* c = row(request->index);
        const std::string file = c ? preview_file(*c) : std::string();
        DirectSound* device = DirectSound::instance();
        if (device && !file.empty()) {
            const float gain = settings::Settings().VoicePower ? VoiceBoostGain() : 1.0f;
            DSSound* made = nullptr;
            // SetVolume below needs DSBCAPS_CTRLVOLUME on the buffer. If creation fails, g_preview
            // stays null and the next drag message tries again.
            if (SUCCEEDED(device->CreateWaveBuffer(MakePathA(10, file.c_str()), &made, DSBCAPS_CTRLVOLUME, 0, gain)) && made) {
                g_preview = made;
                if (made->buffer()) (void)made->buffer()->Play(0, 0, DSBPLAY_LOOPING);
            }
        }
    }
    if (g_preview) {
        // DirectSound counts volume in hundredths of a decibel, with 0 as the loudest, so a level
        // of 9000 becomes -1000. At position 100 that is used directly; at 50 ScaleAttenuation
        // gets -1000 and 0.5.
        int32_t attenuation = settings::SoundLevels().voice - 10000;
        if (position < 100) attenuation = ScaleAttenuation(attenuation, position / 100.0);
        (void)g_preview->SetVolume(attenuation);
    }
}

}  // namespace voice_page

std::vector<CharacterVoiceEntry> CharacterVoiceEntries() {
    std::vector<CharacterVoiceEntry> entries;
    for (const settings::voice_character_t& c : settings::VoiceCharacters())
        entries.push_back({c.check_box, static_cast<uint8_t>(c.secret ? 1 : 0), static_cast<uint8_t>(c.female ? 1 : 0),
                           c.code, c.key, c.pattern, c.caption});
    // A last entry of zeros and null pointers closes the list, so two characters give a vector of
    // three.
    entries.push_back({0, 0, 0, nullptr, nullptr, nullptr, nullptr});
    return entries;
}

// A value counts only if it is exactly 4 bytes; otherwise the field keeps the default of its type.
// Any number but 0 means on.
voice_group_switches_t ReadVoiceGroupSwitches() {
    voice_group_switches_t sw;
    DWORD v = 1, size = 0;
    if (GetRegistryValue(HKEY_CURRENT_USER, voice_page::kVoiceSection, "male", &v, 4, &size) && size == 4) sw.male = v != 0;
    v = 1;
    if (GetRegistryValue(HKEY_CURRENT_USER, voice_page::kVoiceSection, "female", &v, 4, &size) && size == 4) sw.female = v != 0;
    return sw;
}

voice_row_state_t ReadVoiceRow(int index, bool male, bool female) {
    voice_row_state_t row;
    const settings::voice_character_t* c = voice_page::row(index);
    if (!c) return row;
    DWORD word = 100;
    // read_word must stand first: behind !c->secret it would be skipped for ordinary characters,
    // and they would all show the preset 100. A secret character without a stored word fails both
    // tests and stays unnamed.
    if (voice_page::read_word(c->key, word) || !c->secret) {
        row.caption = launcher_words::WordSjis(c->caption);
        row.enabled = c->female ? female : male;
        row.volume = static_cast<int32_t>(word & 0xFFFF);
        row.off = (word & voice_page::kOffBit) != 0;
    } else {
        row.caption = Sjis("？？？");
    }
    return row;
}

void RefreshVoiceRow(HWND page, int index, bool male, bool female) {
    const settings::voice_character_t* c = voice_page::row(index);
    if (!c) return;
    // The group state comes from the arguments, not from bit 17. The button needs both the group
    // and the character on, while the box depends on the row being enabled alone, so a character
    // that is off can be ticked again.
    const voice_row_state_t row = ReadVoiceRow(index, male, female);
    (void)SetDlgItemTextA(page, c->check_box, row.caption.c_str());
    (void)EnableWindow(GetDlgItem(page, c->check_box), row.enabled ? TRUE : FALSE);
    (void)CheckDlgButton(page, c->check_box, row.off ? BST_UNCHECKED : BST_CHECKED);
    char text[32];
    std::snprintf(text, sizeof text, "%d %%", row.volume);
    const int button = kVoiceButtonBase + index;
    (void)SetDlgItemTextA(page, button, text);
    (void)EnableWindow(GetDlgItem(page, button), row.enabled && !row.off ? TRUE : FALSE);
}

voice_page_link_t set_voice_page_link(const voice_page_link_t& link) { return voice_page::link_slot().set(link); }

DSSound* VoicePreviewSound() { return voice_page::g_preview; }

INT_PTR VoicePageProc(HWND page, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: voice_page::init_page(page); return 1;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            if (HIWORD(wparam) != BN_CLICKED) return 0;
            if (id == voice_page::kMaleSwitch || id == voice_page::kFemaleSwitch) {
                voice_page::group_switch_clicked(page, id);
                return 1;
            }
            if (id == voice_page::kResetButton) {
                voice_page::reset_page(page);
                return 1;
            }
            const auto& table = settings::VoiceCharacters();
            for (size_t i = 0; i < table.size(); ++i) {
                if (id == table[i].check_box) {
                    voice_page::row_box_clicked(page, static_cast<int>(i));
                    return 1;
                }
                if (id == kVoiceButtonBase + static_cast<int>(i)) {
                    voice_page::volume_button_clicked(page, static_cast<int>(i));
                    return 1;
                }
            }
            return 0;
        }
        case WM_DESTROY: {
            settings::settings_t& s = settings::Settings();
            // Clicks on the skip box have no handler; its state is taken here. This works because
            // a window gets WM_DESTROY before its child controls are destroyed.
            s.VoiceSkip = voice_page::checked(page, voice_page::kVoiceSkipBox) ? 1 : 0;
            (void)SetRegistryDwordIfChanged(s.VoiceSkip, 0, u"main", "VoiceSkip");
            return 0;
        }
        default: return 0;
    }
}

INT_PTR VoiceVolumeDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    voice_volume_request_t* request = message == WM_INITDIALOG ? nullptr : voice_page::request_of(dialog);
    switch (message) {
        case WM_INITDIALOG:
            if (auto* r = reinterpret_cast<voice_volume_request_t*>(lparam)) voice_page::init_volume_dialog(dialog, r);
            return 1;
        case WM_HSCROLL:
            if (request) voice_page::volume_scrolled(dialog, request, static_cast<WORD>(LOWORD(wparam)));
            return 1;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            if (id == voice_page::kVolumeEdit && HIWORD(wparam) == EN_UPDATE) {
                if (!request) return 1;
                int32_t typed = 0;
                // Text that ParseSignedNumber refuses counts as volume 0.
                if (!ParseSignedNumber(voice_page::control_text(dialog, voice_page::kVolumeEdit).c_str(), &typed)) typed = 0;
                (void)SyncSliderEdit(dialog, voice_page::kVolumeBar, voice_page::kVolumeEdit, &request->volume, typed, 100);
                return 1;
            }
            if (id == IDOK || id == IDCANCEL) {
                voice_page::release_preview();
                (void)EndDialog(dialog, id == IDOK ? 1 : 0);
                return 1;
            }
            return 0;
        }
        case WM_CLOSE:
            voice_page::release_preview();
            (void)EndDialog(dialog, 0);
            return 1;
        // Covers a dialog destroyed by another way than the handlers above, so that the loop
        // doesn't play on.
        case WM_DESTROY: voice_page::release_preview(); return 0;
        default: return 0;
    }
}

}  // namespace dunvel::config
