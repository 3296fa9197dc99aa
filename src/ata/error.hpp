#pragma once
// The one error type of the minutes: a short code for the interface and a Portuguese
// sentence for the editing notices and the log.
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <string>

namespace zel::ata {

class AtaError {
public:
    // In this order; `OutroEditando` and `VersaoMudou` are the two conflicts.
    enum class Kind { Unauthorized, Fetch, OutroEditando, VersaoMudou, Disco, Server };

    AtaError() = default;
    AtaError(Kind kind) : kind_(kind) {} // NOLINT: a kind is an error
    // The backend refused with "outro_editando"; `holder` is who edits the template ("" when unnamed).
    static AtaError outro_editando(std::string holder);
    // Any other refusal: the backend's code, or the status digits, with ": " and the message
    // when one came.
    static AtaError server(std::string code);

    Kind kind() const { return kind_; }
    // "unauthorized", "fetch", "outro_editando", "versao_mudou", "disco", or the refusal's code.
    std::string code() const;
    // The display form: one Portuguese sentence.
    std::string message() const;
    bool conflict() const { return kind_ == Kind::OutroEditando || kind_ == Kind::VersaoMudou; }

    friend bool operator==(const AtaError&, const AtaError&) = default;

private:
    Kind kind_ = Kind::Fetch;
    std::string payload_; // the holder's name, or the refusal's code
};

[[noreturn]] void throw_exception_from_error(const AtaError& e, const boost::source_location& loc);

template <class T>
using AtaResult = zel::Result<T, AtaError>;

} // namespace zel::ata
