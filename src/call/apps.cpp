#include "call/apps.hpp"

#include <array>
#include <utility>

namespace zel::call {

namespace {

struct Rule {
    std::string_view needle;
    std::string_view name;
};

// Tried in this order; the first needle found wins ("microsoft.edge" before "edgemac").
constexpr std::array<Rule, 17> rules{{
    {"teams", "Teams"},
    {"zoom", "Zoom"},
    {"webex", "Webex"},
    {"slack", "Slack"},
    {"discord", "Discord"},
    {"whatsapp", "WhatsApp"},
    {"facetime", "FaceTime"},
    {"skype", "Skype"},
    {"chrome", "Chrome"},
    {"msedge", "Edge"},
    {"microsoft.edge", "Edge"},
    {"edgemac", "Edge"},
    {"firefox", "Firefox"},
    {"brave", "Brave"},
    {"safari", "Safari"},
    {"webkit", "Safari"},
    // Debian's own browser is Chromium, whose binary does not say "chrome".
    {"chromium", "Chrome"},
}};

// Every needle is ASCII, so lowering the ASCII letters is all a match can depend on.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

std::optional<std::string> app_name(std::string_view process_key) {
    const std::string key = lowered(process_key);
    for (const auto& rule : rules)
        if (key.find(rule.needle) != std::string::npos) return std::string(rule.name);
    return std::nullopt;
}

} // namespace zel::call
