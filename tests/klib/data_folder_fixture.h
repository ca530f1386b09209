// A test's own program folder for data files (loose under data\ or in a
// mounted archive), with the log captured.
#pragma once

#include "engine/archive.h"
#include "engine/pak_format.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_thread.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace klibtest {

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetArchives();
        ResetPathTables();
        platform::set_program_folder(dir.wide());
        RegisterPathTables(u"Maker\\trelvash");
        platform::testing::capture_debug_output(true);
    }
    void TearDown() override {
        platform::testing::capture_debug_output(false);
        ResetArchives();
        ResetPathTables();
        platform::set_program_folder(u"");
    }

    // A loose data file: data\<name>.dat under the program folder.
    void write_data(std::string_view name, const std::vector<uint8_t>& bytes) {
        dir.write("data/" + std::string(name) + ".dat", bytes);
    }
    // An archive "content.pak" holding data\<name>.dat for each file given, mounted.
    void mount_data(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        std::vector<dunvel::pak::source_file> sources;
        for (const auto& [name, bytes] : files) {
            dunvel::pak::source_file f;
            f.path = u"data\\" + std::u16string(name.begin(), name.end()) + u".dat";
            f.data = bytes;
            f.created = f.accessed = f.written = FILETIME{1000, 0};
            sources.push_back(std::move(f));
        }
        std::vector<uint8_t> image;
        std::string reason;
        ASSERT_TRUE(dunvel::pak::build_archive(sources, 0, 6, image, reason)) << reason;
        dir.write("content.pak", image);
        ASSERT_TRUE(MountArchives(dir.wide("*.pak").c_str()));
        std::vector<HANDLE> events = GetMountEvents();
        ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), TRUE, 10000),
                  WAIT_OBJECT_0);
    }

    // The captured log, one entry per line without its CR LF. An engine line
    // "<source>(-1): error: text" comes back as "error: text" after its source
    // is checked to end with `source`; other lines come back whole.
    std::vector<std::string> log_lines(std::string_view source) {
        const std::u16string wide = platform::testing::take_debug_output();
        std::vector<std::string> lines;
        std::string line;
        for (char16_t c : wide) {
            if (c == u'\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(strip_source(line, source));
                line.clear();
            } else {
                line.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            }
        }
        if (!line.empty()) lines.push_back("(unended) " + line);
        return lines;
    }

    testsupport::temp_folder dir;

private:
    static std::string strip_source(const std::string& line, std::string_view source) {
        const size_t mark = line.find("(-1): ");
        if (mark == std::string::npos) return line;
        std::string path = line.substr(0, mark);
        for (char& c : path)
            if (c == '\\') c = '/';
        if (!std::string_view(path).ends_with(source)) return "(from " + path + ") " + line.substr(mark + 6);
        return line.substr(mark + 6);
    }
};

}  // namespace klibtest
