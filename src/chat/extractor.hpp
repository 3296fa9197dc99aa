#pragma once
// Reading attached documents in the extraction program, never in this process: each file goes
// to a child of its own, started with an empty environment, the bytes on its standard input
// and the result on its standard output, under limits of memory, CPU time and descriptors, no
// file written and a wall-clock deadline after which it is killed. A crash, a kill or output
// that does not read is "arquivo_quebrado", logged with its cause. A few children run at once;
// the other files wait their turn.
//
//   auto lido = co_await extrator.ler(name, std::move(bytes));   // ExtractedText, or an error code
#include "chat/extracted.hpp"
#include "lib/semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::chat {

class Extractor {
public:
    struct Options {
        std::filesystem::path program;     // the extraction program
        std::vector<std::string> arguments; // after the file's name (tests: the development switch)
        std::size_t children_at_once = 2;
        rlim_t memory = rlim_t{1} << 30;    // bytes of address space (of heap in sanitizer builds)
        rlim_t cpu_seconds = 30;
        rlim_t descriptors = 16;
        std::chrono::milliseconds deadline{60'000}; // wall clock, then killed
    };

    // The program beside this one's executable; one child per two cores, two to four at once.
    static Options default_program();

    explicit Extractor(Options options = default_program());

    // Waits for a free place, then reads the file in a child on the blocking pool.
    boost::asio::awaitable<attachments::Extracted> read_attachment(std::string name, std::vector<std::uint8_t> bytes);
    // The same for a file given as base64 text (which must outlive the reading): decoded a
    // piece at a time into the child's input, so its bytes are never held whole here. A text
    // that is not strict base64 is "arquivo_quebrado", before anything else is looked at.
    boost::asio::awaitable<attachments::Extracted> read_encoded(std::string name, std::string_view base64);

    // The bytes of one file as the child reads them: how many, and what fills a buffer with
    // the next ones (0: none left).
    struct Feed {
        std::size_t size = 0;
        std::function<std::size_t(std::span<char>)> fill;
    };

    // One child, now, on this thread (no queue).
    attachments::Extracted read_now(std::string_view name, std::span<const std::uint8_t> bytes) const;
    attachments::Extracted read_now(std::string_view name, const Feed& feed) const;

    const Options& options() const { return options_; }

private:
    Options options_;
    lib::Semaphore slots_;
};

} // namespace zel::chat
