#pragma once
// The shared note of a meeting, on the core's side: following the meeting's room without
// recording it (the note-only join, a socket without audio, the heartbeat interest and the
// listener that turns the room's messages into events and stored segments), which note is
// followed and which note screen is open, and the server copy of the note.
//
//   auto sala = co_await nota::acompanhar(app, meeting_id);   // the room id, or nothing
//   nota::parar(app);                                          // stop following
#include "lib/app_handle.hpp"
#include "lib/semaphore.hpp"
#include "live/live.hpp"
#include "meetings/base/open_rooms.hpp"
#include "stt/stt.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zel::nota {

// The note followed without recording. Dropping it releases the heartbeat interest, closes
// the socket (its outgoing channels go) and leaves the listener to end by itself.
struct Acompanhamento {
    live::Presenca presenca;
    std::string meeting_id;
    std::string sala;
    stt::AudioSender audio; // never sent on; held for as long as the socket is wanted
    std::optional<stt::TextSender> texto;
    meetings::OpenRooms::Entry canal; // the second handle, through which room messages go
    std::uint64_t id = 0;             // this follow's identity
};

class NotaAoVivo {
public:
    std::optional<std::string> meeting_id() const;
    std::optional<std::string> sala() const;

    // Held by a whole `watch_shared_note`, so two never join at the same time.
    lib::Semaphore& watch_lock() { return watch_; }

    std::uint64_t next_id();
    // Stores a follow; answers the one it replaced.
    std::unique_ptr<Acompanhamento> trocar(std::unique_ptr<Acompanhamento> novo);
    std::unique_ptr<Acompanhamento> tirar();
    // Takes the follow out only when it is still the one with that identity.
    std::unique_ptr<Acompanhamento> tirar_se(std::uint64_t id);
    // Ends the follow when it follows that meeting (the meeting was removed here); whether it did.
    bool largar(const std::string& meeting_id);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<Acompanhamento> atual_;
    std::uint64_t ids_ = 0;
    lib::Semaphore watch_{1};
};

// The meeting whose shared-note screen is open in the interface.
class TelaAberta {
public:
    void abriu(const std::string& meeting_id);
    void fechou(const std::string& meeting_id);
    bool aberta(const std::string& meeting_id) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> meeting_;
};

void tela_abriu(const lib::AppHandle& app, const std::string& meeting_id);
void tela_fechou(const lib::AppHandle& app, const std::string& meeting_id);
bool tela_aberta(const lib::AppHandle& app, const std::string& meeting_id);

// Follows the meeting's room for its note; the room id, or nothing when the note stays on
// this machine. A meeting recorded here answers the recording's room and opens nothing.
boost::asio::awaitable<std::optional<std::string>> acompanhar(lib::AppHandle app, std::string meeting_id);

// Stops following (nothing happens when no note is followed).
void parar(const lib::AppHandle& app);

// Starts the listener of a follow: the room's events until its socket ends.
void escutar(const lib::AppHandle& app, std::string meeting_id, stt::EventReceiver events, std::uint64_t follow_id);

// The server copy: whether the server answered readably, and its update.
struct Abertura {
    bool respondeu = false;
    std::optional<std::string> update;
};
boost::asio::awaitable<Abertura> baixar(lib::AppHandle app, std::string sala);
// Saves `update`; the text the server holds (its reply's update, or the sent one when the
// reply named none), or nothing when it was not saved.
boost::asio::awaitable<std::optional<std::string>> guardar(lib::AppHandle app, std::string sala, std::string update);

} // namespace zel::nota
