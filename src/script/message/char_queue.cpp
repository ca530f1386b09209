/*
 * Plays message text out over time by stamping each queued draw with a reveal time and drawing it
 * once the play clock reaches that time. Queueing moves the reveal clock on and places the text
 * end cursor; RevealCharacters moves the play clock. Both clocks count seconds from the last
 * clear, in one shared queue. Drawn entries stay queued, marked by a negative reveal time, until
 * ClearCharacterQueue.
 */
#include "script/message/char_queue.h"

#include "app/settings.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"

#include <algorithm>
#include <iterator>

namespace {
CharacterQueue g_queue;
}

CharacterQueue& Characters() { return g_queue; }

double TextSpeedTable(uint32_t index) {
    static const double table[13] = {0.115, 0.095, 0.08,  0.065, 0.05,   0.04, 0.03,
                                     0.02,  0.015, 0.01,  0.005, 0.0025, 0.0};
    // An index above 12 takes the last entry, 0.0, which means no delay.
    return table[std::min<uint32_t>(index, 12)];
}

double SecondsPerCharacter() {
    const double speed = MessageText().text_speed;
    if (speed >= 0.0) return speed;
    return TextSpeedTable(dunvel::settings::Settings().TextSpeed);
}

// The text end cursor is left where it was.
void ClearCharacterQueue() {
    g_queue.entries.clear();
    g_queue.reveal_clock = 0.0;
    g_queue.play_clock = 0.0;
}

void QueueCharacterDraw(MessageLineDraw draw, int32_t x, int32_t y, D3DFont* text_object, D3DCOLOR colour,
                        std::string_view text, bool advance) {
    CharacterDraw entry;
    entry.draw = draw;
    entry.x = x;
    entry.y = y;
    if (text_object) {
        ++text_object->refcount;
        entry.text_object = std::make_unique<font_ref>(text_object);
    }
    entry.colour = colour;
    entry.text.assign(text);
    entry.reveal = g_queue.reveal_clock;
    g_queue.entries.push_back(std::move(entry));
    // With 0.05 seconds per character, advancing draws are stamped 0, 0.05 and 0.10. A draw that
    // does not advance shares its time with the next one queued.
    if (advance) g_queue.reveal_clock += SecondsPerCharacter();
    SetTextEndCursor(x, y, text_object, text);
}

void SetTextEndCursor(int32_t x, int32_t y, D3DFont* text_object, std::string_view text) {
    if (message_services::neighbours().BacklogExists()) return;
    const MessageMeasures m = GetMessageMeasures();
    int32_t cell = 0;
    int32_t baseline = 0;
    if (text_object && text_object->shared) {
        cell = static_cast<int32_t>(text_object->shared->desc.logfont.lfHeight);
        baseline = text_object->shared->baseline_offset;
    }
    if (cell == 0) cell = m.cell;
    const auto n = static_cast<int64_t>(text.size());
    // Two bytes count as one cell and an odd byte is dropped: x 100, cell 24 and 4 bytes give 48 +
    // 18 + 100 = 166.
    g_queue.end_x = static_cast<int32_t>(static_cast<double>(n / 2) * cell + 0.75 * cell + x);
    g_queue.end_y = y + baseline;
}

POINT GetTextEndPoint() {
    const MessageTextState& st = MessageText();
    if (st.draw_point_x == 0x7FFFFFFF) return POINT{g_queue.end_x, g_queue.end_y};
    const MessageMeasures m = GetMessageMeasures();
    const MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const auto q = static_cast<int32_t>(m.scale * 0.25);
    const double px = w.word_plane ? w.word_plane->x : static_cast<double>(m.area.left);
    const double py = w.word_plane ? w.word_plane->y : static_cast<double>(m.area.top);
    // The plane's position is subtracted here because PlaceEnterCursor adds it back.
    const auto x = g_queue.end_x + static_cast<int32_t>(st.draw_point_x * m.scale + m.area.left) -
                   static_cast<int32_t>(px) - q;
    const auto y = g_queue.end_y + static_cast<int32_t>(st.draw_point_y * m.scale + m.area.top) -
                   static_cast<int32_t>(py) - q - m.ruby;
    return POINT{x, y};
}

bool AllCharactersShown() {
    return std::none_of(g_queue.entries.begin(), g_queue.entries.end(),
                        [](const CharacterDraw& e) { return e.reveal >= 0.0; });
}

// Drawn entries keep their -1, so nothing is drawn twice. The drawing itself waits for the next
// RevealCharacters.
void RevealAllCharacters() {
    for (CharacterDraw& e : g_queue.entries)
        if (e.reveal > 0.0) e.reveal = 0.0;
}

bool RevealCharacters(double step) {
    g_queue.play_clock += step;
    if (AllCharactersShown()) return false;
    // Without a target nothing is marked drawn, so the entries that are due stay queued for the
    // next call.
    if (!BeginMessageTextTarget()) return true;
    // A draw may queue nothing, but keep to indexes all the same.
    for (size_t i = 0; i < g_queue.entries.size(); ++i) {
        CharacterDraw& e = g_queue.entries[i];
        if (e.reveal < 0.0 || e.reveal > g_queue.play_clock) continue;
        D3DFont* font = e.text_object ? e.text_object->get() : nullptr;
        if (e.draw) e.draw(e.x, e.y, font, e.colour, nullptr, e.text);
        e.reveal = -1.0;
        // Gives up the font reference now, as the entry itself lives on until the clear.
        e.text_object.reset();
    }
    return !AllCharactersShown();
}
