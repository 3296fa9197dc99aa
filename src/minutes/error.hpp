#pragma once
// The one error type of the minutes: a short code for the interface and a Portuguese
// sentence for the editing notices and the log.
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <string>

namespace zel::backend {
struct SegmentError;
}
namespace zel::backend::api {
struct ApiError;
}

namespace zel::minutes {

class MinutesError {
public:
    // In this order; `EditedByOther` and `VersionChanged` are the two conflicts.
    enum class Kind { Unauthorized, Fetch, EditedByOther, VersionChanged, Disk, Server };

    MinutesError() = default;
    MinutesError(Kind kind) : kind_(kind) {} // NOLINT: a kind is an error
    // The errors the minutes wrap, converted where they propagate (`ZEL_CO_TRY`):
    // a path part that cannot be a segment ("", ".", ".."): the code "invalid", logged, before
    // anything is sent;
    MinutesError(const backend::SegmentError& error); // NOLINT
    // a request of the request layer that failed: a reply that came (a refused stream) is
    // judged by `check_reply`; none at all (no identity token, no connection, a time-out) is
    // `Unauthorized` or `Fetch`.
    MinutesError(const backend::api::ApiError& error); // NOLINT
    // The backend refused with "edited_by_other"; `holder` is who edits the template ("" when unnamed).
    static MinutesError edited_by_other(std::string holder);
    // Any other refusal: the backend's code, or the status digits, with ": " and the message
    // when one came.
    static MinutesError server(std::string code);

    Kind kind() const { return kind_; }
    // "unauthorized", "fetch", "edited_by_other", "versao_mudou", "disco", or the refusal's code.
    std::string code() const;
    // The display form: one Portuguese sentence.
    std::string message() const;
    bool conflict() const { return kind_ == Kind::EditedByOther || kind_ == Kind::VersionChanged; }

    friend bool operator==(const MinutesError&, const MinutesError&) = default;

private:
    Kind kind_ = Kind::Fetch;
    std::string payload_; // the holder's name, or the refusal's code
};

[[noreturn]] void throw_exception_from_error(const MinutesError& e, const boost::source_location& loc);

template <class T>
using MinutesResult = zel::Result<T, MinutesError>;

} // namespace zel::minutes
