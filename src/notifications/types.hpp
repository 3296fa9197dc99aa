#pragma once
// The records of native notifications, as the interface sends and receives them.
#include "domain/json/describe.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::notifications {

// One notification to show. Showing again with the same `id` replaces the earlier one; the
// responses carry it back.
struct Notification {
    std::string id;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> body;
    std::optional<std::string> group;
    std::optional<std::string> category;
    bool sound = false;
};
constexpr auto describe(json::Tag<Notification>) {
    return json::record<Notification>(
        "AppNotification", json::required("id", &Notification::id), json::required("titulo", &Notification::title),
        json::optional("subtitulo", &Notification::subtitle), json::optional("corpo", &Notification::body),
        json::optional("grupo", &Notification::group), json::optional("categoria", &Notification::category),
        json::defaulted("som", &Notification::sound));
}

// An action button of a category: `id` is what the response reports.
struct Action {
    std::string id;
    std::string label;
    bool foreground = false;
    bool destructive = false;
};
constexpr auto describe(json::Tag<Action>) {
    return json::record<Action>("NotificationAction", json::required("id", &Action::id), json::required("rotulo", &Action::label),
                                json::defaulted("primeiroPlano", &Action::foreground),
                                json::defaulted("destrutiva", &Action::destructive));
}

// A category of notifications: the action buttons its notifications get, in order.
struct Category {
    std::string id;
    std::vector<Action> actions;
};
constexpr auto describe(json::Tag<Category>) {
    return json::record<Category>("NotificationCategory", json::required("id", &Category::id),
                                  json::required("acoes", &Category::actions));
}

// The user's answer to a notification: "open" (the notification itself was clicked),
// "dismiss" (it was dismissed), or the id of the pressed action.
struct NotificationResponse {
    std::string id;
    std::string action;
    bool operator==(const NotificationResponse&) const = default;
};
constexpr auto describe(json::Tag<NotificationResponse>) {
    return json::record<NotificationResponse>("NotificationResponse",
                                              json::required("id", &NotificationResponse::id),
                                              json::required("acao", &NotificationResponse::action));
}

} // namespace zel::notifications
