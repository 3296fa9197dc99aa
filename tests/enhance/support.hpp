#pragma once
// The AI features' tests: a signed-in user, a fresh store, the fake backend with the server's
// copy of rooms, and a short idle limit for AI streams.
#include "agents/agents.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/sync_routes.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {

class AiFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        server = std::make_unique<fake::SyncServer>(*fake);
        auto limits = std::make_shared<agents::Limits>();
        limits->idle = std::chrono::milliseconds(2000);
        app.manage(limits);
    }

    // The events sent to the windows whose name starts with `area`, as "name payload".
    std::vector<std::string> sent(std::string_view area) const {
        std::vector<std::string> out;
        for (const auto& s : events->sent())
            if (s.event.rfind(area, 0) == 0) out.push_back(s.event + " " + s.payload);
        return out;
    }

    // The body of the last request to `path`, parsed.
    nlohmann::ordered_json last_body(std::string_view path) const {
        auto all = fake->requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->path == path) return nlohmann::ordered_json::parse(it->body);
        return nullptr;
    }

    void add_segment(const std::string& meeting_id, std::int64_t at_ms, const std::string& text,
                     domain::SpeakerSource source = domain::SpeakerSource::Them,
                     std::optional<std::string> label = std::nullopt) {
        ASSERT_TRUE(store->append_segment(meeting_id, source, at_ms, text, label));
    }

    static std::string sse(const nlohmann::ordered_json& event) { return fake::sse(event); }
    static nlohmann::ordered_json delta(std::string text) { return {{"type", "delta"}, {"text", std::move(text)}}; }
    static nlohmann::ordered_json status(std::string phase) { return {{"type", "status"}, {"phase", std::move(phase)}}; }
    static nlohmann::ordered_json done(std::string text = "") { return {{"type", "done"}, {"text", std::move(text)}}; }
    static nlohmann::ordered_json error(std::string code) { return {{"type", "error"}, {"code", std::move(code)}}; }

    std::unique_ptr<fake::SyncServer> server;
};

} // namespace zel::test
