#include "notifications/freedesktop.hpp"

#include "lib/log.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace zel::notifications {

namespace {

constexpr const char* SERVICE_NAME = "org.freedesktop.Notifications";
constexpr const char* OBJECT_PATH = "/org/freedesktop/Notifications";
constexpr const char* APP_NAME = "ZEL";
// No call to the bus waits longer than this.
constexpr int CALL_TIMEOUT_MS = 5000;

// A GError that frees itself.
struct OwnedError {
    GError* error = nullptr;
    ~OwnedError() {
        if (error) g_error_free(error);
    }
    int code() const { return error ? error->code : 0; }
};

// A GVariant reference that drops itself.
struct Reply {
    GVariant* value = nullptr;
    ~Reply() {
        if (value) g_variant_unref(value);
    }
    explicit operator bool() const { return value != nullptr; }
};

GVariant* call(GDBusConnection* connection, const char* destination, const char* object, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type, GCancellable* cancellable,
               OwnedError& failure) {
    return g_dbus_connection_call_sync(connection, destination, object, interface, method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, cancellable,
                                       &failure.error);
}

GVariant* call_bus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* reply_type,
                   GCancellable* cancellable, OwnedError& failure) {
    return call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                parameters, reply_type, cancellable, failure);
}

// The service's unique name now; empty while nobody owns it.
std::string service_owner(GDBusConnection* connection, GCancellable* cancellable) {
    OwnedError failure;
    Reply r{call_bus(connection, "GetNameOwner", g_variant_new("(s)", SERVICE_NAME), "(s)", cancellable, failure)};
    if (!r) return {};
    const char* owner = nullptr;
    g_variant_get(r.value, "(&s)", &owner);
    return owner ? owner : "";
}

// The service runs now, or the bus can start it.
bool service_present(GDBusConnection* connection, GCancellable* cancellable) {
    {
        OwnedError failure;
        Reply r{call_bus(connection, "NameHasOwner", g_variant_new("(s)", SERVICE_NAME), "(b)", cancellable, failure)};
        gboolean has_owner = FALSE;
        if (r) g_variant_get(r.value, "(b)", &has_owner);
        if (has_owner) return true;
    }
    OwnedError failure;
    Reply r{call_bus(connection, "ListActivatableNames", nullptr, "(as)", cancellable, failure)};
    if (!r) return false;
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    bool found = false;
    g_variant_get(r.value, "(as)", &names);
    while (g_variant_iter_loop(names, "&s", &name))
        if (std::strcmp(name, SERVICE_NAME) == 0) found = true;
    g_variant_iter_free(names);
    return found;
}

} // namespace

std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::optional<std::string> session_bus_address() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    // The address syntax escapes everything but a few safe characters.
    std::string address = "unix:path=";
    for (unsigned char c : socket) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            address += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            address += hex;
        }
    }
    return address;
}

// Everything that touches the bus runs on `worker`, the thread that iterates `context`: the
// connection, then the requests in the order they were sent and the signals as they come.
// Every call takes `cancellable`, so the end of the service cuts the one in flight short.
struct Freedesktop::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr;
    std::thread worker;
    OnResponse on_response;
    // Set when the service ends: what is still queued is dropped unrun.
    std::atomic<bool> stopping{false};

    // The connection's outcome, told by `worker` once: true when the service is reachable.
    std::mutex mutex;
    std::condition_variable decided;
    std::optional<bool> connected;
    // The transport while the connection is made: shut down to wake a read that waits on a
    // bus that does not answer (the bus's own greeting cannot be cancelled otherwise).
    GSocket* transport = nullptr;

    // ---- only on `worker` ----
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    guint owner_subscription = 0;
    // The unique name that owns the service now, as NameOwnerChanged tells it; signals from
    // anyone else are not the service's.
    std::string owner;
    struct Shown {
        std::uint32_t number = 0; // the service's id
        bool has_category = false;
    };
    std::optional<std::set<std::string>> capabilities;
    std::map<std::string, Shown> by_id;
    std::map<std::uint32_t, std::string> by_number;

    Impl() {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        cancellable = g_cancellable_new();
    }

    ~Impl() {
        if (worker.joinable()) {
            stop();
            // Quit from inside the loop: a quit before it started running would be lost.
            post_always([this] { g_main_loop_quit(loop); });
            worker.join();
        }
        if (connection) {
            if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
            if (owner_subscription) g_dbus_connection_signal_unsubscribe(connection, owner_subscription);
            g_object_unref(connection);
        }
        if (transport) g_object_unref(transport);
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Drops the queued work, cancels the call in flight and cuts a connection still being made.
    void stop() {
        stopping = true;
        g_cancellable_cancel(cancellable);
        std::lock_guard lock(mutex);
        if (transport) g_socket_shutdown(transport, TRUE, TRUE, nullptr);
    }

    void post_always(std::function<void()> work) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // Work for the service, skipped once it is ending.
    void post(std::function<void()> work) {
        post_always([this, work = std::move(work)] {
            if (!stopping) work();
        });
    }

    // ---- the connection, on `worker` ----

    void run(const std::string& address) {
        g_main_context_push_thread_default(context);
        bool ready = connect(address);
        {
            std::lock_guard lock(mutex);
            connected = ready;
            if (transport) {
                g_object_unref(transport);
                transport = nullptr;
            }
        }
        decided.notify_all();
        if (ready) g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }

    bool connect(const std::string& address) {
        OwnedError failure;
        GIOStream* stream = g_dbus_address_get_stream_sync(address.c_str(), nullptr, cancellable, &failure.error);
        if (!stream) return false;
        if (G_IS_SOCKET_CONNECTION(stream)) {
            std::lock_guard lock(mutex);
            transport = G_SOCKET(g_object_ref(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream))));
            if (stopping) g_socket_shutdown(transport, TRUE, TRUE, nullptr);
        }
        // Authentication and the bus's greeting: the shut-down transport above ends both.
        connection = g_dbus_connection_new_sync(stream, nullptr,
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, cancellable, &failure.error);
        g_object_unref(stream);
        if (!connection) return false;
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        if (!service_present(connection, cancellable)) return false;
        // The owner is followed before it is first asked, so no change falls in between.
        owner_subscription = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            SERVICE_NAME, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_owner_changed, this, nullptr);
        subscription =
            g_dbus_connection_signal_subscribe(connection, SERVICE_NAME, SERVICE_NAME, nullptr, OBJECT_PATH, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
        owner = service_owner(connection, cancellable);
        return !stopping;
    }

    // NameOwnerChanged(name, old owner, new owner) for the service's name.
    static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const char *name = nullptr, *before = nullptr, *now = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &before, &now);
        if (std::strcmp(name, SERVICE_NAME) == 0) static_cast<Impl*>(data)->owner = now;
    }

    // ---- the requests, on `worker` ----

    const std::set<std::string>& service_capabilities() {
        if (!capabilities) {
            capabilities.emplace();
            OwnedError failure;
            Reply r{call(connection, SERVICE_NAME, OBJECT_PATH, SERVICE_NAME, "GetCapabilities", nullptr, "(as)",
                         cancellable, failure)};
            if (r) {
                GVariantIter* list = nullptr;
                const char* item = nullptr;
                g_variant_get(r.value, "(as)", &list);
                while (g_variant_iter_loop(list, "&s", &item)) capabilities->insert(item);
                g_variant_iter_free(list);
            }
        }
        return *capabilities;
    }

    void forget(const std::string& id) {
        auto it = by_id.find(id);
        if (it == by_id.end()) return;
        by_number.erase(it->second.number);
        by_id.erase(it);
    }

    void show(const Notification& notification, const std::vector<Action>& actions) {
        bool markup = service_capabilities().contains("body-markup");
        std::string body;
        for (const auto* part : {&notification.subtitle, &notification.body}) {
            if (!*part || (*part)->empty()) continue;
            if (!body.empty()) body += "\n";
            body += **part;
        }
        if (markup) body = markup_text(body);

        GVariantBuilder buttons;
        g_variant_builder_init(&buttons, G_VARIANT_TYPE("as"));
        // The notification itself: a click answers "open".
        g_variant_builder_add(&buttons, "s", "default");
        g_variant_builder_add(&buttons, "s", "");
        for (const auto& action : actions) {
            g_variant_builder_add(&buttons, "s", action.id.c_str());
            g_variant_builder_add(&buttons, "s", action.label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (notification.sound)
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));

        std::uint32_t replaces = 0;
        if (auto it = by_id.find(notification.id); it != by_id.end()) replaces = it->second.number;
        OwnedError failure;
        Reply r{call(connection, SERVICE_NAME, OBJECT_PATH, SERVICE_NAME, "Notify",
                     g_variant_new("(susssasa{sv}i)", APP_NAME, replaces, "", notification.title.c_str(),
                                   body.c_str(), &buttons, &hints, -1),
                     "(u)", cancellable, failure)};
        if (!r) {
            if (!stopping) log::warn(log_target, "o sistema recusou a notificação", {{"codigo", failure.code()}});
            return;
        }
        std::uint32_t number = 0;
        g_variant_get(r.value, "(u)", &number);
        forget(notification.id);
        bool has_category = notification.category && !notification.category->empty();
        by_id[notification.id] = Shown{number, has_category};
        by_number[number] = notification.id;
        log::debug(log_target, "notificação nativa entregue");
    }

    void remove(const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            if (stopping) return;
            auto it = by_id.find(id);
            if (it == by_id.end()) continue;
            std::uint32_t number = it->second.number;
            forget(id); // its close is ours: no response
            OwnedError failure;
            Reply r{call(connection, SERVICE_NAME, OBJECT_PATH, SERVICE_NAME, "CloseNotification",
                         g_variant_new("(u)", number), "()", cancellable, failure)};
        }
    }

    // ActionInvoked(id, action) and NotificationClosed(id, reason), from the service's owner only.
    static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal_name,
                          GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->stopping || !sender || self->owner.empty() || self->owner != sender) return;
        std::optional<NotificationResponse> response;
        if (std::strcmp(signal_name, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            std::uint32_t number = 0;
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &number, &action);
            auto it = self->by_number.find(number);
            if (it == self->by_number.end()) return;
            response = NotificationResponse{it->second, std::strcmp(action, "default") == 0 ? "open" : action};
            // One response per notification: the close that follows an action says nothing.
            self->forget(it->second);
        } else if (std::strcmp(signal_name, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            std::uint32_t number = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &number, &reason);
            auto it = self->by_number.find(number);
            if (it == self->by_number.end()) return;
            std::string id = it->second;
            bool has_category = self->by_id[id].has_category;
            self->forget(id);
            // 2: dismissed by the user; reported for notifications with a category.
            if (reason == 2 && has_category) response = NotificationResponse{id, "dismiss"};
        }
        if (response && self->on_response) self->on_response(std::move(*response));
    }
};

Freedesktop::Freedesktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Freedesktop::~Freedesktop() = default;

std::unique_ptr<Freedesktop> Freedesktop::connect(const std::string& address, OnResponse on_response,
                                                  std::chrono::milliseconds timeout) {
    auto d = std::make_unique<Impl>();
    d->on_response = std::move(on_response);
    auto* raw = d.get();
    d->worker = std::thread([raw, address] { raw->run(address); });
    bool ready = false;
    {
        std::unique_lock lock(d->mutex);
        if (!d->decided.wait_for(lock, timeout, [&] { return d->connected.has_value(); })) {
            log::warn(log_target, "o barramento da sessão não respondeu a tempo", {{"prazo_ms", timeout.count()}});
        }
        ready = d->connected.value_or(false);
    }
    // Not reachable in time: the connection is cut short and its thread ends with `d`.
    if (!ready) return nullptr;
    return std::unique_ptr<Freedesktop>(new Freedesktop(std::move(d)));
}

void Freedesktop::show(const Notification& notification, std::vector<Action> actions) {
    auto* d = impl_.get();
    d->post([d, notification, actions = std::move(actions)] { d->show(notification, actions); });
}

void Freedesktop::remove(std::vector<std::string> ids) {
    auto* d = impl_.get();
    d->post([d, ids = std::move(ids)] { d->remove(ids); });
}

void Freedesktop::wait_until_idle() {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    impl_->post_always([done] { done->set_value(); });
    finished.wait_for(std::chrono::seconds(10));
}

} // namespace zel::notifications
