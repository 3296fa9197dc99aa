/*
 * Turns each error kind into a stable code for programs and a Portuguese sentence for people. Two
 * kinds carry a payload, filled by their factories: the holder's name or the server's own code.
 */
#include "ata/error.hpp"

#include <stdexcept>

namespace zel::ata {

AtaError AtaError::outro_editando(std::string holder) {
    AtaError e(Kind::OutroEditando);
    e.payload_ = std::move(holder);
    return e;
}

AtaError AtaError::server(std::string code) {
    AtaError e(Kind::Server);
    e.payload_ = std::move(code);
    return e;
}

std::string AtaError::code() const {
    switch (kind_) {
    case Kind::Unauthorized: return "unauthorized";
    case Kind::Fetch: return "fetch";
    case Kind::OutroEditando: return "outro_editando";
    case Kind::VersaoMudou: return "versao_mudou";
    case Kind::Disco: return "disco";
    case Kind::Server: return payload_;
    }
    // Reached only if kind_ holds no listed value; leaving out a default label lets compilers warn
    // when a new kind is not handled.
    return "fetch";
}

std::string AtaError::message() const {
    switch (kind_) {
    case Kind::Unauthorized: return "sessão expirada \u2014 entre de novo";
    case Kind::Fetch: return "não deu para falar com o servidor";
    case Kind::OutroEditando: return payload_ + " está editando este modelo";
    case Kind::VersaoMudou: return "o modelo mudou no servidor depois que você o baixou";
    case Kind::Disco: return "não deu para gravar o arquivo nesta máquina";
    case Kind::Server: return "o servidor recusou (" + payload_ + ")";
    }
    return "não deu para falar com o servidor";
}

// Boost's result type finds this by argument-dependent lookup when value() is called on an error;
// only the message survives.
void throw_exception_from_error(const AtaError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

} // namespace zel::ata
