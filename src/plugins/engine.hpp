#pragma once
// A plug-in's engine package: where it comes from, how its signature binds it to one plug-in,
// version and platform, how it is checked while it downloads and how it is installed.
//
//   ZEL_TRY(auto engine, engine::read_engine(manifest["motor"]));        // "motor_indisponivel"
//   auto exe = co_await engine::prepare(app, "agenda", engine, progress, in_use);
//
// On disk, under the application data folder (every folder 0700, every file 0600 but the
// engine's files that were executable for their owner, the executable itself 0755):
//
//   plugins/<id>/motor/                              the plug-in's engine folder
//   plugins/<id>/motor/<versao>/linux-x86_64/        an installed engine: its files and ".conferido"
//   plugins/<id>/motor/.baixando-<uuid>.tar.gz       a package downloading (gone when that ends,
//                                                    or at the next install when it was cut short)
//   plugins/<id>/motor/<versao>/.extraindo-<uuid>/   a package unpacking (renamed into place, or
//                                                    gone; likewise)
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

namespace zel::plugins::engine {

inline constexpr std::string_view PLATFORM = "linux-x86_64";
inline constexpr std::uint64_t PACKAGE_LIMIT = 536'870'912;
inline constexpr std::size_t SIGNATURE_LIMIT = 4'096;

// The manifest's `motor` object, checked.
struct ManifestEngine {
    std::string version;     // 1-32 characters
    std::string executable; // 1-64 characters, the top of the package
    std::string base;       // https, a host, no user, password, query or fragment; no trailing "/"
};

// "motor_indisponivel" for anything but an object whose `versao` and `executavel` begin with
// a letter or digit and hold only letters, digits, "+", "-", "." and "_", and whose `base`
// is an https address as above.
[[nodiscard]] lib::Outcome<ManifestEngine> read_engine(const lib::Json& engine);

// What a package's trusted comment must say.
struct Expected {
    std::string plugin;
    std::string version;
    std::string platform{PLATFORM};
};

// The built-in key (base64 of the key file): "motor_assinatura" when it does not read.
[[nodiscard]] lib::Outcome<signature::PublicKey> public_key(std::string_view text);
// A signature file, plain or the base64 of the whole file, LF or CR LF: "motor_assinatura".
[[nodiscard]] lib::Outcome<signature::Signature> read_signature(std::string_view text);
// The trusted comment's first "zel-plugin", "versao" and "plataforma" tokens must be the
// expected values, and the signature this key's in the prehashed form (each refusal logged
// at warn): the verifier to feed the package to, or "motor_assinatura".
[[nodiscard]] lib::Outcome<signature::Verifier> start_conference(const signature::PublicKey& key,
                                                                    const signature::Signature& signature,
                                                                    const Expected& expected);

// Unpacks the package into a fresh ".extraindo-<uuid>" beside `destino` (entries confined to
// it, ".." entries skipped, links that leave it refused, special files skipped), checks the
// executable, writes ".conferido" and puts the folder in `destino`'s place. Blocking.
// "motor_indisponivel" (logged) on any failure, and nothing of the attempt is left.
[[nodiscard]] lib::Outcome<void> install(const std::filesystem::path& package, const std::filesystem::path& target,
                                          std::string_view executable, std::string_view mark);

// Whether `destino` holds an installed engine with that executable.
bool installed(const std::filesystem::path& target, std::string_view executable);

// Removes every version folder of the engine folder but `manter` and those `in_use` names
// (an engine still runs from it); files stay; failures are ignored.
void remove_old_versions(const std::filesystem::path& engine_folder, std::string_view keep,
                            const std::function<bool(const std::filesystem::path&)>& in_use);

// Removes what installs cut short left in the engine folder: ".baixando-*.tar.gz" files and
// the ".extraindo-*" folders of its version folders; failures are ignored.
void remove_leftovers(const std::filesystem::path& engine_folder);

// Creates each missing folder of `relativa` under `base` with mode 0700; false on failure.
bool create_private_folder(const std::filesystem::path& base, const std::filesystem::path& relative);

// How the engine server is asked: 15 s to connect, 60 s at most between two pieces, up to
// 5 redirects (https only), two hours for the whole package.
struct Client {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds stopped{60'000};
    std::chrono::milliseconds total{2 * 60 * 60'000};
    int redirects = 5;
    std::string extra_ca_pem; // development builds: ZEL_PLUGIN_CERT's certificates, trusted too
};
[[nodiscard]] lib::Outcome<Client> client(const lib::AppHandle& app);

// Download progress: bytes received so far, and the announced total when there was one.
using OnDownload = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// The executable of the plug-in's engine, installed first when it is not: one preparation at
// a time for the whole application. "interno", "offline", "motor_indisponivel",
// "motor_assinatura".
boost::asio::awaitable<lib::Outcome<std::filesystem::path>>
prepare(lib::AppHandle app, std::string plugin, ManifestEngine engine, OnDownload progress,
         std::function<bool(const std::filesystem::path&)> in_use);

} // namespace zel::plugins::engine
