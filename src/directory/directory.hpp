#pragma once
// The organisation's people directory: person cards by e-mail address and their pictures,
// remembered for the rest of the run. Everything here fails soft: none, never an error.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::directory {

struct ProfileManager {
    std::string name;
    std::string email;
};
constexpr auto describe(json::Tag<ProfileManager>) {
    return json::record<ProfileManager>("ProfileManager", json::required("name", &ProfileManager::name),
                                        json::required("email", &ProfileManager::email));
}

struct ProfileClient {
    std::string id;
    std::string name;
};
constexpr auto describe(json::Tag<ProfileClient>) {
    return json::record<ProfileClient>("ProfileClient", json::required("id", &ProfileClient::id),
                                       json::required("name", &ProfileClient::name));
}

struct ProfileProject {
    std::string id;
    std::string title;
    std::optional<std::string> role;
    std::optional<ProfileClient> client;
};
constexpr auto describe(json::Tag<ProfileProject>) {
    return json::record<ProfileProject>("ProfileProject", json::required("id", &ProfileProject::id),
                                        json::required("title", &ProfileProject::title),
                                        json::optional("role", &ProfileProject::role),
                                        json::optional("client", &ProfileProject::client));
}

struct PersonProfile {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> image;
    bool active = false;
    std::optional<std::string> job_title;
    std::optional<std::string> sector;
    std::optional<ProfileManager> manager;
    std::vector<ProfileProject> projects;
};
constexpr auto describe(json::Tag<PersonProfile>) {
    return json::record<PersonProfile>("PersonProfile",
        json::required("id", &PersonProfile::id),
        json::required("name", &PersonProfile::name),
        json::required("email", &PersonProfile::email),
        json::optional("image", &PersonProfile::image),
        json::defaulted("active", &PersonProfile::active),
        json::optional("jobTitle", &PersonProfile::job_title),
        json::optional("sector", &PersonProfile::sector),
        json::optional("manager", &PersonProfile::manager),
        json::defaulted("projects", &PersonProfile::projects));
}

struct DirectoryPerson {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> job_title;
};
constexpr auto describe(json::Tag<DirectoryPerson>) {
    return json::record<DirectoryPerson>("DirectoryPerson", json::required("id", &DirectoryPerson::id),
                                         json::required("name", &DirectoryPerson::name),
                                         json::required("email", &DirectoryPerson::email),
                                         json::optional("jobTitle", &DirectoryPerson::job_title));
}

struct Payload {
    std::vector<DirectoryPerson> people;
};
constexpr auto describe(json::Tag<Payload>) {
    return json::record<Payload>("Payload", json::required("people", &Payload::people));
}

// How long a directory request may take, start to end.
inline constexpr std::chrono::milliseconds request_timeout{4'000};

// One person's card (GET /directory/profile?email=…, 4 s at most), or none.
boost::asio::awaitable<std::optional<PersonProfile>> profile(lib::AppHandle app, std::string email);

// The directory's people matching a typed text (GET /directory?q=…, 4 s at most), in the
// backend's order; empty for a text under 2 characters (nothing is asked) and on any failure.
boost::asio::awaitable<std::vector<DirectoryPerson>> search(lib::AppHandle app, std::string query);

// The directory picture of a person of the organisation, or none; answers are remembered
// for the rest of the run.
boost::asio::awaitable<std::optional<std::string>> image_of(lib::AppHandle app, std::string email);

} // namespace zel::directory
