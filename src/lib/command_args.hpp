#pragma once
// Reading one argument with the strict JSON layer. Included only where the table declares
// its parameters (it pulls in the whole JSON library).
#include "domain/json/strict.hpp"
#include "lib/commands.hpp"

namespace zel::lib::detail {

template <class T>
bool decode_value(const Json& value, std::any& out, std::string& error) {
    auto read = json::from_value<T>(value);
    if (!read) {
        error = read.error().message;
        return false;
    }
    out = std::move(*read);
    return true;
}

} // namespace zel::lib::detail
