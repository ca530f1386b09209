// What the message windows ask of the story parts around them that have
// their own homes: the speaker name table and the message log (the face of
// the entry under construction and its commit), the window's font, the frame
// loader that sets the window layout, and the backlog view.
//
// With nothing registered the windows see a story without those parts: one
// speaker record for every name (format "%s", no indent, white), the
// message font of the settings at the window's own height, the default
// layout of a window without a frame sprite, no backlog and no log.
//
// Main thread only.
#pragma once

#include "device/font.h"

#include <cstdint>
#include <string>

namespace message_services {

// How a speaker's name is shown: its format holds one "%s" for the name.
struct speaker_record {
    std::string format = "%s";
    int32_t indent = 0;  // character cells to the right
    D3DCOLOR colour = 0xFFFFFFFF;
};

class neighbours_i {
public:
    virtual speaker_record FindSpeakerName(const std::string& name);
    // Gives the current window its text object when it has none.
    virtual void CreateMessageFont();
    // Sets the current window's layout when its text top y is 0; true when
    // the window has a frame sprite.
    virtual bool LoadMessageFrame();
    [[nodiscard]] virtual bool BacklogExists() { return false; }
    [[nodiscard]] virtual bool BacklogOpen() { return false; }
    // The log's entry under construction takes the face.
    virtual void LogFace(const std::string& face) { (void)face; }
    // The window is drawn shown: its entry goes into the log.
    virtual void CommitLogEntry() {}
    // The current window's frame sprite at this alpha, and the button bar.
    virtual void DrawFrameSprite(int32_t alpha) { (void)alpha; }
    virtual void DrawButtonBar() {}

protected:
    ~neighbours_i() = default;
};

// The message log's (MessageLogNeighbours, script/message/message_log.h)
// unless others are registered. Register (null: the defaults above) and
// return the previous registration. A registered object must outlive its
// registration.
neighbours_i* set_neighbours(neighbours_i* neighbours);
neighbours_i& neighbours();

// The default layout of window `window` when its text top y is 0: what a
// window without a frame sprite uses.
void SetDefaultWindowLayout(int window);

}  // namespace message_services
