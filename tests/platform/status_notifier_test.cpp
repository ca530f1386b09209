// The notification area over a private session bus: a bus of the test's own
// (dbus-daemon with a temporary configuration) and a watcher of its own, so
// no desktop is needed.
#include "platform/win32/win32_shell_window.h"

#include "platform/testing.h"
#include "platform/win32.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Tests the tray icon over a real dbus-daemon started for the purpose, with the desktop's two
// roles played by the test itself. private_bus starts the daemon and publishes its address in the
// environment, fake_watcher owns the watcher's name and records the service of each item that
// registers, and call and string_property then address that service as a host would. Clicks go out
// as method calls on the bus and are read back from the window's message queue by tray_messages.
// The order matters: the bus comes first, one add is tried while no watcher exists, and the host
// connects only once an item is registered.
extern char** environ;

namespace status_notifier_test {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// A session bus that lives as long as the object; DBUS_SESSION_BUS_ADDRESS
// names it meanwhile.
class private_bus {
public:
    // A failure on the way leaves address_ empty, which is how the caller learns of it; the
    // destructor copes with a half-built object.
    private_bus() {
        char pattern[] = "/tmp/dv_bus_XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        const std::string config = folder_ + "/bus.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it. With unix:dir= the daemon picks a fresh socket
        // name inside the folder, so the folder holds everything that has to be cleaned up.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n";
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // --print-address writes to standard output, which becomes the pipe's write end in the
        // child.
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its notes on limits
        std::string config_arg = "--config-file=" + config;
        // --nofork keeps the daemon in the spawned process itself, so pid_ is the one to signal
        // and wait for. config_arg must outlive the spawn, since argv only points into it.
        std::vector<char*> argv{const_cast<char*>(kDaemon), config_arg.data(), const_cast<char*>("--nofork"),
                                const_cast<char*>("--print-address"), nullptr};
        const bool started = posix_spawn(&pid_, kDaemon, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the write end: with it open, a daemon that exits
        // without printing would never cause an end of file, and the read below would block for
        // ever.
        close(pipe_ends[1]);
        // After a failed spawn the value of pid_ is unspecified, and the destructor must not
        // signal a stray process.
        if (!started) pid_ = -1;
        FILE* out = fdopen(pipe_ends[0], "r");
        char line[512] = {};
        // The read blocks until the daemon has printed its line or has exited, so no polling is
        // needed.
        if (out && started && std::fgets(line, sizeof line, out)) {
            address_ = line;
            while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
        }
        if (out) std::fclose(out);
        if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    // The daemon is reaped before its folder goes, because its socket lives there.
    ~private_bus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The test is for a positive pid because kill(-1) would signal every process the user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    const std::string& address() const { return address_; }

private:
    std::string folder_, address_;
    pid_t pid_ = -1;
};

// Returns a registered connection, or null when opening or registering fails. A private connection
// is used because libdbus would hand out one shared connection for the same address, while the
// watcher and the host need to be two separate peers. The caller ends it with disconnect.
DBusConnection* connect(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    // Registering gives the connection its unique name; the bus routes nothing for it before that.
    if (c && !dbus_bus_register(c, &error)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
    dbus_error_free(&error);
    // With this setting on, libdbus ends the process when the bus goes away, which would take the
    // whole test run with it.
    if (c) dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

// libdbus requires a private connection to be closed before its last reference is dropped.
void disconnect(DBusConnection* c) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

// The desktop's side: a watcher that takes every item and remembers its name.
class fake_watcher {
public:
    // Claims the name and installs the handler before the pump starts, so no registration can
    // arrive ahead of its handler. Without a connection there is no thread and ready() stays
    // false.
    explicit fake_watcher(const std::string& address) : connection_(connect(address)) {
        if (!connection_) return;
        DBusError error;
        dbus_error_init(&error);
        // Without queueing, a name that is already taken is reported at once, and ready_ accepts
        // nothing but primary ownership.
        const int owned = dbus_bus_request_name(connection_, "org.kde.StatusNotifierWatcher",
                                                DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        static const DBusObjectPathVTable table{nullptr, &fake_watcher::handle, nullptr, nullptr, nullptr, nullptr};
        ready_ = owned == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
                 dbus_connection_register_object_path(connection_, "/StatusNotifierWatcher", &table, this);
        // A thread of its own lets the watcher answer while the test's thread is inside a call.
        // The 20 ms limit on each wait bounds how long the destructor's join can take; the loop
        // also ends when the connection is lost.
        pump_ = std::thread([this] {
            while (!stop_ && dbus_connection_read_write_dispatch(connection_, 20)) {
            }
        });
    }
    // The pump uses the connection until it is joined, so the connection is closed last.
    ~fake_watcher() {
        stop_ = true;
        if (pump_.joinable()) pump_.join();
        if (connection_) disconnect(connection_);
    }
    bool ready() const { return ready_; }
    // Returns a copy made under the lock, because the pump thread may append at the same time.
    std::vector<std::string> items() {
        std::lock_guard guard(lock_);
        return items_;
    }

private:
    // Runs on the pump thread. Whatever is not a registration is handed back to libdbus, which
    // answers an unhandled method call with an error.
    static DBusHandlerResult handle(DBusConnection* c, DBusMessage* m, void* data) {
        if (!dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem"))
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        auto* self = static_cast<fake_watcher*>(data);
        const char* service = nullptr;
        // service points into the message and is valid only as long as it, so push_back makes a
        // string of it here. Repeated names are kept, which makes items() a count of
        // registrations. With other arguments nothing is recorded, but the caller still gets its
        // reply.
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
            std::lock_guard guard(self->lock_);
            self->items_.push_back(service);
        }
        DBusMessage* reply = dbus_message_new_method_return(m);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* connection_;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when the lock and the list declared below already exist,
    // and joined before any member is destroyed.
    std::thread pump_;
    std::mutex lock_;
    std::vector<std::string> items_;
};

// A host's call on the item; the reply, or null.
DBusMessage* call(DBusConnection* c, const std::string& service, const char* interface, const char* method,
                  const char* a = nullptr, const char* b = nullptr) {
    DBusMessage* m = dbus_message_new_method_call(service.c_str(), "/StatusNotifierItem", interface, method);
    // Two strings serve the Properties calls. With neither given, a pair of int32 coordinates is
    // sent, as the item's click methods take them.
    if (a && b) {
        dbus_message_append_args(m, DBUS_TYPE_STRING, &a, DBUS_TYPE_STRING, &b, DBUS_TYPE_INVALID);
    } else if (!a) {
        const dbus_int32_t x = 10, y = 20;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
    }
    DBusError error;
    dbus_error_init(&error);
    // Waits at most five seconds. An error reply comes back as null just as a timeout does; a
    // reply that is not null belongs to the caller.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, 5000, &error);
    dbus_error_free(&error);
    dbus_message_unref(m);
    return reply;
}

// Failures come back as marker texts instead of an empty string, so a failed comparison shows
// whether the reply or its type was wrong.
std::string string_property(DBusConnection* c, const std::string& service, const char* name) {
    DBusMessage* reply = call(c, service, "org.freedesktop.DBus.Properties", "Get", "org.kde.StatusNotifierItem", name);
    if (!reply) return "<no reply>";
    std::string out = "<not a string>";
    DBusMessageIter iter, variant;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        // Get wraps the value in a variant, so the string sits one level down. The text belongs to
        // the reply and is copied into out before the reply is released.
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&variant, &text);
            out = text;
        }
    }
    dbus_message_unref(reply);
    return out;
}

// The callback messages that reached the window, waiting a little for them.
std::vector<LPARAM> tray_messages(HWND window, UINT callback, size_t expected) {
    // Returns as soon as enough messages have come, or with fewer after five seconds, so that the
    // caller's comparison fails instead of hanging. The filter from callback to callback leaves
    // other messages in the queue. Surplus messages are returned too, because the inner loop
    // drains all that match.
    std::vector<LPARAM> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < expected && std::chrono::steady_clock::now() < until) {
        MSG msg{};
        while (PeekMessageA(&msg, window, callback, callback, PM_REMOVE)) out.push_back(msg.lParam);
        if (out.size() < expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

TEST(StatusNotifier, TheIconLivesOnTheSessionBusAndItsClicksReachTheWindow) {
    if (access(kDaemon, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    platform::set_headless_windows(true);
    platform::testing::set_tray_watcher(false);
    // Capturing starts here and what has piled up is discarded, so the text looked for below comes
    // from the failed add.
    platform::testing::capture_debug_output(true);
    (void)platform::testing::take_debug_output();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NotifierTestWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "NotifierTestWindow", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    NOTIFYICONDATAA data{};
    data.cbSize = 508;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = 1035;
    data.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(102));
    std::strcpy(data.szTip, "tip \x83\x81\x83\x82");  // "tip メモ" in code page 932
    {
        // The watcher is declared after the bus and so is destroyed first, while the daemon still
        // runs.
        private_bus bus;
        ASSERT_FALSE(bus.address().empty());

        // A bus without a watcher: the add fails as with no bus at all.
        EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        EXPECT_NE(platform::testing::take_debug_output().find(u"tray unavailable"), std::u16string::npos);
        EXPECT_TRUE(platform::tray_icons().empty());

        fake_watcher watcher(bus.address());
        ASSERT_TRUE(watcher.ready());
        ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
        EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));  // the same id twice
        ASSERT_EQ(watcher.items().size(), 1u);
        const std::string service = watcher.items()[0];
        ASSERT_EQ(platform::tray_icons().size(), 1u);

        DBusConnection* host = connect(bus.address());
        ASSERT_NE(host, nullptr);
        // The code page 932 pairs 83 81 and 83 82 have to arrive as e3 83 a1 and e3 83 a2, since
        // strings on D-Bus are UTF-8.
        EXPECT_EQ(string_property(host, service, "Title"), "tip \xe3\x83\xa1\xe3\x83\xa2");
        EXPECT_EQ(string_property(host, service, "Status"), "Active");
        EXPECT_EQ(string_property(host, service, "Category"), "ApplicationStatus");
        // An unknown property is answered with an error, which call turns into null.
        EXPECT_EQ(string_property(host, service, "Unknown"), "<no reply>");
        DBusMessage* all = call(host, service, "org.freedesktop.DBus.Properties", "GetAll", "org.kde.StatusNotifierItem", "");
        if (all) {
            EXPECT_STREQ(dbus_message_get_signature(all), "a{sv}");
            dbus_message_unref(all);
        } else {
            ADD_FAILURE() << "GetAll has no reply";
        }

        std::strcpy(data.szTip, "memo");
        // With NIF_TIP as the only flag the tip alone is changed; hWnd and uID still say which
        // icon is meant.
        data.uFlags = NIF_TIP;
        ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
        EXPECT_EQ(string_property(host, service, "Title"), "memo");

        // Clicks on the icon: the window's callback message with the mouse message.
        for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
            DBusMessage* reply = call(host, service, "org.kde.StatusNotifierItem", method);
            EXPECT_NE(reply, nullptr) << method;
            if (reply) dbus_message_unref(reply);
        }
        // The expected order is that of the calls: Activate gives the left button, ContextMenu the
        // right and SecondaryActivate the middle one.
        EXPECT_EQ(tray_messages(window, 1035, 3),
                  (std::vector<LPARAM>{WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP}));

        // Deleting the icon takes its name off the bus.
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
        EXPECT_TRUE(platform::tray_icons().empty());
        DBusError error;
        dbus_error_init(&error);
        // Asks the daemon itself who owns the name, so the check does not rest on the library's
        // own list of icons.
        EXPECT_FALSE(dbus_bus_name_has_owner(host, service.c_str(), &error));
        dbus_error_free(&error);
        disconnect(host);
    }
    platform::testing::capture_debug_output(false);
    DestroyWindow(window);
    UnregisterClassA("NotifierTestWindow", nullptr);
}

}  // namespace status_notifier_test
