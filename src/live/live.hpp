#pragma once
// Taking part in a meeting's live room on the backend: the join, the heartbeat shared by every
// interest of this machine in a room, the rooms whose audio this machine sends, stopping a
// recording that lost its room, and inviting people in.
//
//   auto entrada = co_await live::entrar_como(app, meeting_id, live::Modo::Gravando);
//   if (!entrada) …                                       // no room: go on alone
//   auto conn = co_await stt::connect_zel(entrada->audio_url, entrada->audio_token, true);
//   auto presenca = live::bater_ponto(app, *entrada, live::Papel::Gravacao, meeting_id);
//   …                                                     // dropping `presenca` releases the interest;
//   live::audio_saiu(app, meeting_id);                    // the room is left 3 s after the last one
//
// State objects (registered at start-up): `Entrando` (one join at a time in the whole
// process), `Salas` (the rooms this machine takes part in) and `ComAudio` (the rooms whose
// audio this machine sends, by meeting).
#include "lib/app_handle.hpp"
#include "lib/channel.hpp"
#include "lib/semaphore.hpp"
#include "live/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::live {

// ---- the join ----

enum class Modo {
    Gravando, // a recording here streams the meeting's audio into the room
    SoANota,  // this machine only follows the room's shared note
};

// One join at a time in the whole process; a join holds the permit from its first step to
// its last, its request included (which has a time-out, so a hung backend cannot hold it).
class Entrando {
public:
    explicit Entrando(std::chrono::milliseconds request_limit = std::chrono::seconds(15))
        : request_limit_(request_limit) {}
    lib::Semaphore& permit() { return permit_; }
    std::chrono::milliseconds request_limit() const { return request_limit_; }

private:
    lib::Semaphore permit_{1};
    std::chrono::milliseconds request_limit_;
};

// Joins the meeting's room on the backend: stores the room id on the meeting, starts its
// upload, and answers the room handle; nothing when the room cannot be had (the caller goes
// on without it).
boost::asio::awaitable<std::optional<Entrada>> entrar_como(lib::AppHandle app, std::string meeting_id, Modo modo);

// The heartbeat interval a join reply asks for: at least 1 s; 5 s when it names none.
std::chrono::milliseconds intervalo_de(std::optional<std::uint64_t> heartbeat_ms);

// ---- the rooms whose audio this machine sends ----

class ComAudio {
public:
    void put(const std::string& meeting_id, const std::string& room_id);
    void remove(const std::string& meeting_id);
    std::optional<std::string> room_of(const std::string& meeting_id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> rooms_;
};

void audio_saiu(const lib::AppHandle& app, const std::string& meeting_id);
std::optional<std::string> sala_com_audio(const lib::AppHandle& app, const std::string& meeting_id);

// ---- interests and the heartbeat ----

enum class Papel { Gravacao, Nota };

// A wake signal: a wake given while nobody waits is remembered (at most one).
struct Despertar {
    Despertar();
    void acordar() { (void)tx.try_send(char{}); }
    lib::Sender<char> tx;
    lib::Receiver<char> rx;
};

struct Conta {
    std::optional<lib::Sender<char>> parada; // the loop's stop: sending or dropping it makes the loop leave
    std::shared_ptr<Despertar> despertar = std::make_shared<Despertar>();
    std::uint64_t interesses_gravacao = 0;
    std::uint64_t interesses_nota = 0;
    std::uint64_t geracao = 0;
    bool laco_vivo = false;

    // The room's loop ended by itself (the caller holds the `Salas` lock).
    static void laco_morreu(std::map<std::string, Conta>& salas, const std::string& sala);
};

class Salas {
public:
    struct Vista {
        std::uint64_t interesses_gravacao = 0;
        std::uint64_t interesses_nota = 0;
        std::uint64_t geracao = 0;
        bool laco_vivo = false;
        bool com_parada = false;
    };
    // A copy of a room's record (tests and logs).
    std::optional<Vista> vista(const std::string& sala) const;

    // Whether the shared-note screen of a meeting is open (the beats' `noteOpen`): the note
    // module, a floor above, says so at its setup step. Without it: never.
    using TelaAberta = bool (*)(const lib::AppHandle& app, const std::string& meeting_id);
    void set_tela_aberta(TelaAberta fn);
    bool tela_aberta(const lib::AppHandle& app, const std::string& meeting_id) const;

    // The heartbeat loops still running, their leave beat included; a loop is counted out once
    // it holds nothing of the application any more.
    std::size_t lacos_rodando() const;

    mutable std::mutex mutex;
    std::map<std::string, Conta> contas; // under `mutex`, for a lookup or an update only
    std::size_t lacos = 0;               // under `mutex`: loops started and not yet ended

private:
    TelaAberta tela_aberta_ = nullptr; // under `mutex`
};

// One interest in a room; dropping it releases the interest.
class Presenca {
public:
    Presenca() = default;
    Presenca(lib::AppHandle app, std::string sala, Papel papel);
    Presenca(Presenca&& other) noexcept;
    Presenca& operator=(Presenca&& other) noexcept;
    Presenca(const Presenca&) = delete;
    Presenca& operator=(const Presenca&) = delete;
    ~Presenca();

    void soltar();
    const std::string& sala() const { return sala_; }
    Papel papel() const { return papel_; }
    explicit operator bool() const { return app_.has_value(); }

private:
    std::optional<lib::AppHandle> app_;
    std::string sala_;
    Papel papel_ = Papel::Nota;
};

// Registers one interest in the room; the room's loop starts when none runs. Never waits.
Presenca bater_ponto(const lib::AppHandle& app, const Entrada& entrada, Papel papel, const std::string& meeting_id);

// The heartbeat loop of one room (only `bater_ponto` starts it).
boost::asio::awaitable<void> laco_de_ponto(lib::AppHandle handle, Entrada entrada, std::string meeting_id,
                                           lib::Receiver<char> parada, std::shared_ptr<Despertar> despertar);

// Stops the recording of that meeting, if it is the one running, and tells the interface
// that it lost its room.
void parar_sem_sala(const lib::AppHandle& app, const std::string& meeting_id);

// ---- people ----

// Invites people (e-mail and name) into the meeting's room: only those of the organisation's
// domain; nothing without a room. Reports nothing back (failures are log lines).
boost::asio::awaitable<void> chamar(lib::AppHandle app, std::string meeting_id, std::vector<Presente> people);

// Invites the meeting's present attendees (with an e-mail of the organisation) into its room.
boost::asio::awaitable<void> chamar_presentes(lib::AppHandle app, storage::Store& store, std::string meeting_id);

// The rooms running on the backend for the signed-in user; empty on any failure.
boost::asio::awaitable<std::vector<EmAndamento>> em_andamento(lib::AppHandle app);

} // namespace zel::live
