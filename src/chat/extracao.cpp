/*
 * Turns the bytes of an attached file into text by running one child process for it. `ler` refuses
 * bad names and sizes, waits for a place in `vagas_`, then runs `ler_agora` on the blocking pool;
 * `ler_agora` sets the limits, feeds the child and hands its output to `resposta`. A code that the
 * child itself reports passes through unlogged, while a run or an answer that breaks the protocol
 * is logged and becomes `QUEBRADO`.
 */
#include "chat/extracao.hpp"

#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <thread>


namespace zel::chat {

namespace {

// What the extraction program writes: "ok", a line feed, "1" or "0" (cut), a line feed and
// the text; or "erro", a line feed and the code.
arquivos::Lido resposta(std::string_view name, std::span<const std::uint8_t> bytes, const arquivos::Tipo& tipo,
                        std::string_view output, std::string& motivo) {
    if (output.starts_with("erro\n")) {
        const auto code = output.substr(5);
        if (std::find(arquivos::CODES.begin(), arquivos::CODES.end(), code) != arquivos::CODES.end())
            return arquivos::Codigo(code);
        // A filled `motivo` is how `ler_agora` tells a malformed answer from an error the child
        // reported properly, so each protocol failure here must set it.
        motivo = "código desconhecido";
        return arquivos::Codigo(arquivos::QUEBRADO);
    }
    // The length test comes first so that the two index reads stay inside the view. In
    // "ok\n1\nabc" the flag is at index 3 and the text starts at index 5.
    if (output.size() < 5 || !output.starts_with("ok\n") || (output[3] != '0' && output[3] != '1') || output[4] != '\n') {
        motivo = "resposta ilegível";
        return arquivos::Codigo(arquivos::QUEBRADO);
    }
    auto text = output.substr(5);
    std::size_t chars = 0;
    // `next_char` moves `i` forward; the loop has no step of its own. Characters are counted, not
    // bytes, so "é" adds one although it takes two bytes.
    for (std::size_t i = 0; i < text.size();) {
        bool valid = false;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) {
            motivo = "texto que não é UTF-8";
            return arquivos::Codigo(arquivos::QUEBRADO);
        }
        ++chars;
    }
    if (text.empty() || chars > arquivos::MAX_CHARS) {
        motivo = "texto fora dos limites";
        return arquivos::Codigo(arquivos::QUEBRADO);
    }
    return arquivos::ArquivoLido{std::string(name), tipo.kind, std::string(tipo.mime), bytes.size(), std::string(text),
                                 output[3] == '1'};
}

} // namespace

Extrator::Opcoes Extrator::padrao() {
    Opcoes o;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    o.programa = (error ? std::filesystem::path(".") : self.parent_path()) / "zel-arquivos";
    // `hardware_concurrency` may return 0 when the count is unknown; the clamp then still gives 2.
    o.ao_mesmo_tempo = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
    return o;
}

// `opcoes_` is declared before `vagas_`, so it is already filled when the semaphore reads it. At
// least one place is kept, since with none `ler` would wait forever.
Extrator::Extrator(Opcoes opcoes) : opcoes_(std::move(opcoes)), vagas_(std::max<std::size_t>(opcoes_.ao_mesmo_tempo, 1)) {}

boost::asio::awaitable<arquivos::Lido> Extrator::ler(std::string name, std::vector<std::uint8_t> bytes) {
    // The kind and the size are judged here: no child for a file that is refused anyway.
    const auto tipo = arquivos::tipo_de(name);
    if (const auto* code = std::get_if<std::string_view>(&tipo)) co_return arquivos::Codigo(*code);
    if (bytes.size() > arquivos::MAX_BYTES) co_return arquivos::Codigo(arquivos::GRANDE);
    // The place is held until the coroutine ends, so it covers the child's whole run.
    auto vaga = co_await vagas_.acquire();
    co_return co_await lib::run_blocking([&] { return ler_agora(name, bytes); });
}

arquivos::Lido Extrator::ler_agora(std::string_view name, std::span<const std::uint8_t> bytes) const {
    const auto tipo = arquivos::tipo_de(name);
    if (const auto* code = std::get_if<std::string_view>(&tipo)) return arquivos::Codigo(*code);
    if (bytes.size() > arquivos::MAX_BYTES) return arquivos::Codigo(arquivos::GRANDE);

    lib::Spawn s;
    s.argv = {opcoes_.programa.string(), std::string(name)};
    s.argv.insert(s.argv.end(), opcoes_.argumentos.begin(), opcoes_.argumentos.end());
    // Sanitizer builds reserve terabytes of address space: their program bounds its own heap.
#ifndef ZEL_EXTRACAO_SANITIZADA
    s.limits.push_back({RLIMIT_AS, opcoes_.memoria});
#endif
    s.limits.push_back({RLIMIT_CPU, opcoes_.cpu_segundos});
    s.limits.push_back({RLIMIT_FSIZE, 0});
    s.limits.push_back({RLIMIT_NOFILE, opcoes_.descritores});
    s.limits.push_back({RLIMIT_CORE, 0});
    lib::RunOptions run;
    run.input = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    run.deadline = opcoes_.prazo;
    // A UTF-8 character takes at most four bytes, so the longest accepted text fits, with 64 bytes
    // over for the header.
    run.max_output = arquivos::MAX_CHARS * 4 + 64;
    auto done = lib::run_to_end(std::move(s), run);
    auto falhou = [&](std::string_view causa) {
        log::warn("chat", "a leitura do anexo falhou", {{"arquivo", name}, {"causa", causa}});
        return arquivos::Lido(arquivos::Codigo(arquivos::QUEBRADO));
    };
    if (!done) return falhou("o programa de extração não começou: " + done.error().message());
    // What the program warned about (a PDF pass that failed) goes to this log.
    std::string_view errors = done->errors;
    for (std::size_t start = 0; start < errors.size();) {
        auto end = errors.find('\n', start);
        if (end == std::string_view::npos) end = errors.size();
        if (end > start) log::warn("chat", "aviso da extração", {{"arquivo", name}, {"aviso", errors.substr(start, end - start)}});
        start = end + 1;
    }
    // These two come before the exit status so that the log names the deadline or the oversized
    // output as the cause.
    if (done->timed_out) return falhou("prazo esgotado");
    if (done->output_cut) return falhou("resposta grande demais");
    if (done->status != 0) return falhou("o programa terminou com " + std::to_string(done->status));
    std::string motivo;
    auto lido = resposta(name, bytes, std::get<arquivos::Tipo>(tipo), done->output, motivo);
    if (!motivo.empty()) return falhou(motivo);
    return lido;
}

} // namespace zel::chat
