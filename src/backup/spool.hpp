#pragma once
// A container too large to hold in memory waits on disk between its making and its transfer:
// in a file of its own that has no name (it is gone with its last descriptor, whether the
// program ends or is killed), private to this user. Only sealed bytes are ever written to it.
//
//   auto spool = Spool::create(dir);         // dir: beside the store
//   spool->append(bytes);
//   spool->read_at(0, buffer);                // how many bytes were read
#include "backup/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace zel::backup {

class Spool {
public:
    // A new empty file in `dir` (the system's temporary directory when `dir` is empty).
    static BackupResult<std::shared_ptr<Spool>> create(const std::filesystem::path& dir);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    BackupResult<void> append(std::span<const std::uint8_t> bytes);
    std::uint64_t size() const { return size_; }
    // Up to `out.size()` bytes from `offset`; how many (fewer only at the end of the file).
    BackupResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    explicit Spool(int fd) : fd_(fd) {}
    int fd_;
    std::uint64_t size_ = 0;
};

} // namespace zel::backup
