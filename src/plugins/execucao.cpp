/*
 * Runs plug-in engines as child processes and keeps their registry, one `Motores` object whose
 * mutex guards the engine map and the sets of active and closed owners. A caller checks the
 * request, calls `comecar` and, when that gives no channel, `subir`, which starts the process,
 * registers it and hands it to `acompanhar_motor`. That watcher reads both outputs on one strand,
 * waits for the exit or for `Parada`, then removes the entry and sends "motor.fechou". `enviar`
 * and the closing functions share the input through `Entrada`, whose semaphore orders them. The
 * registry mutex is released before a stop is fired or a coroutine waits.
 */
#include "plugins/execucao.hpp"

#include "auth/session.hpp"
#include "config/app_config.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "lib/semaphore.hpp"
#include "lib/utf8.hpp"
#include "lib/uuid.hpp"
#include "plugins/motor.hpp"
#include "plugins/motor_eventos.hpp"
#include "shell/window_events.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <sodium.h>
#include <unicode/ustring.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stop_token>

namespace zel::plugins::execucao {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using Descriptor = asio::posix::stream_descriptor;
// Makes an awaited operation return its error code as a value instead of throwing, so an end of
// file or a cancelled timer is an ordinary result in the coroutines below.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

lib::ErrorCode parametro_invalido() { return lib::fail("parametro_invalido"); }
lib::ErrorCode canal_fechado() { return lib::fail("canal_fechado"); }

// Written with plain comparisons, so the answer does not depend on the C locale and a negative
// `char` is simply refused.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Names the C library drops for privileged programs: each changes what code or data a program
// loads. TMPDIR, also on that list, loads nothing and stays allowed.
constexpr std::array<std::string_view, 20> nomes_do_carregador = {
    "GCONV_PATH",      "GETCONF_DIR",           "GLIBC_TUNABLES",    "HOSTALIASES",       "LOCALDOMAIN",
    "LOCPATH",         "MALLOC_TRACE",          "NIS_PATH",          "NLSPATH",           "RESOLV_HOST_CONF",
    "RES_OPTIONS",     "TZDIR",                 "MALLOC_CHECK_",     "MALLOC_MMAP_MAX_",  "MALLOC_MMAP_THRESHOLD_",
    "MALLOC_PERTURB_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_",  "MALLOC_ARENA_MAX",  "MALLOC_ARENA_TEST",
};

bool nome_de_variavel_ok(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    if (!((name.front() >= 'a' && name.front() <= 'z') || (name.front() >= 'A' && name.front() <= 'Z') ||
          name.front() == '_'))
        return false;
    for (char c : name)
        if (!ascii_alnum(c) && c != '_') return false;
    // The reserved names are compared in upper case, so "ld_preload" becomes "LD_PRELOAD" and is
    // refused by its prefix, and "zel_ponte" likewise.
    const std::string up = upper(name);
    if (up.starts_with("ZEL_") || up.starts_with("LD_")) return false;
    for (auto refused : nomes_do_carregador)
        if (up == refused) return false;
    return true;
}

// A NUL is refused because arguments and variables reach the new process as C strings, where it
// would cut the text short.
bool texto_ok(std::string_view text) { return text.size() <= 32'768 && text.find('\0') == std::string_view::npos; }

// The 27 names an engine inherits when they are set, in this order.
constexpr std::array<const char*, 27> herdados = {
    "SystemRoot", "SystemDrive", "windir", "ComSpec",    "PATHEXT",     "USERPROFILE",          "APPDATA",
    "LOCALAPPDATA", "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE",
    "PATH",       "TEMP",        "TMP",     "TMPDIR",     "HOME",        "USER",                 "LANG",
    "LC_ALL",     "HTTP_PROXY",  "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy",        "no_proxy",
};

// The text of a line read from an engine: UTF-8 as it is, invalid sequences replaced.
std::string como_utf8(std::string bytes) {
    std::size_t i = 0;
    // The first pass only looks for an invalid sequence; valid text, the common case, is returned
    // without being rebuilt.
    bool all_valid = true;
    while (i < bytes.size() && all_valid) lib::utf8::next_char(bytes, i, &all_valid);
    if (all_valid) return bytes;
    std::string out;
    // Only a starting size: a replacement character takes three bytes in UTF-8, so a line with
    // many invalid bytes grows past it.
    out.reserve(bytes.size() + 8);
    i = 0;
    while (i < bytes.size()) lib::utf8::append(out, lib::utf8::next_char(bytes, i));
    return out;
}

// A standard-error line as the log takes it: its first 2,000 characters, control characters
// written as escapes.
std::string para_o_log(const std::string& line) {
    const auto cut = lib::utf8::first_chars(line, 2'000);
    std::string out;
    out.reserve(cut.size());
    static constexpr char hex[] = "0123456789abcdef";
    // The bytes are taken as unsigned: as signed values those from 0x80 up would be negative, pass
    // the test below 0x20 and index `hex` out of range. Multi-byte UTF-8 therefore goes through
    // unchanged, while 0x1b is written as the four characters \x1b.
    for (unsigned char c : cut) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- the registry ----

// Fired once to make the engine's watcher kill it; firing before the watcher listens counts.
class Parada {
public:
    void disparar() {
        // The callback is moved out under the lock and called after it, so it runs without the
        // mutex held, and a second call finds `disparada_` set and does nothing.
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (disparada_) return;
            disparada_ = true;
            wake = std::move(acordar_);
        }
        if (wake) wake();
    }
    // The watcher's way to hear it; answers whether it was already fired (then nothing is kept).
    bool ouvir(std::function<void()> wake) {
        // The test and the storing share one lock, so a stop fired from another thread is either
        // reported here or finds the callback; it cannot fall between the two.
        std::lock_guard lock(mutex_);
        if (disparada_) return true;
        acordar_ = std::move(wake);
        return false;
    }

private:
    std::mutex mutex_;
    bool disparada_ = false;
    std::function<void()> acordar_;
};

// The engine's standard input, written under its asynchronous lock.
struct Entrada {
    // One permit: a write holds it from its first byte to its last, and closing needs it too.
    lib::Semaphore vez{1};
    // Null means closed. Look at it only while holding the permit, since `fechar_entrada` resets
    // it under that permit.
    std::unique_ptr<Descriptor> escritor; // taken out (closed) when the engine is closed
};

struct Motor {
    // Whoever fires the stop moves this out under the registry lock, so a grace timer that comes
    // later finds null and does nothing. The watcher has its own reference, so firing still
    // reaches it.
    std::shared_ptr<Parada> parada; // none once taken
    std::string dono;
    std::string sessao;
    std::shared_ptr<Entrada> entrada;
    // Kept for `em_uso`, which compares it with a folder.
    fs::path executavel;
    bool fechando = false; // its input is being taken out or its stop fired: it is no longer handed out
};

struct Motores {
    // Guards the three containers below and the fields of each `Motor`.
    std::mutex mutex;
    std::map<std::string, Motor> motores;
    // Owners that called `comecar`, even with no engine yet. `fechar_todos` closes exactly these,
    // so an owner caught between `comecar` and `subir` is refused by `subir`.
    std::set<std::string> ativos;
    // Nothing here takes an owner out again, so a closed owner stays closed for as long as the
    // registry lives.
    std::set<std::string> fechados;
};

std::shared_ptr<Motores> registro(const lib::AppHandle& app) { return app.states().ensure<Motores>(); }

// Every active owner closed and every engine's stop fired, without grace.
void fechar_todos(Motores& reg) {
    // The stops are collected under the lock and fired after it, so no wake-up callback runs while
    // the registry is locked.
    std::vector<std::shared_ptr<Parada>> paradas;
    {
        std::lock_guard lock(reg.mutex);
        reg.fechados.insert(reg.ativos.begin(), reg.ativos.end());
        reg.ativos.clear();
        for (auto& [canal, m] : reg.motores) {
            m.fechando = true;
            if (m.parada) paradas.push_back(std::move(m.parada));
        }
    }
    for (auto& p : paradas) p->disparar();
}

// The id keeps 32 random bits, for example "padrao-3f2a9c01". Two can coincide, which is why
// `subir` draws again while the id is already registered.
std::string novo_canal(const std::string& sessao) {
    std::string hex = lib::new_uuid();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return sessao + "-" + hex.substr(0, 8);
}

// Takes the writer out and drops it (the engine sees the end of its input), after any write
// in progress.
awaitable<void> fechar_entrada(std::shared_ptr<Entrada> entrada) {
    // If the engine has stopped reading, a write may hold the permit for long. The kill after the
    // grace does not wait for this coroutine; once the pipe's reading end is gone that write fails
    // and the permit comes free.
    auto permit = co_await entrada->vez.acquire();
    entrada->escritor.reset();
}

// Closing one channel: the input now, the stop after the grace if it is still registered.
void fechar_canal(const lib::AppHandle& app, const std::shared_ptr<Motores>& reg, const std::string& canal,
                  std::shared_ptr<Entrada> entrada) {
    app.spawn(fechar_entrada(std::move(entrada)));
    // The timer holds the registry weakly and looks the channel up again when it fires: an engine
    // that ended within the grace is no longer in the map, and nothing is stopped.
    std::weak_ptr<Motores> weak = reg;
    app.runtime().call_after(app.runtime().executor(), CARENCIA, [weak, canal] {
        auto r = weak.lock();
        if (!r) return;
        std::shared_ptr<Parada> parada;
        {
            std::lock_guard lock(r->mutex);
            auto it = r->motores.find(canal);
            if (it != r->motores.end()) parada = std::move(it->second.parada);
        }
        if (parada) parada->disparar();
    });
}

// ---- the readers and the watcher ----

struct Leitura {
    // Counted in bytes, without the newline and without one "\r" before it.
    std::size_t teto;
    // Receives each accepted line, already made valid UTF-8.
    std::function<void(std::string)> linha;
    std::function<void()> descartada;
};

// Lines of one of the engine's outputs until its end or a read error.
awaitable<void> ler_linhas(std::shared_ptr<Descriptor> fonte, Leitura leitura) {
    std::string atual;
    bool descartando = false;
    // The larger buffer serves while an oversized line is being thrown away, so the rest of it is
    // drained in fewer reads.
    std::vector<char> pequeno(8'192), grande(65'536);
    // Ends the line held in `atual`. The "\r" goes before the size is tested: with a ceiling of
    // 10, ten bytes and "\r" pass, while eleven other bytes are dropped.
    auto fim_de_linha = [&] {
        if (!atual.empty() && atual.back() == '\r') atual.pop_back();
        if (atual.size() > leitura.teto) {
            leitura.descartada();
        } else {
            leitura.linha(como_utf8(std::move(atual)));
        }
        atual.clear();
    };
    for (;;) {
        auto& buffer = descartando ? grande : pequeno;
        auto [ec, n] = co_await fonte->async_read_some(asio::buffer(buffer), use_tuple);
        // An error counts as the end, which is also how closing the descriptor from the watcher
        // stops this loop.
        if (ec || n == 0) break;
        std::string_view chunk(buffer.data(), n);
        while (!chunk.empty()) {
            const auto nl = chunk.find('\n');
            // Without a newline `nl` is `npos`, and `substr` then gives the whole rest of the
            // chunk.
            const auto part = chunk.substr(0, nl);
            if (descartando) {
                // The newline ends the oversized line, whose bytes are not kept; the next byte
                // starts a normal line again.
                if (nl != std::string_view::npos) descartando = false;
            } else if (atual.size() + part.size() > leitura.teto + 1) {
                // One byte over the ceiling may still be the "\r" of a line end.
                leitura.descartada();
                atual.clear();
                // If the newline was already in this chunk the oversized line is over, and only a
                // line still going on needs discarding. Either way `descartada` is called once for
                // it.
                descartando = nl == std::string_view::npos;
            } else {
                atual.append(part);
                if (nl != std::string_view::npos) fim_de_linha();
            }
            if (nl == std::string_view::npos) break;
            chunk.remove_prefix(nl + 1);
        }
    }
    // A last line without a newline is still delivered; the tail of a discarded one is not.
    if (!atual.empty() && !descartando) fim_de_linha();
}

// Standard-error lines in the log: at most `ERROS_POR_SEGUNDO` a second, then one line a
// second with how many were left out.
class LogDeErros {
public:
    LogDeErros(std::string plugin, std::string canal, std::shared_ptr<lib::Clock> clock)
        : plugin_(std::move(plugin)), canal_(std::move(canal)), clock_(std::move(clock)) {}

    void linha(const std::string& line) {
        const auto now = clock_->steady_now();
        // The second starts at the first line that arrives after the previous one ran out, not on
        // a clock tick. The summary goes first, so the omitted count is logged before the lines of
        // the new second.
        if (!inicio_ || now - *inicio_ >= std::chrono::seconds(1)) {
            resumo();
            inicio_ = now;
            escritas_ = 0;
        }
        if (escritas_ < ERROS_POR_SEGUNDO) {
            ++escritas_;
            log::info("plugins", "motor: " + para_o_log(line), {{"plugin", plugin_}, {"canal", canal_}});
        } else {
            ++omitidas_;
        }
    }
    // Called again when the reader ends, because a burst just before the end has no later line to
    // trigger its summary. With nothing omitted it logs nothing, so a repeated call is harmless.
    void resumo() {
        if (omitidas_ == 0) return;
        log::info("plugins", "motor: linhas de erro omitidas",
                  {{"plugin", plugin_}, {"canal", canal_}, {"omitidas", omitidas_}});
        omitidas_ = 0;
    }

private:
    std::string plugin_, canal_;
    std::shared_ptr<lib::Clock> clock_;
    std::optional<std::chrono::steady_clock::time_point> inicio_;
    std::size_t escritas_ = 0;
    std::size_t omitidas_ = 0;
};

void linha_grande_demais(std::size_t teto) {
    log::warn("plugins", "uma linha do motor passou do teto e foi descartada", {{"teto", teto}});
}

// What the watcher owns for one engine. It holds the registry weakly, so a running watcher does
// not keep it alive.
struct Acompanhamento {
    lib::AppHandle app;
    std::string plugin, canal, dono;
    Notificador avisar;
    std::shared_ptr<lib::Child> processo;
    // Raw descriptors, owned by nobody until `acompanhar_motor` wraps them in its first lines.
    int saida = -1, erro = -1;
    std::shared_ptr<Parada> parada;
    std::weak_ptr<Motores> reg;
};

// The engine's watch, on a strand of its own: the readers, the exit or the stop, the last
// output, the entry's removal and "motor.fechou".
awaitable<void> acompanhar_motor(Acompanhamento a, asio::any_io_executor strand) {
    auto saida = std::make_shared<Descriptor>(strand, a.saida);
    auto erro = std::make_shared<Descriptor>(strand, a.erro);
    // Used as a signal, not a clock: it is set to the farthest time and wakes its waiter by being
    // cancelled.
    auto fim_da_saida = std::make_shared<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
    // Cancelling a timer nobody waits on leaves no trace, so this flag records that the reader
    // ended before the watcher came to wait for it.
    auto saida_acabou = std::make_shared<bool>(false);
    {
        auto avisar = a.avisar;
        auto canal = a.canal;
        Leitura leitura{TETO_DA_LINHA,
                        [avisar, canal](std::string linha) {
                            (*avisar)("motor.linha", json::to_value(Linha{canal, std::move(linha)}));
                        },
                        [] { linha_grande_demais(TETO_DA_LINHA); }};
        // Reader, completion handler and watcher all run on the one strand, so the flag and the
        // timer need no lock.
        asio::co_spawn(strand, ler_linhas(saida, std::move(leitura)), [fim_da_saida, saida_acabou](std::exception_ptr) {
            *saida_acabou = true;
            fim_da_saida->cancel();
        });
        // Shared by the reader's callback and its completion handler, which writes the last
        // summary.
        auto erros = std::make_shared<LogDeErros>(a.plugin, a.canal, a.app.clock_ptr());
        Leitura de_erro{TETO_DO_ERRO, [erros](std::string linha) { erros->linha(linha); },
                        [] { linha_grande_demais(TETO_DO_ERRO); }};
        asio::co_spawn(strand, ler_linhas(erro, std::move(de_erro)), [erros](std::exception_ptr) {
            erros->resumo();
        });
    }

    // The exit or the stop, whichever comes first. The handlers hold what they touch.
    struct Espera {
        Espera(const asio::any_io_executor& ex, int fd) : fim(ex, fd), acordar(ex, asio::steady_timer::time_point::max()) {}
        Descriptor fim;
        asio::steady_timer acordar;
        // Set only when the process descriptor became readable; a cancelled wait carries an error
        // and leaves it false.
        bool saiu = false;
    };
    // The descriptor object closes what it holds, so it gets a duplicate and the child's own
    // descriptor stays open for it.
    auto espera = std::make_shared<Espera>(strand, ::dup(a.processo->process_fd()));
    espera->fim.async_wait(Descriptor::wait_read, [espera](boost::system::error_code ec) {
        if (!ec) espera->saiu = true;
        espera->acordar.cancel();
    });
    // The stop may come from any thread, so the cancel is posted to the strand. The watcher does
    // not leave the strand between here and its wait, so the posted cancel runs after the wait has
    // begun and is not lost.
    const bool ja_parada = a.parada->ouvir([strand, espera] {
        asio::post(strand, [espera] { espera->acordar.cancel(); });
    });
    {
        // The application's end stops it as a stop would.
        std::stop_callback ao_fim(a.app.runtime().root_stop(), [parada = a.parada] { parada->disparar(); });
        // When the stop was fired before `ouvir`, no callback was kept and nothing would wake this
        // wait, so it is skipped and the engine is killed at once.
        if (!ja_parada) co_await espera->acordar.async_wait(use_tuple);
    }
    // Drops the stored callback, which would otherwise keep `espera` and its duplicated descriptor
    // alive for as long as someone holds the `Parada`.
    a.parada->ouvir({});
    // Copied before the kill: an exit caused by the kill must not count as the engine's own, and
    // its code is reported as null.
    const bool saiu = espera->saiu;
    if (!saiu) a.processo->kill();
    espera->fim.cancel();
    // Named, not a temporary of the co_await expression (GCC 12 would destroy it twice).
    auto reap = [p = a.processo] { return p->wait_blocking(); };
    // The blocking wait runs away from the strand, so the readers go on delivering lines
    // meanwhile.
    const int status = co_await lib::run_blocking(std::move(reap));
    const auto codigo = saiu ? lib::exit_code(status) : std::nullopt;

    // The last lines, for at most 2 s.
    if (!*saida_acabou) {
        // The output can stay open after the exit if another process still holds its writing end.
        // A reader that ends cancels the timer and gives an error here; no error means the time
        // ran out, and closing the descriptor ends the read.
        fim_da_saida->expires_after(CARENCIA);
        auto [ec] = co_await fim_da_saida->async_wait(use_tuple);
        if (!ec && !*saida_acabou) saida->close();
    }
    // Removed from the registry; the owner leaves the active ones with its last engine.
    if (auto reg = a.reg.lock()) {
        // The entry goes before "motor.fechou" is sent, so a page that starts the same session
        // again on that notice is not given the dead channel.
        std::lock_guard lock(reg->mutex);
        reg->motores.erase(a.canal);
        const bool outro = std::any_of(reg->motores.begin(), reg->motores.end(),
                                       [&](const auto& m) { return m.second.dono == a.dono; });
        if (!outro) reg->ativos.erase(a.dono);
    }
    // `codigo` is empty both for an engine stopped from here and for an exit status that
    // `lib::exit_code` gives no number for.
    log::info("plugins", "o motor saiu",
              {{"plugin", a.plugin}, {"canal", a.canal}, {"codigo", codigo ? std::to_string(*codigo) : "null"}});
    (*a.avisar)("motor.fechou", json::to_value(Fechou{a.canal, codigo}));
}

} // namespace

bool dono_valido(std::string_view dono) {
    if (dono.empty() || dono.size() > 64) return false;
    for (char c : dono)
        if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

lib::Outcome<PedidoDoMotor> conferir_pedido(const std::optional<std::string>& sessao,
                                            const std::optional<std::vector<std::string>>& args,
                                            const std::optional<std::map<std::string, std::string>>& env) {
    PedidoDoMotor pedido;
    if (sessao && !sessao->empty()) {
        // The session follows the owner's rule because it becomes the visible start of the channel
        // id.
        if (!dono_valido(*sessao)) return parametro_invalido();
        pedido.sessao = *sessao;
    }
    if (args) {
        // The counts are tested before the contents, and a value is copied into `pedido` only
        // after it has passed.
        if (args->size() > 64) return parametro_invalido();
        for (const auto& a : *args)
            if (!texto_ok(a)) return parametro_invalido();
        pedido.args = *args;
    }
    if (env) {
        if (env->size() > 64) return parametro_invalido();
        for (const auto& [name, value] : *env)
            if (!nome_de_variavel_ok(name) || !texto_ok(value)) return parametro_invalido();
        pedido.env = *env;
    }
    return pedido;
}

// Comes before `enviar`, which adds the newline itself: a line break inside the text would reach
// the engine as two lines.
lib::Outcome<void> conferir_linha(std::string_view linha) {
    if (linha.size() > TETO_DA_LINHA || linha.find_first_of("\n\r") != std::string_view::npos)
        return parametro_invalido();
    return {};
}

std::vector<std::string> ambiente(std::string_view plugin, const PedidoDoMotor& pedido, const fs::path& dados,
                                  const std::function<std::optional<std::string>(const char*)>& herdado) {
    std::vector<std::pair<std::string, std::string>> vars;
    // Replaces a value in place, so a name appears once and keeps its first position: a PATH from
    // the request takes the inherited PATH's place. Names differ by case, so HTTP_PROXY and
    // http_proxy are both kept. A linear search is enough for at most 27 + 64 + 3 = 94 names.
    auto put = [&](std::string name, std::string value) {
        for (auto& v : vars) {
            if (v.first == name) {
                v.second = std::move(value);
                return;
            }
        }
        vars.emplace_back(std::move(name), std::move(value));
    };
    for (const char* name : herdados)
        if (auto value = herdado(name)) put(name, std::move(*value));
    for (const auto& [name, value] : pedido.env) put(name, value);
    // Put last, so these three win over whatever came before.
    put("ZEL_PLUGIN_ID", std::string(plugin));
    put("ZEL_PLUGIN_DADOS", dados.string());
    put("ZEL_PONTE", "1");
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

Notificador avisos_para_a_tela(const lib::AppHandle& app, std::string dono) {
    // The function owns copies of the handle and the owner, so it can outlive the call that made
    // it and be shared by a download and an engine's watcher.
    return std::make_shared<const std::function<void(std::string, lib::Json)>>(
        [app, dono = std::move(dono)](std::string evento, lib::Json dados) {
            lib::emit(app, plugin_motor, Aviso{dono, std::move(evento), std::move(dados)});
        });
}

Progresso::Progresso(Notificador avisar, std::shared_ptr<lib::Clock> clock)
    : avisar_(std::move(avisar)), clock_(std::move(clock)) {}

void Progresso::avisar(std::uint64_t recebido, std::optional<std::uint64_t> total) {
    const auto now = clock_->steady_now();
    {
        std::lock_guard lock(mutex_);
        // An unknown total is never complete, so such a download follows the interval alone.
        const bool completa = total && *total == recebido;
        // With calls at 0, 100 and 260 ms the second is dropped and the third sent; a completing
        // call at 300 ms is sent too. The lock ends before the notice goes out.
        if (!completa && ultimo_ && now - *ultimo_ < std::chrono::milliseconds(250)) return;
        ultimo_ = now;
    }
    (*avisar_)("motor.baixando", json::to_value(Baixando{recebido, total}));
}

lib::Outcome<std::optional<std::string>> comecar(const lib::AppHandle& app, const std::string& dono,
                                                 const std::string& sessao) {
    auto reg = registro(app);
    std::lock_guard lock(reg->mutex);
    if (reg->fechados.contains(dono)) return canal_fechado();
    // Done before the search, so the owner is active even when no engine is found and a closing of
    // everything reaches it before `subir`.
    reg->ativos.insert(dono);
    for (const auto& [canal, m] : reg->motores)
        if (m.dono == dono && m.sessao == sessao && !m.fechando) return std::optional<std::string>(canal);
    return std::optional<std::string>();
}

lib::Outcome<fs::path> pasta_de_dados(const lib::AppHandle& app, std::string_view plugin) {
    // 1.
    auto session = auth::current_session(app);
    if (!session || !*session) return lib::fail("sem_permissao");
    // 2. Full Unicode lower-casing (the root locale), then SHA-256.
    const std::string& email = (*session)->email;
    std::string lowered = email;
    {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // UTF-16 never needs more units than UTF-8 has bytes, so this is enough, with one unit for
        // the terminator.
        std::u16string wide(email.size() + 1, u'\0');
        u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, email.data(),
                      static_cast<int32_t>(email.size()), &status);
        if (U_SUCCESS(status)) {
            wide.resize(static_cast<std::size_t>(length));
            std::u16string low(wide.size() * 3 + 1, u'\0');
            status = U_ZERO_ERROR;
            const int32_t low_length = u_strToLower(low.data(), static_cast<int32_t>(low.size()), wide.data(),
                                                    static_cast<int32_t>(wide.size()), "", &status);
            if (U_SUCCESS(status)) {
                // A UTF-16 unit takes at most three bytes in UTF-8, hence the factor.
                std::string utf8(static_cast<std::size_t>(low_length) * 3 + 1, '\0');
                int32_t utf8_length = 0;
                status = U_ZERO_ERROR;
                u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_length, low.data(), low_length,
                            &status);
                if (U_SUCCESS(status)) {
                    utf8.resize(static_cast<std::size_t>(utf8_length));
                    lowered = std::move(utf8);
                }
            }
        }
        // `status` keeps the failure of whichever of the three steps stopped the chain. An e-mail
        // that is not valid UTF-8 ends here instead of naming a folder after its unconverted text.
        if (U_FAILURE(status)) return lib::fail("sem_permissao");
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string quem;
    // Eight bytes of the digest give the 16 digits; a byte 0xa7 adds "a7". Changing the count or
    // the lower-casing would send users to a new, empty folder.
    for (std::size_t i = 0; i < 8; ++i) {
        quem += hex[digest[i] >> 4];
        quem += hex[digest[i] & 15];
    }
    // 3-5.
    auto base = config::app_data_dir();
    if (!base) return lib::fail("interno");
    const fs::path relativa = fs::path("plugins") / std::string(plugin) / "dados" / quem;
    // The base folder must exist first, since the relative path is created inside it.
    if (!config::ensure_private_dir(*base) || !motor::criar_pasta_privada(*base, relativa)) {
        log::warn("plugins", "não deu para criar a pasta de dados do plugin",
                  {{"error", std::strerror(errno)}, {"plugin", plugin}});
        return lib::fail("interno");
    }
    return *base / relativa;
}

lib::Outcome<std::string> subir(const lib::AppHandle& app, const std::string& plugin, const std::string& dono,
                                const PedidoDoMotor& pedido, const fs::path& executavel, const fs::path& dados,
                                Notificador avisar) {
    auto reg = registro(app);
    // Held from the checks to the registration, so two starts for one session cannot both pass; a
    // `unique_lock` because it is released before the logging and the watcher.
    std::unique_lock lock(reg->mutex);
    // 1-3.
    if (reg->fechados.contains(dono)) return canal_fechado();
    std::size_t do_dono = 0;
    for (const auto& [canal, m] : reg->motores) {
        if (m.dono != dono) continue;
        // A second start of a live session gets the existing channel, and its own arguments,
        // environment and notifier are not used.
        if (m.sessao == pedido.sessao && !m.fechando) return canal;
        // An engine being closed is not handed out but still counts towards the limit until its
        // watcher removes it.
        ++do_dono;
    }
    if (do_dono >= MOTORES_POR_DONO) {
        log::warn("plugins", "o plugin pediu motores demais de uma vez", {{"plugin", plugin}});
        return lib::fail("motor_indisponivel");
    }
    // 4-5.
    lib::Spawn s;
    // The program's own path is the first argument, as programs expect; the request's follow it.
    s.argv.push_back(executavel.string());
    s.argv.insert(s.argv.end(), pedido.args.begin(), pedido.args.end());
    s.env = ambiente(plugin, pedido, dados, [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name)) return std::string(v);
        return std::nullopt;
    });
    s.working_dir = dados.string();
    auto started = lib::Child::start(std::move(s));
    if (!started) {
        log::warn("plugins", "o motor não subiu", {{"error", started.error().message()}, {"plugin", plugin}});
        return lib::fail("motor_indisponivel");
    }
    // Shared, because the watcher and the blocking wait it sends to another thread both hold it.
    auto processo = std::make_shared<lib::Child>(std::move(*started));
    // 6. Dropping the handle kills it.
    const int in = processo->take_stdin(), out = processo->take_stdout(), err = processo->take_stderr();
    if (in < 0 || out < 0 || err < 0 || processo->process_fd() < 0) {
        // The taken descriptors belong to this function now, so the ones that are valid must be
        // closed by hand.
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        return lib::fail("interno");
    }
    // 7. A channel id no registered engine has.
    std::string canal = novo_canal(pedido.sessao);
    while (reg->motores.contains(canal)) canal = novo_canal(pedido.sessao);
    // 8-9.
    auto strand = asio::make_strand(app.runtime().executor());
    auto entrada = std::make_shared<Entrada>();
    // Uses the general executor, not the engine's strand: senders are ordered by the permit in
    // `Entrada` instead.
    entrada->escritor = std::make_unique<Descriptor>(app.runtime().executor(), in);
    auto parada = std::make_shared<Parada>();
    // Registered before the watcher is spawned, so the watcher cannot try to remove an entry that
    // is not there yet. A stop fired in between is kept by `Parada` until the watcher listens.
    reg->motores[canal] = Motor{parada, dono, pedido.sessao, entrada, executavel, false};
    // 10-11.
    lock.unlock();
    log::info("plugins", "motor no ar", {{"plugin", plugin}, {"canal", canal}});
    // 12.
    Acompanhamento a{app, plugin, canal, dono, std::move(avisar), std::move(processo), out, err, parada, reg};
    app.spawn([a = std::move(a), strand]() mutable -> awaitable<void> {
        co_await asio::co_spawn(strand, acompanhar_motor(std::move(a), strand), asio::use_awaitable);
    });
    return canal;
}

// The arguments are taken by value because the coroutine can be suspended after the caller's own
// strings are gone.
awaitable<lib::Outcome<void>> enviar(lib::AppHandle app, std::string dono, std::string canal, std::string linha) {
    std::shared_ptr<Entrada> entrada;
    {
        auto reg = registro(app);
        std::lock_guard lock(reg->mutex);
        auto it = reg->motores.find(canal);
        if (it == reg->motores.end() || it->second.dono != dono) co_return canal_fechado();
        // The shared reference keeps the input alive if the entry is erased while this send waits.
        // The registry lock ends here, since a plain mutex must not be held across a suspension.
        entrada = it->second.entrada;
    }
    linha += '\n';
    auto permit = co_await entrada->vez.acquire();
    // Checked only after the permit is held: a close may have had its turn while this send was
    // waiting.
    if (!entrada->escritor) co_return canal_fechado();
    // The engine may be gone: its pipe then refuses the write (SIGPIPE is ignored by the app).
    auto [ec, n] = co_await asio::async_write(*entrada->escritor, asio::buffer(linha), use_tuple);
    if (ec || n != linha.size()) co_return canal_fechado();
    co_return lib::Outcome<void>();
}

lib::Outcome<void> fechar(const lib::AppHandle& app, const std::string& dono, const std::string& canal) {
    auto reg = registro(app);
    std::shared_ptr<Entrada> entrada;
    {
        std::lock_guard lock(reg->mutex);
        auto it = reg->motores.find(canal);
        if (it == reg->motores.end() || it->second.dono != dono) return canal_fechado();
        // Set under the lock, so from here `comecar` and `subir` no longer hand out this channel.
        // A second close while the entry remains is harmless: the writer is already null and the
        // stop fires once.
        it->second.fechando = true;
        entrada = it->second.entrada;
    }
    fechar_canal(app, reg, canal, std::move(entrada));
    return {};
}

void fechar_do_dono(const lib::AppHandle& app, const std::string& dono) {
    auto reg = registro(app);
    std::vector<std::pair<std::string, std::shared_ptr<Entrada>>> canais;
    {
        std::lock_guard lock(reg->mutex);
        reg->ativos.erase(dono);
        // Marked in the same locked step as its engines, so a concurrent `subir` either registered
        // earlier and is closed below, or is refused.
        reg->fechados.insert(dono);
        for (auto& [canal, m] : reg->motores) {
            if (m.dono != dono) continue;
            m.fechando = true;
            canais.emplace_back(canal, m.entrada);
        }
    }
    for (auto& [canal, entrada] : canais) fechar_canal(app, reg, canal, std::move(entrada));
}

void fechar_tudo(const lib::AppHandle& app) { fechar_todos(*registro(app)); }

bool em_uso(const lib::AppHandle& app, const fs::path& pasta) {
    auto reg = registro(app);
    std::lock_guard lock(reg->mutex);
    for (const auto& [canal, m] : reg->motores) {
        // Compares the paths as text, without resolving links. For /p/x/1/motor, the folder /p/x
        // gives "1/motor" and is in use, while /p/y gives "../x/1/motor" and is not. An empty
        // result, as between an absolute and a relative path, counts as not in use.
        auto rel = m.executavel.lexically_relative(pasta);
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
}

std::size_t registrados(const lib::AppHandle& app) {
    auto reg = registro(app);
    // Engines being closed are counted until their watcher has removed them.
    std::lock_guard lock(reg->mutex);
    return reg->motores.size();
}

void registrar(const lib::AppHandle& app) {
    // `registro` creates the registry if needed, and the hook keeps only a weak reference, so it
    // does nothing once the registry is gone.
    std::weak_ptr<Motores> weak = registro(app);
    shell::update_hooks([weak](shell::AppHooks& hooks) {
        hooks.stop_plugin_engines = [weak] {
            if (auto reg = weak.lock()) fechar_todos(*reg);
        };
    });
}

} // namespace zel::plugins::execucao
