// Item records of the menu model and the window menu.
#include "platform/win32.h"
#include "platform/win32/win32_menu_info.h"

#include <gtest/gtest.h>

#include <string>

namespace win32_menu_info_test {

// Checks reading, changing and inserting menu items through MENUITEMINFOA records, and the menu
// each window carries for its system commands. Most checks start from this two-level menu, where
// commands 10 and 11 sit in a submenu and 20 sits at the top, so a lookup by command from the top
// has to descend. Destroying the top menu also destroys the attached submenu, so the tests release
// only the handle returned here.
HMENU two_levels() {
    HMENU top = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 10, "ten");
    AppendMenuA(sub, MF_STRING, 11, "eleven");
    AppendMenuA(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "sub");
    AppendMenuA(top, MF_STRING, 20, "twenty");
    return top;
}

// Looks the item up by command, submenus included. The marker returned on failure keeps a missing
// item apart from one with empty text.
std::string text_of(HMENU menu, UINT id) {
    char buffer[64] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer;
    return GetMenuItemInfoA(menu, id, FALSE, &info) ? buffer : "<missing>";
}

TEST(MenuItemInfo, SetChangesOnlyTheNamedMembersBelowTheMenu) {
    HMENU menu = two_levels();
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    // The mask decides which members are applied, so the item keeps its command 10 although wID is
    // zero in this record.
    info.fMask = MIIM_STATE | MIIM_STRING;
    info.fState = MFS_GRAYED | MFS_DEFAULT;
    char text[] = "new ten";
    info.dwTypeData = text;
    ASSERT_TRUE(SetMenuItemInfoA(menu, 10, FALSE, &info));
    EXPECT_EQ(text_of(menu, 10), "new ten");
    // MFS_GRAYED is made of both the grayed and the disabled bit, so both come back beside the
    // default flag.
    EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), UINT(MF_GRAYED | MF_DISABLED | MF_DEFAULT));
    // EnableMenuItem keeps the default flag.
    EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), UINT(MF_DEFAULT));

    MENUITEMINFOA bitmap{};
    bitmap.cbSize = sizeof bitmap;
    bitmap.fMask = MIIM_BITMAP;
    bitmap.hbmpItem = HBMMENU_POPUP_CLOSE;
    ASSERT_TRUE(SetMenuItemInfoA(menu, 20, FALSE, &bitmap));
    EXPECT_EQ(text_of(menu, 20), "twenty") << "the text stays";
    MENUITEMINFOA read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_BITMAP | MIIM_STRING;
    // No text buffer is supplied, so the call only writes the length into cch: 6 for "twenty",
    // without the terminator.
    ASSERT_TRUE(GetMenuItemInfoA(menu, 20, FALSE, &read));
    EXPECT_EQ(read.hbmpItem, HBMMENU_POPUP_CLOSE);
    EXPECT_EQ(read.cch, 6u) << "the length without a buffer";

    EXPECT_FALSE(SetMenuItemInfoA(menu, 99, FALSE, &info));
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
    DestroyMenu(menu);
}

TEST(MenuItemInfo, InsertPutsTheItemBeforeTheOneItNames) {
    HMENU menu = two_levels();
    HMENU sub = GetSubMenu(menu, 0);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING;
    info.wID = 12;
    char text[] = "twelve";
    info.dwTypeData = text;
    // With TRUE the number is a position: 12 goes in at index 1 and pushes 11 to index 2.
    ASSERT_TRUE(InsertMenuItemA(sub, 1, TRUE, &info));
    EXPECT_EQ(GetMenuItemID(sub, 1), 12u);
    EXPECT_EQ(GetMenuItemID(sub, 2), 11u);
    info.wID = 13;
    ASSERT_TRUE(InsertMenuItemA(sub, 40, TRUE, &info)) << "past the end appends";
    EXPECT_EQ(GetMenuItemID(sub, 3), 13u);
    info.wID = 9;
    // With FALSE the number is a command. Item 10 is found inside the submenu although the top
    // menu is passed, so the submenu then reads 9, 10, 12, 11, 13.
    ASSERT_TRUE(InsertMenuItemA(menu, 10, FALSE, &info)) << "by command, in the menu that holds it";
    EXPECT_EQ(GetMenuItemID(sub, 0), 9u);
    DestroyMenu(menu);
}

TEST(MenuItemInfo, TheWindowMenuHoldsCloseAndTakesEnableMenuItem) {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "WindowMenuTestWindow";
        return RegisterClassExA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND window = CreateWindowExA(0, "WindowMenuTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetSystemMenu(window, FALSE), menu) << "one per window";
    // A state of 0 means the close item is present and enabled, as a missing item would give a
    // different value.
    EXPECT_EQ(GetMenuState(menu, UINT(SC_CLOSE), MF_BYCOMMAND), 0u);
    EnableMenuItem(menu, UINT(SC_CLOSE), MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    EXPECT_EQ(GetMenuState(GetSystemMenu(window, FALSE), UINT(SC_CLOSE), MF_BYCOMMAND), UINT(MF_DISABLED | MF_GRAYED));
    // Passing TRUE discards the changed menu and returns null, so the menu has to be fetched again
    // before its state is read.
    EXPECT_EQ(GetSystemMenu(window, TRUE), nullptr);
    EXPECT_EQ(GetMenuState(GetSystemMenu(window, FALSE), UINT(SC_CLOSE), MF_BYCOMMAND), 0u) << "reverted";
    EXPECT_EQ(GetSystemMenu(nullptr, FALSE), nullptr);
    DestroyWindow(window);
}

}  // namespace win32_menu_info_test
