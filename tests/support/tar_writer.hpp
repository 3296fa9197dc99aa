#pragma once
// Writing tar packages (gzip-compressed or plain) for tests and the release tool.
//
//   std::vector<TarEntry> entries{TarEntry::file("zel-desktop", bytes, 0755), TarEntry::link("l", "zel-desktop")};
//   write_tar("pkg.tar.gz", entries);
//   write_folder_tar("pkg.tar.gz", folder);   // every file of a folder, at the package's root
#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::test {

struct TarEntry {
    std::string name;
    unsigned type = AE_IFREG; // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFIFO, AE_IFCHR, or 0 for a hard link
    std::string content;      // a file's bytes
    std::string target;       // a link's target
    unsigned mode = 0644;

    static TarEntry file(std::string name, std::string content, unsigned mode = 0644) {
        return {std::move(name), AE_IFREG, std::move(content), {}, mode};
    }
    static TarEntry folder(std::string name) { return {std::move(name), AE_IFDIR, {}, {}, 0755}; }
    static TarEntry link(std::string name, std::string target) { return {std::move(name), AE_IFLNK, {}, std::move(target), 0777}; }
    static TarEntry hard_link(std::string name, std::string target) { return {std::move(name), 0, {}, std::move(target), 0644}; }
};

// Writes entries to `path`; gzip-compressed unless `plain`.
inline void write_tar(const std::filesystem::path& path, const std::vector<TarEntry>& entries, bool plain = false) {
    archive* a = archive_write_new();
    if (!plain) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        if (e.type == 0) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.c_str());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.target.c_str());
            archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
        }
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Every regular file directly in `folder`, at the package's root, with its mode.
inline void write_folder_tar(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::vector<TarEntry> entries;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct stat st {};
        ::stat(item.path().c_str(), &st);
        entries.push_back(TarEntry::file(item.path().filename().string(), std::move(bytes), st.st_mode & 07777));
    }
    write_tar(path, entries);
}

} // namespace zel::test
