// Command bodies of the plug-ins: every command that takes a plug-in id checks it first.
#include "plugins/commands.hpp"

#include "notebook/events.hpp"
#include "auth/browser.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/channel.hpp"
#include "lib/command.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "plugins/notes.hpp"
#include "plugins/file.hpp"
#include "plugins/data.hpp"
#include "plugins/ai_commands.hpp"
#include "plugins/engine_commands.hpp"
#include "plugins/options.hpp"
#include "plugins/plugins.hpp"
#include "boards/boards.hpp"
#include "storage/store.hpp"

#include <fstream>

namespace zel::plugins {

namespace {

using boost::asio::awaitable;
using lib::Outcome;


lib::ErrorCode bad_parameter() { return lib::fail("parametro_invalido"); }

// ---- the list, the manifest, the relay and links ----

awaitable<Outcome<std::optional<std::vector<Plugin>>>> plugins_list(lib::AppHandle app) {
    ZEL_CO_TRY(auto reply, co_await boards::request(std::move(app), "GET", "/plugins", std::nullopt));
    auto list = json::from_value<List>(reply);
    if (!list) {
        // The reason goes to the log only; the page gets just the code.
        log::warn("plugins", "a lista de plugins veio num formato inesperado", {{"error", list.error().message}});
        co_return lib::fail("resposta_invalida");
    }
    // A reply without a list is passed on as none, which stays distinct from an empty list.
    if (!list->plugins) co_return std::optional<std::vector<Plugin>>();
    co_return std::optional<std::vector<Plugin>>(filter_listed(std::move(*list->plugins)));
}

struct ManifestArgs {
    std::string id;
    std::string url;
};
constexpr auto describe(json::Tag<ManifestArgs>) {
    return lib::arguments<ManifestArgs>(json::required("id", &ManifestArgs::id),
                                        json::required("url", &ManifestArgs::url));
}

// A bad id and a bad address get different codes, so the page can tell them apart. What
// site_manifest receives is the result of page_url, not the text the page sent.
awaitable<Outcome<PluginManifest>> plugin_manifest(lib::AppHandle app, ManifestArgs args) {
    if (!valid_id(args.id)) co_return bad_parameter();
    auto base = page_url(args.url);
    if (!base) co_return lib::fail("plugin_url_invalida");
    co_return co_await site_manifest(app, std::move(args.id), std::move(*base));
}

// The plug-in host's own rule, repeated here: the page never chooses another method, and its
// path stays under the plug-in's API.
bool relay_method(std::string_view method) {
    // The comparison is exact: "get" is refused, as is any method not listed, such as "HEAD".
    return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}
// ".." is refused wherever it stands, so "/a..b" fails just like "/a/../b".
bool relay_path(std::string_view path) { return path.starts_with('/') && path.find("..") == std::string_view::npos; }

struct ApiCall {
    std::string id;
    std::string method;
    std::string path;
    std::optional<Json> body;
};
constexpr auto describe(json::Tag<ApiCall>) {
    return lib::arguments<ApiCall>(json::required("id", &ApiCall::id), json::required("method", &ApiCall::method),
                                   json::required("path", &ApiCall::path), json::optional("body", &ApiCall::body));
}

awaitable<Outcome<ApiReply>> plugin_api(lib::AppHandle app, ApiCall call) {
    // A reference is enough: only the method, path and body are moved out of `call` below, so the
    // id stays whole for the URL and the log.
    const auto& id = call.id;
    if (!valid_id(id) || !relay_method(call.method) || !relay_path(call.path)) co_return bad_parameter();
    // The plug-in's method and path travel inside the JSON; the request to the backend itself is a
    // POST whatever the method asked for.
    Json request = {{"method", std::move(call.method)}, {"path", std::move(call.path)}};
    // A null body is treated like a missing one: the key is left out.
    if (call.body && !call.body->is_null()) request["body"] = std::move(*call.body);
    ZEL_CO_TRY(auto reply, co_await boards::request_with_retries(std::move(app), "POST", "/plugins/" + id + "/call",
                                                                  std::move(request)));
    auto read = json::from_value<ApiReply>(reply);
    if (!read) {
        log::warn("plugins", "a resposta do repasse veio num formato inesperado",
                  {{"error", read.error().message}, {"plugin", id}});
        co_return lib::fail("resposta_invalida");
    }
    co_return std::move(*read);
}

awaitable<Outcome<void>> plugin_open_link(lib::AppHandle app, std::string url) {
    auto parsed = lib::parse_web_url(url);
    if (!parsed || parsed->scheme != "https" || !parsed->has_host() || parsed->has_credentials())
        co_return bad_parameter();
    // Opens the parsed form rather than the text received, so what was checked is what the browser
    // gets. The condition holds when the error code is set, that is, on failure.
    if (std::error_code ec = auth::open_browser(app, parsed->href)) {
        log::warn("plugins", "não deu para abrir o link do plugin", {{"error", ec.message()}});
        co_return lib::fail("interno");
    }
    co_return Outcome<void>();
}

// ---- data ----

// One key of a plug-in's data.
struct DataKey {
    std::string id;
    std::string key;
};
constexpr auto describe(json::Tag<DataKey>) {
    return lib::arguments<DataKey>(json::required("id", &DataKey::id), json::required("chave", &DataKey::key));
}
struct DataWrite {
    std::string id;
    std::string key;
    Json value;
};
constexpr auto describe(json::Tag<DataWrite>) {
    return lib::arguments<DataWrite>(json::required("id", &DataWrite::id), json::required("chave", &DataWrite::key),
                                     json::required("valor", &DataWrite::value));
}
struct DataPrefix {
    std::string id;
    std::optional<std::string> prefix;
};
constexpr auto describe(json::Tag<DataPrefix>) {
    return lib::arguments<DataPrefix>(json::required("id", &DataPrefix::id),
                                      json::optional("prefixo", &DataPrefix::prefix));
}

// The store is called through run_blocking. Its lambda may capture by reference because the
// coroutine waits for it before returning, and `key`, taken by value, lives in the coroutine's
// frame until then. The other store commands below rely on the same thing.
awaitable<Outcome<std::optional<Json>>> plugin_data_read(storage::Store& store, DataKey key) {
    if (!valid_id(key.id)) co_return bad_parameter();
    co_return co_await lib::run_blocking([&] { return data::read_plugin_data(store, key.id, key.key); });
}

awaitable<Outcome<void>> plugin_data_write(storage::Store& store, DataWrite write) {
    if (!valid_id(write.id)) co_return bad_parameter();
    // A failed write leaves the command here with the store call's error; the line below is
    // reached only on success.
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return data::write_plugin_data(store, write.id, write.key, write.value); }));
    co_return Outcome<void>();
}

awaitable<Outcome<void>> plugin_data_delete(storage::Store& store, DataKey key) {
    if (!valid_id(key.id)) co_return bad_parameter();
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return data::delete_plugin_data(store, key.id, key.key); }));
    co_return Outcome<void>();
}

awaitable<Outcome<std::vector<std::string>>> plugin_data_list(storage::Store& store, DataPrefix args) {
    if (!valid_id(args.id)) co_return bad_parameter();
    // A missing prefix goes on as an empty string, so the data function needs no separate case for
    // it.
    co_return co_await lib::run_blocking([&] { return data::list_plugin_data(store, args.id, args.prefix.value_or("")); });
}

// ---- notes ----

awaitable<Outcome<std::vector<notes::NoteReference>>> plugin_notes_grant(storage::Store& store,
                                                                                      std::string id,
                                                                                      std::vector<std::string> notes) {
    // Only the plug-in id is judged here; the note ids are handed on as they came.
    if (!valid_id(id)) co_return bad_parameter();
    co_return co_await lib::run_blocking([&] { return notes::grant_plugin_notes(store, id, notes); });
}

// Two ids side by side: `id` is the plug-in's and `nota` the note's.
struct NoteRef {
    std::string id;
    std::string note;
};
constexpr auto describe(json::Tag<NoteRef>) {
    return lib::arguments<NoteRef>(json::required("id", &NoteRef::id), json::required("nota", &NoteRef::note));
}

awaitable<Outcome<std::optional<notes::PluginNote>>> plugin_note_read(storage::Store& store, NoteRef ref) {
    if (!valid_id(ref.id)) co_return bad_parameter();
    co_return co_await lib::run_blocking([&] { return notes::read_plugin_note(store, ref.id, ref.note); });
}

// A note a plug-in writes: a note it was granted (`nota`), else a new one in `pasta`.
struct NoteSave {
    std::string id;
    std::optional<std::string> note;
    std::vector<std::string> folder;
    std::string title;
    std::string text;
};
constexpr auto describe(json::Tag<NoteSave>) {
    return lib::arguments<NoteSave>(json::required("id", &NoteSave::id), json::optional("nota", &NoteSave::note),
                                    json::required("pasta", &NoteSave::folder),
                                    json::required("titulo", &NoteSave::title),
                                    json::required("texto", &NoteSave::text));
}

// Answers with the id that save_plugin_note returns, which the page needs in order to name a new
// note in later calls.
awaitable<Outcome<std::string>> plugin_note_save(lib::AppHandle app, storage::Store& store, NoteSave note) {
    if (!valid_id(note.id)) co_return bad_parameter();
    ZEL_CO_TRY(auto saved, co_await lib::run_blocking([&] {
                   return notes::save_plugin_note(store, note.id, note.note, note.folder, note.title, note.text);
               }));
    // Sent only after the save succeeded, since a failure has already returned above. Sending it
    // earlier would let a listener read the notebook before the note is there. The payload is
    // null, so listeners learn that something changed but not which note.
    lib::emit(app, zel::notebook::notebook_changed, nullptr);
    co_return saved;
}

// ---- file saving ----

void show_save_dialog(const lib::AppHandle& app, shell::SaveDialog dialog, shell::SaveDone done) {
    // A dialog function set in the app's Options takes the place of the system dialog. Both a
    // missing Options state and an unset function fall through to the system one.
    if (auto options = app.try_state<Options>(); options && options->save_dialog)
        return options->save_dialog(std::move(dialog), std::move(done));
    shell::save_file_dialog(std::move(dialog), std::move(done));
}

// The whole file, created or truncated; the error's text when it cannot be written.
std::optional<std::string> write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps the bytes as they are; text mode would rewrite line ends on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "não deu para abrir " + path.string() + " para escrita";
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test on purpose: close flushes what is still buffered, so an error such as
    // a full disk may show only then. Leaving it to the destructor would lose that error.
    out.close();
    if (!out) return "não deu para escrever " + path.string();
    return std::nullopt;
}

// `conteudo` is always text in the JSON; `base64` says how content_bytes is to read it, and a
// missing flag counts as false.
struct FileSave {
    std::string nome;
    std::string content;
    std::optional<bool> base64;
};
constexpr auto describe(json::Tag<FileSave>) {
    return lib::arguments<FileSave>(json::required("nome", &FileSave::nome),
                                    json::required("conteudo", &FileSave::content),
                                    json::optional("base64", &FileSave::base64));
}

// True when the file was written and false when the person cancelled the dialog. Errors are kept
// for refused content, a dialog that never answered, an unusable path and a failed write.
awaitable<Outcome<bool>> plugin_file_save(lib::AppHandle app, FileSave file) {
    // 1. A refused content never opens a dialog.
    ZEL_CO_TRY(auto bytes, file::content_bytes(file.content, file.base64.value_or(false)));
    // Frees the memory now, since the dialog may stay open for long and `bytes` already holds the
    // content. clear() would normally keep the buffer.
    std::string().swap(file.content);
    // 2-3.
    shell::SaveDialog dialog;
    dialog.proposed_name = file::file_name(file.nome);
    // Taken from the proposed name rather than the raw `nome`, so the filter agrees with what the
    // dialog shows. A name ending in "pdf" gives a filter labelled "PDF" for the extension "pdf";
    // without an extension no filter is added.
    if (auto ext = file::extension(dialog.proposed_name)) {
        std::string label = *ext;
        // Changes ASCII letters only; other bytes of the extension stay as they are.
        for (auto& c : label)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        dialog.filters.push_back({std::move(label), {*ext}});
    }
    // 4. The answer comes back through a one-place channel; a dialog that goes without
    // answering closes it.
    auto [tx, rx] = lib::channel<std::optional<std::filesystem::path>>(1);
    // The sender moves into the callback and no copy stays here. When the dialog drops the
    // callback unanswered, the sender goes with it and the wait below ends; a copy kept in this
    // coroutine would hold the channel open and the wait would never finish.
    show_save_dialog(app, std::move(dialog), [tx = std::move(tx)](std::optional<std::filesystem::path> chosen) mutable {
        (void)tx.try_send(std::move(chosen));
    });
    // Two layers: the outer value is missing when the channel closed without an answer, and the
    // inner one is missing when the person cancelled.
    auto answer = co_await rx.receive();
    // 5.
    if (!answer) co_return lib::fail("interno");
    // Cancelling is an ordinary outcome, so it is neither logged nor reported as an error.
    if (!*answer) co_return false;
    const std::filesystem::path path = std::move(**answer);
    // A relative path would be resolved against the process's working directory, a place the
    // person did not choose.
    if (path.empty() || !path.is_absolute()) co_return lib::fail("interno");
    // 6-8.
    auto failure = co_await lib::run_blocking([&] { return write_file(path, bytes); });
    // A value here means failure, since write_file returns the error's text and nothing on
    // success. That text, which includes the path, goes to the log, while the page sees only
    // "interno".
    if (failure) {
        log::warn("plugins", "não deu para gravar o arquivo do plugin", {{"error", *failure}});
        co_return lib::fail("interno");
    }
    co_return true;
}

} // namespace

// Ties each name the page calls to its coroutine. Commands taking a struct get their argument
// names from its describe; those with bare parameters list the names here.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&plugins_list>("plugins_list", async, lib::Area::Plugins));
    rows.add(command<&plugin_manifest>("plugin_manifest", async, lib::Area::Plugins));
    rows.add(command<&plugin_api>("plugin_api", async, lib::Area::Plugins));
    rows.add(command<&plugin_open_link>("plugin_open_link", async, lib::Area::Plugins, {"url"}));
    rows.add(command<&plugin_data_read>("plugin_dados_ler", async, lib::Area::Plugins));
    rows.add(command<&plugin_data_write>("plugin_dados_gravar", async, lib::Area::Plugins));
    rows.add(command<&plugin_data_delete>("plugin_dados_apagar", async, lib::Area::Plugins));
    rows.add(command<&plugin_data_list>("plugin_dados_listar", async, lib::Area::Plugins));
    // The names stand in the order of the parameters after the store, which does not come from the
    // page: "id" for the first, "notas" for the second. Reordering the parameters means reordering
    // this list.
    rows.add(command<&plugin_notes_grant>("plugin_anotacoes_conceder", async, lib::Area::Plugins, {"id", "notas"}));
    rows.add(command<&plugin_note_read>("plugin_anotacao_ler", async, lib::Area::Plugins));
    rows.add(command<&plugin_note_save>("plugin_anotacao_salvar", async, lib::Area::Plugins));
    rows.add(command<&plugin_file_save>("plugin_arquivo_salvar", async, lib::Area::Plugins));
    // The AI sessions and the engine processes add their own rows, so registering the plug-ins
    // takes this one call.
    ai::add_commands(rows);
    engine_processes::add_commands(rows);
}

} // namespace zel::plugins
