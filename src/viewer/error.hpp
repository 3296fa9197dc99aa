#pragma once
// The document viewer's error: a Portuguese text for the log and a short code for the interface.
#include <string>
#include <string_view>

namespace zel::viewer {

struct ViewerError {
    enum class Kind {
        AddressRefused,       // the address is not one the viewer opens (or opens outside)
        InvalidArea,           // the modal's area is not a usable rectangle
        MainWindowMissing, // the main window does not exist
        OpenFailed,         // the system failed to open the address outside the app
        Shell,                  // the window shell failed
    };

    Kind kind;
    std::string detail; // the system's or the shell's error text, for the last two kinds

    std::string log_text() const {
        switch (kind) {
        case Kind::AddressRefused: return "endereço que o visualizador não abre";
        case Kind::InvalidArea: return "área do modal inválida";
        case Kind::MainWindowMissing: return "a janela principal não existe";
        case Kind::OpenFailed: return "não abriu fora do app: " + detail;
        case Kind::Shell: return detail;
        }
        return detail;
    }

    std::string_view code() const {
        return kind == Kind::AddressRefused || kind == Kind::InvalidArea ? "parametro_invalido" : "interno";
    }
};

} // namespace zel::viewer
