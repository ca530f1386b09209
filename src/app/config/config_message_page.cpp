// The "メッセージ" page, the message font dialog and the vertical offset dialog.
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/config/message_font.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "app/start/startup.h"
#include "device/font_desc.h"
#include "engine/registry.h"
#include "platform/gdi.h"
#include "platform/gdi/gdiplus.h"
#include "platform/win32/win32_font_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace dunvel::config {
namespace message_page {

constexpr int kTextSpeedBar = 1253, kSampleEdit = 1255, kAutoBar = 1260, kAutoLabel = 1259;
constexpr int kFaceEdit = 1340, kFontButton = 1339, kOffsetLabel = 1348, kOffsetButton = 1347, kResetButton = 1265;
constexpr int kGradient = 1360, kDensityBar = 1325;
constexpr UINT_PTR kSampleTimer = 3;
// Ids of the separate vertical offset dialog, which FontOffsetPageProc serves; the ids above
// belong to the message page itself.
constexpr int kOffsetEdit = 1341, kOffsetSpin = 1342, kOffsetDefault = 1344, kOffsetPreview = 1345;
constexpr int kOffsetDefaultFace = 1346, kOffsetFace = 1268;

// A row holds the name, the interval and the unit, both in milliseconds. The units must keep
// falling from row to row, because FindAutoAdvanceSpeedIndex takes the first one that is not above
// the setting.
const auto_advance_speed_t kAutoAdvance[kAutoAdvanceRows] = {
    {"鈍速", 2000, 100}, {"低速", 1500, 80}, {"普通", 1000, 60}, {"高速", 700, 35}, {"超速", 300, 10},
};

// Seconds per character, by 12 - TextSpeed.
const double kSecondsPerCharacter[13] = {0.0,  0.0025, 0.005, 0.01, 0.015, 0.02, 0.03,
                                         0.04, 0.05,   0.065, 0.08, 0.095, 0.115};

// The colour components on the page: trackbar, number edit, maximum.
struct component_t {
    // The maximum is inclusive and the range starts at 0.
    int trackbar, edit, maximum;
};
// The row number is also the index into g_hsv: hue, saturation, brightness and density, in that
// order. The control ids do not follow it, as 1315 comes before 1314, so the rows must not be
// sorted by id.
const component_t kComponents[4] = {{1313, 1327, 359}, {1315, 1328, 255}, {1314, 1329, 255}, {kDensityBar, 1251, 255}};

// Ties a check box to its setting through a member pointer, so that loading, saving and resetting
// share one table. A new option also needs its name in the lists of reset_page and close_page,
// since those hold the registry names.
struct check_t {
    int id;
    DWORD settings::settings_t::*setting;
};
const check_t kChecks[] = {
    {1257, &settings::settings_t::MsgSkipUnseen},        {1258, &settings::settings_t::MsgSkipLowCancel},
    {1262, &settings::settings_t::MsgUseRuby},           {1261, &settings::settings_t::MsgAutoNoVoiceToSkip},
    {1263, &settings::settings_t::MsgAlreadyColor},      {1264, &settings::settings_t::MsgBtnAutoHide},
};

const ConfigPageHelpEntry kHelp[] = {
    {1257, "早送りモードの時、まだ読んでいないメッセージも早送りします。\r\nCtrlキーを押している時は、この設定にかかわらず早送りします。"},
    {1258, "早送りモードをできるだけ解除しないようにします。"},
    {1262, "難しい漢字にルビを振ります。\r\n次のメッセージから有効になります。"},
    {1253, "メッセージの表示速度を調整します。"},
    {1260, "自動送りモードの時、次のメッセージへ進める速さを調整します。"},
    {1261, "自動送りモードの時、音声のないメッセージを読み飛ばします。"},
    {1313, "メッセージウィンドウの色を調整します。"},
    {1327, "メッセージウィンドウの色を調整します。"},
    {1315, "メッセージウィンドウの鮮やかさを調整します。"},
    {1328, "メッセージウィンドウの鮮やかさを調整します。"},
    {1314, "メッセージウィンドウの明るさを調整します。"},
    {1329, "メッセージウィンドウの明るさを調整します。"},
    {1325, "メッセージウィンドウの背景の濃さを調整します。"},
    {1251, "メッセージウィンドウの背景の濃さを調整します。"},
    {1263, "既に読んだことのあるメッセージを、いつもと違う色で表示します。\r\n次のメッセージから有効になります。"},
    {1264, "メッセージウィンドウのボタンを、使っていないときに隠します。"},
    {1339, "メッセージウィンドウに表示する文字のフォントを変更します。\r\n表示する高さがおかしい場合、『縦方向の位置』を調整してください。\r\n次のメッセージから有効になります。"},
    {1347, "メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効になります。"},
};

const ConfigPageHelpEntry kOffsetHelp[] = {
    {kOffsetDefault, "メッセージウィンドウに表示する文字の縦方向の位置を標準設定に戻します。"},
    {kOffsetEdit, "メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効になります。"},
    {kOffsetSpin, "メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効になります。"},
};

int32_t g_hsv[4] = {0, 0, 255, 153};  // the page's working copy of WndColorHSV
bool g_page_writing = false;          // the page itself writes a number edit
std::string g_last_offset_text;       // the offset edit's last valid text
bool g_offset_writing = false;

settings::settings_t& cfg() { return settings::Settings(); }

// The main window may not exist, in which case there is nothing to repaint. The background is not
// erased first, which avoids a flash.
void invalidate_main_window() {
    if (HWND main = startup::AppState().main_window) (void)InvalidateRect(main, nullptr, FALSE);
}

std::string speed_label(int index) {
    return launcher_words::WordSjis("速度({0})", {launcher_words::WordSjis(AutoAdvanceSpeedEntry(index).name)});
}

// The cast cuts towards zero: 0.125 gives 12 and -0.125 gives -12. The same function is used when
// showing an offset and when comparing with the default, so both sides are cut alike.
int offset_hundredths(float offset) { return static_cast<int>(offset * 100.0f); }

// The name of the face the message window's text is really drawn with: a
// face the settings name but the system serves under another family (or
// lacks, and draws with a substitute) shows that family's own name.
std::string drawn_face(HWND page, const LOGFONTA& font) {
    // The length is bounded because the face name is a fixed array that may be filled without a
    // terminating zero.
    std::string name(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
    HDC dc = GetDC(page);
    if (!dc) return name;
    HFONT made = CreateFontIndirectA(&font);
    HGDIOBJ old = SelectObject(dc, made);
    char drawn[LF_FACESIZE * 4] = {};
    // A count of 1 or less would mean an empty name, so the configured name is kept in that case
    // and when the font could not be made.
    if (made && GetTextFaceA(dc, int(sizeof drawn), drawn) > 1) name = drawn;
    (void)SelectObject(dc, old);
    // Comes after the old font has been selected back, since a font must not be deleted while it
    // is selected into a device context.
    if (made) (void)DeleteObject(made);
    (void)ReleaseDC(page, dc);
    return name;
}

// The edit shows the face really drawn, but the offset is looked up under the configured name,
// which is also the name the offset dialog stores it under.
void show_face_and_offset(HWND page) {
    const char* face = message_font::MessageFontDesc().logfont.lfFaceName;
    (void)SetDlgItemTextA(page, kFaceEdit, drawn_face(page, message_font::MessageFontDesc().logfont).c_str());
    (void)SetDlgItemTextA(page, kOffsetLabel,
                          std::to_string(offset_hundredths(GetFontBaselineOffset(face, true))).c_str());
}

// Applies one colour component's new value from its trackbar or edit.
void set_component(HWND page, int index, int32_t value) {
    const component_t& c = kComponents[index];
    // SyncSliderEdit is handed the entry of g_hsv itself, so the copy below has to come after it.
    // On false nothing further is updated.
    if (!SyncSliderEdit(page, c.trackbar, c.edit, &g_hsv[index], value, c.maximum)) return;
    std::copy(std::begin(g_hsv), std::end(g_hsv), WindowColorHSV);
    // The packed colour is derived from the shared array, so that array must be up to date by now.
    // The registry is not touched until close_page.
    cfg().WndColor = settings::HsvToArgb(WindowColorHSV);
    message_font::UpdateMessageWindowAlpha();
    invalidate_main_window();
}

void show_components(HWND page) {
    // Setting an edit's text sends EN_UPDATE at once. Without the flag MessagePageProc would take
    // it for typing and call set_component in the middle of this loop.
    g_page_writing = true;
    for (int i = 0; i < 4; ++i) {
        const component_t& c = kComponents[i];
        // A component whose trackbar is missing from the template is left out; its value in g_hsv
        // remains and is still used for the colour.
        if (!GetDlgItem(page, c.trackbar)) continue;
        (void)SendDlgItemMessageA(page, c.trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, static_cast<WORD>(c.maximum)));
        (void)SendDlgItemMessageA(page, c.trackbar, TBM_SETPOS, TRUE, g_hsv[i]);
        (void)SendDlgItemMessageA(page, c.edit, EM_LIMITTEXT, 3, 0);
        (void)SetDlgItemTextA(page, c.edit, std::to_string(g_hsv[i]).c_str());
    }
    g_page_writing = false;
}

void show_auto_advance(HWND page) {
    // The row is found from MsgAutoUnit alone; MsgAutoInterval plays no part in it.
    const int row = FindAutoAdvanceSpeedIndex();
    (void)SendDlgItemMessageA(page, kAutoBar, TBM_SETPOS, TRUE, row);
    (void)SetDlgItemTextA(page, kAutoLabel, speed_label(row).c_str());
}

// The choice goes through the registry: it is written or deleted there, then LoadMessageFont reads
// it anew and the labels follow. This order matters, because the labels show what was loaded.
void choose_font(HWND page) {
    const D3DFont::SDesc& fallback = DefaultMessageFontDesc();
    LOGFONTA lf = message_font::MessageFontDesc().logfont;
    // A fixed height to start with, as the hook disables the size list and the player cannot pick
    // another one.
    lf.lfHeight = 22;
    CHOOSEFONTA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = page;
    choose.lpLogFont = &lf;
    // CF_ENABLEHOOK is what makes lpfnHook count, and CF_INITTOLOGFONTSTRUCT preselects the
    // present font from lf. The rest narrows the list to scalable TrueType screen fonts without
    // the vertical variants.
    choose.Flags = CF_SCREENFONTS | CF_ENABLEHOOK | CF_INITTOLOGFONTSTRUCT | CF_SCRIPTSONLY | CF_FORCEFONTEXIST |
                   CF_SCALABLEONLY | CF_TTONLY | CF_SELECTSCRIPT | CF_NOVERTFONTS;
    choose.lpfnHook = &MessageFontHookProc;
    // Also false when the dialog fails or is cancelled; the stored font then stays as it is.
    if (!ChooseFontA(&choose)) return;
    lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
    // The default face in its default weight is represented by having no entry at all. The names
    // are compared without regard to case.
    if (lf.lfWeight == fallback.logfont.lfWeight && lstrcmpiA(lf.lfFaceName, fallback.logfont.lfFaceName) == 0) {
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont");
    } else {
        // 60 bytes is the size of LOGFONTA: five 4-byte numbers, eight single bytes and a 32-byte
        // face name.
        uint8_t bytes[60];
        message_font::StoreLogFont(lf, bytes);
        (void)SetRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont", REG_BINARY, bytes, 60);
    }
    message_font::LoadMessageFont();
    show_face_and_offset(page);
}

// Closing the page reads the check boxes back into the settings, so the controls are reset along
// with the settings and the registry entries.
void reset_page(HWND page) {
    if (!ConfirmPageReset(page)) return;
    settings::settings_t& s = cfg();
    // Has to agree with the four numbers below: alpha 0x99 is 153, and white is hue 0, saturation
    // 0, brightness 255.
    s.WndColor = 0x99FFFFFF;
    const int32_t hsv[4] = {0, 0, 255, 153};
    std::copy(std::begin(hsv), std::end(hsv), WindowColorHSV);
    std::copy(std::begin(hsv), std::end(hsv), g_hsv);
    // The edits are written under g_page_writing, so set_component does not run for them. That is
    // why the window's alpha and the repaint follow here explicitly.
    show_components(page);
    message_font::UpdateMessageWindowAlpha();
    invalidate_main_window();
    s.MsgUseRuby = 1;
    s.MsgSkipUnseen = s.MsgSkipLowCancel = 0;
    // Speed 8 picks row 12 - 8 = 4 of the table, 0.015 seconds per character.
    s.TextSpeed = 8;
    (void)SendDlgItemMessageA(page, kTextSpeedBar, TBM_SETPOS, TRUE, 8);
    // Unit 60 and interval 1000 are the values of the middle row, so show_auto_advance puts the
    // trackbar at position 2.
    s.MsgAutoUnit = 60;
    s.MsgAutoInterval = 1000;
    show_auto_advance(page);
    s.MsgAutoNoVoiceToSkip = s.MsgAlreadyColor = s.MsgBtnAutoHide = 0;
    for (const check_t& c : kChecks) (void)CheckDlgButton(page, c.id, s.*c.setting ? BST_CHECKED : BST_UNCHECKED);
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont");
    // Must follow the deletion of the entry, otherwise the chosen font would be loaded again. The
    // vertical offsets stored per face are not touched by this reset.
    message_font::LoadMessageFont();
    show_face_and_offset(page);
    for (const char* name : {"MsgSkipUnseen", "MsgSkipLowCancel", "MsgUseRuby", "TextSpeed", "MsgAutoInterval",
                             "MsgAutoUnit", "MsgAutoNoVoiceToSkip", "MsgAlreadyColor", "MsgBtnAutoHide", "WndColor",
                             "WndColorHSV"})
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", name);
}

// The check boxes are the only controls read here; speeds and colours reached the settings while
// they were being changed.
void close_page(HWND page) {
    (void)KillTimer(page, kSampleTimer);
    settings::settings_t& s = cfg();
    for (const check_t& c : kChecks)
        if (GetDlgItem(page, c.id)) s.*c.setting = IsDlgButtonChecked(page, c.id) == BST_CHECKED ? 1 : 0;
    // The table copies the values as it is built, so the check boxes have to be read before it.
    // The fallbacks equal what reset_page assigns.
    const struct {
        const char* name;
        DWORD value, fallback;
    } stores[] = {
        {"MsgSkipUnseen", s.MsgSkipUnseen, 0},   {"MsgSkipLowCancel", s.MsgSkipLowCancel, 0},
        {"MsgUseRuby", s.MsgUseRuby, 1},         {"TextSpeed", s.TextSpeed, 8},
        {"MsgAutoInterval", s.MsgAutoInterval, 1000}, {"MsgAutoUnit", s.MsgAutoUnit, 60},
        {"MsgAutoNoVoiceToSkip", s.MsgAutoNoVoiceToSkip, 0}, {"MsgAlreadyColor", s.MsgAlreadyColor, 0},
        {"MsgBtnAutoHide", s.MsgBtnAutoHide, 0}, {"WndColor", s.WndColor, 0x99FFFFFF},
    };
    for (const auto& store : stores) (void)SetRegistryDwordIfChanged(store.value, store.fallback, u"main", store.name);
    (void)SaveWindowColorHSV();
}

void init_page(HWND page) {
    PrepareConfigPage(page);
    // The template's small edit 1249 has no role; shown, it looks like a
    // check box without a label.
    (void)ShowWindow(GetDlgItem(page, 1249), SW_HIDE);
    // The working copy is a global that outlives the page, so it is taken afresh at each opening.
    std::copy(WindowColorHSV, WindowColorHSV + 4, g_hsv);
    show_components(page);
    const settings::settings_t& s = cfg();
    for (const check_t& c : kChecks) (void)CheckDlgButton(page, c.id, s.*c.setting ? BST_CHECKED : BST_UNCHECKED);
    (void)SendDlgItemMessageA(page, kTextSpeedBar, TBM_SETTICFREQ, 1, 0);
    (void)SendDlgItemMessageA(page, kTextSpeedBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 12));
    (void)SendDlgItemMessageA(page, kTextSpeedBar, TBM_SETPOS, TRUE, static_cast<LPARAM>(s.TextSpeed));
    // -1 makes the first tick start the sample from nothing. That tick adds no elapsed time, so
    // the pause since the page was last open does not rush the text forward.
    TextSpeedSample().shown = -1;
    TextSpeedSample().seconds = 0.0;
    TextSpeedSampleTick(page);
    (void)SetTimer(page, kSampleTimer, 10, nullptr);
    (void)SendDlgItemMessageA(page, kAutoBar, TBM_SETTICFREQ, 1, 0);
    (void)SendDlgItemMessageA(page, kAutoBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
    show_auto_advance(page);
    show_face_and_offset(page);
    // The gradient above the density trackbar takes the trackbar's width.
    RECT bar{}, picture{};
    // Screen coordinates are good enough here, because only widths and heights are used.
    if (GetWindowRect(GetDlgItem(page, kDensityBar), &bar) && GetWindowRect(GetDlgItem(page, kGradient), &picture)) {
        const int old_width = picture.right - picture.left, old_height = picture.bottom - picture.top;
        const int width = bar.right - bar.left;
        // Guards the division. The height grows by the same factor as the width: a picture of 200
        // by 20 widened to 300 becomes 30 high.
        if (old_width > 0) {
            const int height = static_cast<int>(std::lround(static_cast<double>(old_height) * width / old_width));
            (void)SetWindowPos(GetDlgItem(page, kGradient), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        }
    }
    AttachHelpTexts(page, kHelp);
}

// Gives at most 255 bytes. The buffer starts out zeroed, so a missing control yields an empty
// string.
std::string edit_text(HWND dialog, int id) {
    char text[256] = {};
    (void)GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// "\-?\d*" as a whole.
bool offset_text_valid(const std::string& text) {
    // An empty text and a lone "-" pass, since both occur while a number is being typed. "-45"
    // passes too, "4-5" does not.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The flag keeps FontOffsetPageProc from treating the EN_UPDATE that this write causes as input,
// which could otherwise lead back here.
void write_offset_text(HWND dialog, const std::string& text) {
    g_offset_writing = true;
    (void)SetDlgItemTextA(dialog, kOffsetEdit, text.c_str());
    g_offset_writing = false;
}

// With length -1 the count includes the terminating zero, so the string is shortened by one at the
// end. A failed conversion gives an empty string.
std::u16string wide_of(const char* cp932) {
    const int n = MultiByteToWideChar(932, 0, cp932, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    (void)MultiByteToWideChar(932, 0, cp932, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The search is done in UTF-16, because in code page 932 a byte search could match the second half
// of one character joined to the next. It is case-sensitive, hence the several spellings.
bool italic_style(const std::string& text_cp932) {
    const std::u16string text = wide_of(text_cp932.c_str());
    for (const char16_t* word : {u"斜体", u"イタリック", u"italic", u"Italic", u"ITALIC", u"oblique", u"Oblique", u"OBLIQUE"})
        if (text.find(word) != std::u16string::npos) return true;
    return false;
}

std::string combo_text(HWND dialog, int id, LRESULT index) {
    const auto length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    // CB_GETLBTEXTLEN leaves out the terminating zero while CB_GETLBTEXT writes it, so one byte
    // more is reserved and then cut off.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    (void)SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Draws the current font on the left and the default font on the right between the same two red
// lines, so that their heights can be compared.
void draw_offset_preview(HWND dialog, HDC dc, const RECT& client) {
    Gdiplus::Graphics graphics(dc);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return;
    (void)graphics.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(4));
    (void)graphics.SetPageScale(1.0f);
    const int32_t size = startup::AppState().message_font_size;
    // The lines stand 1.1 font sizes apart, centred in the control. With size 20 and a control 60
    // high starting at 0, h is 22, the baseline 11 + 30 = 41 and the top 19.
    const int h = static_cast<int>(size * 1.1);
    const int height = client.bottom - client.top, width = client.right - client.left;
    const int baseline = h / 2 + height / 2 + client.top;
    const int top = baseline - h;
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    (void)graphics.FillRectangle(&white, client.left, client.top, width, height);
    int32_t value = 0;
    // Uses the text in the edit and not the stored offset, so the preview follows the typing. 25
    // becomes 0.25 of the font size; text that does not parse counts as 0.
    const float offset =
        ParseSignedNumber(edit_text(dialog, kOffsetEdit).c_str(), &value) ? std::clamp(value, -999, 999) / 100.0f : 0.0f;
    const D3DFont::SDesc& fallback = DefaultMessageFontDesc();
    DrawFontSample(dc, fallback, fallback.vertical_offset, client.left + width * 3 / 4, top);
    DrawFontSample(dc, message_font::MessageFontDesc(), offset, client.left + width / 4, top);
    // The lines come last so that the glyphs do not cover them.
    Gdiplus::SolidBrush red(Gdiplus::Color(0xFFFF0000));
    (void)graphics.FillRectangle(&red, client.left, baseline, width, 1);
    (void)graphics.FillRectangle(&red, client.left, top, width, 1);
}

void init_offset_dialog(HWND dialog) {
    RECT preview{};
    HWND picture = GetDlgItem(dialog, kOffsetPreview);
    if (picture && GetWindowRect(picture, &preview)) {
        // The preview is meant to be 427 wide on a 1280 by 720 screen and grows with the smaller
        // ratio. At 1920 by 1080 the scale is 1.5 and the wanted width 640, so a picture 300 wide
        // lacks 340.
        const double scale = std::min(GetSystemMetrics(SM_CXSCREEN) / 1280.0, GetSystemMetrics(SM_CYSCREEN) / 720.0);
        const int wanted = static_cast<int>(427 * scale);
        const int missing = wanted - (preview.right - preview.left);
        // The dialog is only widened; a preview that is already wide enough keeps its template
        // layout.
        if (missing > 0) {
            RECT frame{};
            (void)GetWindowRect(dialog, &frame);
            (void)SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + missing, frame.bottom - frame.top,
                               SWP_NOMOVE | SWP_NOZORDER);
            (void)SetWindowPos(picture, nullptr, 0, 0, preview.right - preview.left + missing,
                               preview.bottom - preview.top, SWP_NOMOVE | SWP_NOZORDER);
            // These controls are shifted by the added width so that they keep their distance from
            // the right edge.
            for (int id : {kOffsetDefaultFace, IDOK, IDCANCEL}) {
                HWND control = GetDlgItem(dialog, id);
                RECT r{};
                if (!control || !GetWindowRect(control, &r)) continue;
                // GetWindowRect gives screen coordinates, but a child window is placed in its
                // parent's client coordinates, hence the conversion.
                POINT at{r.left + missing, r.top};
                (void)ScreenToClient(dialog, &at);
                (void)SetWindowPos(control, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            }
        }
    }
    const char* face = message_font::MessageFontDesc().logfont.lfFaceName;
    (void)SetDlgItemTextA(dialog, kOffsetFace, drawn_face(dialog, message_font::MessageFontDesc().logfont).c_str());
    (void)SetDlgItemTextA(dialog, kOffsetDefaultFace, drawn_face(dialog, DefaultMessageFontDesc().logfont).c_str());
    // The up arrow lowers the value, moving the text up.
    (void)SendDlgItemMessageA(dialog, kOffsetSpin, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(-999), 999));
    (void)SendDlgItemMessageA(dialog, kOffsetEdit, EM_LIMITTEXT, 3, 0);
    // Remembered before it is written, so that a wrong first keystroke has a text to go back to.
    // The three-character limit above applies to typing; text set by code may be longer, such as
    // "-120".
    g_last_offset_text = std::to_string(offset_hundredths(GetFontBaselineOffset(face, true))).substr(0, 64);
    write_offset_text(dialog, g_last_offset_text);
    AttachHelpTexts(dialog, kOffsetHelp);
}

}  // namespace message_page

using namespace message_page;

// An index outside the table gives the nearest end row, so callers may pass a trackbar position
// unchecked.
const auto_advance_speed_t& AutoAdvanceSpeedEntry(int index) { return kAutoAdvance[std::clamp(index, 0, kAutoAdvanceRows - 1)]; }

// With units falling from 100 to 10, a setting of 70 gives row 2, the first whose unit of 60 is
// not above it. Anything from 100 up gives row 0.
int FindAutoAdvanceSpeedIndex() {
    const DWORD unit = cfg().MsgAutoUnit;
    for (int i = 0; i < kAutoAdvanceRows; ++i)
        if (kAutoAdvance[i].unit_ms <= unit) return i;
    // Reached when the setting is below the smallest unit, such as 5. It then falls back to the
    // row with the default unit of 60.
    for (int i = 0; i < kAutoAdvanceRows; ++i)
        if (kAutoAdvance[i].unit_ms == 60) return i;
    return kAutoAdvanceRows / 2;
}

// A higher setting means less time: 0 picks row 12 with 0.115 seconds, and 12 picks row 0 with
// 0.0, the whole text at once. Larger settings count as 12.
double TextSpeedSecondsPerCharacter(DWORD text_speed) { return kSecondsPerCharacter[12 - std::min<DWORD>(text_speed, 12)]; }

// One instance shared by init_page and the timer tick. It outlives the page, so init_page has to
// set it back at each opening.
text_speed_sample_t& TextSpeedSample() {
    static text_speed_sample_t sample;
    return sample;
}

// Works from the time really elapsed and not from the number of ticks, since WM_TIMER messages may
// come late or be merged.
void TextSpeedSampleTick(HWND page) {
    const std::string text = launcher_words::WordSjis("メッセージ表示のサンプルです。");
    text_speed_sample_t& s = TextSpeedSample();
    const DWORD now = GetTickCount();
    if (!s.ticked) s.last_tick = now, s.ticked = true;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 32 ms.
    const double dt = static_cast<double>(now - s.last_tick) / 1000.0;
    s.last_tick = now;
    // The converted sample consists of two-byte characters, 30 bytes for 15 of them. A single-byte
    // character in it would make the cut at shown * 2 split a character.
    const int32_t n = static_cast<int32_t>(text.size() / 2);
    const double d = TextSpeedSecondsPerCharacter(cfg().TextSpeed);
    if (d <= 0.0) {
        s.shown = n;
    } else if (s.shown < 0) {
        s.shown = 0;
    } else {
        s.seconds += dt;
        if (s.shown < n) {
            // A tick may be longer than one character takes, so several can appear at once: with
            // 0.016 seconds saved up and 0.005 per character, three are added and 0.001 is carried
            // over.
            while (s.seconds >= d && s.shown < n) {
                ++s.shown;
                s.seconds -= d;
            }
        } else if (s.seconds >= 0.5) {
            s.seconds -= 0.5;
            s.shown = 0;
        }
    }
    (void)SetDlgItemTextA(page, kSampleEdit, text.substr(0, static_cast<size_t>(s.shown) * 2).c_str());
}

// Speeds and colours are applied as they change, and the sample text runs on the timer. Check
// boxes are left alone until WM_DESTROY, where close_page collects them.
INT_PTR MessagePageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: init_page(page); return 1;
        case WM_HSCROLL: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
            const auto position = static_cast<int32_t>(SendMessageA(reinterpret_cast<HWND>(lparam), TBM_GETPOS, 0, 0));
            if (id == kTextSpeedBar) {
                cfg().TextSpeed = static_cast<DWORD>(std::max(position, 0));
            } else if (id == kAutoBar) {
                // Unit and interval are taken from the same row, so the two settings stay a
                // matching pair.
                const auto_advance_speed_t& row = AutoAdvanceSpeedEntry(position);
                cfg().MsgAutoUnit = row.unit_ms;
                cfg().MsgAutoInterval = row.interval_ms;
                (void)SetDlgItemTextA(page, kAutoLabel, speed_label(position).c_str());
            } else {
                for (int i = 0; i < 4; ++i)
                    if (kComponents[i].trackbar == id) set_component(page, i, position);
            }
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const WORD code = HIWORD(wparam);
            if (code == EN_UPDATE) {
                if (g_page_writing) return 0;
                for (int i = 0; i < 4; ++i) {
                    if (kComponents[i].edit != id) continue;
                    int32_t value = 0;
                    // An emptied edit or other text that is not a number counts as 0, so the
                    // component still follows while the player is typing.
                    if (!ParseSignedNumber(edit_text(page, id).c_str(), &value)) value = 0;
                    set_component(page, i, value);
                }
                return 1;
            }
            if (code != BN_CLICKED) return 0;
            if (id == kFontButton) choose_font(page);
            else if (id == kOffsetButton) {
                // Both ways out of the dialog return a non-zero result, 1 for OK and 2 for cancel,
                // so the labels are refreshed after either.
                if (DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kFontOffsetTemplate), page, &FontOffsetPageProc, 0) != 0)
                    show_face_and_offset(page);
            } else if (id == kResetButton) {
                reset_page(page);
            }
            return 1;
        }
        case WM_TIMER:
            if (wparam == kSampleTimer) TextSpeedSampleTick(page);
            return 1;
        case WM_DESTROY: close_page(page); return 0;
        default: return 0;
    }
}

// Runs inside the system's font dialog, and the ids below are those of its standard template.
// Returning 0 lets the dialog go on handling the message itself.
UINT_PTR MessageFontHookProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    constexpr int kFaceList = 1136, kStyleList = 1137, kSizeList = 1138, kScriptList = 1140;
    switch (message) {
        case WM_INITDIALOG:
            (void)EnableWindow(GetDlgItem(dialog, kSizeList), FALSE);
            (void)EnableWindow(GetDlgItem(dialog, kScriptList), FALSE);
            (void)PostMessageA(dialog, WM_USER + 1, 0, 0);
            return 0;
        case WM_COMMAND:
            // Posted and not done at once, because the hook sees the notification before the
            // dialog has refilled the style list for the new face.
            if (LOWORD(wparam) == kFaceList && HIWORD(wparam) == CBN_SELCHANGE) (void)PostMessageA(dialog, WM_USER + 1, 0, 0);
            return 0;
        case WM_USER + 1: {
            const LRESULT selected = SendDlgItemMessageA(dialog, kStyleList, CB_GETCURSEL, 0, 0);
            // The selection is remembered as text, since deleting items shifts their positions.
            const std::string kept = selected >= 0 ? combo_text(dialog, kStyleList, selected) : std::string();
            // Goes from the last item to the first, so a deletion does not move the items still to
            // be checked.
            for (LRESULT i = SendDlgItemMessageA(dialog, kStyleList, CB_GETCOUNT, 0, 0) - 1; i >= 0; --i)
                if (italic_style(combo_text(dialog, kStyleList, i)))
                    (void)SendDlgItemMessageA(dialog, kStyleList, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
            // -1 makes the search cover the whole list. An exact match is preferred; failing that,
            // the search below accepts a style that begins with the remembered text.
            LRESULT at = SendDlgItemMessageA(dialog, kStyleList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(kept.c_str()));
            if (at < 0 && !kept.empty())
                at = SendDlgItemMessageA(dialog, kStyleList, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(kept.c_str()));
            if (at >= 0) (void)SendDlgItemMessageA(dialog, kStyleList, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
            return 1;
        }
        default: return 0;
    }
}

// The edit is a draft: typing and the default button change only the text and the preview. OK
// alone writes the offset and ends with 1, cancel and close end with 2.
INT_PTR FontOffsetPageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: init_offset_dialog(dialog); return 1;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const WORD code = HIWORD(wparam);
            if (id == kOffsetEdit && code == EN_UPDATE) {
                if (g_offset_writing) return 1;
                const std::string text = edit_text(dialog, kOffsetEdit);
                if (offset_text_valid(text)) {
                    g_last_offset_text = text.substr(0, 64);
                } else {
                    // The caret is read before the text is put back, since setting the text moves
                    // it. After an "x" typed into "123" behind the 2 it stands at 3, and one less
                    // returns it to its former place.
                    DWORD start = 0;
                    (void)SendDlgItemMessageA(dialog, kOffsetEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
                    write_offset_text(dialog, g_last_offset_text);
                    const auto caret = static_cast<LPARAM>(start > 0 ? start - 1 : 0);
                    (void)SendDlgItemMessageA(dialog, kOffsetEdit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
                    (void)MessageBeep(MB_ICONHAND);
                }
                (void)InvalidateRect(GetDlgItem(dialog, kOffsetPreview), nullptr, FALSE);
                return 1;
            }
            const char* face = message_font::MessageFontDesc().logfont.lfFaceName;
            if (id == kOffsetDefault && code == BN_CLICKED) {
                if (MessageBoxA(dialog, launcher_words::WordSjis("標準設定に戻しますか？").c_str(), launcher_words::WordSjis("確認").c_str(),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
                    // Puts the default into the edit without saving it; the player still has to
                    // press OK. The flag false asks for the offset without the player's own
                    // setting.
                    g_last_offset_text = std::to_string(offset_hundredths(GetFontBaselineOffset(face, false)));
                    write_offset_text(dialog, g_last_offset_text);
                }
                (void)SetFocus(GetDlgItem(dialog, kOffsetEdit));
                return 1;
            }
            if (id == IDOK) {
                int32_t value = 0;
                // Text that passed while typing but is no number keeps the dialog open and changes
                // nothing.
                if (!ParseSignedNumber(edit_text(dialog, kOffsetEdit).c_str(), &value)) {
                    (void)MessageBeep(MB_ICONHAND);
                    return 1;
                }
                value = std::clamp(value, -999, 999);
                // An offset equal to the face's default is kept as no entry, as is done with the
                // default font.
                if (value == offset_hundredths(GetFontBaselineOffset(face, false))) {
                    (void)DeleteRegistryValue(kCommonRoot, u"v1_font", face);
                } else {
                    const float offset = static_cast<float>(value) / 100.0f;
                    uint8_t bytes[4];
                    // The registry entry holds the bit pattern of the float under the type
                    // REG_DWORD, not a whole number: 0.25 is stored as 0x3E800000. A reader has to
                    // copy the bits back in the same way.
                    std::memcpy(bytes, &offset, 4);
                    (void)SetRegistryValue(kCommonRoot, u"v1_font", face, REG_DWORD, bytes, 4);
                }
                // Comes after the registry change and before the dialog ends, so that the page
                // shows the new offset when it refreshes its labels.
                message_font::LoadMessageFont();
                (void)EndDialog(dialog, 1);
                return 1;
            }
            if (id == IDCANCEL) {
                (void)EndDialog(dialog, 2);
                return 1;
            }
            return 0;
        }
        case WM_CLOSE: (void)EndDialog(dialog, 2); return 1;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (item && item->CtlID == static_cast<UINT>(kOffsetPreview)) draw_offset_preview(dialog, item->hDC, item->rcItem);
            return 1;
        }
        default: return 0;
    }
}

// Draws one line of sample text centred on centre_x. The caller passes the offset separately from
// the description, which lets the preview try a value that has not been saved.
void DrawFontSample(HDC dc, const D3DFont::SDesc& desc, float offset, int centre_x, int top_y) {
    static const std::u16string sample = u"Aaあぁアァ亜宇＿";
    Gdiplus::Graphics graphics(dc);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return;
    LOGFONTA lf = desc.logfont;
    const int32_t pixels = startup::AppState().message_font_size;
    // A negative height asks for the character height without the internal leading. The change is
    // made on a copy, so the caller's description keeps its own height.
    lf.lfHeight = -pixels;
    lf.lfQuality = 4;  // anti-aliased
    Gdiplus::Font font(dc, &lf);
    Gdiplus::StringFormat format(0);
    Gdiplus::RectF box{0, 0, 0, 0};
    const auto* text = reinterpret_cast<const WCHAR*>(sample.c_str());
    (void)graphics.MeasureString(text, static_cast<INT>(sample.size()), &font, Gdiplus::RectF{0, 0, 0, 0}, &format, &box,
                                 nullptr, nullptr);
    float y = static_cast<float>(top_y + CalcBaselineOffset(desc));
    // The offset is a fraction of the font size and is cut to whole pixels: 24 pixels at 0.25 move
    // the text 6 down, and at -0.1 they move it 2 up.
    if (offset != 0.0f) y += static_cast<float>(static_cast<int>(static_cast<float>(pixels) * offset));
    Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
    (void)graphics.DrawString(text, static_cast<INT>(sample.size()), &font,
                              Gdiplus::RectF{static_cast<float>(centre_x) - box.Width / 2.0f, y, box.Width, box.Height},
                              &format, &black);
}

}  // namespace dunvel::config
