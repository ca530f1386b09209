/*
 * Connects the title's script functions to the title's data, manager and process. `kRows` pairs
 * each script name with a function; `RegisterTitleBindings` installs the rows as globals of a Lua
 * state and `TitleBindings` lends them out as a span. The small wrappers turn null texts into
 * empty ones, check indexes against the shared `TitleData()` and pass the work on. The entry names
 * there may join several names with "+", which `call_visual` and `me_call` take apart to choose
 * the script or label to run.
 */
#include "system/title_bindings.h"

#include "engine/log.h"
#include "script/host/LuaScript.h"
#include "script/message/select_menu.h"
#include "system/staffroll.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Script texts may be null, and a `std::string` must not be built from null, so they pass through
// here first.
const char* text(const char* s) { return s ? s : ""; }

// One integer conversion of its flags, width and precision (the text
// between "%" and the letter) applied to `value`.
std::string format_integer(std::string_view spec, int32_t value) {
    // As in printf, "+" wins over a space and "-" over "0". "#" is accepted but changes nothing
    // for a decimal integer.
    bool minus = false, zero = false, plus = false, space = false;
    size_t i = 0;
    for (; i < spec.size() && std::strchr("-+ 0#", spec[i]); ++i) {
        minus |= spec[i] == '-';
        zero |= spec[i] == '0';
        plus |= spec[i] == '+';
        space |= spec[i] == ' ';
    }
    // Both numbers stop growing at 1000, so a long run of digits cannot overflow. That is still
    // far above the 255 bytes `FormatTitleItemName` lets through.
    size_t width = 0, precision = 0;
    bool has_precision = false;
    for (; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i) width = std::min<size_t>(width * 10 + size_t(spec[i] - '0'), 1000);
    if (i < spec.size() && spec[i] == '.') {
        has_precision = true;
        for (++i; i < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i)
            precision = std::min<size_t>(precision * 10 + size_t(spec[i] - '0'), 1000);
    }
    // Widened before the sign is dropped, because -2147483648 has no positive counterpart in 32
    // bits.
    const int64_t wide = value;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    // An explicit precision of zero prints the value 0 as no digits at all, the printf rule.
    if (has_precision && precision == 0 && value == 0) digits.clear();
    if (digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
    const std::string sign = value < 0 ? "-" : plus ? "+" : space ? " " : "";
    std::string out = sign + digits;
    // Zeros go between sign and digits, spaces outside them: -42 gives "-0042" for "%05d" and
    // "-42" with two spaces behind it for "%-5d". A precision switches zero padding off, so 7 with
    // "%05.3d" becomes two spaces and "007".
    if (out.size() < width) {
        const size_t pad = width - out.size();
        if (minus) out.append(pad, ' ');
        else if (zero && !has_precision) out.insert(sign.size(), pad, '0');
        else out.insert(0, pad, ' ');
    }
    return out;
}

bool load_scramble(const char* name) { return LoadTitleScrambleCode(text(name)); }
bool load_names(const char* name) { return LoadTitleNames(text(name)); }
bool load_balloons(const char* name) { return LoadTitleBalloon(text(name)); }
bool load_pages(const char* name) { return LoadTitlePages(text(name)); }
bool load_flags(int32_t number) { return LoadTitleFlags(number); }

// A negative `index` uses both names as they are; from 0 up it is put into each of them. A name
// that grows too long and an item that fails to load end in the same log line and false, while a
// missing title manager answers false without logging.
bool add_item(const char* item, int32_t index, const char* track) {
    if (!TitleManager()) return false;
    std::optional<std::string> item_name = std::string(text(item)), track_name = std::string(text(track));
    if (index >= 0) {
        item_name = FormatTitleItemName(text(item), index);
        track_name = FormatTitleItemName(text(track), index);
    }
    if (item_name && track_name && LoadTitleItem(item_name->c_str(), track_name->c_str())) return true;
    DebugPrintA("Title: AddItem error.");
    return false;
}

void capture_visual(double) {}

// Runs the label of `title_cg` named after the entry's first "+" part, so "ev01+ev02" asks for
// "ev01". An empty first part or an unknown label falls back to "normal", which is why the script
// must have "normal" before anything is called.
void call_visual(int32_t entry, const char*, const char*, const char*) {
    const title_data_t& d = TitleData();
    if (entry < 0 || size_t(entry) >= d.entries.size()) return;
    DestroyTitleBalloon();
    ScriptHost* host = GetScriptHost();
    const std::string script = ScriptPath("title_cg");
    if (!host || !host->LabelExists(script.c_str(), "normal")) return;
    const std::string& name = d.entries[size_t(entry)];
    const std::string first = name.substr(0, name.find('+'));
    const std::string label = !first.empty() && host->LabelExists(script.c_str(), first) ? first : "normal";
    (void)CallScript(script.c_str(), label);
}

void me_menu(int32_t entry, const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
             const char* t6, const char* t7, const char* t8) {
    OpenTitleMeMenu(entry, {text(t1), text(t2), text(t3), text(t4), text(t5), text(t6), text(t7), text(t8)});
}

// Calls `label` in the script named by the `part`-th "+" name, counted from 0, of the entry at
// `me_index`. With "a+b+c", part 1 skips "a", takes the text between the two plus signs and calls
// script "b"; part 3 runs out of names and calls nothing.
void me_call(int32_t part, const char* label) {
    const title_data_t& d = TitleData();
    const int32_t entry = TitleState().me_index;
    if (entry < 0 || size_t(entry) >= d.entries.size() || part < 0) return;
    const std::string& name = d.entries[size_t(entry)];
    size_t start = 0;
    for (int32_t k = 0;; ++k) {
        const size_t plus = name.find('+', start);
        if (k == part) {
            const std::string script = name.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            DestroyTitleBalloon();
            (void)CallScript(ScriptPath(script).c_str(), text(label));
            return;
        }
        if (plus == std::string::npos) return;
        start = plus + 1;
    }
}

// An index outside the flags reads as 0, the same as a flag that is not set.
int32_t get_save99(int32_t n) {
    const title_data_t& d = TitleData();
    return n >= 0 && size_t(n) < d.flags.size() ? d.flags[size_t(n)] : 0;
}

void set_save99(int32_t n, int32_t value) {
    title_data_t& d = TitleData();
    if (n < 0 || size_t(n) >= d.flags.size()) return;
    // The flags are bytes, so only the low eight bits of `value` stay: 256 reads back as 0.
    d.flags[size_t(n)] = static_cast<uint8_t>(value);
    (void)SaveTitleFlags();
}

bool check_flag(const char* name) { return Title::FindFlag(text(name)); }
bool set_full_comp(bool save) { return Title::SetFullCompFlag(save); }
bool check_full_comp() { return CheckFullCompFlag(); }

// Any value is stored unchecked; a negative mode turns the page functions into no-ops until a
// valid one is set.
void set_mode(int32_t mode) { TitleData().mode = mode; }
void set_page_max(int32_t count) {
    title_data_t& d = TitleData();
    if (d.mode < 0) return;
    // Modes may be set up in any order: the list grows to reach this one, and the modes skipped
    // get a maximum of 0.
    if (d.page_max.size() < size_t(d.mode) + 1) d.page_max.resize(size_t(d.mode) + 1, 0);
    d.page_max[size_t(d.mode)] = count;
}
void set_page(int32_t page) { set_title_page(page); }
void back_page() { step_title_page(-1); }
void next_page() { step_title_page(1); }
int32_t get_mode() { return TitleData().mode; }
int32_t get_page() { return current_title_page(); }

void interrupt_skip() { SelectMenus().load_stop_reached = true; }

bool begin_staffroll(const char* name, bool dark) { return BeginStaffroll(name, dark); }

// Scripts find the functions by these exact texts, so the spelling, as in "LoadTitleScranbleData",
// and the leading underscores must stay as they are.
const script_api::row_t kRows[] = {
    DV_BINDING("LoadTitleScranbleData", &load_scramble),
    DV_BINDING("LoadTitleNameData", &load_names),
    DV_BINDING("LoadTitleBalloonData", &load_balloons),
    DV_BINDING("LoadTitlePageData", &load_pages),
    DV_BINDING("LoadTitleFlagData", &load_flags),
    DV_BINDING("ExitTitle", &ExitTitle),
    DV_BINDING("InitTitle", &InitTitle),
    DV_BINDING("_ExecTitle", &ExecTitle),
    DV_BINDING("CaptureTitle", &CaptureTitle),
    DV_BINDING("InitMouse", &InitTitleMouse),
    DV_BINDING("ActiveMouse", &ActivateTitleMouse),
    DV_BINDING("BeginAddTitleItem", &BeginAddTitleItem),
    DV_BINDING("_AddTitleItem", &add_item),
    DV_BINDING("EndAddTitleItem", &EndAddTitleItem),
    DV_BINDING("CaptureVisual", &capture_visual),
    DV_BINDING("_CallVisual", &call_visual),
    DV_BINDING("_MeMenu", &me_menu),
    DV_BINDING("_MeCall", &me_call),
    DV_BINDING("GetSave99Flag", &get_save99),
    DV_BINDING("SetSave99Flag", &set_save99),
    DV_BINDING("CheckFlag", &check_flag),
    DV_BINDING("SetFullCompFlag", &set_full_comp),
    DV_BINDING("CheckFullCompFlag", &check_full_comp),
    DV_BINDING("SetTitleMode", &set_mode),
    DV_BINDING("SetTitlePageMax", &set_page_max),
    DV_BINDING("SetTitlePage", &set_page),
    DV_BINDING("BackTitlePage", &back_page),
    DV_BINDING("NextTitlePage", &next_page),
    DV_BINDING("GetTitleMode", &get_mode),
    DV_BINDING("GetTitlePage", &get_page),
    DV_BINDING("InterruptSkip", &interrupt_skip),
    DV_BINDING("_BeginStaffroll", &begin_staffroll),
};

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const script_api::row_t> TitleBindings() { return kRows; }

void RegisterTitleBindings(lua_State* state) {
    for (const script_api::row_t& row : kRows) dunvel::lua::set_global_function(state, row.name, row.function);
}

// Copies `pattern` byte by byte and replaces the first integer conversion only: "item%02d_%d" with
// index 3 becomes "item03_%d". `pattern` must not be null; the callers here pass it through
// `text`.
std::optional<std::string> FormatTitleItemName(const char* pattern, int32_t index) {
    std::string out;
    bool substituted = false;
    for (const char* p = pattern; *p;) {
        // A "%" that starts no complete integer conversion is copied alone and the scan goes on
        // behind it. There is no "%%" escape: "%%d" with index 3 keeps the first sign, converts
        // the rest and gives "%3".
        if (*p == '%' && !substituted) {
            // flags, width, precision, then the integer conversion
            const char* q = p + 1;
            while (*q && std::strchr("-+ 0#", *q)) ++q;
            while (*q >= '0' && *q <= '9') ++q;
            if (*q == '.') {
                ++q;
                while (*q >= '0' && *q <= '9') ++q;
            }
            if (*q == 'd' || *q == 'i') {
                out += format_integer(std::string_view(p + 1, size_t(q - p - 1)), index);
                substituted = true;
                p = q + 1;
                if (out.size() > 255) return std::nullopt;
                continue;
            }
        }
        out.push_back(*p++);
        // The length is tested after each addition, so 255 bytes pass and the 256th ends the work
        // with no result.
        if (out.size() > 255) return std::nullopt;
    }
    return out;
}
