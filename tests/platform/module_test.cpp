/*
 * Checks the Win32-style module and version-resource calls by pointing them at the running test
 * program itself. The path from executable feeds version_block, which loads the resource bytes
 * that the version tests then search with query_string or VerQueryValueW. GetLastError is read
 * straight after the call it belongs to, before another call can replace it. The last test changes
 * a process-wide program folder and must put it back, because the other tests depend on the path
 * reported here.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The call returns the length without the terminating zero, so resizing to it leaves just the
// path. A failed call returns 0 and gives an empty string.
std::u16string executable() {
    std::u16string path(32768, u'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), 32768));
    return path;
}

std::unique_ptr<BYTE[]> version_block() {
    const std::u16string path = executable();
    // Starts at 1 so that the check for 0 below shows the size call wrote to it.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::unique_ptr<BYTE[]> block(new BYTE[size]);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.get()));
    return block;
}

std::u16string query_string(const BYTE* block, const char16_t* subBlock) {
    LPVOID data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block, subBlock, &data, &length)) return u"<none>";
    std::u16string text(length, u'\0');
    std::memcpy(text.data(), data, length * sizeof(char16_t));
    EXPECT_EQ(text.back(), u'\0');  // the length counts the terminating zero
    text.pop_back();
    return text;
}

TEST(Modules, NoLibraryCanBeLoaded) {
    EXPECT_EQ(LoadLibraryW(u"\\usr\\lib\\Shcore.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryExW(u"mlang.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A null name is reported as a bad argument, not as a module that was not found.
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetProcAddress(nullptr, "SetDllDirectoryA"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Modules, ExecutablePathIsTheRunningProgramWithBackslashes) {
    char native[4096];
    const ssize_t n = readlink("/proc/self/exe", native, sizeof native);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the end comes from n. Widening byte by byte matches
    // the reported path as long as that path is ASCII.
    std::u16string expected(native, native + n);
    for (auto& c : expected)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(executable(), expected);

    // Five places hold four characters and the zero. On truncation the call returns the buffer
    // size, 5, not the 4 characters copied.
    char16_t small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), expected.substr(0, 4));
}

TEST(Modules, SystemDirectoryReportsTheSizeItNeeds) {
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    std::u16string dir(needed, u'\0');
    EXPECT_EQ(GetSystemDirectoryW(dir.data(), needed), needed - 1);
    dir.resize(needed - 1);
    EXPECT_EQ(dir, u"\\usr\\lib");
}

TEST(VersionResource, RootTranslationAndStrings) {
    const auto block = version_block();
    LPVOID data = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.get(), u"\\", &data, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);

    ASSERT_TRUE(VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &data, &length));
    ASSERT_EQ(length, 4u);
    const auto* pair = static_cast<const BYTE*>(data);
    // The pair is stored low byte first: 0x11 and 0x04 give 0x0411. Together the two numbers spell
    // the table key 041104b0 used below.
    EXPECT_EQ(pair[0] | pair[1] << 8, 0x0411);
    EXPECT_EQ(pair[2] | pair[3] << 8, 0x04B0);

    EXPECT_EQ(query_string(block.get(), u"\\StringFileInfo\\041104b0\\InternalName"), u"trelvash_27");
    // Names and the table key compare without regard to case.
    EXPECT_EQ(query_string(block.get(), u"\\stringfileinfo\\041104B0\\productname"),
              query_string(block.get(), u"\\StringFileInfo\\041104b0\\ProductName"));
    // The joined path is a temporary that lives until the end of the full expression, so its c_str
    // stays valid during the query.
    for (const char16_t* name : {u"FileDescription", u"ProductName", u"CompanyName", u"LegalCopyright"})
        EXPECT_NE(query_string(block.get(), (u"\\StringFileInfo\\041104b0\\" + std::u16string(name)).c_str()), u"")
            << std::string(name, name + std::char_traits<char16_t>::length(name));
}

TEST(VersionResource, MissingEntriesAndOtherFilesFail) {
    const auto block = version_block();
    EXPECT_EQ(query_string(block.get(), u"\\StringFileInfo\\041104b0\\NoSuchName"), u"<none>");
    EXPECT_EQ(query_string(block.get(), u"\\StringFileInfo\\040904b0\\ProductName"), u"<none>");
    EXPECT_EQ(query_string(block.get(), u"\\StringFileInfo\\0411zz04\\ProductName"), u"<none>");
    // This path stops at a block and names no value. The error is still the lookup's own, since
    // query_string returns at once on failure.
    EXPECT_EQ(query_string(block.get(), u"\\VarFileInfo"), u"<none>");
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(u"\\usr\\lib\\kernel32.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    BYTE small[16];
    EXPECT_FALSE(GetFileVersionInfoW(executable().c_str(), 0, sizeof small, small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

TEST(Modules, ProgramFolderGivenToTheProgramStandsForTheExecutablesFolder) {
    char16_t real[1024];
    ASSERT_GT(GetModuleFileNameW(nullptr, real, 1024), 0u);
    const std::u16string exe(real);
    const std::u16string name = exe.substr(exe.find_last_of(u'\\') + 1);
    // Forward slashes are given here, but the reported path has backslashes.
    platform::set_program_folder(u"/srv/content/");
    char16_t moved[1024];
    GetModuleFileNameW(nullptr, moved, 1024);
    EXPECT_EQ(std::u16string(moved), u"\\srv\\content\\" + name);
    DWORD handle = 0;
    EXPECT_GT(GetFileVersionInfoSizeW(moved, &handle), 0u);  // still the program's own resource
    // The setting outlives this test, so it is undone here and the real path is checked again.
    platform::set_program_folder(u"");
    GetModuleFileNameW(nullptr, moved, 1024);
    EXPECT_EQ(std::u16string(moved), exe);
}
