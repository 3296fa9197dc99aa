// Plug-in engine packages: the start request's checks, the signature's binding to one plug-in,
// version and platform, unpacking into a private folder, and preparing an engine against the
// fake's engine server over https.
#include "fake_backend/engine_routes.hpp"
#include "plugins/engine_processes.hpp"
#include "plugins/engine.hpp"
#include "plugins/options.hpp"
#include "signature/sign.hpp"
#include "support/run.hpp"
#include "support/skip_outside_ci.hpp"
#include "support/tar_writer.hpp"
#include "workspace/support.hpp"

#include "lib/base64.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Writes the entries to one fixed file name in scratch and reads the bytes back, so each call
// overwrites the archive of the one before. The scratch folder has to exist already; the file
// stays there until that folder is removed.
std::string package_bytes(const fs::path& scratch, const std::vector<TarEntry>& entries) {
    const auto path = scratch / "pacote-montado.tar.gz";
    write_tar(path, entries);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a trusted comment in the form the signature check accepts. The two leading words,
// timestamp and file, are not among those compared; the three pairs after them are. For "agenda"
// and "1.2.0" it ends in "zel-plugin=agenda versao=1.2.0 plataforma=linux-x86_64". Tests pass
// another plug-in or platform to get a validly signed comment that must still be refused.
std::string comment_for(std::string_view plugin, std::string_view version, std::string_view platform = "linux-x86_64") {
    return "timestamp:1 file:pacote.tar.gz zel-plugin=" + std::string(plugin) + " versao=" + std::string(version) +
           " plataforma=" + std::string(platform);
}

// Reads the mode of the path itself: lstat does not follow a symbolic link, so a link put where a
// file belongs would show its own mode and not its target's.
mode_t mode_of(const fs::path& p) {
    // Zeroed first because the result of lstat is not looked at: for a missing path the mode stays
    // 0 and the comparison in the test fails.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Keeps setuid, setgid and sticky along with the nine permission bits, so a stray special bit
    // also breaks an equality such as 0700.
    return st.st_mode & 07777;
}

// ---- the start request ----

TEST(EngineRequest, SessionArgumentsAndEnvironmentRules) {
    using Env = std::map<std::string, std::string>;
    using Args = std::vector<std::string>;
    // A nullopt means the field was absent from the request, which is a different input from an
    // empty string, list or map. Both have to be accepted.
    struct Case {
        std::optional<std::string> session;
        std::optional<Args> args;
        std::optional<Env> env;
        bool ok;
    };
    // The explicit length 3 keeps the NUL inside the string. Built from the literal alone, it
    // would end at the NUL and be a plain "a", which the rules accept.
    const std::string nul("a\0b", 3);
    // Rows come in pairs on either side of a limit: 64 and 65 characters of session, 64 and 65
    // arguments, 32,768 and 32,769 bytes in one argument, 128 and 129 characters in a variable
    // name. The ZEL_ prefix is refused in whatever case it is written, while ZELX and _ZEL_X pass
    // because they do not start with it. A refused row breaks one rule only, so a failure points
    // at that rule.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, true},
        {"", Args{}, Env{}, true},
        {std::string(64, 's'), std::nullopt, std::nullopt, true},
        {std::string(65, 's'), std::nullopt, std::nullopt, false},
        {"a b", std::nullopt, std::nullopt, false},
        {"a/b", std::nullopt, std::nullopt, false},
        {"ação", std::nullopt, std::nullopt, false},
        {std::nullopt, Args(64, "x"), std::nullopt, true},
        {std::nullopt, Args(65, "x"), std::nullopt, false},
        {std::nullopt, Args{std::string(32'768, 'a')}, std::nullopt, true},
        {std::nullopt, Args{std::string(32'769, 'a')}, std::nullopt, false},
        {std::nullopt, Args{nul}, std::nullopt, false},
        {std::nullopt, std::nullopt, Env{{"ZELX", "1"}, {"_ZEL_X", "1"}, {"TMPDIR", "/t"}, {"PATH", "/p"}}, true},
        {std::nullopt, std::nullopt, Env{{"ZEL_", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"zel_x", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"Zel_X", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{std::string(128, 'A'), "1"}}, true},
        {std::nullopt, std::nullopt, Env{{std::string(129, 'A'), "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"1A", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"A-B", "1"}}, false},
        {std::nullopt, std::nullopt, Env{{"A", std::string(32'769, 'v')}}, false},
        {std::nullopt, std::nullopt, Env{{"A", nul}}, false},
        // What would steer the dynamic loader or the C library into loading unsigned code.
        {std::nullopt, std::nullopt, Env{{"LD_PRELOAD", "/tmp/x.so"}}, false},
        {std::nullopt, std::nullopt, Env{{"ld_preload", "/tmp/x.so"}}, false},
        {std::nullopt, std::nullopt, Env{{"LD_LIBRARY_PATH", "/tmp"}}, false},
        {std::nullopt, std::nullopt, Env{{"LD_AUDIT", "/tmp/x.so"}}, false},
        {std::nullopt, std::nullopt, Env{{"GLIBC_TUNABLES", "x"}}, false},
        {std::nullopt, std::nullopt, Env{{"gconv_path", "/tmp"}}, false},
        {std::nullopt, std::nullopt, Env{{"NLSPATH", "/tmp"}}, false},
    };
    // Goes by index because many rows print alike; the number in the message is the zero-based
    // position in the table.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto checked = plugins::engine_processes::check_request(c.session, c.args, c.env);
        EXPECT_EQ(bool(checked), c.ok) << "case " << i;
        // The error is read only when the check failed, since an accepted request holds a value
        // and no error.
        if (!checked) EXPECT_EQ(checked.error().code(), "parametro_invalido") << "case " << i;
    }
    // An absent and an empty session both become "padrao", so later code gets a usable name either
    // way. A given name comes back unchanged, and "s-1._" shows that digits, hyphen, dot and
    // underscore are allowed.
    EXPECT_EQ(plugins::engine_processes::check_request(std::nullopt, std::nullopt, std::nullopt)->session, "padrao");
    EXPECT_EQ(plugins::engine_processes::check_request(std::string(""), std::nullopt, std::nullopt)->session, "padrao");
    EXPECT_EQ(plugins::engine_processes::check_request(std::string("s-1._"), std::nullopt, std::nullopt)->session, "s-1._");

    // An empty line is valid, and so is one of exactly LINE_CAP bytes. One byte more is refused,
    // as is a line feed or carriage return anywhere in the text.
    EXPECT_TRUE(plugins::engine_processes::check_line(""));
    EXPECT_TRUE(plugins::engine_processes::check_line(std::string(plugins::engine_processes::LINE_CAP, 'x')));
    // The size in the failure message tells the rows apart: 3 for the line feed, 2 for the
    // carriage return, LINE_CAP + 1 for the long one.
    for (std::string bad : {std::string("a\nb"), std::string("a\r"), std::string(plugins::engine_processes::LINE_CAP + 1, 'x')})
        EXPECT_FALSE(plugins::engine_processes::check_line(bad)) << bad.size();
}

// Compares the whole vector, so order counts as well as content. PATH keeps its place from the
// allow-list but takes the request's value "/meu"; B and A, given in that order, come out sorted;
// the plug-in's own three names close the list. ZEL_TOKEN and DISPLAY are in the surrounding
// environment but not on the list, so they must not reach the engine.
TEST(EngineRequest, EnvironmentIsTheAllowListThenTheRequestThenTheThreeOwnNames) {
    plugins::engine_processes::EngineRequest request;
    request.env = {{"PATH", "/meu"}, {"B", "2"}, {"A", "1"}};
    // Stands in for the process environment, so the result does not depend on the machine that
    // runs the test.
    const std::map<std::string, std::string> mine = {
        {"HOME", "/home/ana"}, {"PATH", "/usr/bin"}, {"ZEL_TOKEN", "segredo"}, {"LANG", "pt_BR.UTF-8"}, {"DISPLAY", ":0"}};
    // The lookup answers nullopt for a name that is not set, which keeps "not set" apart from "set
    // to an empty value".
    auto env = plugins::engine_processes::environment("agenda", request, "/dados/x", [&](const char* name) -> std::optional<std::string> {
        auto it = mine.find(name);
        if (it == mine.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_EQ(env, (std::vector<std::string>{"PATH=/meu", "HOME=/home/ana", "LANG=pt_BR.UTF-8", "A=1", "B=2",
                                             "ZEL_PLUGIN_ID=agenda", "ZEL_PLUGIN_DADOS=/dados/x", "ZEL_PONTE=1"}));
}

// ---- the signature's binding ----

class EngineSignatures : public ::testing::Test {
protected:
    // Made anew for each test, because the framework builds a fresh fixture object every time. The
    // engine's signature is checked against the first pair; the second signs what must be refused.
    signature::KeyPair key = signature::generate_key_pair();
    signature::KeyPair other = signature::generate_key_pair();
    plugins::engine::Expected expected{"agenda", "1.2.0"};

    // Takes one signature through the full sequence of reading, starting, feeding and finishing,
    // and reports where it stopped. A refusal while reading or starting gives its error code, a
    // mismatch found at the end gives "falhou", and success gives an empty string. The verifying
    // key is fixed to the fixture's own, whoever signed, and the bytes fed are the bytes signed,
    // so a refusal comes from the key, the form or the comment.
    std::string check(const std::string& comment, const signature::KeyPair& by,
                      signature::Form form = signature::Form::Prehashed) {
        auto sig = plugins::engine::read_signature(signature::sign(by.secret_key, "pacote", comment, form));
        if (!sig) return std::string(sig.error().code());
        auto started = plugins::engine::start_conference(key.public_key, *sig, expected);
        if (!started) return std::string(started.error().code());
        started->update("pacote");
        return started->finish() ? "" : "falhou";
    }
};

// Every comment here is signed with the right key, so the signature itself holds and only the
// words inside it decide. The refusal comes as "motor_assinatura" from the start step, before
// package bytes are compared.
TEST_F(EngineSignatures, TrustedCommentNamesThisPluginVersionAndPlatform) {
    struct Case {
        std::string comment;
        bool ok;
    };
    // The three pairs may stand in any order, between tabs, repeated spaces or Unicode spaces, and
    // among words the check does not know, such as "arquivo=a=b". All three must be present, and
    // names and values are compared with case. With a repeated name the later one is ignored:
    // agenda then outro passes, outro then agenda does not.
    const std::vector<Case> cases = {
        {"zel-plugin=agenda versao=1.2.0 plataforma=linux-x86_64", true},
        {"plataforma=linux-x86_64\tversao=1.2.0  zel-plugin=agenda arquivo=a=b", true},
        {"x zel-plugin=agenda versao=1.2.0 plataforma=linux-x86_64 zel-plugin=outro", true},
        {"zel-plugin=outro zel-plugin=agenda versao=1.2.0 plataforma=linux-x86_64", false}, // the first counts
        {"zel-plugin=agenda versao=1.2.0", false},
        {"zel-plugin=agenda versao=1.2.0 plataforma=darwin-x86_64", false},
        {"zel-plugin=Agenda versao=1.2.0 plataforma=linux-x86_64", false},
        {"ZEL-PLUGIN=agenda versao=1.2.0 plataforma=linux-x86_64", false},
        {"zel-plugin=agenda versao=1.2.1 plataforma=linux-x86_64", false},
        {"zel-plugin=agenda\xe2\x80\x83versao=1.2.0\xc2\xa0plataforma=linux-x86_64", true}, // Unicode spaces
    };
    for (const auto& c : cases) {
        // A new collector for each row keeps the count below to that row's own log lines. It has
        // to exist before the check runs.
        LogLines lines;
        EXPECT_EQ(check(c.comment, key), c.ok ? "" : "motor_assinatura") << c.comment;
        // A refusal must be logged exactly once, with the plug-in and version that were expected;
        // an accepted signature must not log it at all.
        EXPECT_EQ(lines.count({"a assinatura do motor é de outro plugin, versão ou plataforma", "agenda", "1.2.0"}),
                  c.ok ? 0u : 1u)
            << c.comment;
    }
}

// The key and the form are judged at the start step, the content only at the finish step. The test
// covers both, then the text shapes in which a signature may arrive.
TEST_F(EngineSignatures, OnlyThePluginKeyInThePrehashedFormAndTheSignedBytes) {
    const auto comment = comment_for("agenda", "1.2.0");
    LogLines lines;
    EXPECT_EQ(check(comment, other), "motor_assinatura");
    EXPECT_EQ(check(comment, key, signature::Form::Legacy), "motor_assinatura"); // the right key id
    // A wrong key and the legacy form share one log message, so the two checks above add up to 2.
    EXPECT_EQ(lines.count("a assinatura do motor não é da chave de plugins"), 2u);

    // Plain, base64 of the whole file, CR LF: one signature.
    const auto plain = signature::sign(key.secret_key, "pacote", comment);
    // Rewrites every line feed as CR LF, as a file saved with Windows line ends would have.
    std::string crlf;
    for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const auto& text : {plain, lib::base64_encode(plain), crlf, "\n  " + crlf + "  \n"}) {
        auto sig = plugins::engine::read_signature(text);
        ASSERT_TRUE(sig) << text;
        auto started = plugins::engine::start_conference(key.public_key, *sig, expected);
        ASSERT_TRUE(started);
        // Feeds the package in two pieces, as a download would. The result must depend on the
        // bytes alone and not on where they were split.
        started->update("pac");
        started->update("ote");
        EXPECT_TRUE(started->finish());
    }
    auto sig = plugins::engine::read_signature(plain);
    // Starting succeeds here, since the key and the comment are right. The bytes differ from the
    // signed "pacote" in the last letter only, with the length the same, and the finish step is
    // the one that notices.
    auto tampered = plugins::engine::start_conference(key.public_key, *sig, expected);
    tampered->update("pacotf");
    EXPECT_FALSE(tampered->finish());
    EXPECT_FALSE(plugins::engine::read_signature("untrusted comment: nada"));
    // The key is parsed on its own, apart from a signature: text that is no key is refused, the
    // base64 of the public key is accepted.
    EXPECT_FALSE(plugins::engine::public_key("não é chave"));
    EXPECT_TRUE(plugins::engine::public_key(signature::public_key_base64(key.public_key)));
}

// Feeds single manifest objects to the reader. A refused one yields "motor_indisponivel" whichever
// rule it broke, so the manifest text in the failure message is what identifies the row.
TEST(EngineManifest, EngineObjectRules) {
    struct Case {
        const char* engine;
        const char* base; // after reading; nullptr: refused
    };
    const Case cases[] = {
        {R"({"versao":"1.0.0","executavel":"motor","base":"https://h/m/"})", "https://h/m"},
        {R"({"versao":"1+b_2-c.d","executavel":"a.bin","base":"https://h:8443/m"})", "https://h:8443/m"},
        {R"({"versao":"","executavel":"motor","base":"https://h/"})", nullptr},
        {R"({"versao":".1","executavel":"motor","base":"https://h/"})", nullptr},
        {R"({"versao":"1.0","executavel":"sub/motor","base":"https://h/"})", nullptr},
        {R"({"versao":"1.0","executavel":"..","base":"https://h/"})", nullptr},
        {R"({"versao":"123456789012345678901234567890123","executavel":"m","base":"https://h/"})", nullptr},
        {R"({"versao":"1.0","executavel":"m","base":"http://h/"})", nullptr},
        {R"({"versao":"1.0","executavel":"m","base":"https://u:p@h/"})", nullptr},
        {R"({"versao":"1.0","executavel":"m","base":"https://h/?q"})", nullptr},
        {R"({"versao":"1.0","executavel":"m","base":"https://h/#f"})", nullptr},
        {R"({"versao":1,"executavel":"m","base":"https://h/"})", nullptr},
        {R"("texto")", nullptr},
    };
    for (const auto& c : cases) {
        // Each row is valid JSON, even the bare string, so parsing does not throw and a refusal
        // comes from the reader's own rules.
        auto read = plugins::engine::read_engine(Json::parse(c.engine));
        if (c.base) {
            ASSERT_TRUE(read) << c.engine;
            EXPECT_EQ(read->base, c.base);
        } else {
            ASSERT_FALSE(read) << c.engine;
            EXPECT_EQ(read.error().code(), "motor_indisponivel");
        }
    }
}

// ---- installing ----

class EngineInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Since ids are reused, the folder is emptied before it is created.
        scratch = fs::temp_directory_path() / ("zel-motor-instala-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    // Packs the entries and installs them with "motor" as the executable the manifest names. The
    // last argument is the text that ends up in the marker file.
    lib::Outcome<void> install(const std::vector<TarEntry>& entries) {
        write_tar(scratch / "p.tar.gz", entries);
        return plugins::engine::install(scratch / "p.tar.gz", target(), "motor", "comentario");
    }
    // Laid out as engine folder, version, platform. Nothing creates it beforehand, so the tests
    // also see the folders and modes that the install makes by itself.
    fs::path target() const { return scratch / "motor" / "1.0" / "linux-x86_64"; }
    // Looks for unpacking folders, which sit beside the target inside the version folder. The
    // iterator throws if that folder is missing, so this may be called only after an install
    // attempt has created it.
    bool leftovers() const {
        for (const auto& e : fs::directory_iterator(scratch / "motor" / "1.0"))
            if (e.path().filename().string().starts_with(".extraindo-")) return true;
        return false;
    }
    fs::path scratch;
};

// Modes in the archive are not taken over. The executable becomes 0755 although it was packed as
// 0644, folders become 0700, and other files lose group and other access: 0666 turns into 0600,
// while 0777 keeps its execute bit and turns into 0700. A leading slash and "." parts are dropped
// from names. Climbing names, devices and pipes do not make the install fail.
TEST_F(EngineInstall, UnpacksConfinedWithPrivateModes) {
    ASSERT_TRUE(install({TarEntry::file("motor", "#!/bin/sh\n", 0644), TarEntry::folder("lib"),
                         TarEntry::file("/lib/dado.txt", "d", 0666), TarEntry::file("./lib/./util", "u", 0777),
                         TarEntry::file("../fora.txt", "x"), TarEntry::file("lib/../../fora2.txt", "x"),
                         TarEntry::link("lib/atalho", "../motor"), TarEntry::hard_link("lib/mesmo", "lib/dado.txt"),
                         TarEntry{"dispositivo", AE_IFCHR, {}, {}, 0600}, TarEntry{"fila", AE_IFIFO, {}, {}, 0600}}));
    const auto d = target();
    EXPECT_EQ(mode_of(d / "motor"), 0755u);
    EXPECT_EQ(mode_of(d / "lib"), 0700u);
    EXPECT_EQ(mode_of(d / "lib" / "dado.txt"), 0600u);
    EXPECT_EQ(mode_of(d / "lib" / "util"), 0700u);
    EXPECT_EQ(mode_of(d), 0700u);
    EXPECT_EQ(mode_of(d.parent_path()), 0700u);
    // The marker holds the comment passed to the install, byte for byte. Preparing an engine
    // relies on it later: without the marker the folder counts as not installed.
    std::ifstream marker(d / ".conferido");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "comentario");
    // The link keeps its relative text. Read from lib, "../motor" reaches the package's top folder
    // and no further, which is why it is allowed.
    EXPECT_EQ(fs::read_symlink(d / "lib" / "atalho"), "../motor");
    // Equivalent means the same file on disk, not equal content. A hard link's target is read from
    // the top of the package, not from the folder that holds the link.
    EXPECT_TRUE(fs::equivalent(d / "lib" / "mesmo", d / "lib" / "dado.txt"));
    EXPECT_FALSE(fs::exists(d / "dispositivo"));
    EXPECT_FALSE(fs::exists(d / "fila"));
    EXPECT_FALSE(fs::exists(scratch / "motor" / "fora.txt"));
    EXPECT_FALSE(fs::exists(scratch / "fora2.txt"));
    EXPECT_FALSE(leftovers());
    EXPECT_TRUE(plugins::engine::installed(d, "motor"));
}

// Every refusal must leave neither a target folder nor an unpacking folder, because a half-filled
// target could be taken for an engine. The caller gets one error code throughout; the log line
// tells a failed unpacking from a package without its executable.
TEST_F(EngineInstall, RefusesEscapingLinksAndAMisplacedExecutable) {
    struct Case {
        const char* what;
        std::vector<TarEntry> entries;
        const char* log;
    };
    // For "a/l", the first ".." of "../../x" reaches the package's top and the second leaves it.
    // The link "d" points inside the package, yet writing "d/motor" through it is refused too.
    // "bin/motor" unpacks without trouble but is not at the top, hence its different log line. The
    // row without a log text takes the branch that writes a file which is no archive.
    const std::vector<Case> cases = {
        {"absolute link", {TarEntry::file("motor", "m"), TarEntry::link("l", "/etc/passwd")}, "não deu para pôr o motor no disco"},
        {"climbing link", {TarEntry::file("motor", "m"), TarEntry::link("a/l", "../../x")}, "não deu para pôr o motor no disco"},
        {"write through a link", {TarEntry::link("d", "."), TarEntry::file("d/motor", "m")}, "não deu para pôr o motor no disco"},
        {"hard link out", {TarEntry::file("motor", "m"), TarEntry::hard_link("h", "../../../etc/passwd")},
         "não deu para pôr o motor no disco"},
        {"hard link absolute", {TarEntry::file("motor", "m"), TarEntry::hard_link("h", "/etc/passwd")},
         "não deu para pôr o motor no disco"},
        {"executable in a folder", {TarEntry::file("bin/motor", "m")}, "o pacote do motor não traz o executável do manifesto"},
        {"executable a link out", {TarEntry::link("motor", "../x")}, "não deu para pôr o motor no disco"},
        {"not a package", {}, nullptr},
    };
    for (const auto& c : cases) {
        LogLines lines;
        // An outcome needs a value from the start; this placeholder is replaced in both branches.
        lib::Outcome<void> done = lib::fail("x");
        if (c.log) {
            done = install(c.entries);
        } else {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the install opens the file.
            std::ofstream(scratch / "p.tar.gz") << "não é tar";
            done = plugins::engine::install(scratch / "p.tar.gz", target(), "motor", "c");
        }
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().code(), "motor_indisponivel") << c.what;
        if (c.log) EXPECT_EQ(lines.count(c.log), 1u) << c.what;
        EXPECT_FALSE(fs::exists(target())) << c.what;
        EXPECT_FALSE(leftovers()) << c.what;
    }
    EXPECT_FALSE(fs::exists("/etc/passwd.motor"));
}

// The callback is asked about the version folder, not the platform folder below it, and its yes
// keeps 2.0 although it is old. 3.0 stays because it is the version named as current. The partial
// download stays as well: this function removes version folders, and clearing downloads is a
// separate step of preparing.
TEST_F(EngineInstall, OlderVersionsGoUnlessAnEngineRunsFromThem) {
    const auto folder = scratch / "motor";
    for (const char* v : {"1.0", "2.0", "3.0"}) fs::create_directories(folder / v / "linux-x86_64");
    std::ofstream(folder / ".baixando-x.tar.gz") << "parcial";
    plugins::engine::remove_old_versions(folder, "3.0", [&](const fs::path& p) { return p == folder / "2.0"; });
    EXPECT_FALSE(fs::exists(folder / "1.0"));
    EXPECT_TRUE(fs::exists(folder / "2.0"));
    EXPECT_TRUE(fs::exists(folder / "3.0"));
    EXPECT_TRUE(fs::exists(folder / ".baixando-x.tar.gz"));
}

// ---- preparing against the engine server ----

class EnginePreparation : public WorkspaceFixture {
protected:
    // The plug-in options have to be registered when the application is built; the accessor below
    // fetches them from its state, and tests change them there before they prepare an engine.
    EnginePreparation() : WorkspaceFixture(TestAppOptions{.features = {lib::feature_options(plugins::Options{})}}) {}
    // The application's plug-in options: the engine key, the wait between pieces.
    plugins::Options& options() { return app.state<plugins::Options>(); }
    // The base class goes first because the fake backend used below comes from it. The certificate
    // lets the client accept the fake's https, and APPDATA moves the engine folder into scratch.
    // Each test then starts with version 1.0.0 published and nothing installed.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        scratch = fs::temp_directory_path() / ("zel-motor-prepara-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        cert = scratch / "cert.pem";
        std::ofstream(cert) << fake->https_certificate_pem();
        ::setenv("ZEL_PLUGIN_CERT", cert.c_str(), 1);
        ::setenv("APPDATA", (scratch / "appdata").c_str(), 1);
        // Replaces the configured key with the fixture's own, so that packages signed by this
        // fixture are accepted.
        options().engine_key = signature::public_key_base64(key.public_key);
        server = std::make_unique<fake::EngineServer>(*fake);
        server->site("agenda", "1.0.0", "motor");
        publish("1.0.0", {TarEntry::file("motor", "#!/bin/sh\nexit 0\n", 0755)});
    }
    void TearDown() override {
        ::unsetenv("ZEL_PLUGIN_CERT");
        ::unsetenv("APPDATA");
        // The engine server was built on the fake backend, so it is released before the base class
        // takes its own parts down.
        server.reset();
        WorkspaceFixture::TearDown();
        fs::remove_all(scratch);
    }
    // Signs the package for exactly this plug-in and version and keeps its bytes in the member.
    // Tests sign, cut or measure those bytes later, so after a second call they are those of the
    // newer version.
    void publish(const std::string& version, const std::vector<TarEntry>& entries) {
        package = package_bytes(scratch, entries);
        server->publish("agenda", version, package, signature::sign(key.secret_key, package, comment_for("agenda", version)));
    }
    plugins::engine::ManifestEngine engine(const std::string& version = "1.0.0") {
        return {version, "motor", server->base("agenda")};
    }
    // Runs the coroutine to its end before returning, so callbacks may capture a test's local
    // variables by reference.
    lib::Outcome<fs::path> prepare(const std::string& version = "1.0.0", plugins::engine::OnDownload progress = {}) {
        return run(plugins::engine::prepare(app, "agenda", engine(version), std::move(progress), {}));
    }
    // Counts from the start of the test and does not reset between calls to prepare.
    std::size_t package_requests(const std::string& version = "1.0.0") const {
        return fake->count("GET", fake::EngineServer::package_path("agenda", version));
    }
    std::size_t signature_requests(const std::string& version = "1.0.0") const {
        return fake->count("GET", fake::EngineServer::package_path("agenda", version) + ".minisig");
    }
    fs::path engine_folder() const { return scratch / "appdata" / "app.zel.desktop" / "plugins" / "agenda" / "motor"; }
    // Lists partial downloads still in the engine folder. With the error code, a folder that does
    // not exist yet gives an empty list instead of an exception, which matters after refusals that
    // come before anything is written.
    std::vector<std::string> downloads() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(engine_folder(), ec))
            if (e.path().filename().string().starts_with(".baixando-")) out.push_back(e.path().filename());
        return out;
    }
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        // The namespace is needed here: an unqualified call would find this member again and not
        // the shared helper.
        return test::run(app, std::move(task));
    }

    fs::path scratch, cert;
    signature::KeyPair key = signature::generate_key_pair();
    std::unique_ptr<fake::EngineServer> server;
    std::string package;
};

// The first call downloads, the second must do without the server, and the third shows that the
// marker is what made the difference.
TEST_F(EnginePreparation, InstallsOnceAndThenNeedsNoNetwork) {
    LogLines lines;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    auto exe = prepare("1.0.0", [&](std::uint64_t r, std::optional<std::uint64_t> t) { progress.emplace_back(r, t); });
    ASSERT_TRUE(exe) << exe.error().code();
    EXPECT_EQ(*exe, engine_folder() / "1.0.0" / "linux-x86_64" / "motor");
    EXPECT_EQ(mode_of(*exe), 0755u);
    EXPECT_EQ(mode_of(engine_folder()), 0700u);
    ASSERT_FALSE(progress.empty());
    // The last report has to cover the whole package; how many reports come before it is left
    // open.
    EXPECT_EQ(progress.back().first, package.size());
    EXPECT_TRUE(lines.has({"motor do plugin conferido e instalado", "agenda", "1.0.0", "linux-x86_64"}));
    EXPECT_TRUE(downloads().empty());

    // Installed: nothing is asked again, not even with the server gone.
    fake->route("GET", "/motores/{id}/{versao}/{arquivo}", [](const fake::Request&) { return fake::Reply::dropped(); });
    EXPECT_TRUE(prepare());
    // Still 1 after two successful calls: the second asked for neither the package nor the
    // signature.
    EXPECT_EQ(package_requests(), 1u);
    EXPECT_EQ(signature_requests(), 1u);

    // Without its marker it is installed again (and the server is down: "offline").
    fs::remove(engine_folder() / "1.0.0" / "linux-x86_64" / ".conferido");
    EXPECT_EQ(prepare().error().code(), "offline");
}

// The platform folder is still there when its marker goes, so the reinstall has to replace a
// folder that already has files in it.
TEST_F(EnginePreparation, AMissingMarkerReinstallsAndANewVersionReplacesTheOld) {
    ASSERT_TRUE(prepare());
    fs::remove(engine_folder() / "1.0.0" / "linux-x86_64" / ".conferido");
    ASSERT_TRUE(prepare());
    // One download for the first install and one for the repair.
    EXPECT_EQ(package_requests(), 2u);
    EXPECT_TRUE(fs::exists(engine_folder() / "1.0.0" / "linux-x86_64" / ".conferido"));

    publish("2.0.0", {TarEntry::file("motor", "v2", 0755)});
    ASSERT_TRUE(prepare("2.0.0"));
    // The old version goes only once the new one has been installed; no engine runs from it here.
    EXPECT_FALSE(fs::exists(engine_folder() / "1.0.0"));
    EXPECT_TRUE(fs::exists(engine_folder() / "2.0.0" / "linux-x86_64" / "motor"));
    EXPECT_TRUE(downloads().empty());
}

// Version 1.0.0 exists here but holds only an unpacking folder, so it does not count as installed
// and the install goes ahead. The cleanup must reach the current version, the older one and the
// engine folder itself.
TEST_F(EnginePreparation, AnInstallRemovesWhatInstallsCutShortLeft) {
    // What runs killed while they downloaded or unpacked left behind, beside what is not theirs.
    fs::create_directories(engine_folder() / "1.0.0" / ".extraindo-de-uma-queda" / "sub");
    std::ofstream(engine_folder() / "1.0.0" / ".extraindo-de-uma-queda" / "sub" / "motor") << "metade";
    fs::create_directories(engine_folder() / "0.9.0" / ".extraindo-outra");
    fs::create_directories(engine_folder() / "0.9.0" / "linux-x86_64");
    for (const char* name : {".baixando-a.tar.gz", ".baixando-b.tar.gz"})
        std::ofstream(engine_folder() / name) << std::string(64 * 1024, 'x');
    std::ofstream(engine_folder() / "notas.txt") << "de outra pessoa";

    ASSERT_TRUE(prepare());
    EXPECT_TRUE(downloads().empty());
    EXPECT_FALSE(fs::exists(engine_folder() / "1.0.0" / ".extraindo-de-uma-queda"));
    EXPECT_FALSE(fs::exists(engine_folder() / "0.9.0"));
    // Only names the installer uses are removed, so a file of another kind in the same folder
    // survives.
    EXPECT_TRUE(fs::exists(engine_folder() / "notas.txt"));
    EXPECT_TRUE(fs::exists(engine_folder() / "1.0.0" / "linux-x86_64" / "motor"));
}

// The published package stays correct in the table; only the signature answer changes. Each one
// must end in "motor_assinatura", and the request count proves that the signature is fetched and
// judged before the download.
TEST_F(EnginePreparation, SignatureProblemsStopBeforeThePackageIsAsked) {
    struct Case {
        const char* what;
        std::string signature;
    };
    const auto other = signature::generate_key_pair();
    const std::vector<Case> cases = {
        {"another key", signature::sign(other.secret_key, package, comment_for("agenda", "1.0.0"))},
        {"another platform", signature::sign(key.secret_key, package, comment_for("agenda", "1.0.0", "darwin-x86_64"))},
        {"another plug-in", signature::sign(key.secret_key, package, comment_for("outro", "1.0.0"))},
        {"legacy form", signature::sign(key.secret_key, package, comment_for("agenda", "1.0.0"), signature::Form::Legacy)},
        {"4,097 bytes", std::string(4'097, 'a')},
        {"garbage", "untrusted comment: x\nnada\n"},
    };
    for (const auto& c : cases) {
        // Replaces the answer to the next signature request only; the published one is back after
        // that, so each row queues its own.
        fake->once("GET", fake::EngineServer::package_path("agenda", "1.0.0") + ".minisig",
                   fake::Reply::text(200, c.signature));
        EXPECT_EQ(prepare().error().code(), "motor_assinatura") << c.what;
    }
    EXPECT_EQ(package_requests(), 0u);
    EXPECT_FALSE(fs::exists(engine_folder() / "1.0.0"));

    // A package that is not what was signed: refused after the download, nothing left.
    LogLines lines;
    // The length is unchanged and only the last byte is replaced, so the size gives nothing away
    // and the signature has to catch it.
    fake->once("GET", fake::EngineServer::package_path("agenda", "1.0.0"),
               fake::Reply::text(200, package.substr(0, package.size() - 1) + "x"));
    EXPECT_EQ(prepare().error().code(), "motor_assinatura");
    EXPECT_TRUE(lines.has({"o pacote do motor não bate com a assinatura", "agenda"}));
    EXPECT_TRUE(downloads().empty());
    EXPECT_FALSE(fs::exists(engine_folder() / "1.0.0"));
}

// Separates answers that mean the engine is not to be had, such as 403, 404 or too large, from
// those that look like a connection problem: 500, no answer, a body cut short. None may leave a
// partial download behind.
TEST_F(EnginePreparation, ServerAnswersSizesAndRedirects) {
    const auto path = fake::EngineServer::package_path("agenda", "1.0.0");
    struct Case {
        const char* what;
        std::string route;
        fake::Reply reply;
        const char* code;
    };
    // Announces any length but sends three bytes, so the limit can be tested without a body of
    // that size.
    auto with_length = [](std::uint64_t length) {
        fake::Reply r;
        r.status = 200;
        r.headers.push_back({"Content-Length", std::to_string(length)});
        r.chunks = std::vector<fake::Chunk>{{"abc", 0ms}};
        return r;
    };
    // Announces the true size and stops after ten bytes, as a connection lost midway would.
    auto broken = [&] {
        fake::Reply r;
        r.status = 200;
        r.headers.push_back({"Content-Length", std::to_string(package.size())});
        r.chunks = std::vector<fake::Chunk>{{package.substr(0, 10), 0ms}};
        return r;
    };
    std::vector<Case> cases;
    cases.push_back({"403", path, fake::Reply::empty(403), "motor_indisponivel"});
    cases.push_back({"404 signature", path + ".minisig", fake::Reply::empty(404), "motor_indisponivel"});
    cases.push_back({"500", path, fake::Reply::empty(500), "offline"});
    cases.push_back({"no answer", path, fake::Reply::dropped(), "offline"});
    // 512 MiB is 512 × 1,024 × 1,024 = 536,870,912 bytes, so this is one byte over and is refused
    // on the announcement alone.
    cases.push_back({"announced over 512 MiB", path, with_length(536'870'913), "motor_indisponivel"});
    // Exactly the limit is no refusal: this body then breaks off.
    cases.push_back({"announced 512 MiB", path, with_length(536'870'912), "offline"});
    cases.push_back({"breaks off", path, broken(), "offline"});
    // Not const, because each reply is moved out into the fake. No row installs anything, so every
    // call to prepare starts afresh.
    for (auto& c : cases) {
        fake->once("GET", c.route, std::move(c.reply));
        EXPECT_EQ(prepare().error().code(), c.code) << c.what;
        EXPECT_TRUE(downloads().empty()) << c.what;
    }

    // Redirects to https are followed (up to five).
    fake::Reply moved = fake::Reply::empty(302);
    moved.headers.push_back({"Location", fake->https_url() + "/motores/agenda/1.0.0/linux-x86_64.tar.gz"});
    // Queues a copy, because the next line moves the original away.
    fake->once("GET", path, fake::Reply(moved));
    fake->once("GET", path, std::move(moved));
    EXPECT_TRUE(prepare());
}

// Ten bytes arrive at once and the rest only after 5,000 ms, far beyond the 300 ms allowed between
// pieces. The download must give up as "offline" and delete the part it had already received.
TEST_F(EnginePreparation, APieceThatTakesTooLongEndsTheDownload) {
    options().engine_idle = 300ms;
    fake::Reply slow;
    slow.status = 200;
    slow.headers.push_back({"Content-Length", std::to_string(package.size())});
    slow.chunks = std::vector<fake::Chunk>{{package.substr(0, 10), 0ms}, {package.substr(10), 5'000ms}};
    fake->once("GET", fake::EngineServer::package_path("agenda", "1.0.0"), std::move(slow));
    EXPECT_EQ(prepare().error().code(), "offline");
    EXPECT_TRUE(downloads().empty());
}

// Checks the reader against the minisign program itself, so that the other tests do not merely
// show that this project's signing and reading agree with each other.
TEST_F(EnginePreparation, ARealMinisignSignatureIsRead) {
    if (::system("command -v minisign >/dev/null 2>&1") != 0) ZEL_SKIP_OUTSIDE_CI() << "minisign is not installed";
    const auto dir = scratch / "minisign";
    fs::create_directories(dir);
    // The -W option makes a key without a password; otherwise minisign would stop and ask for one.
    const std::string keygen = "cd '" + dir.string() + "' && minisign -G -W -p chave.pub -s chave.sec >/dev/null 2>&1";
    ASSERT_EQ(::system(keygen.c_str()), 0);
    {
        // The inner block closes the stream, so the whole package is on disk when minisign reads
        // it.
        std::ofstream(dir / "pacote.tar.gz", std::ios::binary) << package;
    }
    // The -t option sets the trusted comment, which must name the plug-in, version and platform
    // like any other. It contains no single quote, so the shell quoting around it holds.
    const std::string sign = "cd '" + dir.string() +
                             "' && minisign -S -s chave.sec -m pacote.tar.gz -t '" + comment_for("agenda", "1.0.0") +
                             "' >/dev/null 2>&1";
    ASSERT_EQ(::system(sign.c_str()), 0);
    std::ifstream pub(dir / "chave.pub"), sig(dir / "pacote.tar.gz.minisig");
    const std::string pub_text(std::istreambuf_iterator<char>(pub), {});
    // Encodes the whole key file, its comment line included, where the fixture's setup used the
    // bare key in base64. The reader has to accept this form as well.
    options().engine_key = lib::base64_encode(pub_text);
    // Published under the same version, this takes the place of the signature from the fixture's
    // setup, which belongs to another key.
    server->publish("agenda", "1.0.0", package, std::string(std::istreambuf_iterator<char>(sig), {}));
    EXPECT_TRUE(prepare());
}

} // namespace
} // namespace zel::test
