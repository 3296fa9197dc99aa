// Generating minutes: the backend writes them from a template of the meeting's type and
// streams its progress, which goes to the interface as "ata:geracao" while it arrives.
#include "minutes/generation.hpp"

#include "minutes/events.hpp"
#include "minutes/frames.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"

#include <memory>

namespace zel::minutes {

namespace api = zel::backend::api;

boost::asio::awaitable<MinutesResult<void>> generate(lib::AppHandle app, std::string meeting_id,
                                                     std::string template_id) {
    ZEL_CO_TRY(auto path, api::join_path({"meetings", meeting_id, "ata"}));
    const auto limits = limits_of(app);
    lib::Json body = lib::Json::object();
    body["templateId"] = template_id;
    api::Route route;
    route.method = "POST";
    route.path = std::move(path);
    route.json_body = json::write(body);
    route.connect_timeout = limits.connect;
    route.idle_timeout = limits.idle;

    // The frames are read on the HTTP client's thread as the chunks arrive; every event is
    // sent there, so all of them go out before the command answers.
    auto frames = std::make_shared<FrameReader>(limits.frame_bytes);
    auto too_large = std::make_shared<bool>(false);
    auto on_chunk = [app, frames, too_large](std::string_view chunk) {
        const bool fits = frames->feed(chunk, [&app](lib::Json value) { lib::emit(app, generation_progress, value); });
        if (!fits) *too_large = true;
        return fits;
    };
    auto reply = co_await api::stream(app, std::move(route), std::move(on_chunk));
    if (*too_large) {
        log::info("ata", "quadro da geração passou do limite", {{"limite", limits.frame_bytes}, {"reuniao", meeting_id}});
        co_return MinutesError(MinutesError::Kind::Fetch);
    }
    // A refusal sends no event; a stream that broke keeps those already sent.
    ZEL_CO_CHECK(std::move(reply));
    // The end of the body: what followed the last "\n\n" is dropped.
    co_return MinutesResult<void>();
}

} // namespace zel::minutes
