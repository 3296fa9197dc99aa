// Makes what a release of the program needs: a signing key, the package, its signature.
//
//   zel-release keygen <secret-key-file> <public-key-file>
//       a new key pair; prints the public key in the form of the ZEL_UPDATE_PUBKEY build setting
//   zel-release package <folder> <package.tar.gz>
//       a gzip tar of the files of an installed folder (tools/install.sh makes one); refused
//       when the folder lacks the program or a file an installed copy holds beside it
//   zel-release sign <secret-key-file> <file> <version>
//       writes <file>.minisig, whose trusted comment names the version; prints the signature in
//       base64, the form of the manifest's "signature"
//
// The secret key file is written private (0600) and unencrypted: keep it off shared machines.
#include "lib/base64.hpp"
#include "signature/sign.hpp"
#include "support/tar_writer.hpp"
#include "updater/installed_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zel;

int usage() {
    std::cerr << "uso: zel-release keygen <chave-secreta> <chave-publica>\n"
                 "     zel-release package <pasta> <pacote.tar.gz>\n"
                 "     zel-release sign <chave-secreta> <arquivo> <versao>\n";
    return 2;
}

bool write_private(const fs::path& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

int keygen(const fs::path& secret, const fs::path& public_key) {
    auto pair = signature::generate_key_pair();
    if (!write_private(secret, signature::secret_key_file(pair.secret_key))) {
        std::cerr << "não deu para gravar " << secret << "\n";
        return 1;
    }
    std::ofstream(public_key) << signature::public_key_file(pair.public_key);
    std::cout << signature::public_key_base64(pair.public_key) << "\n";
    return 0;
}

int package(const fs::path& folder, const fs::path& out) {
    std::vector<std::string> needed{"zel-desktop"};
    for (const auto& file : updater::installed_beside) needed.emplace_back(file.name);
    for (const auto& name : needed) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(folder / name, ec))) {
            std::cerr << "a pasta não traz " << name << ": " << folder << "\n";
            return 1;
        }
    }
    zel::test::write_folder_tar(out, folder);
    return 0;
}

int sign(const fs::path& secret, const fs::path& file, const std::string& version) {
    std::ifstream key_in(secret);
    std::string key_text((std::istreambuf_iterator<char>(key_in)), std::istreambuf_iterator<char>());
    auto key = signature::read_secret_key(key_text);
    if (!key) {
        std::cerr << "chave secreta ilegível: " << secret << "\n";
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "não deu para ler " << file << "\n";
        return 1;
    }
    signature::Signer signer(*key);
    std::string buffer(1 << 20, '\0');
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        signer.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    auto text = signer.finish("timestamp:" + std::to_string(now) + "\tfile:" + file.filename().string() +
                              "\tversion:" + version);
    std::ofstream(file.string() + ".minisig") << text;
    std::cout << lib::base64_encode(text) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
        if (command == "package" && argc == 4) return package(argv[2], argv[3]);
        if (command == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return usage();
}
