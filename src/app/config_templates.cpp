// The dialog templates of the configuration dialog, its pages and the
// offset dialog, as data (dialog units; texts made code page 932 here).
#include "app/config_dialog.h"
#include "app/config_pages.h"

#include <utility>

namespace dunvel::config {
namespace templates {

// Position and size are in dialog units from the dialog's corner. An id of -1 marks labels and
// group frames, which several items share, so such an item can't be looked up by its id.
platform::dialog_item_template item(int id, const char* kind, int x, int y, int cx, int cy, const char* text = "",
                                    DWORD style = 0) {
    return {id, kind, x, y, cx, cy, style, Sjis(text)};
}

// Font and point size belong to the layout: dialog units are measured from the dialog's font, so
// changing either rescales all positions and sizes given in this file.
platform::dialog_template dialog(int x, int y, int cx, int cy, DWORD style, const char* caption) {
    platform::dialog_template t;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.caption = Sjis(caption);
    t.font = "メイリオ";
    t.point_size = 8;
    return t;
}

// Every page is a 329 x 193 child placed at 1,14 of its parent.
platform::dialog_template page() { return dialog(1, 14, 329, 193, WS_CHILD, ""); }

void register_frame() {
    platform::dialog_template t = dialog(0, 0, 345, 236, WS_POPUP | WS_CAPTION | WS_SYSMENU, "環境設定");
    // The tab control is 333 x 208 units. A page at 1,14 with 329 x 193 ends at 330,207, so
    // counted from the tab's corner it just fits. Larger pages would need a larger tab control and
    // a lower button, which now starts at 218.
    t.items = {
        item(kTabControl, "tab", 7, 5, 333, 208),
        item(IDOK, "button", 274, 218, 64, 13, "閉じる"),
    };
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
        item(1260, "trackbar", 12, 78, 90, 14),
        item(1259, "static", 104, 81, 54, 9, "速度(\?\?\?)"),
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
        item(-1, "static", 174, 110, 60, 9, "縦方向の位置"),
        item(1348, "static", 236, 110, 40, 9, "0"),
        item(1347, "button", 282, 108, 36, 12, "調整"),
        item(1265, "button", 200, 174, 124, 14, "このページを初期設定に戻す"),
    };
    platform::register_dialog_template(kMessagePageTemplate, std::move(t));
}

void register_offset_dialog() {
    platform::dialog_template t = dialog(0, 0, 240, 150, WS_POPUP | WS_CAPTION | WS_SYSMENU, "メッセージ文字の縦方向の位置の調整");
    // The up-down control starts at 47, where the edit before it ends (7 + 40), so the two look
    // like one field. The frame and the cancel button both end at 233, leaving 7 units of margin
    // on the right.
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

void register_graphics_page() {
    platform::dialog_template t = page();
    // Uses the same two columns as the message page. The combos are 60 high though their rows are
    // about 16 apart: the height of a drop-down combo includes its opened list, and closed it
    // takes one line. For that reason 1215 may reach 155 + 60 = 215, beyond the page's 193.
    t.items = {
        item(1203, "check", 6, 6, 100, 10, "マウスカーソル自動移動"),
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

}  // namespace templates

using namespace templates;

// A template has to be registered before a dialog is opened by its number, so this belongs in the
// start-up of whatever shows these pages.
void RegisterPageTemplates() {
    register_message_page();
    register_offset_dialog();
    register_graphics_page();
}

// Includes the page templates, so a caller of this function needs no separate call to
// RegisterPageTemplates.
void RegisterConfigTemplates() {
    register_frame();
    RegisterPageTemplates();
}

}  // namespace dunvel::config
