#pragma once
// An arguments record: the one parameter of a command body whose call carries two or more
// arguments of one type. Each key is written next to the member it fills, so two keys cannot
// trade places unseen (see lib/command.hpp).
//
//   struct PresenceArgs {
//       std::string meeting_id;
//       std::string state;
//   };
//   constexpr auto describe(json::Tag<PresenceArgs>) {
//       return lib::arguments<PresenceArgs>(json::required("meetingId", &PresenceArgs::meeting_id),
//                                           json::required("state", &PresenceArgs::state));
//   }
//
// Light on purpose (no JSON library): a feature's header may declare its records.
#include "domain/json/describe.hpp"

#include <tuple>

namespace zel::lib {

template <class R, class... Fs>
struct ArgumentsDesc {
    using record_type = R;
    std::tuple<Fs...> keys;
};

// `json::required` keys fill plain members, `json::optional` keys std::optional ones.
template <class R, class... Fs>
constexpr ArgumentsDesc<R, Fs...> arguments(Fs... keys) {
    return {std::tuple<Fs...>{keys...}};
}

} // namespace zel::lib
