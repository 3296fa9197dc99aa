// Receiving an update package: each piece written to the private file beside the installation
// and run through the signature check as it arrives, then the signature checked at the end,
// for 20 and 200 MiB packages in the 16 KiB pieces the HTTP client hands over. Beside it, the
// floor of that work: BLAKE2b of the same bytes and a plain write of them. "heap_peak" is the
// heap's growth during one run, which must not grow with the package.
#include "heap_peak.hpp"
#include "signature/sign.hpp"
#include "signature/signature.hpp"
#include "updater/package_file.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace zel;
using bench::HeapPeak;

constexpr std::size_t piece_bytes = 16 * 1024;

// The package's bytes, piece by piece, the same on every pass without holding them all.
class Pieces {
public:
    explicit Pieces(std::uint64_t total) : total_(total), piece_(piece_bytes, '\0') {}
    template <class F>
    void each(F&& f) {
        for (std::uint64_t at = 0, i = 0; at < total_; at += piece_bytes, ++i) {
            std::uint64_t seed = i * 0x9E3779B97F4A7C15ull;
            for (std::size_t k = 0; k < piece_.size(); k += 8) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                std::memcpy(piece_.data() + k, &seed, 8);
            }
            f(std::string_view(piece_).substr(0, std::min<std::uint64_t>(piece_bytes, total_ - at)));
        }
    }

private:
    std::uint64_t total_;
    std::string piece_;
};

struct Signed {
    signature::KeyPair keys = signature::generate_key_pair();
    std::map<std::int64_t, signature::Signature> by_size;

    const signature::Signature& of(std::int64_t mib) {
        auto it = by_size.find(mib);
        if (it != by_size.end()) return it->second;
        signature::Signer signer(keys.secret_key);
        Pieces(static_cast<std::uint64_t>(mib) << 20).each([&](std::string_view p) { signer.update(p); });
        return by_size.emplace(mib, signature::read_signature(signer.finish("version:1.0.28")).value()).first->second;
    }
};

Signed& signed_packages() {
    static Signed* s = new Signed();
    return *s;
}

std::filesystem::path scratch_file() {
    std::string templ = (std::filesystem::temp_directory_path() / "zel-bench-update-XXXXXX").string();
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    ::close(fd);
    return templ;
}

void BM_VerifyAndWrite(benchmark::State& state) {
    const auto mib = state.range(0);
    auto& s = signed_packages();
    const auto& sig = s.of(mib);
    double peak = 0;
    for (auto _ : state) {
        auto path = scratch_file();
        HeapPeak heap;
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        updater::PackageFile file(path, fd, signature::Verifier::start(s.keys.public_key, sig).value());
        Pieces(static_cast<std::uint64_t>(mib) << 20).each([&](std::string_view p) {
            if (!file.write(p)) std::abort();
        });
        auto trusted = file.finish();
        if (!trusted) state.SkipWithError(trusted.error().message().c_str());
        peak = std::max(peak, heap.stop());
    }
    state.SetBytesProcessed(state.iterations() * (mib << 20));
    state.counters["heap_peak"] = benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void BM_Blake2bAndPlainWrite(benchmark::State& state) {
    const auto mib = state.range(0);
    signature::ensure_sodium();
    double peak = 0;
    for (auto _ : state) {
        auto path = scratch_file();
        HeapPeak heap;
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        crypto_generichash_state hash;
        crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
        Pieces(static_cast<std::uint64_t>(mib) << 20).each([&](std::string_view p) {
            crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(p.data()), p.size());
            if (::write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) std::abort();
        });
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&hash, digest, sizeof digest);
        benchmark::DoNotOptimize(digest);
        ::close(fd);
        ::unlink(path.c_str());
        peak = std::max(peak, heap.stop());
    }
    state.SetBytesProcessed(state.iterations() * (mib << 20));
    state.counters["heap_peak"] = benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

BENCHMARK(BM_VerifyAndWrite)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blake2bAndPlainWrite)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
