#pragma once
// Lenient field reads for the sockets' messages (internal to src/stt): a missing or mistyped
// field reads as absent and the caller picks the default. A key given twice reads its last
// value.
#include "domain/json/strict.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zel::stt::detail {

inline std::optional<std::string> string_at(const json::Value& msg, std::string_view key) {
    auto* v = json::find(msg, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// True only for the boolean true.
inline bool true_at(const json::Value& msg, std::string_view key) {
    auto* v = json::find(msg, key);
    return v && v->is_boolean() && v->get<bool>();
}

// An integer of zero or more.
inline std::optional<std::uint64_t> non_negative_at(const json::Value& msg, std::string_view key) {
    auto* v = json::find(msg, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// An integer that fits 64-bit signed.
inline std::optional<std::int64_t> int64_at(const json::Value& msg, std::string_view key) {
    auto* v = json::find(msg, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

} // namespace zel::stt::detail
