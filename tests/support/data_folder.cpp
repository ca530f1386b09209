/*
 * Redirects the program, documents and temp folders to temporary ones while a data_folder lives,
 * and turns its writes into files below the program folder. The constructor sets the folders
 * before it resets the archives and registers the path tables, then starts capturing the log. The
 * destructor stops the capture, resets the tables and sets the folder overrides to empty. These
 * settings are process-wide, so two live objects would overwrite each other's.
 */
#include "support/data_folder.h"

#include "platform/win32/win32_text.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_folders.h"

#include <filesystem>

namespace testsupport {

namespace {

std::string utf8(const std::u16string& text) {
    if (text.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly n bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

data_folder::data_folder() {
    platform::set_program_folder(program_.wide());
    platform::testing::set_documents_folder(user_.wide());
    platform::testing::set_temp_folder(user_.wide());
    ResetArchives();
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    LogEnabled = 1;
    platform::testing::capture_debug_output(true);
    // Drops text captured so far, so the first take_log starts after the setup.
    platform::testing::take_debug_output();
}

data_folder::~data_folder() {
    platform::testing::capture_debug_output(false);
    ResetPathTables();
    platform::set_program_folder(u"");
    platform::testing::set_documents_folder(u"");
    platform::testing::set_temp_folder(u"");
}

void data_folder::write(std::string_view name, const std::vector<uint8_t>& bytes) const {
    program_.write("data/" + std::string(name) + ".dat", bytes);
}

void data_folder::remove(std::string_view name) const {
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove(program_.path() / "data" / (std::string(name) + ".dat"), ec);
}

std::string data_folder::take_log() const { return utf8(platform::testing::take_debug_output()); }

}  // namespace testsupport
