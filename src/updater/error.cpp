/*
 * Turns an updater failure into its two outward forms: a Portuguese sentence, with the detail
 * added when there is one, and a fixed code that does not depend on the wording. Both are chosen
 * by the kind alone, so a new kind needs a case in each switch.
 */
#include "updater/error.hpp"

#include <stdexcept>

namespace zel::updater {

std::string UpdaterError::message() const {
    std::string text;
    switch (kind_) {
    case Kind::NotInstalled:
        text = "este programa não está instalado (roda de uma pasta de build): a atualização não substitui nada";
        break;
    case Kind::NothingChecked: text = "nenhuma versão nova para instalar"; break;
    case Kind::Busy: text = "uma atualização já está sendo instalada"; break;
    case Kind::Unreachable: text = "não deu para baixar a atualização"; break;
    case Kind::TooLarge: text = "o pacote da atualização passa do tamanho permitido"; break;
    case Kind::Signature: text = "a assinatura da atualização não foi aceita"; break;
    case Kind::VersionMismatch: text = "a versão assinada não é a versão oferecida"; break;
    case Kind::Package: text = "o pacote da atualização não pôde ser aberto"; break;
    case Kind::Disk: text = "não deu para gravar a atualização ao lado do programa instalado"; break;
    case Kind::Swap: text = "não deu para colocar a nova versão no lugar"; break;
    }
    // For example, a Disk error with the detail "marcador de instalação" ends in ": marcador de
    // instalação"; without a detail the sentence stands alone.
    if (!detail_.empty()) text += ": " + detail_;
    return text;
}

// The strings are literals, so the pointer stays valid after the error is gone. Detail never
// changes the code.
const char* UpdaterError::code() const {
    switch (kind_) {
    case Kind::NotInstalled: return "not_installed";
    case Kind::NothingChecked: return "no_update";
    case Kind::Busy: return "busy";
    case Kind::Unreachable: return "network";
    case Kind::TooLarge: return "too_large";
    case Kind::Signature: return "signature";
    case Kind::VersionMismatch: return "version_mismatch";
    case Kind::Package: return "package";
    case Kind::Disk: return "disk";
    case Kind::Swap: return "swap";
    }
    // Reached only by a value with no case above.
    return "unknown";
}

// Keeps the sentence but not the kind or code, so callers that need those must test the result
// instead of catching.
void throw_exception_from_error(const UpdaterError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

} // namespace zel::updater
