// The "その他" page: cursor, help balloons, disguises, texture filters, image
// reuse, pausing, story effects and, in its group "戦闘", the battle options.
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/frame/cursor.h"
#include "app/frame/frame.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/launcher_words.h"
#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/registry.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace dunvel::config {
namespace graphics_page {

// These ids have to match the dialog template. kOtherHelp repeats several of them as plain
// numbers, so an id changed here must be changed there too.
constexpr int kAutoMove = 1203, kSpeedLabel = 1204, kSpeedBar = 1205, kBalloon = 1206, kDelayLabel = 1207,
              kDelayBar = 1208, kWindowDisguise = 1209, kFullDisguise = 1210, kCursorList = 1211, kPause = 1212,
              kAdvEffect = 1213, kFilterMin = 1214, kFilterMag = 1215, kReset = 1216, kImageCache = 1352;
constexpr int kSkip = 1336, kTextVisible = 1337, kReopen = 1338, kExclamation = 1358, kSortMode = 1359;

// Indexed directly by CursorSpeed, where 1 is the fastest and 4 the slowest. Entry 0 is a filler,
// because refresh_label clamps the setting to 1..4 before it looks here.
const char* const kSpeedNames[5] = {"", "瞬時", "高速", "中速", "低速"};
// The row number is the stored setting. The full-screen combo takes just the first three rows, so
// the tray row has to stay last.
const char* const kDisguises[4] = {"偽装しない", "全面真っ黒にする", "メモ帳を装う", "タスクトレイに格納"};
// The row number is the value kept in TextureFilterMin and TextureFilterMag. A combo may leave
// rows out, so its position is not the row number; the item data carries that.
const char* const kFilters[6] = {"なし", "線形", "異方性(x2)", "異方性(x4)", "異方性(x8)", "異方性(x16)"};
// The row number is BtlSortMode. Reordering the rows would change the meaning of settings that are
// already stored.
const char* const kSortModes[4] = {"整頓しない", "ダンジョンでは整頓しない", "整頓できる", "自動で整頓する"};

const ConfigPageHelpEntry kOtherHelp[] = {
    {1206, "特定のメニューで説明が吹き出しで表示されます。"},
    {1208, "説明ウィンドウを表示するまでの時間を調整します。"},
    {1203, "メニューが表示されたときに自動的にマウスカーソルが移動します。"},
    {1205, "自動的に移動するときのマウスカーソルの速度を調整します。"},
    {1211, "マウスカーソルの見た目を変更します。"},
    {1213, "シナリオパートのエフェクトを有効にします。\r\n無効にするとエフェクトが抑えられ、より高速に動作するようになります。"},
    {1352, "画像を再利用し、高速に早送りやパートの切り替えをできるようにします。\r\nメモリが少ない環境では効果が弱い場合があります。"},
    {1214, "画像を表示するときの補間の種類を選びます。\r\n基本的に下のものほど滑らかになります。"},
    {1215, "画像を表示するときの補間の種類を選びます。\r\n基本的に下のものほど滑らかになります。"},
    {1209, "ウィンドウモード時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。"},
    {1210, "フルスクリーン時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。"},
    {1212, "デスクトップやほかのウィンドウをクリックするなどして\r\nゲームを非アクティブにしたときに、ゲームの進行を一時的に停止します。"},
    {1330, "影のリアルタイム表示を表現する機能です。"},
    {1331, "グレア効果を表現する機能です。\r\n画面全体が柔らかいイメージになります。"},
    {1332, "ポリゴンの表面の光沢や凸凹を表現する機能です。\r\n水面の波の処理もこれにあたります。"},
    {1333, "水面の映り込み反射や水底の揺らぎを表現する機能です。"},
};

const ConfigPageHelpEntry kBattleHelp[] = {
    {1336, "敵と接近中や、何かの上に乗ってもスキップ状態を解除しません。"},
    {1337, "敵の残りＨＰや、罠の名前などを常に表示します。"},
    {1338, "ターンを消費しない行動を行った後、コマンドメニューを開きなおします。"},
    {1359, "道具を整頓するかどうかを決めます。\n\n整頓しない\t\t整頓コマンドが表示されません。\nダンジョンでは整頓しない\tダンジョン内では整頓コマンドが表示されません。\n整頓できる\t\t整頓コマンドが表示されます。\n自動で整頓する\t\t道具一覧を開くたびに自動で整頓します。\n\nShiftキーを押しながら道具一覧を開いたときは この設定を無視し、整頓コマンドを表示します。"},
    {1358, "通路で敵と遭遇した時に、！マークを表示し一瞬立ち止まります。"},
};

// Returns a reference to the shared settings, so a write through it counts at once. The registry
// is written separately, through store.
settings::settings_t& opts() { return settings::Settings(); }
bool windowed() { return RunState().windowed != 0; }

// A control that does not exist reads as unchecked. Code that saves an optional check box must
// therefore test for the control first, as SaveBattleOptions does with kReopen.
bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void check(HWND page, int id, bool on) { (void)CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
// The combo is filled through the ANSI message, so the UTF-8 literal is converted first. The
// converted string must live until the send returns, which is why it has a local of its own.
void add_item(HWND page, int id, const char* utf8) {
    const std::string text = launcher_words::WordSjis(utf8);
    (void)SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}
// An index beyond the last item clears the selection, so an out-of-range setting shows as an empty
// combo. CB_SETCURSEL sends no CBN_SELCHANGE, so callers have to set the matching setting
// themselves.
void select_item(HWND page, int id, DWORD index) { (void)SendDlgItemMessageA(page, id, CB_SETCURSEL, index, 0); }

// One frame of the game, so that the picture behind the dialog shows a change.
void step_frame() {
    if (D3DApp::instance()) RunFrameFpu(true);
}

// Puts the name first, whereas the registry helper takes it last. The literal fallbacks passed in
// have to agree with the values that the reset functions assign.
void store(const char* name, DWORD value, DWORD fallback) { (void)SetRegistryDwordIfChanged(value, fallback, u"main", name); }

// Answers kRefreshLabel: rewrites one label from the settings and greys it, together with its
// trackbar, while the feature it belongs to is off. The setting must be changed before the message
// is sent.
void refresh_label(HWND page, int label) {
    const settings::settings_t& s = opts();
    if (label == kDelayLabel) {
        char text[64];
        // Turns milliseconds into seconds with one decimal by whole-number division: 1500 gives 1
        // and 15 % 10 = 5, so "1.5". Further digits are cut off, not rounded.
        std::snprintf(text, sizeof text, "%u.%u", s.BalloonTime / 1000, (s.BalloonTime / 100) % 10);
        (void)SetDlgItemTextA(page, kDelayLabel, launcher_words::WordSjis("表示まで {0}秒", {text}).c_str());
        (void)EnableWindow(GetDlgItem(page, kDelayLabel), s.BalloonEnable ? TRUE : FALSE);
        (void)EnableWindow(GetDlgItem(page, kDelayBar), s.BalloonEnable ? TRUE : FALSE);
    } else if (label == kSpeedLabel) {
        // Keeps the lookup inside kSpeedNames whatever the registry held: 0 becomes 1 and 9
        // becomes 4.
        const DWORD speed = std::clamp<DWORD>(s.CursorSpeed, 1, 4);
        (void)SetDlgItemTextA(page, kSpeedLabel, launcher_words::WordSjis("速度({0})", {launcher_words::WordSjis(kSpeedNames[speed])}).c_str());
        (void)EnableWindow(GetDlgItem(page, kSpeedLabel), s.CursorAutoMove ? TRUE : FALSE);
        (void)EnableWindow(GetDlgItem(page, kSpeedBar), s.CursorAutoMove ? TRUE : FALSE);
    }
}

// Searches by item data because the list may lack rows the device does not support. When no item
// carries the value, the selection stays as it was, which is empty just after the list was
// refilled.
void select_filter(HWND page, int id, DWORD value) {
    const auto count = SendDlgItemMessageA(page, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (static_cast<DWORD>(SendDlgItemMessageA(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value)
            select_item(page, id, static_cast<DWORD>(i));
}

void fill_filters(HWND page) {
    settings::settings_t& s = opts();
    DWORD stored = 0, size = 0;
    // Both the read and the size must be right before the setting is replaced, so an entry of
    // another length leaves the current value alone.
    if (GetRegistryValue(HKEY_CURRENT_USER, u"main", "TextureFilterMin", &stored, 4, &size) && size == 4)
        s.TextureFilterMin = stored;
    if (GetRegistryValue(HKEY_CURRENT_USER, u"main", "TextureFilterMag", &stored, 4, &size) && size == 4)
        s.TextureFilterMag = stored;
    // Without an app instance the capabilities stay zero, OfferedTextureFilters returns no rows
    // and both combos end up empty.
    D3DCAPS9 caps{};
    if (const D3DApp* app = D3DApp::instance()) caps = app->caps;
    for (const auto& [id, value] : {std::pair{kFilterMin, s.TextureFilterMin}, std::pair{kFilterMag, s.TextureFilterMag}}) {
        (void)SendDlgItemMessageA(page, id, CB_RESETCONTENT, 0, 0);
        // The row is attached to the item since the two numbers can differ: on a device without
        // point filtering, the item at position 0 carries row 1.
        for (int row : OfferedTextureFilters(caps, id == kFilterMin)) {
            const std::string text = launcher_words::WordSjis(kFilters[row]);
            const auto at = SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            (void)SendDlgItemMessageA(page, id, CB_SETITEMDATA, static_cast<WPARAM>(at), row);
        }
        select_filter(page, id, value);
    }
}

// In full screen the box is shown ticked and greyed, whatever the setting says. That tick is for
// display only, so close_other_page must not read it back outside windowed mode.
void show_pause(HWND page) {
    check(page, kPause, opts().PauseInactive || !windowed());
    (void)EnableWindow(GetDlgItem(page, kPause), windowed() ? TRUE : FALSE);
}

void init_other_page(HWND page) {
    PrepareConfigPage(page);
    const settings::settings_t& s = opts();
    show_pause(page);
    check(page, kAdvEffect, s.AdvEffectEnable != 0);
    check(page, kImageCache, EnableImageCache != 0);
    (void)SendDlgItemMessageA(page, kCursorList, CB_RESETCONTENT, 0, 0);
    // The position in the combo is what gets stored as CursorImage, so the names have to be added
    // in table order.
    for (const cursor::CursorRecord& record : cursor::CursorTable())
        (void)SendDlgItemMessageA(page, kCursorList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record.display_name.c_str()));
    select_item(page, kCursorList, s.CursorImage);
    FitComboDropWidth(GetDlgItem(page, kCursorList));
    for (int i = 0; i < 4; ++i) add_item(page, kWindowDisguise, kDisguises[i]);
    // Full screen gets three choices; storing the window in the task tray is offered for windowed
    // mode alone.
    for (int i = 0; i < 3; ++i) add_item(page, kFullDisguise, kDisguises[i]);
    select_item(page, kWindowDisguise, s.WindowDisguiseType);
    select_item(page, kFullDisguise, s.FullScreenDisguiseType);
    // The delay trackbar counts in steps of 500 ms, so its range 0 to 3 covers 0 to 1500 ms. A
    // value between steps is rounded down for the bar: 700 gives position 1, while the label still
    // shows 0.7.
    check(page, kBalloon, s.BalloonEnable != 0);
    (void)SendDlgItemMessageA(page, kDelayBar, TBM_SETTICFREQ, 1, 0);
    (void)SendDlgItemMessageA(page, kDelayBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    (void)SendDlgItemMessageA(page, kDelayBar, TBM_SETPOS, TRUE, static_cast<LPARAM>(s.BalloonTime / 500));
    (void)SendMessageA(page, kRefreshLabel, kDelayLabel, 0);
    // The speed trackbar runs against the setting, position = 5 - CursorSpeed, so that moving
    // right means faster: speed 4 sits at position 1 and speed 1 at position 4.
    check(page, kAutoMove, s.CursorAutoMove != 0);
    (void)SendDlgItemMessageA(page, kSpeedBar, TBM_SETTICFREQ, 1, 0);
    (void)SendDlgItemMessageA(page, kSpeedBar, TBM_SETRANGE, TRUE, MAKELPARAM(1, 4));
    (void)SendDlgItemMessageA(page, kSpeedBar, TBM_SETPOS, TRUE, 5 - static_cast<LPARAM>(std::clamp<DWORD>(s.CursorSpeed, 1, 4)));
    (void)SendMessageA(page, kRefreshLabel, kSpeedLabel, 0);
    fill_filters(page);
    InitBattleOptions(page);
    AttachHelpTexts(page, kOtherHelp);
}

// Called from WM_DESTROY, when the child controls still exist and can be read. The check boxes
// without a click handler are collected here; trackbar and combo values are already in the
// settings.
void close_other_page(HWND page) {
    SaveBattleOptions(page);
    settings::settings_t& s = opts();
    s.AdvEffectEnable = checked(page, kAdvEffect) ? 1 : 0;
    EnableImageCache = checked(page, kImageCache) ? 1 : 0;
    // Outside windowed mode the box shows a forced tick, so reading it would overwrite the
    // player's own choice.
    if (windowed()) s.PauseInactive = checked(page, kPause) ? 1 : 0;
    store("BalloonEnable", s.BalloonEnable, 1);
    store("BalloonTime", s.BalloonTime, 500);
    store("AdvEffectEnable", s.AdvEffectEnable, 1);
    store("EnableImageCache", static_cast<DWORD>(EnableImageCache), DefaultImageCacheSetting());
    store("ShadowEnable", s.ShadowEnable, 1);
    store("GlareEnable", s.GlareEnable, 1);
    store("BumpEnable", s.BumpEnable, 1);
    store("ReflectLevel", s.ReflectLevel, 1);
    store("CursorAutoMove", s.CursorAutoMove, 1);
    store("CursorSpeed", s.CursorSpeed, 4);
    // A freshly constructed settings_t supplies the default cursor, so the number is kept in one
    // place and the reset uses the same source.
    store("CursorImage", s.CursorImage, settings::settings_t{}.CursorImage);
    store("LimitDifferenceCG", s.LimitDifferenceCG, 0);
    store("HSceneSkip", s.HSceneSkip, 1);
    store("WindowDisguiseType", s.WindowDisguiseType, 2);
    store("FullScreenDisguiseType", s.FullScreenDisguiseType, 2);
    if (windowed()) store("PauseInactive", s.PauseInactive, 0);
    // Runs at each close with reuse switched off, not only when the option has just changed, so
    // textures cached earlier do not stay in memory.
    if (!EnableImageCache) TextureFileCache::Clear();
}

// Changes settings, controls and registry together. The controls matter as much as the rest,
// because closing the page reads the check boxes back and would otherwise restore the old values.
void reset_other_page(HWND page) {
    if (!ConfirmPageReset(page)) return;
    settings::settings_t& s = opts();
    s.CursorAutoMove = 1;
    // The slowest speed, 4, belongs to trackbar position 5 - 4 = 1. Moving a trackbar by message
    // sends no WM_HSCROLL, so setting, bar and label are each updated by hand.
    s.CursorSpeed = 4;
    check(page, kAutoMove, true);
    (void)SendDlgItemMessageA(page, kSpeedBar, TBM_SETPOS, TRUE, 1);
    (void)SendMessageA(page, kRefreshLabel, kSpeedLabel, 0);
    s.CursorImage = settings::settings_t{}.CursorImage;
    select_item(page, kCursorList, s.CursorImage);
    s.BalloonEnable = 1;
    // 500 ms is one step of the delay trackbar, hence position 1 below.
    s.BalloonTime = 500;
    check(page, kBalloon, true);
    (void)SendDlgItemMessageA(page, kDelayBar, TBM_SETPOS, TRUE, 1);
    (void)SendMessageA(page, kRefreshLabel, kDelayLabel, 0);
    s.WindowDisguiseType = s.FullScreenDisguiseType = 2;
    select_item(page, kWindowDisguise, 2);
    select_item(page, kFullDisguise, 2);
    select_filter(page, kFilterMin, 1);
    select_filter(page, kFilterMag, 1);
    s.TextureFilterMin = s.TextureFilterMag = 1;
    // The filters are treated differently from the other entries: an existing value is overwritten
    // with 1, and a missing one is not created.
    for (const char* name : {"TextureFilterMin", "TextureFilterMag"})
        if (HasRegistryValue(u"main", name)) (void)SetRegistryDword(1, u"main", name);
    s.PauseInactive = 0;
    s.AdvEffectEnable = 1;
    EnableImageCache = static_cast<int32_t>(DefaultImageCacheSetting());
    s.LimitDifferenceCG = 0;
    s.HSceneSkip = 1;
    show_pause(page);
    check(page, kAdvEffect, true);
    check(page, kImageCache, EnableImageCache != 0);
    for (const char* name : {"BalloonEnable", "BalloonTime", "AdvEffectEnable", "EnableImageCache", "ShadowEnable",
                             "GlareEnable", "BumpEnable", "ReflectLevel", "CursorAutoMove", "CursorSpeed", "CursorImage",
                             "LimitDifferenceCG", "HSceneSkip", "WindowDisguiseType", "FullScreenDisguiseType",
                             "PauseInactive"})
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", name);
    ResetBattleOptions(page);
}

}  // namespace graphics_page

using namespace graphics_page;

// Returns row numbers of kFilters in rising order, limited to what the device reports.
// Minification and magnification have separate capability bits, so the two combos can offer
// different rows.
std::vector<int> OfferedTextureFilters(const D3DCAPS9& caps, bool minification) {
    const DWORD point = minification ? D3DPTFILTERCAPS_MINFPOINT : D3DPTFILTERCAPS_MAGFPOINT;
    const DWORD linear = minification ? D3DPTFILTERCAPS_MINFLINEAR : D3DPTFILTERCAPS_MAGFLINEAR;
    const DWORD anisotropic = minification ? D3DPTFILTERCAPS_MINFANISOTROPIC : D3DPTFILTERCAPS_MAGFANISOTROPIC;
    std::vector<int> rows;
    if (caps.TextureFilterCaps & point) rows.push_back(0);
    if (caps.TextureFilterCaps & linear) rows.push_back(1);
    // Row v stands for anisotropy 1 << (v - 1), so rows 2 to 5 need 2, 4, 8 and 16. A device with
    // a maximum of 8 gets rows 2, 3 and 4.
    for (int v = 2; v <= 5; ++v)
        if ((caps.TextureFilterCaps & anisotropic) && caps.MaxAnisotropy >= (1u << (v - 1))) rows.push_back(v);
    return rows;
}

DWORD DefaultImageCacheSetting() { return static_cast<DWORD>(DefaultEnableImageCache()); }

// Trackbars, combos and the two check boxes that grey other controls write to the settings as they
// change. The remaining check boxes wait for WM_DESTROY, where the page is saved.
INT_PTR GraphicsPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    settings::settings_t& s = opts();
    switch (message) {
        case WM_INITDIALOG: init_other_page(page); return 1;
        case kRefreshLabel: refresh_label(page, static_cast<int>(wparam)); return 1;
        case WM_HSCROLL: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
            // The position is asked from the trackbar, because wparam carries it only while the
            // thumb is being dragged, not for arrow keys or clicks in the channel.
            const auto position = static_cast<int32_t>(SendMessageA(reinterpret_cast<HWND>(lparam), TBM_GETPOS, 0, 0));
            if (id == kDelayBar) {
                s.BalloonTime = static_cast<DWORD>(std::max(position, 0)) * 500;
                (void)SendMessageA(page, kRefreshLabel, kDelayLabel, 0);
            } else if (id == kSpeedBar) {
                // Undoes the mirroring done in init_other_page: position 4 becomes speed 1, the
                // fastest.
                s.CursorSpeed = static_cast<DWORD>(5 - std::clamp(position, 1, 4));
                (void)SendMessageA(page, kRefreshLabel, kSpeedLabel, 0);
            }
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const WORD code = HIWORD(wparam);
            if (code == BN_CLICKED) {
                if (id == kAutoMove) {
                    s.CursorAutoMove = checked(page, kAutoMove) ? 1 : 0;
                    (void)SendMessageA(page, kRefreshLabel, kSpeedLabel, 0);
                } else if (id == kBalloon) {
                    s.BalloonEnable = checked(page, kBalloon) ? 1 : 0;
                    (void)SendMessageA(page, kRefreshLabel, kDelayLabel, 0);
                } else if (id == kReset) {
                    reset_other_page(page);
                }
                return 1;
            }
            if (code != CBN_SELCHANGE) return 0;
            const auto selected = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative result when nothing is selected; cast to DWORD it
            // would become a huge setting.
            if (selected < 0) return 1;
            if (id == kWindowDisguise) s.WindowDisguiseType = static_cast<DWORD>(selected);
            else if (id == kFullDisguise) s.FullScreenDisguiseType = static_cast<DWORD>(selected);
            else if (id == kCursorList) s.CursorImage = static_cast<DWORD>(selected);
            else if (id == kSortMode) s.BtlSortMode = static_cast<DWORD>(selected);
            else if (id == kFilterMin || id == kFilterMag) {
                const auto value = static_cast<DWORD>(SendDlgItemMessageA(page, id, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
                const bool min = id == kFilterMin;
                (min ? s.TextureFilterMin : s.TextureFilterMag) = value;
                // The filters are stored right away, unlike the other combos, and fill_filters
                // reads them from the registry when the page opens again. The frame drawn
                // afterwards makes the change visible behind the dialog.
                store(min ? "TextureFilterMin" : "TextureFilterMag", value, 1);
                step_frame();
            }
            return 1;
        }
        case WM_DESTROY: close_other_page(page); return 0;
        default: return 0;
    }
}

void InitBattleOptions(HWND page) {
    const settings::settings_t& s = opts();
    check(page, kSkip, s.BtlSkipEnable != 0);
    check(page, kTextVisible, s.BtlTextVisible != 0);
    check(page, kExclamation, s.BtlExclamation != 0);
    // This box may be absent from the template, so loading, saving and resetting each test for it.
    if (GetDlgItem(page, kReopen)) check(page, kReopen, s.BtlReopen != 0);
    (void)SendDlgItemMessageA(page, kSortMode, CB_RESETCONTENT, 0, 0);
    for (const char* mode : kSortModes) add_item(page, kSortMode, mode);
    select_item(page, kSortMode, s.BtlSortMode);
    // Disabled as well as hidden, since a hidden control that is still enabled can respond to its
    // access key.
    for (int id : {1334, 1335}) {
        if (HWND control = GetDlgItem(page, id)) {
            (void)EnableWindow(control, FALSE);
            (void)ShowWindow(control, SW_HIDE);
        }
    }
    if (HWND unused = GetDlgItem(page, 1318)) (void)ShowWindow(unused, SW_HIDE);
    AttachHelpTexts(page, kBattleHelp);
}

// BtlSortMode is not read from its combo here, because GraphicsPageProc has already put the
// selection into the settings.
void SaveBattleOptions(HWND page) {
    settings::settings_t& s = opts();
    s.BtlSkipEnable = checked(page, kSkip) ? 1 : 0;
    s.BtlTextVisible = checked(page, kTextVisible) ? 1 : 0;
    s.BtlExclamation = checked(page, kExclamation) ? 1 : 0;
    // Without this test a missing box would read as unchecked and switch the option off for good.
    if (GetDlgItem(page, kReopen)) s.BtlReopen = checked(page, kReopen) ? 1 : 0;
    store("BtlSkipEnable", s.BtlSkipEnable, 0);
    store("BtlTextVisible", s.BtlTextVisible, 1);
    store("BtlReopen", s.BtlReopen, 1);
    store("BtlExclamation", s.BtlExclamation, 1);
    store("BtlSortMode", s.BtlSortMode, 2);
}

// Asks no question of its own; reset_other_page has the player confirm before it gets here. The
// values equal the fallbacks in SaveBattleOptions and have to change together with them.
void ResetBattleOptions(HWND page) {
    settings::settings_t& s = opts();
    s.BtlSkipEnable = 0;
    s.BtlTextVisible = s.BtlReopen = s.BtlExclamation = 1;
    s.BtlSortMode = 2;
    check(page, kSkip, false);
    check(page, kTextVisible, true);
    check(page, kExclamation, true);
    if (GetDlgItem(page, kReopen)) check(page, kReopen, true);
    select_item(page, kSortMode, 2);
    for (const char* name : {"BtlSkipEnable", "BtlTextVisible", "BtlReopen", "BtlExclamation", "BtlSortMode"})
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", name);
}

}  // namespace dunvel::config
