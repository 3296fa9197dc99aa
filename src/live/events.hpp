#pragma once
// Events of live rooms.
#include "lib/event.hpp"
#include "live/types.hpp"

#include <string>

namespace zel::live {

// The room chose another participant's machine (or none) as its audio source.
inline constexpr lib::Event<FonteDaSala> live_source{"live:source"};

// The recording's failure, as a room that refused it reports it ({source: "them", reason:
// "sala_perdida"}). The recording owns this event's declaration in the table.
struct FalhaDaGravacao {
    std::string source;
    std::string reason;
};
constexpr auto describe(json::Tag<FalhaDaGravacao>) {
    return json::record<FalhaDaGravacao>("TranscriptionFailed", json::required("source", &FalhaDaGravacao::source),
                                         json::required("reason", &FalhaDaGravacao::reason));
}
inline constexpr lib::Event<FalhaDaGravacao> transcription_failed{"transcription:failed"};

} // namespace zel::live
