// A script host over a temporary program folder: scripts are written as loose
// files under "script\", the log is captured from the debugger output, and the
// host, the variables and the process stack are torn down after each test.
#pragma once

#include "engine/path.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_reset.h"
#include "script/host/script_vars.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        root_.write("program/readme.txt", "");
        platform::testing::capture_debug_output(true);
        (void)platform::testing::take_debug_output();
    }
    void TearDown() override {
        ShutdownScriptHost();
        ResetInitFlag();
        StartScriptName().clear();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        platform::testing::capture_debug_output(false);
        platform::set_program_folder(u"");
        ResetPathTables();
    }

    // Writes "script/<name>.scb".
    void script(const std::string& name, const std::string& text) {
        root_.write("program/script/" + name + ".scb", text);
    }
    // What was logged since the last call, in UTF-8.
    static std::string log() {
        const std::u16string wide = platform::testing::take_debug_output();
        std::string out;
        for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    // Lines in order, each found after the one before.
    static void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
        size_t at = 0;
        for (const std::string& piece : pieces) {
            const size_t found = text.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" missing or out of order in:\n" << text;
            at = found + piece.size();
        }
    }
    static bool call(const std::string& name) {
        ScriptCallRequest request;
        request.name = name;
        return GetScriptHost()->CallFunction(request);
    }

    testsupport::temp_folder root_;
};

}  // namespace scripttest
