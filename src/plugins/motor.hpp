#pragma once
// A plug-in's engine package: where it comes from, how its signature binds it to one plug-in,
// version and platform, how it is checked while it downloads and how it is installed.
//
//   ZEL_TRY(auto motor, motor::ler_motor(manifesto.motor));           // "motor_indisponivel"
//   auto exe = co_await motor::preparar(app, "agenda", motor, progresso, em_uso);
//
// On disk, under the application data folder (every folder 0700, every file 0600 but the
// engine's files that were executable for their owner, the executable itself 0755):
//
//   plugins/<id>/motor/                              the plug-in's engine folder
//   plugins/<id>/motor/<versao>/linux-x86_64/        an installed engine: its files and ".conferido"
//   plugins/<id>/motor/.baixando-<uuid>.tar.gz       a package downloading (gone when that ends)
//   plugins/<id>/motor/<versao>/.extraindo-<uuid>/   a package unpacking (renamed into place, or gone)
//
// An engine counts as installed when ".conferido" (the trusted comment that verified it) and
// its executable are regular files of its platform folder; it is not verified again.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "signature/signature.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zel::plugins::motor {

inline constexpr std::string_view PLATAFORMA = "linux-x86_64";
inline constexpr std::uint64_t LIMITE_DO_PACOTE = 536'870'912;
inline constexpr std::size_t LIMITE_DA_ASSINATURA = 4'096;

// The manifest's `motor` object, checked.
struct MotorDoManifesto {
    std::string versao;     // 1-32 characters
    std::string executavel; // 1-64 characters, the top of the package
    std::string base;       // https, a host, no user, password, query or fragment; no trailing "/"
};

// "motor_indisponivel" for anything but an object whose `versao` and `executavel` begin with
// a letter or digit and hold only letters, digits, "+", "-", "." and "_", and whose `base`
// is an https address as above.
[[nodiscard]] lib::Outcome<MotorDoManifesto> ler_motor(const lib::Json& motor);

// What a package's trusted comment must say.
struct Esperado {
    std::string plugin;
    std::string versao;
    std::string plataforma{PLATAFORMA};
};

// The built-in key (base64 of the key file): "motor_assinatura" when it does not read.
[[nodiscard]] lib::Outcome<signature::PublicKey> chave_publica(std::string_view texto);
// A signature file, plain or the base64 of the whole file, LF or CR LF: "motor_assinatura".
[[nodiscard]] lib::Outcome<signature::Signature> ler_assinatura(std::string_view texto);
// The trusted comment's first "zel-plugin", "versao" and "plataforma" tokens must be the
// expected values, and the signature this key's in the prehashed form (each refusal logged
// at warn): the verifier to feed the package to, or "motor_assinatura".
[[nodiscard]] lib::Outcome<signature::Verifier> comecar_conferencia(const signature::PublicKey& chave,
                                                                    const signature::Signature& assinatura,
                                                                    const Esperado& esperado);

// Unpacks the package into a fresh ".extraindo-<uuid>" beside `destino` (entries confined to
// it, ".." entries skipped, links that leave it refused, special files skipped), checks the
// executable, writes ".conferido" and puts the folder in `destino`'s place. Blocking.
// "motor_indisponivel" (logged) on any failure, and nothing of the attempt is left.
[[nodiscard]] lib::Outcome<void> instalar(const std::filesystem::path& pacote, const std::filesystem::path& destino,
                                          std::string_view executavel, std::string_view marca);

// Whether `destino` holds an installed engine with that executable.
bool instalado(const std::filesystem::path& destino, std::string_view executavel);

// Removes every version folder of the engine folder but `manter` and those `em_uso` names
// (an engine still runs from it); files stay; failures are ignored.
void limpar_versoes_antigas(const std::filesystem::path& pasta_do_motor, std::string_view manter,
                            const std::function<bool(const std::filesystem::path&)>& em_uso);

// Creates each missing folder of `relativa` under `base` with mode 0700; false on failure.
bool criar_pasta_privada(const std::filesystem::path& base, const std::filesystem::path& relativa);

// How the engine server is asked: 15 s to connect, 60 s at most between two pieces, up to
// 5 redirects (https only), two hours for the whole package.
struct Cliente {
    std::chrono::milliseconds conectar{15'000};
    std::chrono::milliseconds parado{60'000};
    std::chrono::milliseconds total{2 * 60 * 60'000};
    int redirecionamentos = 5;
    std::string extra_ca_pem; // development builds: ZEL_PLUGIN_CERT's certificates, trusted too
};
[[nodiscard]] lib::Outcome<Cliente> cliente();

// Download progress: bytes received so far, and the announced total when there was one.
using AoBaixar = std::function<void(std::uint64_t recebido, std::optional<std::uint64_t> total)>;

// The executable of the plug-in's engine, installed first when it is not: one preparation at
// a time for the whole application. "interno", "offline", "motor_indisponivel",
// "motor_assinatura".
boost::asio::awaitable<lib::Outcome<std::filesystem::path>>
preparar(lib::AppHandle app, std::string plugin, MotorDoManifesto motor, AoBaixar progresso,
         std::function<bool(const std::filesystem::path&)> em_uso);

// Tests: the key in place of the built-in one (empty: back to it), and the per-piece wait.
void set_key_for_tests(std::string key);
void set_idle_for_tests(std::chrono::milliseconds idle);

} // namespace zel::plugins::motor
