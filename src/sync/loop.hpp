#pragma once
// The sync loop: every 30 seconds a round uploads up to five queued meetings (the meeting
// being recorded at most every 600 seconds), records the server's refusals, and every tenth
// round first runs the sweep. Also the small authenticated GETs of costs and room presence.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"
#include "sync/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zel::sync {

inline constexpr std::chrono::milliseconds PERIODO{30'000};
inline constexpr std::int64_t REUNIOES_POR_RODADA = 5;
inline constexpr std::chrono::seconds INTERVALO_AO_VIVO{600};
inline constexpr std::uint32_t VARREDURA_A_CADA = 10;
// A meeting whose upload fails this many rounds in a row waits some rounds so the others pass.
inline constexpr int FALHAS_SEGUIDAS = 3;
inline constexpr std::uint32_t RODADAS_DE_ESPERA = 10;

// The last successful upload of the meeting being recorded.
class UltimoAoVivo {
public:
    // Whether that meeting may be uploaded at `now`.
    bool passou(const std::string& meeting_id, std::chrono::steady_clock::time_point now);
    void registrar(const std::string& meeting_id, std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> ultimo_;
};

bool passou_do_intervalo(const lib::AppHandle& app, const std::string& meeting_id);

// What the loop keeps between rounds.
struct Laco {
    std::uint32_t rodadas = 0;
    struct Tropeco {
        int falhas = 0;             // failed rounds in a row
        std::uint32_t espera_ate = 0; // not offered before this round
    };
    std::map<std::string, Tropeco> tropecos;
};

// One round; fails with the text of what stopped it.
boost::asio::awaitable<Texto<void>> uma_rodada(lib::AppHandle app, Laco& laco);

// The loop, until `stop` (the runtime's root cancellation for the real one).
boost::asio::awaitable<void> rodada(lib::AppHandle app, std::stop_token stop);
// Starts the loop as a detached task of the runtime.
void comecar(const lib::AppHandle& app);

// Authenticated GET of a backend path; its JSON value as it came. `total`, when given, bounds
// the whole request (the interface polls these).
boost::asio::awaitable<Texto<lib::Json>> pedir(lib::AppHandle app, std::string path,
                                               std::chrono::milliseconds total = {});
// GET /projects/cost?ids=a,b: the cost in dollars.
boost::asio::awaitable<Texto<double>> custo_dos_projetos(lib::AppHandle app, std::vector<std::string> project_ids,
                                                         std::chrono::milliseconds total = {});
// GET /live/meetings/{room}: its participants that are present.
boost::asio::awaitable<Texto<std::vector<PresenteNaSala>>> presentes_na_sala(lib::AppHandle app, std::string room,
                                                                             std::chrono::milliseconds total = {});
// Keeps, in place and in order, the participants that are present.
void so_presentes(std::vector<PresenteNaSala>& participants);

} // namespace zel::sync
