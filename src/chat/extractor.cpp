/*
 * Extracts an attachment's text through a child process, from raw bytes or from base64. Both
 * coroutines refuse bad input early, take a slot and run `read_now` on the blocking pool. The two
 * forms of `read_now` meet in the one that takes a `Feed`, which pulls the input in pieces, so
 * decoded base64 need not be held whole. The child's output then goes through `answer`, whose
 * `reason` stays empty for a result or a reported error and is filled when the protocol is broken.
 */
#include "chat/extractor.hpp"

#include "lib/base64.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <thread>


namespace zel::chat {

namespace {

// What the extraction program writes: "ok", a line feed, "1" or "0" (cut), a line feed and
// the text; or "erro", a line feed and the code.
attachments::Extracted answer(std::string_view name, std::size_t size, const attachments::KindAndMime& kind,
                        std::string_view output, std::string& reason) {
    if (output.starts_with("erro\n")) {
        // All that follows the first line feed is the code, compared exactly: a trailing line feed
        // would make it unknown.
        const auto code = output.substr(5);
        if (std::find(attachments::CODES.begin(), attachments::CODES.end(), code) != attachments::CODES.end())
            return attachments::ErrorCode(code);
        reason = "código desconhecido";
        return attachments::ErrorCode(attachments::BROKEN);
    }
    if (output.size() < 5 || !output.starts_with("ok\n") || (output[3] != '0' && output[3] != '1') || output[4] != '\n') {
        reason = "resposta ilegível";
        return attachments::ErrorCode(attachments::BROKEN);
    }
    auto text = output.substr(5);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        bool valid = false;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) {
            reason = "texto que não é UTF-8";
            return attachments::ErrorCode(attachments::BROKEN);
        }
        ++chars;
    }
    // An "ok" with no text counts as a broken answer, while a text of exactly `MAX_CHARS`
    // characters passes.
    if (text.empty() || chars > attachments::MAX_CHARS) {
        reason = "texto fora dos limites";
        return attachments::ErrorCode(attachments::BROKEN);
    }
    // `size` is that of the attached file, not of the extracted text.
    return attachments::ExtractedText{std::string(name), kind.kind, std::string(kind.mime), size, std::string(text),
                                 output[3] == '1'};
}

} // namespace

Extractor::Options Extractor::default_program() {
    Options o;
    std::error_code error;
    // The overload with an error code does not throw; if the link cannot be read, the program is
    // looked for in the current directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    o.program = (error ? std::filesystem::path(".") : self.parent_path()) / "zel-arquivos";
    o.children_at_once = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
    return o;
}

Extractor::Extractor(Options options) : options_(std::move(options)), slots_(std::max<std::size_t>(options_.children_at_once, 1)) {}

// `name` and `bytes` are taken by value so that they live in the coroutine's frame while it waits;
// the lambda below refers to them from another thread.
boost::asio::awaitable<attachments::Extracted> Extractor::read_attachment(std::string name, std::vector<std::uint8_t> bytes) {
    // The kind and the size are judged here: no child for a file that is refused anyway.
    const auto kind = attachments::kind_of(name);
    if (const auto* code = std::get_if<std::string_view>(&kind)) co_return attachments::ErrorCode(*code);
    if (bytes.size() > attachments::MAX_BYTES) co_return attachments::ErrorCode(attachments::TOO_LARGE);
    auto slot = co_await slots_.acquire();
    co_return co_await lib::run_blocking([&] { return read_now(name, bytes); });
}

// `base64` is only a view: the caller must keep its text alive until the coroutine finishes.
// Encoding is judged before the kind, so malformed base64 gives `BROKEN` even under a name that
// would be refused.
boost::asio::awaitable<attachments::Extracted> Extractor::read_encoded(std::string name, std::string_view base64) {
    lib::Base64Pieces pieces(base64);
    if (!pieces.valid()) co_return attachments::ErrorCode(attachments::BROKEN);
    const auto kind = attachments::kind_of(name);
    if (const auto* code = std::get_if<std::string_view>(&kind)) co_return attachments::ErrorCode(*code);
    if (pieces.size() > attachments::MAX_BYTES) co_return attachments::ErrorCode(attachments::TOO_LARGE);
    auto slot = co_await slots_.acquire();
    // The feed refers to `pieces`, which keeps its position between calls, so it can be read
    // through only once. Both stay in this frame until the blocking call returns.
    Feed feed{pieces.size(), [&pieces](std::span<char> buffer) {
                  return pieces.next(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
              }};
    co_return co_await lib::run_blocking([&] { return read_now(name, feed); });
}

attachments::Extracted Extractor::read_now(std::string_view name, std::span<const std::uint8_t> bytes) const {
    std::size_t at = 0;
    // Each call copies the next part and advances `at`: 10 bytes read through a buffer of 4 give
    // 4, 4, 2 and then 0. Capturing the local by reference works because `read_now` returns only
    // after the run is over.
    return read_now(name, Feed{bytes.size(), [&](std::span<char> buffer) {
                                   const auto n = std::min(buffer.size(), bytes.size() - at);
                                   std::memcpy(buffer.data(), bytes.data() + at, n);
                                   at += n;
                                   return n;
                               }});
}

// Blocks the calling thread and takes no slot. `feed.size` must match what `fill` delivers,
// because both the size limit and the reported size rely on it and the bytes are not counted here.
attachments::Extracted Extractor::read_now(std::string_view name, const Feed& feed) const {
    const auto kind = attachments::kind_of(name);
    if (const auto* code = std::get_if<std::string_view>(&kind)) return attachments::ErrorCode(*code);
    if (feed.size > attachments::MAX_BYTES) return attachments::ErrorCode(attachments::TOO_LARGE);

    lib::Spawn s;
    s.argv = {options_.program.string(), std::string(name)};
    s.argv.insert(s.argv.end(), options_.arguments.begin(), options_.arguments.end());
    // Sanitizer builds reserve terabytes of address space: their program bounds its own heap.
#ifndef ZEL_EXTRACTION_SANITIZED
    s.limits.push_back({RLIMIT_AS, options_.memory});
#endif
    // CPU time does not advance while the child sleeps or waits, so a stalled child is stopped by
    // the wall-clock deadline instead.
    s.limits.push_back({RLIMIT_CPU, options_.cpu_seconds});
    // A limit of zero keeps the child from growing any regular file; its output pipe is not
    // affected.
    s.limits.push_back({RLIMIT_FSIZE, 0});
    s.limits.push_back({RLIMIT_NOFILE, options_.descriptors});
    s.limits.push_back({RLIMIT_CORE, 0});
    lib::RunOptions run;
    run.input_pieces = feed.fill;
    run.deadline = options_.deadline;
    run.max_output = attachments::MAX_CHARS * 4 + 64;
    auto done = lib::run_to_end(std::move(s), run);
    auto failed = [&](std::string_view cause) {
        log::warn("chat", "a leitura do anexo falhou", {{"arquivo", name}, {"causa", cause}});
        return attachments::Extracted(attachments::ErrorCode(attachments::BROKEN));
    };
    // By hand: the launcher's failure becomes the extraction's, told with its cause.
    if (!done) return failed("o programa de extração não começou: " + done.error().message());
    // What the program warned about (a PDF pass that failed) goes to this log.
    std::string_view errors = done->errors;
    // Splits the error output into lines, skipping empty ones and accepting a last line without a
    // line feed. This runs before the checks below, so the warnings of a failed run are logged
    // too.
    for (std::size_t start = 0; start < errors.size();) {
        auto end = errors.find('\n', start);
        if (end == std::string_view::npos) end = errors.size();
        if (end > start) log::warn("chat", "aviso da extração", {{"arquivo", name}, {"aviso", errors.substr(start, end - start)}});
        start = end + 1;
    }
    if (done->timed_out) return failed("prazo esgotado");
    if (done->output_cut) return failed("resposta grande demais");
    if (done->status != 0) return failed("o programa terminou com " + std::to_string(done->status));
    std::string reason;
    // `kind` holds a `KindAndMime` here, since the error alternative has already returned above.
    auto extracted = answer(name, feed.size, std::get<attachments::KindAndMime>(kind), done->output, reason);
    if (!reason.empty()) return failed(reason);
    return extracted;
}

} // namespace zel::chat
