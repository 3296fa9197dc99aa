/*
 * Turns the text of a release manifest into a `Release`, or into a `NoRelease` that says why
 * nothing can be installed. The checks go from the document as a whole down to the platform's
 * entry, and the first that fails decides the reason. The comparison with the running version
 * comes last, so a broken entry is reported as such even when its release is not newer.
 */
#include "updater/manifest.hpp"

#include "backend/http.hpp"
#include "domain/json/strict.hpp"

#include <stdexcept>

namespace zel::updater {

namespace {

using Why = NoRelease::Why;

NoRelease no(Why why, std::string detail) { return NoRelease{why, std::move(detail)}; }

// A member that must be a text when it is there; absent or null reads as none.
zel::Result<std::optional<std::string>, NoRelease> optional_text(const json::Value& object, std::string_view key) {
    const auto* v = json::find(object, key);
    if (!v || v->is_null()) return std::optional<std::string>();
    // A wrong type makes the whole manifest unreadable, even though the field itself may be left
    // out.
    if (!v->is_string()) return no(Why::Unreadable, std::string(key) + ": " + json::invalid_type(*v, "a string").message);
    return std::optional<std::string>(v->get<std::string>());
}

} // namespace

// boost::system::result finds this by argument-dependent lookup when `value()` is called on a
// failed result, so it has to stay in the namespace of `NoRelease`.
void throw_exception_from_error(const NoRelease& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

std::string NoRelease::message() const {
    std::string text;
    switch (why) {
    case Why::Unreadable: text = "manifesto de versão ilegível"; break;
    case Why::NoPlatform: text = "o manifesto não traz esta plataforma"; break;
    case Why::BadEntry: text = "a entrada desta plataforma no manifesto é inválida"; break;
    case Why::NotNewer: text = "nenhuma versão mais nova"; break;
    }
    // For example, `NotNewer` with the detail "1.0.28" reads "nenhuma versão mais nova: 1.0.28".
    return detail.empty() ? text : text + ": " + detail;
}

zel::Result<Release, NoRelease> read_manifest(std::string_view text, std::string_view platform,
                                              const config::SemanticVersion& running) {
    auto doc = json::parse(text);
    // By hand: the reader's text becomes the manifest's "unreadable" reason.
    if (!doc) return no(Why::Unreadable, doc.error().message);
    if (!doc->is_object()) return no(Why::Unreadable, json::invalid_type(*doc, "a map").message);
    const auto& root = *doc;

    Release release;
    const auto* version = json::find(root, "version");
    if (!version) return no(Why::Unreadable, json::missing_field("version").message);
    if (!version->is_string()) return no(Why::Unreadable, "version: " + json::invalid_type(*version, "a string").message);
    // Kept exactly as written: the updater later compares this text with the version in the signed
    // trusted comment and with the one that failed to start here.
    release.version = version->get<std::string>();
    auto semver = config::parse_semver(release.version);
    if (!semver) return no(Why::Unreadable, "version: \"" + release.version + "\" não é uma versão semântica");
    release.semver = std::move(*semver);

    ZEL_TRY(auto notes, optional_text(root, "notes"));
    release.notes = notes.value_or("");
    ZEL_TRY(release.pub_date, optional_text(root, "pub_date"));

    const auto* platforms = json::find(root, "platforms");
    if (!platforms) return no(Why::Unreadable, json::missing_field("platforms").message);
    if (!platforms->is_object()) return no(Why::Unreadable, "platforms: " + json::invalid_type(*platforms, "a map").message);
    const auto* entry = json::find(*platforms, platform);
    // A null entry counts as a platform that is not offered, not as a broken entry.
    if (!entry || entry->is_null()) return no(Why::NoPlatform, std::string(platform));
    const auto* url = json::find(*entry, "url");
    const auto* signature = json::find(*entry, "signature");
    // Only an empty signature is refused here; its form is read when the installation starts,
    // before the download.
    if (!url || !url->is_string() || !signature || !signature->is_string() || signature->get<std::string>().empty())
        return no(Why::BadEntry, "url e signature são textos obrigatórios");
    release.url = url->get<std::string>();
    release.signature = signature->get<std::string>();
    if (!backend::url_allowed(release.url)) return no(Why::BadEntry, "endereço do pacote recusado (só https)");

    // Only strictly newer: an older or a replayed manifest installs nothing.
    if (!(running < release.semver)) return no(Why::NotNewer, release.version);
    return release;
}

} // namespace zel::updater
