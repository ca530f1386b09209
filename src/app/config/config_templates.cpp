// The dialog templates of the configuration dialog, its pages and the
// offset dialog, as data (dialog units; texts made code page 932 here, in the
// content's wording where it has one: the dialog registers them as it opens,
// the content read).
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/config/config_sound_page.h"
#include "app/start/launcher_words.h"
#include "app/window/shell_dialogs.h"

#include <utility>

namespace dunvel::config {
namespace templates {

// Builds one control in dialog units. Its text goes through WordSjis here, at the time of the
// call, so a template keeps the wording that was in force when its register function ran. The id
// -1 marks labels and frames that need no addressing of their own.
platform::dialog_item_template item(int id, const char* kind, int x, int y, int cx, int cy, const char* text,
                                    DWORD style) {
    return {id, kind, x, y, cx, cy, style, launcher_words::WordSjis(text)};
}

// Builds the outer window with no controls; the register functions assign `items` afterwards. The
// caption is converted like an item's text, whereas the font name is stored just as it is given.
platform::dialog_template dialog(int x, int y, int cx, int cy, DWORD style, const char* caption, int point_size,
                                 const char* font) {
    platform::dialog_template t;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.caption = launcher_words::WordSjis(caption);
    t.font = font;
    t.point_size = point_size;
    return t;
}

// Every page is a 329 x 193 child placed at 1,14 of its parent.
platform::dialog_template page() { return dialog(1, 14, 329, 193, WS_CHILD, ""); }

// The page size and its offset have to agree with the tab control: 1 + 329 and 14 + 193 come to
// 330 x 207, which fits in the 333 x 208 given here. Enlarging the pages means enlarging the tab
// control, the frame and the position of the close button below it.
void register_frame() {
    platform::dialog_template t = dialog(0, 0, 345, 236, WS_POPUP | WS_CAPTION | WS_SYSMENU, "環境設定");
    t.items = {
        item(kTabControl, "tab", 7, 5, 333, 208),
        item(IDOK, "button", 274, 218, 64, 13, "閉じる"),
    };
    // The move hands the item list over to the registry, so `t` must not be used after this.
    platform::register_dialog_template(kFrameTemplate, std::move(t));
}

void register_message_page() {
    platform::dialog_template t = page();
    t.items = {
        item(-1, "group", 6, 4, 156, 60, "メッセージ表示速度"),
        item(1253, "trackbar", 30, 16, 104, 14),
        item(-1, "static", 12, 19, 18, 9, "遅い"),
        item(-1, "static", 136, 19, 18, 9, "速い"),
        item(1255, "edit", 12, 34, 144, 12, "", 0x0800),
        item(1249, "edit", 12, 48, 10, 10),
        item(-1, "group", 6, 66, 156, 36, "自動送り"),
        item(1260, "trackbar", 12, 78, 76, 14),
        item(1259, "static", 90, 81, 70, 9, "速度(\?\?\?)"),
        item(-1, "static", 6, 106, 60, 9, "背景の濃さ"),
        item(1360, "frame", 12, 117, 110, 8),
        item(1325, "trackbar", 12, 126, 110, 14),
        item(1251, "edit", 126, 127, 30, 12),
        item(1257, "check", 168, 6, 156, 10, "未読メッセージも早送りする"),
        item(1258, "check", 168, 18, 156, 10, "早送りをできるだけ解除しない"),
        item(1262, "check", 168, 30, 156, 10, "ルビを表示する"),
        item(1261, "check", 168, 42, 156, 10, "台詞以外を読み飛ばす"),
        item(1263, "check", 168, 54, 156, 10, "既読メッセージは色を変えて表示する"),
        item(1264, "check", 168, 66, 156, 10, "ボタンを自動的に隠す"),
        item(-1, "group", 168, 80, 156, 62, "メッセージウィンドウ内のフォント"),
        item(1340, "edit", 174, 92, 104, 12, "", 0x0800),
        item(1339, "button", 282, 92, 36, 12, "変更"),
        item(-1, "static", 174, 110, 84, 9, "縦方向の位置"),
        item(1348, "static", 260, 110, 20, 9, "0"),
        item(1347, "button", 282, 108, 36, 12, "調整"),
        item(1265, "button", 200, 174, 124, 14, "このページを初期設定に戻す"),
    };
    platform::register_dialog_template(kMessagePageTemplate, std::move(t));
}

// A window of its own with a caption, so it starts from dialog() and not from page(). The up-down
// control begins at x 47, exactly where the edit beside it ends (7 + 40), so the two look like one
// field. Using IDOK and IDCANCEL as button ids lets the dialog manager map Enter and Escape to
// them.
void register_offset_dialog() {
    platform::dialog_template t = dialog(0, 0, 240, 150, WS_POPUP | WS_CAPTION | WS_SYSMENU, "メッセージ文字の縦方向の位置の調整");
    t.items = {
        item(1268, "edit", 7, 7, 110, 12, "", 0x0800),
        item(1346, "static", 123, 9, 110, 9),
        item(1345, "frame", 7, 24, 226, 80),
        item(1341, "edit", 7, 110, 40, 12),
        item(1342, "updown", 47, 110, 10, 12),
        item(1344, "button", 64, 110, 60, 13, "標準に戻す"),
        item(IDOK, "button", 126, 130, 52, 13, "OK"),
        item(IDCANCEL, "button", 181, 130, 52, 13, "キャンセル"),
    };
    platform::register_dialog_template(kFontOffsetTemplate, std::move(t));
}

// The height of 60 given to each combo includes its opened list, and the closed box is far lower.
// That is why combos can stand 15 or 16 units apart, as at y 94 and 110, although their rectangles
// overlap on paper.
void register_graphics_page() {
    platform::dialog_template t = page();
    t.items = {
        item(1203, "check", 6, 6, 156, 10, "マウスカーソル自動移動"),
        item(1205, "trackbar", 12, 18, 80, 14),
        item(1204, "static", 96, 21, 60, 9, "速度(\?\?\?)"),
        item(1206, "check", 6, 36, 100, 10, "説明ウィンドウ"),
        item(1208, "trackbar", 12, 48, 80, 14),
        item(1207, "static", 96, 51, 60, 9, "表示まで ?秒"),
        item(-1, "static", 6, 68, 50, 9, "マウスカーソル"),
        item(1211, "combo", 60, 66, 96, 60),
        item(-1, "group", 6, 82, 156, 46, "画面偽装      ゲーム中にF1を押すと偽装します"),
        item(-1, "static", 12, 96, 50, 9, "ウィンドウ"),
        item(1209, "combo", 66, 94, 90, 60),
        item(-1, "static", 12, 112, 50, 9, "フルスクリーン"),
        item(1210, "combo", 66, 110, 90, 60),
        item(-1, "group", 6, 130, 156, 42, "3D処理"),
        item(-1, "static", 12, 142, 50, 9, "フィルタ(min)"),
        item(1214, "combo", 66, 140, 90, 60),
        item(-1, "static", 12, 157, 50, 9, "フィルタ(max)"),
        item(1215, "combo", 66, 155, 90, 60),
        item(1352, "check", 168, 6, 156, 10, "画像を再利用し高速化する"),
        item(1212, "check", 168, 18, 156, 10, "非アクティブ時に一時停止する"),
        item(1213, "check", 168, 30, 156, 10, "シナリオパートのエフェクトを有効化"),
        item(-1, "group", 168, 46, 156, 84, "戦闘"),
        item(1336, "check", 174, 58, 146, 10, "バトル中のスキップを常時有効"),
        item(1337, "check", 174, 70, 146, 10, "ユニット情報の表示を常時有効"),
        item(1358, "check", 174, 82, 146, 10, "遭遇時にびっくりして立ち止まる"),
        item(1318, "check", 174, 94, 146, 10, ""),
        item(-1, "static", 174, 110, 24, 9, "整頓"),
        item(1359, "combo", 200, 108, 118, 60),
        item(1216, "button", 200, 174, 124, 14, "このページを初期設定に戻す"),
    };
    platform::register_dialog_template(kGraphicsPageTemplate, std::move(t));
}

// Five volume rows under "Min" and "Max": master, a separator, music, sound
// effects, voices and background voices (the last one hidden when the game
// has no background voices; the rows then spread down over its space).
void register_sound_page() {
    // Below the separator the rows are 18 units apart, with trackbars at y 48, 66, 84 and 102; in
    // each row the mute box and the edit lie 1 unit lower than the trackbar and the two texts 3
    // units lower. The ids run in fours (1231 to 1234, 1235 to 1238 and so on) only up to the
    // voices. Background voices use 1250, 1252, 1254 and 1256, since the numbers between belong to
    // the message page, so a row's ids cannot be computed from its index. The labels and the
    // separator have real ids, unlike the master label, so that they can be found and moved.
    platform::dialog_template t = page();
    t.items = {
        item(-1, "group", 6, 4, 317, 124, "ボリューム"),
        item(-1, "static", 108, 14, 20, 9, "Min"),
        item(-1, "static", 236, 14, 20, 9, "Max"),
        item(-1, "static", 12, 27, 48, 9, "マスター"),
        item(1231, "check", 62, 25, 42, 12, "ミュート"),
        item(1232, "trackbar", 106, 24, 150, 14),
        item(1233, "edit", 262, 25, 30, 12),
        item(1234, "static", 294, 27, 12, 9, "％"),
        item(1386, "frame", 12, 42, 300, 2),
        item(1385, "static", 12, 51, 48, 9, "音楽"),
        item(1235, "check", 62, 49, 42, 12, "ミュート"),
        item(1236, "trackbar", 106, 48, 150, 14),
        item(1237, "edit", 262, 49, 30, 12),
        item(1238, "static", 294, 51, 12, 9, "％"),
        item(1384, "static", 12, 69, 48, 9, "効果音"),
        item(1239, "check", 62, 67, 42, 12, "ミュート"),
        item(1240, "trackbar", 106, 66, 150, 14),
        item(1241, "edit", 262, 67, 30, 12),
        item(1242, "static", 294, 69, 12, 9, "％"),
        item(1383, "static", 12, 87, 48, 9, "音声"),
        item(1243, "check", 62, 85, 42, 12, "ミュート"),
        item(1244, "trackbar", 106, 84, 150, 14),
        item(1245, "edit", 262, 85, 30, 12),
        item(1246, "static", 294, 87, 12, 9, "％"),
        item(1382, "static", 12, 105, 48, 9, "バックボイス"),
        item(1250, "check", 62, 103, 42, 12, "ミュート"),
        item(1252, "trackbar", 106, 102, 150, 14),
        item(1254, "edit", 262, 103, 30, 12),
        item(1256, "static", 294, 105, 12, 9, "％"),
        item(1247, "check", 12, 136, 180, 10, "音声をさらに大きくする"),
        item(1248, "button", 200, 174, 124, 14, "このページを初期設定に戻す"),
    };
    platform::register_dialog_template(kSoundPageTemplate, std::move(t));
}

// The three wide boxes in the character group are 16 units apart, at y 18, 34 and 50, and 1014
// stands between the two for other characters. 1000 and 1001 have the same rectangle, so their
// positions here do not tell them apart.
void register_voice_page() {
    platform::dialog_template t = page();
    t.items = {
        item(1000, "check", 6, 6, 10, 10),
        item(1001, "check", 6, 6, 10, 10),
        item(-1, "group", 6, 4, 156, 76, "キャラクター"),
        item(1191, "check", 12, 18, 144, 12, "その他（男性）"),
        item(1014, "check", 12, 34, 144, 12),
        item(1192, "check", 12, 50, 144, 12, "その他（女性）"),
        item(-1, "group", 168, 4, 156, 36, "まとめて切り替え"),
        item(1308, "check", 174, 18, 60, 10, "女性"),
        item(1307, "check", 240, 18, 60, 10, "男性"),
        item(1309, "check", 168, 48, 156, 20, "メッセージを進めるとき、音声を止める"),
        item(1310, "button", 200, 174, 124, 14, "このページを初期設定に戻す"),
    };
    platform::register_dialog_template(kVoicePageTemplate, std::move(t));
}

// The trackbar and the edit reuse 1244 and 1245, the ids of the voice row on the sound page. This
// works because an id has to be unique only within its own dialog; a lookup must therefore start
// from the right window.
void register_voice_volume_dialog() {
    platform::dialog_template t = dialog(0, 0, 160, 40, WS_POPUP | WS_CAPTION | WS_SYSMENU, "");
    t.items = {
        item(1244, "trackbar", 4, 6, 96, 14),
        item(1245, "edit", 102, 7, 24, 12),
        item(-1, "static", 128, 9, 8, 9, "%"),
        item(IDOK, "button", 4, 24, 152, 13, "OK"),
    };
    platform::register_dialog_template(kVoiceVolumeTemplate, std::move(t));
}

// The ids match the constants in config_system_page.cpp. The log edit 1230 lies over the summary,
// from 6,2 to 323,168, and init_page hides it at first. The check box and the copy button start at
// y 174, below its edge, so they stay within reach in both views. The "&" in their texts makes V
// and C their access keys.
void register_system_page() {
    platform::dialog_template t = page();
    t.items = {
        item(-1, "group", 6, 2, 200, 24, "CPU"),
        item(1217, "edit", 12, 12, 188, 12, "", 0x0800),
        item(-1, "group", 210, 2, 113, 24, "周波数"),
        item(1218, "edit", 216, 12, 101, 12, "", 0x0800),
        item(-1, "group", 6, 28, 120, 24, "メモリ"),
        item(1219, "edit", 12, 38, 108, 12, "", 0x0800),
        item(-1, "group", 130, 28, 193, 24, "OS"),
        item(1220, "edit", 136, 38, 181, 12, "", 0x0800),
        item(1361, "group", 6, 54, 317, 38, "ドライブ"),
        item(1356, "combo", 12, 64, 36, 60),
        item(1221, "edit", 52, 64, 265, 12, "", 0x0800),
        item(-1, "static", 52, 79, 36, 9, "空き容量"),
        item(1222, "edit", 90, 78, 80, 12, "", 0x0800),
        item(-1, "static", 174, 79, 36, 9, "/ 総容量"),
        item(1223, "edit", 212, 78, 80, 12, "", 0x0800),
        item(-1, "group", 6, 94, 220, 24, "ビデオカード"),
        item(1224, "edit", 12, 104, 208, 12, "", 0x0800),
        item(-1, "group", 230, 94, 93, 24, "バージョン"),
        item(1225, "edit", 236, 104, 81, 12, "", 0x0800),
        item(-1, "group", 6, 120, 220, 24, "サウンドカード"),
        item(1226, "edit", 12, 130, 208, 12, "", 0x0800),
        item(-1, "group", 230, 120, 93, 24, "バージョン"),
        item(1227, "edit", 236, 130, 81, 12, "", 0x0800),
        item(1230, "edit", 6, 2, 317, 166, "", 0x0800),
        item(1228, "check", 6, 174, 90, 14, "詳細表示(&V)"),
        item(1229, "button", 100, 174, 90, 14, "コピー(&C)"),
    };
    platform::register_dialog_template(kSystemPageTemplate, std::move(t));
}

}  // namespace templates

}  // namespace dunvel::config

namespace dunvel::shell_dialogs {

// Registers the about box and the notice for a failed mode switch. They belong to the shell and
// not to the configuration dialog, and RegisterConfigTemplates does not include them, so this has
// to be called separately before either is opened.
void RegisterShellDialogTemplates() {
    using namespace dunvel::config;
    platform::dialog_template about = templates::dialog(0, 0, 220, 70, WS_POPUP | WS_CAPTION | WS_SYSMENU, "");
    // Replaces the font and size that dialog() filled in; this must come before the template is
    // moved away below.
    about.font = "メイリオ";
    about.point_size = 11;
    about.items = {
        templates::item(1201, "static", 8, 8, 24, 24),
        templates::item(1200, "static", 40, 8, 172, 36),
        templates::item(IDOK, "button", 160, 50, 52, 14, "OK"),
    };
    platform::register_dialog_template(kAboutTemplate, std::move(about));
    platform::dialog_template failed = templates::dialog(0, 0, 260, 96, WS_POPUP | WS_CAPTION, "");
    failed.items = {
        templates::item(1311, "static", 8, 8, 244, 9, "ウィンドウモードへの切り替えに失敗しました。"),
        templates::item(1272, "static", 8, 8, 244, 9, "フルスクリーンモードへの切り替えに失敗しました。"),
        templates::item(-1, "static", 8, 22, 244, 9, "未対応の解像度である可能性があります。"),
        templates::item(1312, "static", 8, 36, 244, 20,
                        "起動時の環境設定で、「フルスクリーン不可」と\u3000” 表示されていない ”\u3000解像度で試してみてください。"),
        templates::item(IDOK, "button", 8, 62, 120, 14, "解像度を切り替えずに、ゲームを再開"),
        templates::item(7, "button", 132, 62, 120, 14, "ゲームを終了"),
        templates::item(IDCANCEL, "button", 300, 200, 120, 14, "解像度を切り替えずにゲームを再開"),
    };
    platform::register_dialog_template(kModeSwitchFailedTemplate, std::move(failed));
}

}  // namespace dunvel::shell_dialogs

namespace dunvel::config {
namespace templates {
}  // namespace templates

using namespace templates;

// Registers the five pages and the two small dialogs opened beside them, without the frame. The
// order is free, as no template refers to another. A new page needs its register function called
// here, or there is no template to create it from.
void RegisterPageTemplates() {
    register_message_page();
    register_offset_dialog();
    register_graphics_page();
    register_sound_page();
    register_voice_page();
    register_voice_volume_dialog();
    register_system_page();
}

// The full set for the configuration dialog: the frame with its tab control, then everything shown
// inside or next to it.
void RegisterConfigTemplates() {
    register_frame();
    RegisterPageTemplates();
}

}  // namespace dunvel::config
