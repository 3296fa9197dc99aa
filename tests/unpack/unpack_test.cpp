/*
 * Extracts packages built on the spot with extract_tar and checks what lands on disk, with which
 * modes, and which error kind comes back. The fixture gives each test its own scratch folder:
 * unpack() writes the package there and extracts it into the target beside it, and outside() then
 * reports anything that landed next to those two. Tests that run a table of cases empty the target
 * before each one, so no case meets the files of another. The last test hands plain strings to the
 * two path rules, entry_path and link_target_allowed, without a package.
 */
#include "support/tar_writer.hpp"
#include "unpack/unpack.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace zel::unpack {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using Kind = UnpackError::Kind;

// A scratch folder with the package's target inside it, so a write that escapes the target
// lands next to it, where the test can see it.
class Unpack : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated buffer;
        // data() of a non-const string is one.
        std::string templ = (fs::temp_directory_path() / "zel-unpack-XXXXXX").string();
        scratch = ::mkdtemp(templ.data());
        target = scratch / "alvo";
        fs::create_directory(target);
    }
    void TearDown() override { fs::remove_all(scratch); }

    // The target is not emptied here: a test that unpacks several times clears it itself. With no
    // limits given, the defaults of Limits apply.
    zel::Result<Unpacked, UnpackError> unpack(const std::vector<TarEntry>& entries, Limits limits = {}) {
        test::write_tar(scratch / "pacote.tar.gz", entries);
        return extract_tar(scratch / "pacote.tar.gz", target, limits);
    }

    // Everything in the scratch folder besides the package and the target.
    std::vector<std::string> outside() const {
        // Looks at direct children only, so a whole folder written outside shows up as one name;
        // "../fora" would appear as "fora".
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch))
            if (e.path() != target && e.path().filename() != "pacote.tar.gz") names.push_back(e.path().filename());
        return names;
    }

    // Follows links, and gives an empty string when the file can't be opened, so a missing file
    // fails a comparison with any non-empty text.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path scratch, target;
};

TEST_F(Unpack, FilesFoldersAndLinksWithinTheFolder) {
    auto done = unpack({
        TarEntry::folder("./"),
        TarEntry::file("zel-desktop", "programa", 0755),
        TarEntry::file("./lib/libx.so.1", "biblioteca", 06775), // set-id and group write go
        TarEntry::link("lib/libx.so", "libx.so.1"),
        TarEntry::folder("share/doc/"),
        TarEntry::folder("lib"), // after the folder was made for its file
        TarEntry::file("share/doc/leia", "texto", 0600),
    });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->files, 3u);
    EXPECT_EQ(done->links, 1u);
    // "programa", "biblioteca" and "texto": 23 bytes in all. The link and the folders add none.
    EXPECT_EQ(done->bytes, 8u + 10u + 5u);
    EXPECT_EQ(read(target / "zel-desktop"), "programa");
    EXPECT_EQ(read(target / "lib/libx.so"), "biblioteca");
    // The link keeps its relative target as written, which resolves from lib/, not from the target
    // folder.
    EXPECT_EQ(fs::read_symlink(target / "lib/libx.so"), "libx.so.1");
    struct stat st {};
    ASSERT_EQ(::stat((target / "zel-desktop").c_str(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits in the comparison; 0777 would hide a set-id
    // bit that survived.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((target / "lib/libx.so.1").c_str(), &st), 0);
    // 06775 loses the set-id bits (06000) and group write (020), which leaves 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((target / "share/doc/leia").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(outside().empty());
}

TEST_F(Unpack, RefusedEntriesWriteNothingOutside) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        Kind kind;
    };
    // The paths are counted from where the entry sits: for a/l, "b/../../../fora" goes to a/b,
    // back to a, to the target and then above it. "f/x" after the file f fails because its parent
    // is not a folder, and "./f" is a duplicate of "f" because both clean up to the same path.
    const Case cases[] = {
        {"parent folder", {TarEntry::file("../fora", "x")}, Kind::UnsafePath},
        {"parent inside the path", {TarEntry::file("a/../../fora", "x")}, Kind::UnsafePath},
        {"absolute", {TarEntry::file("/tmp/zel-unpack-absoluto", "x")}, Kind::UnsafePath},
        {"link to an absolute path", {TarEntry::link("l", "/etc")}, Kind::Link},
        {"link upwards", {TarEntry::link("l", "../fora")}, Kind::Link},
        {"link upwards from a folder", {TarEntry::link("a/l", "b/../../../fora")}, Kind::Link},
        {"empty link", {TarEntry::link("l", "")}, Kind::Link},
        // A link that stays inside is fine, but nothing is written through it.
        {"write through a link", {TarEntry::folder("sub"), TarEntry::link("d", "sub"), TarEntry::file("d/x", "x")},
         Kind::UnsafePath},
        {"write through a link to a file", {TarEntry::file("f", "x"), TarEntry::file("f/x", "x")}, Kind::UnsafePath},
        {"hard link", {TarEntry::file("f", "x"), TarEntry::hard_link("h", "f")}, Kind::Link},
        {"hard link outside", {TarEntry::hard_link("h", "/etc/passwd")}, Kind::Link},
        {"pipe", {TarEntry{"p", AE_IFIFO}}, Kind::Unsupported},
        {"device", {TarEntry{"c", AE_IFCHR}}, Kind::Unsupported},
        {"the same file twice", {TarEntry::file("f", "1"), TarEntry::file("./f", "2")}, Kind::Duplicate},
        {"a link over a file", {TarEntry::file("f", "1"), TarEntry::link("f", "g")}, Kind::Duplicate},
        {"a folder over a file", {TarEntry::file("f", "1"), TarEntry::folder("f")}, Kind::Duplicate},
    };
    for (const auto& c : cases) {
        // Several cases reuse the name f, so a Duplicate must come from the case's own entries and
        // not from an earlier one.
        fs::remove_all(target);
        fs::create_directory(target);
        auto done = unpack(c.entries);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name << ": " << done.error().message();
        EXPECT_TRUE(outside().empty()) << c.name;
    }
    // This path lies outside the scratch folder, where outside() can't see it, so it gets its own
    // check.
    EXPECT_FALSE(fs::exists("/tmp/zel-unpack-absoluto"));
}

TEST_F(Unpack, SizeAndCountLimits) {
    const std::string mib(1 << 20, '\0');
    Limits limits{.total_bytes = 3 << 20, .entry_bytes = 2 << 20, .entries = 4};
    // 2 MiB in one file and 3 MiB in all meet both limits exactly: a limit is the largest size
    // accepted, not the first one refused.
    EXPECT_TRUE(unpack({TarEntry::file("a", mib + mib), TarEntry::file("b", mib)}, limits));

    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        Kind kind;
    };
    // Zeros compress to almost nothing: the limits count what is unpacked, not the package.
    std::string big(8 << 20, '\0');
    // In the second case each file is exactly at its own 2 MiB limit, so only the 4 MiB sum
    // against 3 MiB can refuse it. The third writes no file bytes at all: five folders against
    // four entries show that folders count too.
    const Case cases[] = {
        {"one file over its limit", {TarEntry::file("a", big)}, Kind::TooLarge},
        {"all files over the total", {TarEntry::file("a", mib + mib), TarEntry::file("b", mib + mib)}, Kind::TooLarge},
        {"too many entries", {TarEntry::folder("1"), TarEntry::folder("2"), TarEntry::folder("3"), TarEntry::folder("4"),
                              TarEntry::folder("5")},
         Kind::TooMany},
    };
    for (const auto& c : cases) {
        fs::remove_all(target);
        fs::create_directory(target);
        auto done = unpack(c.entries, limits);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name;
        // A refused package may leave files behind, but never more than the total, so the limit
        // has to act while writing and not after the whole file is out.
        std::uintmax_t written = 0;
        for (const auto& e : fs::recursive_directory_iterator(target))
            if (e.is_regular_file()) written += e.file_size();
        EXPECT_LE(written, limits.total_bytes) << c.name;
    }
}

TEST_F(Unpack, BrokenPackages) {
    auto package = scratch / "pacote.tar.gz";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // extract_tar opens the file.
    std::ofstream(package, std::ios::binary) << std::string(4096, 'x');
    auto junk = extract_tar(package, target, {});
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), Kind::Corrupt);

    // A good package cut in half.
    test::write_tar(package, {TarEntry::file("a", std::string(200'000, 'a') + std::string(200'000, 'b'))});
    auto whole = read(package);
    // The package was read into memory first, because trunc empties the file as soon as it opens.
    std::ofstream(package, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    auto cut = extract_tar(package, target, {});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind(), Kind::Corrupt);

    // Only a file that can't be opened gives Open; the two above open well and fail on their
    // content.
    auto missing = extract_tar(scratch / "nenhum.tar.gz", target, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), Kind::Open);

    // An uncompressed tar reads as well.
    test::write_tar(package, {TarEntry::file("a", "x")}, /*plain=*/true);
    // The cut package may have left part of its own "a" here, and the plain one brings an "a" too.
    fs::remove_all(target);
    fs::create_directory(target);
    EXPECT_TRUE(extract_tar(package, target, {}));
}

TEST(UnpackPaths, EntryNames) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    // Empty and "." parts are dropped, and a ".." part is refused even where it would stay inside,
    // as in "a/../b". Only a whole part counts, so "..a" and "a.." are ordinary names.
    const Case cases[] = {
        {"a", "a"},          {"./a//b/", "a/b"}, {"a/./b", "a/b"},     {"..a", "..a"},      {"a..", "a.."},
        {"", std::nullopt},  {".", std::nullopt}, {"./", std::nullopt}, {"/a", std::nullopt}, {"..", std::nullopt},
        {"a/..", std::nullopt}, {"a/../b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_path(c.name), c.path) << c.name;
    for (const char* fine : {"libx.so.1", "sub/dir/file", "./x", "..x"}) EXPECT_TRUE(link_target_allowed(fine)) << fine;
    // The rule sees only the link's text, not where the link sits, so "../x" is refused even for a
    // link deep inside the target.
    for (const char* refused : {"", "/etc", "..", "../x", "a/../../x", "a/..", "."}) EXPECT_FALSE(link_target_allowed(refused)) << refused;
}

} // namespace
} // namespace zel::unpack
