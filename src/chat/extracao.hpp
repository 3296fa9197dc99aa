#pragma once
// Reading attached documents in the extraction program, never in this process: each file goes
// to a child of its own, started with an empty environment, the bytes on its standard input
// and the result on its standard output, under limits of memory, CPU time and descriptors, no
// file written and a wall-clock deadline after which it is killed. A crash, a kill or output
// that does not read is "arquivo_quebrado", logged with its cause. A few children run at once;
// the other files wait their turn.
//
//   auto lido = co_await extrator.ler(name, std::move(bytes));   // ArquivoLido, or an error code
#include "chat/arquivos_lido.hpp"
#include "lib/semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::chat {

class Extrator {
public:
    struct Opcoes {
        std::filesystem::path programa;     // the extraction program
        std::vector<std::string> argumentos; // after the file's name (tests: the development switch)
        std::size_t ao_mesmo_tempo = 2;      // children at once
        rlim_t memoria = rlim_t{1} << 30;    // bytes of address space (of heap in sanitizer builds)
        rlim_t cpu_segundos = 30;
        rlim_t descritores = 16;
        std::chrono::milliseconds prazo{60'000}; // wall clock, then killed
    };

    // The program beside this one's executable; one child per two cores, two to four at once.
    static Opcoes padrao();

    explicit Extrator(Opcoes opcoes = padrao());

    // Waits for a free place, then reads the file in a child on the blocking pool.
    boost::asio::awaitable<arquivos::Lido> ler(std::string name, std::vector<std::uint8_t> bytes);

    // One child, now, on this thread (no queue).
    arquivos::Lido ler_agora(std::string_view name, std::span<const std::uint8_t> bytes) const;

    const Opcoes& opcoes() const { return opcoes_; }

private:
    Opcoes opcoes_;
    lib::Semaphore vagas_;
};

} // namespace zel::chat
