/*
 * Plays a notification service on a private message bus and, separately, counts the method calls
 * that cross such a bus, so that tests can see what a program really sent. The first half
 * registers an object and claims the service's name, then runs a GLib main loop on its own thread;
 * calls arrive there, are recorded under a mutex and answered, while the test thread reads copies
 * and emits signals. The second half turns one connection into a bus monitor, whose filter tallies
 * calls by their first argument, and uses a second connection to send marker calls. Waiting on
 * either half is polling up to a limit, so a missing bus shows up as false and not as a hang.
 */
#include "support/fake_notifications.hpp"

#include "support/hang_limit.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace zel::test {

namespace {

// How long a call to the bus may take (a guard against a bus that hangs), in the bus's unit.
int bus_call_limit() { return static_cast<int>(hang_limit(std::chrono::seconds(5)).count()); }

// GDBus checks each incoming call against this description before the handler runs, so a call with
// other argument types never reaches it. The input arguments of Notify must therefore stay in step
// with the format string that unpacks them in on_call.
constexpr const char* introspection = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* iface = "org.freedesktop.Notifications";

// Opens a new connection on each call, not a shared one, so two connections to the same address
// have different unique names on the bus. The caller owns the result, which is null when the
// connection fails, as the error is not collected.
GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// Returns once the bus has routed the signal (a round trip to the bus after it): signals emitted
// one after the other, from any of the connections, reach a receiver in that order.
void emit(GDBusConnection* connection, const char* signal, GVariant* params) {
    if (!connection) return;
    g_dbus_connection_emit_signal(connection, nullptr, path, iface, signal, params, nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    // The reply is read by GDBus's own worker thread, so this blocking call also works from
    // on_call, where the main loop is busy running the handler.
    if (GVariant* id = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr))
        g_variant_unref(id);
}

} // namespace

// What the test thread and the loop thread share. It is held by pointer, so its address stays
// fixed for the callbacks that receive it as raw data.
struct FakeNotifications::Inner {
    std::vector<std::string> capabilities;
    GDBusConnection* connection = nullptr;
    // A second client that never owns the service's name, so its signals carry a sender other than
    // the service.
    GDBusConnection* impostor = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint owner = 0;
    std::thread thread;
    std::atomic<bool> owned{false};
    // Atomic because the test thread sets it while the loop thread reads it.
    std::atomic<bool> silent{false};

    // Guards the lists and the id counter below. The capabilities need no lock, as they are set
    // before the thread starts and not changed afterwards.
    mutable std::mutex mutex;
    std::vector<Notified> notified;
    std::vector<std::uint32_t> closed;
    std::uint32_t next_id = 0;
    std::vector<GDBusMethodInvocation*> unanswered;

    // Runs on the loop thread for each call to the registered object, and tells the methods apart
    // by name; GetServerInformation is what remains for the last branch.
    static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Inner*>(data);
        if (g_strcmp0(method, "Notify") == 0) {
            Notified n;
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariantIter* hints = nullptr;
            // The strings marked with & are borrowed from params, so they are copied into the
            // record below; the two iterators are allocated here and have to be freed.
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &n.replaces_id, &icon, &summary, &body, &actions, &hints,
                          &n.expire_timeout);
            n.app_name = app;
            n.sender = g_dbus_method_invocation_get_sender(invocation);
            n.summary = summary;
            n.body = body;
            const char* action = nullptr;
            while (g_variant_iter_loop(actions, "&s", &action)) n.actions.emplace_back(action);
            g_variant_iter_free(actions);
            const char* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
                // Hints are kept as GVariant text without type prefixes: a string low is stored as
                // 'low' with its quotes, a byte 1 as 0x01, and a 32-bit number 5 as 5.
                gchar* text = g_variant_print(value, FALSE);
                n.hints[key] = text;
                g_free(text);
            }
            g_variant_iter_free(hints);
            {
                std::lock_guard lock(self->mutex);
                // A replacement keeps the id it names and leaves the counter alone: a new
                // notification gets 1, one replacing 1 gets 1 again, and the next new one gets 2.
                // Counting starts at 1 because 0 in replaces_id means nothing is replaced.
                n.id = n.replaces_id ? n.replaces_id : ++self->next_id;
                self->notified.push_back(n);
                // Checked after the record is stored, so an unanswered notification still appears
                // in notified().
                if (self->silent) {
                    self->unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
                    return;
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
        } else if (g_strcmp0(method, "CloseNotification") == 0) {
            std::uint32_t id = 0;
            g_variant_get(params, "(u)", &id);
            {
                // The lock ends before the reply and the signal, since emit waits for the bus and
                // would otherwise hold up a test thread reading the lists.
                std::lock_guard lock(self->mutex);
                self->closed.push_back(id);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Sent after the reply and for whatever id was given, even one that was never handed
            // out.
            emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 3u));
        } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            GVariantBuilder caps;
            g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
            for (const auto& c : self->capabilities) g_variant_builder_add(&caps, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
        } else {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "zel", "1", "1.2"));
        }
    }
};

// Returns once the name is owned or the wait has run out; the outcome is not reported here, so a
// test asks ready(). Without a connection nothing is registered and the whole wait passes.
FakeNotifications::FakeNotifications(const std::string& address, std::vector<std::string> capabilities)
    : inner_(std::make_unique<Inner>()) {
    auto* in = inner_.get();
    in->capabilities = std::move(capabilities);
    in->context = g_main_context_new();
    in->loop = g_main_loop_new(in->context, FALSE);
    // GDBus delivers calls and name callbacks to the context that is the thread default at
    // registration. Pushing this one here sends them to the loop thread started below, not to the
    // test's default context.
    g_main_context_push_thread_default(in->context);
    in->connection = connect(address);
    in->impostor = connect(address);
    if (in->connection) {
        in->node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable{&Inner::on_call, nullptr, nullptr, {}};
        in->registration = g_dbus_connection_register_object(in->connection, path, in->node->interfaces[0], &vtable,
                                                             in, nullptr, nullptr);
        in->owner = g_bus_own_name_on_connection(
            in->connection, iface, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Inner*>(data)->owned = true; }, nullptr, in,
            nullptr);
    }
    g_main_context_pop_thread_default(in->context);
    in->thread = std::thread([in] {
        g_main_context_push_thread_default(in->context);
        g_main_loop_run(in->loop);
        g_main_context_pop_thread_default(in->context);
    });
    wait_for([this] { return ready(); });
}

FakeNotifications::~FakeNotifications() {
    auto* in = inner_.get();
    // The quit is queued as a source and not called directly: a quit that came before the thread
    // entered g_main_loop_run would be lost and the join would never return. A queued source waits
    // until the loop runs.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        in->loop, nullptr);
    g_source_attach(quit, in->context);
    g_source_unref(quit);
    // Everything released below is used by the loop thread, so it has to end first.
    in->thread.join();
    for (auto* invocation : in->unanswered) g_object_unref(invocation);
    if (in->owner) g_bus_unown_name(in->owner);
    if (in->registration) g_dbus_connection_unregister_object(in->connection, in->registration);
    if (in->node) g_dbus_node_info_unref(in->node);
    if (in->connection) g_object_unref(in->connection);
    if (in->impostor) g_object_unref(in->impostor);
    g_main_loop_unref(in->loop);
    g_main_context_unref(in->context);
}

bool FakeNotifications::ready() const { return inner_->owned; }

// Affects only Notify, from the next call on; the other methods still answer, and there is no way
// back.
void FakeNotifications::stop_answering() { inner_->silent = true; }

std::vector<FakeNotifications::Notified> FakeNotifications::notified() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->notified;
}

std::vector<std::uint32_t> FakeNotifications::closed() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->closed;
}

void FakeNotifications::invoke_action(std::uint32_t id, const std::string& key) {
    emit(inner_->connection, "ActionInvoked", g_variant_new("(us)", id, key.c_str()));
}

void FakeNotifications::close(std::uint32_t id, std::uint32_t reason) {
    emit(inner_->connection, "NotificationClosed", g_variant_new("(uu)", id, reason));
}

// Sends the same signal as invoke_action but from the other connection. An empty `to` broadcasts
// it; otherwise only the connection with that bus name receives it.
void FakeNotifications::spoof_action(std::uint32_t id, const std::string& key, const std::string& to) {
    if (!inner_->impostor) return;
    g_dbus_connection_emit_signal(inner_->impostor, to.empty() ? nullptr : to.c_str(), path, iface, "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    g_dbus_connection_flush_sync(inner_->impostor, nullptr, nullptr);
}

// Calls the condition without holding the mutex, so it may use notified() and closed(), which lock
// it themselves.
bool FakeNotifications::wait_for(const std::function<bool()>& condition) const {
    auto deadline = std::chrono::steady_clock::now() + hang_limit(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

struct BusCalls::Inner {
    std::string member;
    GDBusConnection* monitor = nullptr;
    GDBusConnection* sender = nullptr;
    guint filter = 0;
    bool watching = false;
    mutable std::mutex mutex;
    // Calls per first argument; those that do not begin with a string are counted under the empty
    // string.
    std::map<std::string, std::size_t> seen;

    // On the connection's own thread. Calls and signals are counted and dropped (a monitor
    // answers nothing); replies go on to the calls this connection made itself.
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<Inner*>(data);
        auto type = g_dbus_message_get_message_type(message);
        // Handing the message back lets GDBus process it as usual. Replies must pass, or the
        // BecomeMonitor call would never see its answer.
        if (!incoming || (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL && type != G_DBUS_MESSAGE_TYPE_SIGNAL)) return message;
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && g_strcmp0(g_dbus_message_get_member(message), self->member.c_str()) == 0) {
            GVariant* body = g_dbus_message_get_body(message);
            std::string arg0;
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(body) > 0) {
                GVariant* first = g_variant_get_child_value(body, 0);
                if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) arg0 = g_variant_get_string(first, nullptr);
                g_variant_unref(first);
            }
            std::lock_guard lock(self->mutex);
            ++self->seen[arg0];
        }
        // A filter owns the message it is given, so one that is dropped by returning null must be
        // released here.
        g_object_unref(message);
        return nullptr;
    }
};

BusCalls::BusCalls(const std::string& address, std::string member) : inner_(std::make_unique<Inner>()) {
    auto* in = inner_.get();
    in->member = std::move(member);
    in->monitor = connect(address);
    // Marker calls need their own connection, because a bus does not let a monitor send messages.
    in->sender = connect(address);
    if (!in->monitor || !in->sender) return;
    // Installed before monitoring begins, so that the first call the bus forwards is already
    // counted.
    in->filter = g_dbus_connection_add_filter(in->monitor, &Inner::on_message, in, nullptr);
    GVariantBuilder rules;
    g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
    // For the member Notify this gives type='method_call',member='Notify', which matches that
    // method on any interface and any destination.
    std::string rule = "type='method_call',member='" + in->member + "'";
    g_variant_builder_add(&rules, "s", rule.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        in->monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(asu)", &rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, bus_call_limit(), nullptr, nullptr);
    if (reply) {
        g_variant_unref(reply);
        in->watching = true;
    }
}

// The constructor may have returned early with either connection null and no filter, hence the
// separate checks.
BusCalls::~BusCalls() {
    auto* in = inner_.get();
    if (in->monitor) {
        if (in->filter) g_dbus_connection_remove_filter(in->monitor, in->filter);
        g_dbus_connection_close_sync(in->monitor, nullptr, nullptr);
        g_object_unref(in->monitor);
    }
    if (in->sender) g_object_unref(in->sender);
}

bool BusCalls::watching() const { return inner_->watching; }

std::size_t BusCalls::count(const std::string& arg0) const {
    std::lock_guard lock(inner_->mutex);
    auto it = inner_->seen.find(arg0);
    return it == inner_->seen.end() ? 0 : it->second;
}

// Sends a call with this argument and waits until the monitor has counted it. The argument must be
// one not seen before: an earlier count makes this return true at once, without showing that the
// new call arrived. The marker itself stays in the tally, so a fresh one leaves count(arg0) at 1.
bool BusCalls::mark(const std::string& arg0) {
    if (!inner_->sender) return false;
    // The bus has no such method for most names: the answer does not matter, only the call.
    GVariant* reply = g_dbus_connection_call_sync(inner_->sender, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", inner_->member.c_str(),
                                                  g_variant_new("(s)", arg0.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  bus_call_limit(), nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    auto deadline = std::chrono::steady_clock::now() + hang_limit(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < deadline) {
        if (count(arg0) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count(arg0) > 0;
}

} // namespace zel::test
