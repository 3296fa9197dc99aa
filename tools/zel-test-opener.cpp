// A stand-in for the desktop's document opener in end-to-end runs (ZEL_DOCUMENT_OPENER=<this
// program>), and for the word processor's save:
//   zel-test-opener <path>                records <path>, one a line, in $HOME/.zel-test-opener
//                                         when that file exists (the app hands its openers only
//                                         an allow-listed environment, HOME among it); exits 0
//   zel-test-opener --save <path> <text>  saves <text> as <path> the way word processors do: a
//                                         lock file and a temporary file beside it, the temporary
//                                         renamed over it, the lock file removed
// It prints nothing: it shares the app's standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

int save(const std::filesystem::path& copy, const std::string& text) {
    const auto folder = copy.parent_path();
    const auto lock = folder / (".~lock." + copy.filename().string() + "#");
    const auto temporary = folder / ("lu" + std::to_string(::getpid()) + ".tmp");
    if (!write_file(lock, "zel-test-opener\n") || !write_file(temporary, text)) return 1;
    std::error_code ec;
    std::filesystem::rename(temporary, copy, ec);
    std::filesystem::remove(lock);
    return ec ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0) return save(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "uso: zel-test-opener <arquivo> | zel-test-opener --save <arquivo> <texto>\n");
        return 2;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string log = std::string(home) + "/.zel-test-opener";
        if (std::FILE* f = std::fopen(log.c_str(), "r+")) {
            std::fseek(f, 0, SEEK_END);
            std::fprintf(f, "%s\n", argv[1]);
            std::fclose(f);
        }
    }
    return 0;
}
