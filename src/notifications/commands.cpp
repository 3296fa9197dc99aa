// Command bodies of native notifications: all five answer at once on the thread that
// delivered the call; delivery to the desktop happens later on the service's own thread.
#include "notifications/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "notifications/events.hpp"
#include "notifications/notifications.hpp"

namespace zel::notifications {

namespace {

using Done = lib::Outcome<void>;

lib::Outcome<bool> notifications_native(lib::AppHandle app) { return module_state(app).native(); }

Done notifications_show(lib::AppHandle app, Notification notification) {
    log::debug("zel::notificacoes", "aviso nativo pedido", {{"categoria", notification.category.value_or("")}});
    auto& notifications = module_state(app);
    auto* service = notifications.service();
    if (!service) return {};
    std::vector<Action> actions;
    if (notification.category && !notification.category->empty())
        actions = notifications.actions_of(*notification.category);
    service->show(notification, std::move(actions));
    return {};
}

Done notifications_remove(lib::AppHandle app, std::vector<std::string> ids) {
    auto* service = module_state(app).service();
    if (service && !ids.empty()) service->remove(std::move(ids));
    return {};
}

// Categories are kept for the run; each notification of a category gets its buttons when shown.
Done notifications_categories(lib::AppHandle app, std::vector<Category> categories) {
    auto& notifications = module_state(app);
    if (notifications.native()) notifications.register_categories(categories);
    return {};
}

// Which answers to take: only those of one notification, or all but those of one.
struct ResponsesArgs {
    std::optional<std::string> only;
    std::optional<std::string> except;
};
constexpr auto describe(json::Tag<ResponsesArgs>) {
    return lib::arguments<ResponsesArgs>(json::optional("so", &ResponsesArgs::only),
                                         json::optional("exceto", &ResponsesArgs::except));
}

lib::Outcome<std::vector<NotificationResponse>> notification_responses(lib::AppHandle app, ResponsesArgs args) {
    return response_queue(app).take(args.only, args.except);
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::command;
    using lib::immediate;
    rows.add(command<&notifications_native>("notifications_native", immediate, lib::Area::Shell));
    rows.add(command<&notifications_show>("notifications_show", immediate, lib::Area::Shell, {"aviso"}));
    rows.add(command<&notifications_remove>("notifications_remove", immediate, lib::Area::Shell, {"ids"}));
    rows.add(command<&notifications_categories>("notifications_categories", immediate, lib::Area::Shell, {"categorias"}));
    rows.add(command<&notification_responses>("notification_responses", immediate, lib::Area::Shell));
    rows.add_event(lib::event_row(notification_response));
}

} // namespace zel::notifications
