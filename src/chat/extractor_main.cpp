// The extraction program: reads one attached document from standard input and writes its text
// to standard output ("ok", a line feed, "1" or "0" for a cut text, a line feed, the text; or
// "erro", a line feed, the code). Its warnings go to standard error, one per line. The program
// that starts it sets its limits; it opens no file and reads no setting.
//
//   zel-arquivos <name> [--ensaio=abortar|memoria|dormir]   (the switch: development builds only)
#include "chat/attachments.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>


#ifdef ZEL_EXTRACTION_SANITIZED
// The address-space limit cannot hold under the sanitizer; its allocator holds the heap to the
// same bound instead.
extern "C" const char* __asan_default_options() { return "malloc_limit_mb=1024:allocator_may_return_null=0"; }
#endif

namespace zel::chat {
namespace {

bool write(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto n = ::write(fd, text.data(), text.size());
        if (n < 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

#ifdef ZEL_DEV_BUILD
// The development switch the containment tests use.
[[noreturn]] void rehearsal(std::string_view what) {
    if (what == "abortar") std::abort();
    if (what == "memoria") {
        std::vector<char*> blocks;
        for (;;) {
            auto* block = new char[64 << 20];
            std::memset(block, 1, 64 << 20);
            blocks.push_back(block);
        }
    }
    for (;;) ::pause();
}
#endif

} // namespace

// The program's body; `main` below only calls it.
int run_extractor(int argc, char** argv) {
    if (argc < 2) return 2;
#ifdef ZEL_DEV_BUILD
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--ensaio=")) rehearsal(arg.substr(9));
    }
#endif
    // One byte past the bound is enough to refuse the file.
    std::vector<std::uint8_t> bytes;
    const std::size_t bound = attachments::MAX_BYTES + 1;
    bytes.resize(bound);
    std::size_t got = 0;
    while (got < bound) {
        const auto n = ::read(STDIN_FILENO, bytes.data() + got, bound - got);
        if (n < 0) return 3;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);

    attachments::Warnings warnings;
    const auto extracted = attachments::read_attachment(argv[1], bytes, &warnings);
    for (auto& notice : warnings) {
        for (auto& c : notice)
            if (c == '\n') c = ' ';
        (void)write(STDERR_FILENO, notice + "\n");
    }
    // By hand: the extraction program answers its failure on its output, as the parent reads it.
    if (!extracted) return write(STDOUT_FILENO, "erro\n" + extracted.error().value) ? 0 : 4;
    const std::string head = extracted->cut ? "ok\n1\n" : "ok\n0\n";
    return write(STDOUT_FILENO, head) && write(STDOUT_FILENO, extracted->text) ? 0 : 4;
}

} // namespace zel::chat

int main(int argc, char** argv) { return zel::chat::run_extractor(argc, argv); }
