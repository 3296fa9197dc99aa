#pragma once
// The workspace tests' set-up: the store fixture (workspace/fixture.hpp) whose calls go through
// the dispatcher.
#include "dispatch/support.hpp"
#include "workspace/fixture.hpp"

#include <string>
#include <utility>

namespace zel::test {

class WorkspaceFixture : public StoreFixture {
protected:
    using StoreFixture::StoreFixture;
    // Calls a command and answers (ok, parsed JSON).
    std::pair<bool, json::Value> invoke(std::string name, std::string args = "{}") {
        auto out = call(app, name, std::move(args));
        EXPECT_TRUE(out.handled) << name;
        EXPECT_TRUE(!out.handled || out.answered) << "no answer to " << name;
        return {out.reply.ok, out.reply.value};
    }
    // The error code of a failed call ("" when it succeeded).
    std::string code_of(std::string name, std::string args = "{}") {
        auto [ok, value] = invoke(std::move(name), std::move(args));
        if (ok) return "";
        return value.get<std::string>();
    }
};

} // namespace zel::test
