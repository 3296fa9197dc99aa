/*
 * Turns a failure kind plus one string into the short code and the Portuguese sentence shown for
 * it. The string holds a name for one kind and a refusal code for another, so it means nothing
 * until the kind is known.
 */
#include "minutes/error.hpp"

#include <stdexcept>

namespace zel::minutes {

MinutesError MinutesError::edited_by_other(std::string holder) {
    MinutesError e(Kind::EditedByOther);
    e.payload_ = std::move(holder);
    return e;
}

MinutesError MinutesError::server(std::string code) {
    MinutesError e(Kind::Server);
    e.payload_ = std::move(code);
    return e;
}

std::string MinutesError::code() const {
    switch (kind_) {
    case Kind::Unauthorized: return "unauthorized";
    case Kind::Fetch: return "fetch";
    case Kind::EditedByOther: return "outro_editando";
    case Kind::VersionChanged: return "versao_mudou";
    case Kind::Disk: return "disco";
    case Kind::Server: return payload_;
    }
    // Reached only if kind_ holds a value outside the enumeration; such an error reads as Fetch,
    // as it does in message().
    return "fetch";
}

std::string MinutesError::message() const {
    switch (kind_) {
    case Kind::Unauthorized: return "sessão expirada \u2014 entre de novo";
    case Kind::Fetch: return "não deu para falar com o servidor";
    case Kind::EditedByOther: return payload_ + " está editando este modelo";
    case Kind::VersionChanged: return "o modelo mudou no servidor depois que você o baixou";
    case Kind::Disk: return "não deu para gravar o arquivo nesta máquina";
    case Kind::Server: return "o servidor recusou (" + payload_ + ")";
    }
    return "não deu para falar com o servidor";
}

// boost::system::result finds this by argument-dependent lookup when value() is called on an
// error. Only the sentence survives in the exception, not the kind.
void throw_exception_from_error(const MinutesError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

} // namespace zel::minutes
