#include "fake_backend/release_routes.hpp"

#include <fstream>
#include <iterator>

namespace zel::fake {

void install_release_routes(FakeBackend& fake, std::filesystem::path folder, std::size_t piece,
                            std::chrono::milliseconds pause) {
    fake.route("GET", "/releases/{file}", [folder = std::move(folder), piece, pause](const Request& r) {
        const auto& name = r.params.at("file");
        // A decoded name could hold a slash or be "..", which would lead the lookup out of the
        // folder.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return Reply::json(404, R"({"error":"nao_encontrado"})");
        std::ifstream in(folder / name, std::ios::binary);
        if (!in) return Reply::json(404, R"({"error":"nao_encontrado"})");
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (name.ends_with(".json")) return Reply::json(200, bytes);
        Reply reply;
        reply.headers.push_back({"Content-Type", "application/gzip"});
        reply.headers.push_back({"Content-Length", std::to_string(bytes.size())});
        std::vector<Chunk> chunks;
        // With the defaults, 1200000 bytes go out as 524288, 524288 and 151424, the last two each
        // after 20 ms. A piece of 0 would never advance.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            chunks.push_back({bytes.substr(at, piece), at == 0 ? std::chrono::milliseconds(0) : pause});
        reply.chunks = std::move(chunks);
        return reply;
    });
}

} // namespace zel::fake
