/*
 * Shows an icon in the desktop's notification area by serving a StatusNotifierItem object over a
 * D-Bus connection of its own. open() connects, claims a bus name and lets start() export the
 * object and announce it to the watcher. From then on a pump thread passes incoming calls to
 * handle(), which answers property reads itself and turns clicks into window messages through
 * post(). set_tip() runs on its caller's thread and shares the title with the pump thread, under a
 * mutex. Destruction stops that thread before it closes the connection.
 */
#include "platform/win32/win32_status_notifier.h"

#include "platform/gdi/gdi_face.h"
#include "platform/win32/win32_text.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
// Milliseconds start() waits for the watcher's answer to the registration.
constexpr int kCallTimeoutMs = 2000;
// A themed icon every desktop has: the program carries no icon pictures.
constexpr const char* kIconName = "applications-games";

constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// The bus takes UTF-8 only (invalid text would end the connection); the
// notification area's callers hold code page 932.
std::string to_utf8(const std::string& text) {
    std::string out = platform::gdi::cp932_to_utf8(text.c_str());
    // Text that does not come out as valid UTF-8 is given up whole, so a bad tip costs the title
    // and not the connection.
    return dbus_validate_utf8(out.c_str(), nullptr) ? out : std::string();
}

// glibc's name is the part of argv[0] after the last slash: /usr/bin/game gives "game". A file
// name may hold arbitrary bytes, so one that is not UTF-8 falls back to a fixed word, as an empty
// one does.
std::string program_id() {
    const char* name = program_invocation_short_name;
    return name && *name && dbus_validate_utf8(name, nullptr) ? name : "program";
}

// libdbus wants the address of the value, here of a char pointer, hence the local p. It copies the
// characters into the message, so a temporary may be passed. The text must already be valid UTF-8.
void append_string(DBusMessageIter* iter, const std::string& text) {
    const char* p = text.c_str();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &p);
}

// Owns the connection from construction on, so an item dropped halfway through open() closes it
// too. libdbus and the pump thread both hold the object's address, which must not change until the
// thread has been joined.
class dbus_item final : public status_notifier_item {
public:
    // The title is stored as given and must already be UTF-8; set_tip() converts its text itself.
    dbus_item(DBusConnection* connection, HWND window, UINT id, UINT callback, std::string title)
        : connection_(connection), window_(window), id_(id), callback_(callback), title_(std::move(title)) {}

    // The order matters: the thread dispatches on the connection and calls handle() with this
    // object, so it has to be gone before either is. libdbus requires a private connection to be
    // closed explicitly before its last reference is dropped.
    ~dbus_item() override {
        stop_ = true;
        // Not joinable when open() gave up before start() launched the thread.
        if (pump_.joinable()) pump_.join();
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }

    // Exports the object, then starts the pump, then registers, in that order: a host may ask for
    // the properties before the watcher's reply arrives, and the blocking call below does not
    // dispatch such requests itself. On false the thread may already be running; the destructor
    // ends it.
    bool start(const std::string& name) {
        // The empty first slot is the unregister callback: libdbus does not own the item it gets
        // as user data, so it has nothing to release.
        static const DBusObjectPathVTable table{nullptr, &dbus_item::handle, nullptr, nullptr, nullptr, nullptr};
        if (!dbus_connection_register_object_path(connection_, kItemPath, &table, this)) return false;
        pump_ = std::thread([this] {
            // Each round waits at most 50 ms for traffic, so stop_ is noticed even on a silent
            // bus. The call returns false once a disconnect has been processed, which ends the
            // thread early.
            while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
            }
        });
        // The watcher is told the bus name alone, so the object has to sit at the conventional
        // path in kItemPath.
        DBusMessage* call = dbus_message_new_method_call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
        if (!call) return false;
        const char* service = name.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kCallTimeoutMs, &error);
        dbus_message_unref(call);
        // Null stands for a timeout, a lost connection and an error answer alike; the error's text
        // is allocated and has to be freed.
        if (!reply) {
            dbus_error_free(&error);
            return false;
        }
        dbus_message_unref(reply);
        return true;
    }

    void set_tip(const std::string& tip) override {
        {
            // Held for the replacement only and released before the bus calls, so the pump thread
            // can answer hosts meanwhile. The new title must be in place before the signals go
            // out: they carry no text, and hosts come back to read it.
            std::lock_guard guard(lock_);
            title_ = to_utf8(tip);
        }
        // Both signals are needed because Title and ToolTip are built from the same text.
        for (const char* signal : {"NewTitle", "NewToolTip"}) {
            if (DBusMessage* m = dbus_message_new_signal(kItemPath, kItem, signal)) {
                (void)dbus_connection_send(connection_, m, nullptr);
                dbus_message_unref(m);
            }
        }
        // Writes the signals out now instead of leaving them queued for the pump's next round.
        dbus_connection_flush(connection_);
    }

private:
    // Returns a copy, since set_tip() may replace title_ as soon as the lock is released.
    std::string title() {
        std::lock_guard guard(lock_);
        return title_;
    }

    // Appends the property's value as a variant; false for a name the item
    // does not have.
    bool append_property(DBusMessageIter* iter, const std::string& name) {
        DBusMessageIter v;
        // Called only after a name has matched, so iter is untouched when the result is false. The
        // signature has to describe exactly the value appended next.
        auto open = [&](const char* signature) { dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &v); };
        if (name == "Category" || name == "Id" || name == "Title" || name == "Status" || name == "IconName" ||
            name == "AttentionIconName" || name == "OverlayIconName") {
            // AttentionIconName and OverlayIconName take the last value. Get answers them, while
            // GetAll and the introspection text do not list them.
            const std::string value = name == "Category" ? "ApplicationStatus"
                                      : name == "Id"     ? program_id()
                                      : name == "Title"  ? title()
                                      : name == "Status" ? "Active"
                                      : name == "IconName" ? kIconName
                                                           : "";
            open("s");
            append_string(&v, value);
        } else if (name == "WindowId") {
            open("i");
            const dbus_int32_t zero = 0;
            dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &zero);
        } else if (name == "ItemIsMenu") {
            open("b");
            // libdbus reads a 32-bit dbus_bool_t through the pointer; a C++ bool would be too
            // small.
            const dbus_bool_t no = FALSE;
            dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &no);
        } else if (name == "ToolTip") {
            // Icon name, icon pictures, title and body text. The picture array is opened and
            // closed with nothing in it, because the signature requires it to be present.
            open("(sa(iiay)ss)");
            DBusMessageIter tip, pixmaps;
            dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &tip);
            append_string(&tip, "");
            dbus_message_iter_open_container(&tip, DBUS_TYPE_ARRAY, "(iiay)", &pixmaps);
            dbus_message_iter_close_container(&tip, &pixmaps);
            append_string(&tip, title());
            append_string(&tip, "");
            dbus_message_iter_close_container(&v, &tip);
        } else {
            return false;
        }
        dbus_message_iter_close_container(iter, &v);
        return true;
    }

    // Runs on the pump thread. The result is dropped: if the message cannot be posted, the click
    // is lost and the bus caller still gets an ordinary reply.
    void post(UINT mouse) { (void)PostMessageA(window_, callback_, id_, static_cast<LPARAM>(mouse)); }

    // Called by libdbus on the pump thread; data is the item passed in start(). A branch either
    // builds its reply or leaves it null for the empty one at the end. Calls left as not yet
    // handled are answered by libdbus with an error.
    static DBusHandlerResult handle(DBusConnection* connection, DBusMessage* message, void* data) {
        auto* self = static_cast<dbus_item*>(data);
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, kIntrospectable, "Introspect")) {
            reply = dbus_message_new_method_return(message);
            const char* xml = kIntrospection;
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(message, kProperties, "Get")) {
            const char* interface = nullptr;
            const char* name = nullptr;
            // Both strings point into the message, so they are not freed and must not outlive it.
            if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                       DBUS_TYPE_INVALID))
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            reply = dbus_message_new_method_return(message);
            DBusMessageIter iter;
            dbus_message_iter_init_append(reply, &iter);
            // A call gets a return or an error, so the return begun above is discarded first.
            // Asking kItem for "Menu", for example, makes append_property() answer false, and
            // UnknownProperty goes back with that name.
            if (std::string(interface) != kItem || !self->append_property(&iter, name)) {
                dbus_message_unref(reply);
                reply = dbus_message_new_error(message, "org.freedesktop.DBus.Error.UnknownProperty", name);
            }
        } else if (dbus_message_is_method_call(message, kProperties, "GetAll")) {
            reply = dbus_message_new_method_return(message);
            DBusMessageIter iter, dict;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
            // The same names as in kIntrospection. Each must be known to append_property(): its
            // result is ignored here, and an unknown name would leave an entry with a key and no
            // value.
            for (const char* name : {"Category", "Id", "Title", "Status", "WindowId", "IconName", "ToolTip",
                                     "ItemIsMenu"}) {
                DBusMessageIter entry;
                dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                append_string(&entry, name);
                (void)self->append_property(&entry, name);
                dbus_message_iter_close_container(&dict, &entry);
            }
            dbus_message_iter_close_container(&iter, &dict);
        } else if (dbus_message_is_method_call(message, kItem, "Activate")) {
            // The x and y sent along are not read; the window learns only which button was meant.
            self->post(WM_LBUTTONUP);
        } else if (dbus_message_is_method_call(message, kItem, "ContextMenu")) {
            self->post(WM_RBUTTONUP);
        } else if (dbus_message_is_method_call(message, kItem, "SecondaryActivate")) {
            self->post(WM_MBUTTONUP);
        } else if (!dbus_message_is_method_call(message, kItem, "Scroll")) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        // Clicks arrive here without a reply; the empty one keeps the caller from waiting for its
        // timeout.
        if (!reply) reply = dbus_message_new_method_return(message);
        if (reply) {
            (void)dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* connection_;
    HWND window_;
    UINT id_;
    UINT callback_;
    // Guards title_, which set_tip() writes while the pump thread reads it.
    std::mutex lock_;
    std::string title_;
    std::atomic<bool> stop_{false};
    std::thread pump_;
};

}  // namespace

// Each step needs the one before: registering gives the connection its identity on the bus,
// without which the watcher query and the name request cannot be made, and the name must be owned
// before start() announces it.
std::unique_ptr<status_notifier_item> status_notifier_item::open(HWND window, UINT id, UINT callback_message,
                                                                 const std::string& tip) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    static std::once_flag threads;
    std::call_once(threads, [] { (void)dbus_threads_init_default(); });

    DBusError error;
    dbus_error_init(&error);
    // Private because the destructor closes it, which is not allowed on libdbus's shared
    // connection, and because every item registers the same kItemPath, which a connection accepts
    // only once.
    DBusConnection* connection = dbus_connection_open_private(address, &error);
    if (!connection) {
        dbus_error_free(&error);
        return nullptr;
    }
    // With this flag on, libdbus would end the whole process when the bus goes away; here only the
    // icon is lost.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // Built before the remaining checks so that every early return below closes the connection
    // through the destructor.
    auto item = std::make_unique<dbus_item>(connection, window, id, callback_message, to_utf8(tip));
    // The owner query is false both for a missing watcher and for a failed call, so the error may
    // be unset; freeing it is harmless then.
    if (!dbus_bus_register(connection, &error) || !dbus_bus_name_has_owner(connection, kWatcher, &error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    static std::atomic<unsigned> serial{0};
    // The process id separates programs and the serial separates items within one: the second item
    // of process 4321 asks for org.kde.StatusNotifierItem-4321-2.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // Without queueing the bus refuses at once if the name is taken. Anything short of ownership
    // is a failure, because hosts would reach another program under that name.
    if (dbus_bus_request_name(connection, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        return nullptr;
    }
    if (!item->start(name)) return nullptr;
    return item;
}

}  // namespace platform
