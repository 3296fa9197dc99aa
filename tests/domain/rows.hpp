#pragma once
// Reading texts as a type, one table row per input: "ok", or the reader's refusal text.
#include "domain/json/strict.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace zel::test {

// "ok", or the reader's refusal text.
template <class T>
std::string outcome(std::string_view text) {
    auto r = json::from_text<T>(text);
    return r ? "ok" : r.error().message;
}

struct Row {
    const char* input;
    const char* expected;
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
    for (const auto& row : rows) {
        EXPECT_EQ(outcome<T>(row.input), row.expected) << "input: " << row.input;
    }
}

} // namespace zel::test
