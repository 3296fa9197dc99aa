// The minutes as they come from the backend: the generation stream cut into frames, the
// judgement of a reply of any status, and the records of the minutes lists.
//
// Properties: nothing crashes or overflows; where a stream is cut into reads never changes
// what it gives (a character split between two reads stays whole); every value given is
// valid UTF-8 JSON; a refusal always has a code; records that read write back to text that
// reads as the same records.
#include "minutes/minutes.hpp"
#include "minutes/frames.hpp"
#include "minutes/types.hpp"
#include "domain/json/strict.hpp"

#include "quiet_log.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace json = zel::json;
using namespace zel;

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> values(const std::vector<std::string_view>& reads) {
    minutes::FrameReader frames(1 << 20);
    std::vector<std::string> out;
    for (auto r : reads)
        require(frames.feed(r, [&](lib::Json v) { out.push_back(json::write(v)); }));
    return out;
}

void stream(std::string_view body) {
    const auto whole = values({body});
    for (const auto& v : whole) require(json::parse(v).has_value());
    // Cut at two places the input itself names.
    if (body.size() < 2) return;
    const std::size_t a = static_cast<unsigned char>(body[0]) % body.size();
    const std::size_t b = a + static_cast<unsigned char>(body[1]) % (body.size() - a);
    require(values({body.substr(0, a), body.substr(a, b - a), body.substr(b)}) == whole);
}

void judged(std::string_view body) {
    for (int status : {200, 204, 401, 404, 409, 500}) {
        backend::HttpResponse reply;
        reply.status = status;
        reply.body = std::string(body);
        auto r = minutes::check_reply(reply);
        if (status >= 300) require(!r);
        if (!r) require(r.error().kind() != minutes::MinutesError::Kind::Server || status >= 300);
    }
}

template <class T>
void round_trip(std::string_view body) {
    auto read = json::from_text<T>(body);
    if (!read) return;
    auto again = json::from_text<T>(json::to_text(*read));
    require(again.has_value() && json::to_text(*again) == json::to_text(*read));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    stream(body);
    judged(body);
    round_trip<minutes::MinutesList>(body);
    round_trip<minutes::TemplateList>(body);
    round_trip<minutes::OpenedTemplate>(body);
    round_trip<minutes::UploadReply>(body);
    round_trip<minutes::TemplateNotice>(body);
    return 0;
}
