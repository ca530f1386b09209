#include "support/data_folder.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32_folders.h"

#include <filesystem>

namespace testsupport {

namespace {

std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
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
    std::error_code ec;
    std::filesystem::remove(program_.path() / "data" / (std::string(name) + ".dat"), ec);
}

std::string data_folder::take_log() const { return utf8(platform::testing::take_debug_output()); }

}  // namespace testsupport
