// Screenshots: the content rectangle of render target 0 (the scaled 1280 x
// 720 area, without the bars around it) saved in the format the user chose
// (`CaptureFormat`: 0 BMP, 1 JPEG, 3 PNG, 4 DDS, 6 DIB) into the screenshot
// folder "ss", named after the local time.
//
// Main thread only (it reads the device's render target).
#pragma once

#include "app/start/startup.h"

#include <cstddef>
#include <cstdint>

namespace dunvel::screenshot {

// Characters of the path buffer SaveScreenshot takes.
inline constexpr size_t kPathCapacity = 32768;

// The extension of a `CaptureFormat` value: ".bmp", ".jpg", ".png", ".dds",
// ".dib", and "." for any other value (which goes to the writer unchanged).
[[nodiscard]] const char16_t* CaptureExtension(uint32_t format);

// Saves the picture. `path` (kPathCapacity characters, or null): when it
// holds a path, that file is written, with the format's extension added
// when it has none; when it is empty the file is named
// "ss\YYMMDD_hhmmss.ext", with "(n)" before the extension from 1 on while a
// name is taken, and the chosen path is copied back into it. The file's
// folder is made with its parents. False when nothing was saved.
bool SaveScreenshot(char16_t* path);
// The same at a given local time.
bool SaveScreenshotAt(char16_t* path, const startup::local_time_t& when);

}  // namespace dunvel::screenshot
