// Reading attached documents. ZIP parts are read by exact name and never past their bound; XML
// parts are parsed without a document type; every walk of a tree is iterative, so no nesting
// depth can exhaust the stack.
#include "chat/arquivos.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <pugixml.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

namespace zel::chat::arquivos {

namespace {

// A failure inside the reading: one of the codes.
struct Falha {
    // Points at one of the constants with static storage, so a failure costs one pointer to pass
    // around. It is read back only in ler, which turns it into the Codigo it returns.
    const std::string_view* code;
};
constexpr Falha quebrado{&QUEBRADO};
constexpr Falha grande{&GRANDE};

// Every reader below returns its value or a Falha, which lets the format readers stop at the first
// broken or oversized part and leave the translation into a public code to ler.
template <class T>
using R = Result<T, Falha>;

// Slides mix several vocabularies, so texto_de_slide compares the resolved namespace with this
// URI. The prefix alone proves nothing, since a document may bind any prefix to it.
constexpr std::string_view DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Decides between two readings: an invalid archive part makes the document broken, while an
// invalid text file is reread byte by byte in ler_texto. Empty text counts as valid.
bool utf8_valido(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // next_char moves i past the sequence it read, so the loop advances without an increment
        // here; only the validity flag matters and the character itself is dropped.
        bool valid = false;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) return false;
    }
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts and
// A9 does not, giving 1. The text must already be valid UTF-8 for the number to mean characters.
std::size_t caracteres(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// ---- ZIP ----

// The archive of an Office document, over the received bytes. Every lookup reads the
// central directory again through a reader of its own.
class Zip {
public:
    // Keeps a view and copies nothing, so the received bytes must outlive the Zip.
    explicit Zip(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Whether the bytes read as a ZIP archive at all.
    bool abre() {
        auto a = abrir();
        if (!a) return false;
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        // A warning still leaves a usable header, and an archive with no entries (EOF) also
        // passes. The format readers then meet the absent parts: Word and Excel report a broken
        // document, PowerPoint ends with no slides and so no text.
        return r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF;
    }

    // One entry as UTF-8 text: none when absent.
    R<std::optional<std::string>> entrada(std::string_view name) {
        auto a = abrir();
        if (!a) return quebrado;
        archive_entry* entry = nullptr;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &entry);
            // Reaching the end without a match is not a failure. The caller decides whether the
            // part was required, as word/document.xml is, or optional, as the shared strings are.
            if (r == ARCHIVE_EOF) return std::optional<std::string>();
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return quebrado;
            const char* path = archive_entry_pathname(entry);
            if (path != nullptr && name == path) break;
        }
        // An entry that declares too much is refused before anything is decompressed. The
        // declaration is only a shortcut, because the loop below enforces the same bound on the
        // real data.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(MAX_ENTRY_BYTES))
            return grande;
        // Whatever the entry declares, the read stops one byte past the bound.
        std::string text;
        std::size_t declared = archive_entry_size_is_set(entry) ? static_cast<std::size_t>(archive_entry_size(entry)) : 0;
        // The declared size is only a hint for the allocation, so it is capped at 1 MiB; a larger
        // entry grows the string as its data really arrives.
        text.reserve(std::min<std::size_t>(declared, 1 << 20));
        char buffer[65536];
        for (;;) {
            // text never exceeds MAX_ENTRY_BYTES at this point, so room is at least 1 and a read
            // of 0 can only mean the end of the entry. The extra byte is what tells an entry of
            // exactly the bound, which is accepted, from a longer one.
            const auto room = MAX_ENTRY_BYTES + 1 - text.size();
            const auto n = archive_read_data(a.get(), buffer, std::min<std::size_t>(sizeof buffer, room));
            if (n < 0) return quebrado;
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > MAX_ENTRY_BYTES) return grande;
        }
        // ler_xml parses with the encoding fixed to UTF-8, so a part in another encoding, such as
        // UTF-16, is refused here as broken.
        if (!utf8_valido(text)) return quebrado;
        return std::optional<std::string>(std::move(text));
    }

    // The names of every entry, in the archive's order.
    R<std::vector<std::string>> nomes() {
        // Lists names without reading any content. slides_pelo_nome uses it when the presentation
        // itself does not lead to the slides.
        auto a = abrir();
        if (!a) return quebrado;
        std::vector<std::string> out;
        archive_entry* entry = nullptr;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &entry);
            if (r == ARCHIVE_EOF) return out;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return quebrado;
            if (const char* path = archive_entry_pathname(entry)) out.emplace_back(path);
        }
    }

private:
    struct Free {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    using Reader = std::unique_ptr<archive, Free>;

    Reader abrir() {
        // The reader is owned from its first moment, so a failure in either of the next two calls
        // still frees it through Free. Callers only have to test for null.
        Reader a(archive_read_new());
        if (!a || archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
            archive_read_open_memory(a.get(), bytes_.data(), bytes_.size()) != ARCHIVE_OK)
            return nullptr;
        return a;
    }

    std::span<const std::uint8_t> bytes_;
};

// ---- XML ----

// A parsed part: the tree points into the text it was parsed from.
struct Xml {
    // Must stay in place and unchanged while doc is in use, since node names and values are
    // pointers into it. Declared before doc, it is also destroyed after it.
    std::string text;
    pugi::xml_document doc;
};

// Takes ownership of the text because the parser writes into it. The result sits behind a
// unique_ptr so that handing it to the caller moves only the pointer: moving a short std::string
// would move its characters and leave the tree pointing at the old place.
R<std::unique_ptr<Xml>> ler_xml(std::string text) {
    auto xml = std::make_unique<Xml>();
    xml->text = std::move(text);
    // parse_ws_pcdata_single keeps white space that is an element's only content, so a run holding
    // a single space still separates two words, while the indentation between elements is dropped.
    // parse_doctype makes a document type appear as a node, which the loop below needs in order to
    // refuse it.
    const auto options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
    const auto parsed = xml->doc.load_buffer_inplace(xml->text.data(), xml->text.size(), options, pugi::encoding_utf8);
    // An empty part also ends here, because the parser reports a missing document element as an
    // error.
    if (!parsed) return quebrado;
    for (auto child : xml->doc.children())
        if (child.type() == pugi::node_doctype) return quebrado;
    return xml;
}

// Drops the prefix: "w:p" gives "p", and "p" stays "p". Most lookups go by local name, so they
// work whatever prefix the producing program chose.
std::string_view nome_local(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
std::string_view nome_local(pugi::xml_node node) { return nome_local(node.name()); }

// The type test comes first, so text, comments and null nodes never match, and callers can pass
// any child without checking it.
bool chama(pugi::xml_node node, std::string_view local) {
    return node.type() == pugi::node_element && nome_local(node) == local;
}

// The namespace URI a prefix ("" for the default namespace) stands for at `node`.
std::string_view uri_do_prefixo(pugi::xml_node node, std::string_view prefix) {
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    // The nearest declaration wins, as XML scoping requires: the search starts at the node itself
    // and climbs through its parents. For the prefix "r" it looks for the attribute "xmlns:r";
    // with no declaration at all the result is empty.
    const std::string key = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (auto n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (auto attr = n.attribute(key.c_str())) return attr.value();
    return {};
}

std::string_view uri(pugi::xml_node node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return uri_do_prefixo(node, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
}

// The first attribute with this local name that carries a namespace.
pugi::xml_attribute atributo_com_namespace(pugi::xml_node node, std::string_view local) {
    for (auto attr : node.attributes()) {
        const std::string_view name = attr.name();
        const auto colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
        const auto prefix = name.substr(0, colon);
        // A declaration such as xmlns:id="…" has the right local name but is no data, so it is
        // skipped, and so is an attribute whose prefix is bound to nothing.
        if (prefix != "xmlns" && !uri_do_prefixo(node, prefix).empty()) return attr;
    }
    return {};
}

// The first attribute with this local name, with or without a namespace.
pugi::xml_attribute atributo_local(pugi::xml_node node, std::string_view local) {
    for (auto attr : node.attributes())
        if (nome_local(attr.name()) == local) return attr;
    return {};
}

pugi::xml_node primeiro_filho(pugi::xml_node node, std::string_view local) {
    for (auto child : node.children())
        if (chama(child, local)) return child;
    return {};
}

// Calls `f` on every element below `root`, in document order, without recursion.
template <class F>
void cada_descendente(pugi::xml_node root, F f) {
    auto node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) f(node);
        // Each node is handled before its children, and the walk goes down even into elements that
        // f has just accepted, so nested matches are visited too. f must not remove nodes, since
        // the next step starts from the current one.
        if (auto child = node.first_child()) {
            node = child;
            continue;
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        // A node with no next sibling climbs until an ancestor has one. Arriving at root means the
        // subtree is finished; going on from there would leave it and visit root's own siblings.
        if (node == root) break;
        node = node.next_sibling();
    }
}

// The character data directly inside an element.
std::string texto_de(pugi::xml_node node) {
    // Only direct children count. An element split by a comment or a CDATA section has several
    // text nodes, and they are joined in order.
    std::string out;
    for (auto child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    return out;
}

// Looks strictly between node and stop, neither included. A null stop is never met, so the search
// then runs to the top of the document.
bool tem_ancestral(pugi::xml_node node, pugi::xml_node stop, std::string_view local) {
    for (auto n = node.parent(); n && n != stop; n = n.parent())
        if (chama(n, local)) return true;
    return false;
}

// ---- relationships ----

struct Relacao {
    std::string id;
    std::string target; // resolved
    std::string type;
};
using Relacoes = std::vector<Relacao>; // in document order, a later id replacing an earlier one

// A linear search, returning a pointer into the vector that is valid only while the list is
// neither changed nor destroyed. Null when the id is unknown.
const Relacao* procura(const Relacoes& relacoes, std::string_view id) {
    for (const auto& r : relacoes)
        if (r.id == id) return &r;
    return nullptr;
}

// base is the folder of the part that owns the relationships, because targets are written relative
// to it. With base "xl", the target "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", a
// name that Zip::entrada can look up. A missing relationships part gives an empty list.
R<Relacoes> relacoes(Zip& zip, std::string_view path, std::string_view base) {
    ZEL_TRY(auto text, zip.entrada(path));
    Relacoes out;
    if (!text) return out;
    ZEL_TRY(auto xml, ler_xml(std::move(*text)));
    cada_descendente(xml->doc, [&](pugi::xml_node node) {
        if (!chama(node, "Relationship")) return;
        auto id = node.attribute("Id");
        auto target = node.attribute("Target");
        if (!id || !target) return;
        Relacao r{id.value(), resolver_caminho(base, target.value()), node.attribute("Type").value()};
        for (auto& known : out)
            if (known.id == r.id) {
                // The entry is overwritten where it stands, so ids stay unique and the list keeps
                // the position of the first occurrence.
                known = std::move(r);
                return;
            }
        out.push_back(std::move(r));
    });
    return out;
}

// ---- Word ----

std::string texto_do_paragrafo(pugi::xml_node p) {
    std::string out;
    cada_descendente(p, [&](pugi::xml_node node) {
        const auto local = nome_local(node);
        if (local == "t") out += texto_de(node);
        else if (local == "tab") out += '\t';
        else if (local == "br" || local == "cr") out += '\n';
    });
    return out;
}

std::vector<std::string> celulas_da_linha(pugi::xml_node tr) {
    std::vector<std::string> cells;
    for (auto tc : tr.children()) {
        if (!chama(tc, "tc")) continue;
        std::string cell;
        bool first = true;
        // The walk reaches paragraphs at any depth in the cell, so a table nested inside it is
        // flattened into the same text. Paragraphs are joined by a space, and blank ones add no
        // separator.
        cada_descendente(tc, [&](pugi::xml_node node) {
            if (!chama(node, "p")) return;
            auto text = texto_do_paragrafo(node);
            if (lib::blank(text)) return;
            if (!first) cell += ' ';
            cell += text;
            first = false;
        });
        // Empty cells are kept too, so that the columns of the rows stay aligned.
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::string prefixo_do_paragrafo(pugi::xml_node p) {
    auto ppr = primeiro_filho(p, "pPr");
    if (!ppr) return "";
    if (auto style = primeiro_filho(ppr, "pStyle")) {
        // Style ids are compared in lower case and by their beginning, so "Heading1" and
        // "heading2" both match. A heading style wins over numbering: a numbered heading gets "##
        // " and not "- ".
        const auto id = lib::lower(atributo_local(style, "val").value());
        for (std::string_view heading : {"heading", "ttulo", "titulo", "title"})
            if (id.starts_with(heading)) return "## ";
    }
    if (primeiro_filho(ppr, "numPr")) return "- ";
    return "";
}

// The body's children in order; content controls are walked in place, however deep.
void corpo_do_word(pugi::xml_node body, std::string& out) {
    // A stack with one cursor per open level, each holding the next node to visit there. A null
    // cursor means that level is exhausted and is popped, which resumes the level that contained
    // it.
    std::vector<pugi::xml_node> next{body.first_child()};
    while (!next.empty()) {
        auto node = next.back();
        if (!node) {
            next.pop_back();
            continue;
        }
        // The cursor moves on before the node is handled. A content control pushes its own level,
        // and when that level is popped the walk must continue after the control and not enter it
        // again. Given p1, sdt(p2), p3, the output order is p1, p2, p3.
        next.back() = node.next_sibling();
        if (chama(node, "p")) {
            out += prefixo_do_paragrafo(node);
            out += texto_do_paragrafo(node);
            out += '\n';
        } else if (chama(node, "tbl")) {
            for (auto tr : node.children()) {
                if (!chama(tr, "tr")) continue;
                out += "| ";
                const auto cells = celulas_da_linha(tr);
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    if (i > 0) out += " | ";
                    out += cells[i];
                }
                out += " |\n";
            }
            out += '\n';
        } else if (chama(node, "sdt")) {
            if (auto content = primeiro_filho(node, "sdtContent")) next.push_back(content.first_child());
        }
    }
}

R<std::string> ler_word(Zip& zip) {
    ZEL_TRY(auto text, zip.entrada("word/document.xml"));
    if (!text) return quebrado;
    ZEL_TRY(auto xml, ler_xml(std::move(*text)));
    pugi::xml_node body;
    cada_descendente(xml->doc, [&](pugi::xml_node node) {
        // Only the first body in document order is kept; the test on body makes later matches have
        // no effect.
        if (!body && chama(node, "body")) body = node;
    });
    std::string out;
    if (body) corpo_do_word(body, out);
    return out;
}

// ---- Excel ----

R<std::vector<std::string>> textos_compartilhados(Zip& zip) {
    ZEL_TRY(auto text, zip.entrada("xl/sharedStrings.xml"));
    std::vector<std::string> out;
    if (!text) return out;
    ZEL_TRY(auto xml, ler_xml(std::move(*text)));
    cada_descendente(xml->doc, [&](pugi::xml_node si) {
        if (!chama(si, "si")) return;
        std::string s;
        cada_descendente(si, [&](pugi::xml_node t) {
            // Phonetic runs (rPh) hold the reading of a text and not the text itself, so their t
            // elements are left out. The search stops at si, the string being built.
            if (chama(t, "t") && !tem_ancestral(t, si, "rPh")) s += texto_de(t);
        });
        // Empty strings are pushed as well, because cells refer to this list by position; leaving
        // one out would shift every later index.
        out.push_back(std::move(s));
    });
    return out;
}

struct Planilha {
    std::string name;
    std::string path;
    bool hidden = false;
};

std::vector<Planilha> planilhas(const pugi::xml_document& workbook, const Relacoes& rels) {
    std::vector<Planilha> out;
    cada_descendente(workbook, [&](pugi::xml_node sheet) {
        if (!chama(sheet, "sheet")) return;
        // A sheet's link to its part is the namespaced id (r:id), which is looked up in the
        // workbook's relationships. A sheet without one, or whose id is unknown there, is left
        // out.
        auto id = atributo_com_namespace(sheet, "id");
        const Relacao* rel = id ? procura(rels, id.value()) : nullptr;
        if (rel == nullptr) return;
        auto name = sheet.attribute("name");
        auto state = sheet.attribute("state");
        // A missing state counts as visible. Any other value than "visible", so both "hidden" and
        // "veryHidden", marks the sheet as hidden, but its rows are still read.
        out.push_back({name ? name.value() : "Planilha", rel->target, state && std::string_view(state.value()) != "visible"});
    });
    return out;
}

// Runs of Unicode white space become one space; none at either end.
std::string espacos_normalizados(std::string_view text) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto start = i;
        const auto c = lib::utf8::next_char(text, i);
        if (lib::utf8::is_space(c)) {
            // White space is only remembered, and written when another character follows, which
            // keeps both ends clean: "  a \n b " gives "a b". It also keeps a cell that contains
            // line breaks on the single line of its row.
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

// Reads the letters of a cell reference as a number in base 26 with digits 1 to 26, then makes it
// start at zero. For "AB12", A gives 1, B gives 1 × 26 + 2 = 28, and the result is 27. The digits
// of the row are ignored.
std::optional<std::size_t> coluna(std::string_view ref) {
    std::size_t letters = 0;
    std::size_t value = 0;
    while (letters < ref.size()) {
        char c = ref[letters];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        value = value * 26 + static_cast<std::size_t>(c - 'A' + 1);
        ++letters;
    }
    // Three letters reach at most "ZZZ", index 18277, which bounds how far a single reference can
    // widen a row in linhas_da_planilha. Without letters there is no column, and the caller falls
    // back to counting.
    if (letters < 1 || letters > 3) return std::nullopt;
    return value - 1;
}

std::string valor_da_celula(pugi::xml_node c, const std::vector<std::string>& shared) {
    const auto raw = texto_de(primeiro_filho(c, "v"));
    const std::string_view type = c.attribute("t").value();
    if (type == "s") {
        // The value is an index into the shared strings. It must be a whole number from end to
        // end, apart from white space around it and one leading plus sign; anything else, or an
        // index past the list, gives an empty cell and not a failure.
        auto digits = lib::trim(raw);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || index >= shared.size())
            return "";
        return shared[index];
    }
    if (type == "b") return lib::trim(raw) == "1" ? "VERDADEIRO" : "FALSO";
    if (type == "inlineStr") {
        std::string s;
        cada_descendente(c, [&](pugi::xml_node t) {
            if (chama(t, "t")) s += texto_de(t);
        });
        return s;
    }
    // Numbers and the stored results of formulas come out as they are written in the file. No
    // number format is applied, so a date stored as a number shows as that number.
    return raw;
}

constexpr std::size_t MAX_SHEET_BYTES = 159'999;

void linhas_da_planilha(const pugi::xml_document& sheet, const std::vector<std::string>& shared, std::string& out) {
    bool full = false;
    cada_descendente(sheet, [&](pugi::xml_node row) {
        if (full || !chama(row, "row")) return;
        std::vector<std::string> cells;
        std::size_t collected = 0;
        for (auto c : row.children()) {
            if (!chama(c, "c")) continue;
            // The reference decides the position, because empty cells may be missing from the
            // file: with only A1 and C1 present, the row becomes "a |  | c". Without a usable
            // reference, the cell goes to the position given by the number of cells read before
            // it.
            const auto at = coluna(c.attribute("r").value()).value_or(collected);
            ++collected;
            if (cells.size() <= at) cells.resize(at + 1);
            cells[at] = espacos_normalizados(valor_da_celula(c, shared));
        }
        while (!cells.empty() && cells.back().empty()) cells.pop_back();
        // Trailing empty cells have just been removed, so a row that only carries formatting ends
        // up with no cells and writes no line.
        if (cells.empty()) return;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += " | ";
            out += cells[i];
        }
        // The size tested is that of the whole output, earlier sheets included. The row that
        // crosses the bound is kept entire, and the rows after it are skipped.
        full = out.size() > MAX_SHEET_BYTES;
        out += '\n';
    });
}

R<std::string> ler_excel(Zip& zip) {
    ZEL_TRY(auto shared, textos_compartilhados(zip));
    ZEL_TRY(auto text, zip.entrada("xl/workbook.xml"));
    if (!text) return quebrado;
    ZEL_TRY(auto workbook, ler_xml(std::move(*text)));
    ZEL_TRY(auto rels, relacoes(zip, "xl/_rels/workbook.xml.rels", "xl"));
    std::string out;
    for (const auto& planilha : planilhas(workbook->doc, rels)) {
        // normalizar cuts the final text to the same MAX_CHARS, so once the output is longer the
        // remaining sheets are not even decompressed.
        if (caracteres(out) > MAX_CHARS) break;
        ZEL_TRY(auto part, zip.entrada(planilha.path));
        // A sheet whose part is not in the archive is passed over before its heading is written,
        // so no empty section appears for it.
        if (!part) continue;
        ZEL_TRY(auto sheet, ler_xml(std::move(*part)));
        out += "## Planilha: " + planilha.name + (planilha.hidden ? " (oculta)" : "") + "\n";
        linhas_da_planilha(sheet->doc, shared, out);
        out += '\n';
    }
    return out;
}

// ---- PowerPoint ----

void texto_de_slide(pugi::xml_node range, std::string& out) {
    cada_descendente(range, [&](pugi::xml_node p) {
        // The namespace is checked here because "p" is a common local name. Passing a whole slide
        // or just one shape as range works alike, as the walk covers everything below it.
        if (!chama(p, "p") || uri(p) != DRAWINGML) return;
        std::string text;
        cada_descendente(p, [&](pugi::xml_node node) {
            if (chama(node, "t")) text += texto_de(node);
            else if (chama(node, "br")) text += '\n';
        });
        if (lib::blank(text)) return;
        out += text;
        out += '\n';
    });
}

std::vector<std::string> slides(const pugi::xml_document& presentation, const Relacoes& rels) {
    std::vector<std::string> out;
    cada_descendente(presentation, [&](pugi::xml_node node) {
        if (!chama(node, "sldId")) return;
        // The element carries two ids, as in id="256" r:id="rId2". Only the namespaced one names a
        // relationship, so the plain one must not be picked up. The order of these elements is the
        // order of the presentation.
        auto id = atributo_com_namespace(node, "id");
        if (const Relacao* rel = id ? procura(rels, id.value()) : nullptr) out.push_back(rel->target);
    });
    return out;
}

R<std::vector<std::string>> slides_pelo_nome(Zip& zip) {
    constexpr std::string_view head = "ppt/slides/slide", tail = ".xml";
    ZEL_TRY(auto names, zip.nomes());
    std::vector<std::pair<std::uint32_t, std::string>> found;
    for (auto& name : names) {
        std::string_view n = name;
        if (!n.starts_with(head) || !n.ends_with(tail) || n.size() <= head.size() + tail.size()) continue;
        // What lies between the prefix and the extension must be a number:
        // "ppt/slides/slide12.xml" leaves "12". Other names that share the prefix are ignored.
        auto digits = n.substr(head.size(), n.size() - head.size() - tail.size());
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint32_t number = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
        found.emplace_back(number, std::move(name));
    }
    // Sorting by the parsed number puts slide2 before slide10, which the order of the names would
    // reverse. Equal numbers fall back to the name, so the result is the same on every run.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [number, name] : found) out.push_back(std::move(name));
    return out;
}

R<std::string> notas_do_slide(Zip& zip, std::string_view slide) {
    const auto slash = slide.rfind('/');
    const auto dir = slash == std::string_view::npos ? std::string_view() : slide.substr(0, slash);
    const auto file = slash == std::string_view::npos ? slide : slide.substr(slash + 1);
    // A part's relationships sit in a _rels folder beside it: for "ppt/slides/slide1.xml" that is
    // "ppt/slides/_rels/slide1.xml.rels". Targets are resolved against the slide's folder, so
    // "../notesSlides/notesSlide1.xml" becomes "ppt/notesSlides/notesSlide1.xml".
    ZEL_TRY(auto rels, relacoes(zip, std::string(dir) + "/_rels/" + std::string(file) + ".rels", dir));
    const Relacao* notes = nullptr;
    for (const auto& r : rels)
        if (std::string_view(r.type).ends_with("/notesSlide")) {
            notes = &r;
            break;
        }
    if (notes == nullptr) return std::string();
    ZEL_TRY(auto text, zip.entrada(notes->target));
    if (!text) return std::string();
    ZEL_TRY(auto xml, ler_xml(std::move(*text)));
    std::string out;
    cada_descendente(xml->doc, [&](pugi::xml_node sp) {
        if (!chama(sp, "sp")) return;
        pugi::xml_node ph;
        cada_descendente(sp, [&](pugi::xml_node node) {
            if (!ph && chama(node, "ph")) ph = node;
        });
        // A notes page also has shapes for the slide image, the page number and the like. Only the
        // placeholder of type "body" holds what the presenter wrote, so the others are left out.
        if (ph && std::string_view(ph.attribute("type").value()) == "body") texto_de_slide(sp, out);
    });
    return out;
}

R<std::string> ler_powerpoint(Zip& zip) {
    std::vector<std::string> list;
    ZEL_TRY(auto presentation, zip.entrada("ppt/presentation.xml"));
    if (presentation) {
        ZEL_TRY(auto xml, ler_xml(std::move(*presentation)));
        ZEL_TRY(auto rels, relacoes(zip, "ppt/_rels/presentation.xml.rels", "ppt"));
        list = slides(xml->doc, rels);
    }
    // Used when the presentation part is absent or none of its slides can be resolved. The order
    // then comes from the numbers in the file names, which need not be the order in which the
    // slides are shown.
    if (list.empty()) {
        ZEL_TRY(auto by_name, slides_pelo_nome(zip));
        list = std::move(by_name);
    }
    std::string out;
    for (std::size_t n = 1; n <= list.size(); ++n) {
        const auto& path = list[n - 1];
        ZEL_TRY(auto text, zip.entrada(path));
        // The heading number is the position in the list, so a slide whose part is missing leaves
        // a gap and the ones after it keep their numbers.
        if (!text) continue;
        out += "## Slide " + std::to_string(n) + "\n";
        ZEL_TRY(auto xml, ler_xml(std::move(*text)));
        texto_de_slide(xml->doc, out);
        ZEL_TRY(auto notes, notas_do_slide(zip, path));
        if (!lib::blank(notes)) {
            out += "Notas do apresentador:\n";
            out += notes;
        }
        out += '\n';
    }
    return out;
}

// ---- PDF ----

bool tem_letra_ou_digito(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<UChar32>(lib::utf8::next_char(text, i));
        if (u_isUAlphabetic(c)) return true;
        const auto type = u_charType(c);
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
    }
    return false;
}

std::string utf8_de(const poppler::ustring& text) {
    const auto bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// The library's own error lines, gathered while a pass runs.
struct ErrosDoPdf {
    std::string text;
    ErrosDoPdf() {
        // The library has a single error function for everyone, and it is given the address of
        // text. That is why the object can't be copied and why the destructor installs an empty
        // function before text disappears.
        poppler::set_debug_error_function(
            [](const std::string& message, void* closure) {
                auto& text = *static_cast<std::string*>(closure);
                // Checked before appending, so a damaged file that produces endless messages stops
                // adding to the text once it has reached 4096 bytes.
                if (text.size() < 4096) text += (text.empty() ? "" : "; ") + message;
            },
            &text);
    }
    ~ErrosDoPdf() {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    }
    ErrosDoPdf(const ErrosDoPdf&) = delete;
    ErrosDoPdf& operator=(const ErrosDoPdf&) = delete;
};

std::unique_ptr<poppler::document> carregar(std::span<const std::uint8_t> bytes) {
    // The library takes the length as an int, so a larger size can't be passed on and counts as a
    // document that does not load.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    // A document that needs a password loads but stays locked, and is treated like one that does
    // not open.
    if (doc && doc->is_locked()) return nullptr;
    return doc;
}

// The text of every page laid out as the page shows it; none (with the reason) when the
// document does not open.
std::optional<std::string> texto_do_pdf_inteiro(std::span<const std::uint8_t> bytes, std::string& erro) {
    ErrosDoPdf erros;
    try {
        auto doc = carregar(bytes);
        if (!doc) {
            // The collected library messages are the best reason available; the fixed sentence
            // covers a document refused without any, such as a locked one. ler_pdf puts this
            // reason in its warning.
            erro = erros.text.empty() ? "o documento não abre" : erros.text;
            return std::nullopt;
        }
        std::string out;
        for (int i = 0; i < doc->pages(); ++i) {
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) continue;
            out += utf8_de(page->text(poppler::rectf(), poppler::page::physical_layout));
            out += '\n';
        }
        return out;
    } catch (const std::exception& e) {
        erro = e.what();
        return std::nullopt;
    }
}

// The second reader: each page's text in the content's own order, pages whose extraction
// fails left out. None when the document does not load.
std::optional<std::string> texto_do_pdf_por_pagina(std::span<const std::uint8_t> bytes) {
    ErrosDoPdf erros;
    auto doc = carregar(bytes);
    if (!doc) return std::nullopt;
    std::string out;
    for (int i = 0; i < doc->pages(); ++i) {
        // The try is inside the loop, so a page that throws loses only its own text and the
        // reading goes on with the next one.
        try {
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) continue;
            auto text = utf8_de(page->text(poppler::rectf(), poppler::page::raw_order_layout));
            if (!out.empty()) out += '\n';
            out += text;
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Two attempts: the whole document with its layout, then page by page in content order if the
// first fails or finds no letter or digit. An empty string means the file was readable but has no
// text, which ler reports as SEM_TEXTO; only a document that neither attempt can load is broken.
R<std::string> ler_pdf(std::span<const std::uint8_t> bytes, Avisos* avisos) {
    std::string erro;
    auto whole = texto_do_pdf_inteiro(bytes, erro);
    if (whole && tem_letra_ou_digito(*whole)) return std::move(*whole);
    // The warning is for a failed reading only. A document that opened but had no text goes to the
    // second reader silently.
    if (!whole && avisos != nullptr) avisos->push_back("o extrator não conseguiu ler o PDF: " + erro);
    auto pages = texto_do_pdf_por_pagina(bytes);
    if (!pages) {
        if (!whole) return quebrado;
        return std::string();
    }
    if (!tem_letra_ou_digito(*pages)) return std::string();
    return std::move(*pages);
}

// ---- text files ----

std::string ler_texto(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (utf8_valido(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    // Each byte becomes the character with the same number, which is how Latin-1 is defined: E9
    // becomes "é". No byte can fail, so any file gives some text, and none needs more than two
    // bytes in UTF-8, hence the reservation above.
    for (unsigned char c : text) lib::utf8::append(out, c);
    return out;
}

} // namespace

// Gives the name under which the archive stores the part, without a leading slash. A target that
// starts with "/" counts from the root of the archive and ignores base; apart from that slash it
// is returned as written.
std::string resolver_caminho(std::string_view base, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> segments;
    auto split = [](std::string_view text, auto each) {
        for (std::size_t start = 0;;) {
            const auto slash = text.find('/', start);
            each(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    };
    if (!base.empty()) split(base, [&](std::string_view s) { segments.push_back(s); });
    split(target, [&](std::string_view s) {
        if (s.empty() || s == ".") return;
        if (s == "..") {
            // A ".." with nothing left to remove is ignored, so the result never climbs above the
            // root of the archive: base "ppt" with "../../a.xml" gives "a.xml".
            if (!segments.empty()) segments.pop_back();
            return;
        }
        segments.push_back(s);
    });
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    return out;
}

Normalizado normalizar(std::string_view text) {
    // 1. Control characters go (tab and line feed stay).
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto start = i;
        const auto c = lib::utf8::next_char(text, i);
        // Carriage returns are among the characters removed, so lines ending in CR LF end in a
        // plain line feed before the text is split below.
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) continue;
        clean.append(text.substr(start, i - start));
    }
    // 2. Trailing white space of each line; a run of blank lines becomes one.
    std::string lines;
    lines.reserve(clean.size());
    int blanks = 0;
    std::string_view rest = clean;
    // The last line has no line feed after it and still needs its turn, so the loop ends on a flag
    // and not on an empty rest. For "a\n\n\nb" it writes "a\n\nb\n", and the final trim removes
    // the last line feed.
    for (bool more = true; more;) {
        const auto end = rest.find('\n');
        more = end != std::string_view::npos;
        auto line = rest.substr(0, end);
        rest = more ? rest.substr(end + 1) : std::string_view();
        // Trailing white space only: the trim of the line from its first character.
        const auto trimmed = lib::trim(line);
        // Indentation must survive, so only the end of the trimmed view is used. For "  a  " the
        // trim starts at offset 2 with length 1, and the line becomes its first 3 bytes, "  a".
        line = trimmed.empty() ? std::string_view() : line.substr(0, trimmed.data() + trimmed.size() - line.data());
        if (!line.empty()) {
            lines.append(line);
            lines += '\n';
            blanks = 0;
        } else if (++blanks < 2) {
            lines += '\n';
        }
    }
    // 3. The whole trimmed; 5. cut to its first characters.
    Normalizado out;
    const auto whole = lib::trim(lines);
    const auto kept = lib::utf8::first_chars(whole, MAX_CHARS);
    // True only when characters were really dropped; a text of exactly MAX_CHARS characters is not
    // marked as cut.
    out.cut = kept.size() < whole.size();
    out.text = std::string(kept);
    return out;
}

// The type comes from the name alone, and an unsupported one returns its code before the bytes are
// looked at. The size is checked next, then the reader for the type runs, and its text goes
// through normalizar. The result is either the file with its text or one code.
Lido ler(std::string_view name, std::span<const std::uint8_t> bytes, Avisos* avisos) {
    const auto tipo = tipo_de(name);
    if (const auto* code = std::get_if<std::string_view>(&tipo)) return Codigo(*code);
    const auto [kind, mime] = std::get<Tipo>(tipo);
    if (bytes.size() > MAX_BYTES) return Codigo(GRANDE);

    R<std::string> text = std::string();
    switch (kind) {
    case TipoDeArquivo::Texto:
    case TipoDeArquivo::Codigo: text = ler_texto(bytes); break;
    case TipoDeArquivo::Pdf: text = ler_pdf(bytes, avisos); break;
    case TipoDeArquivo::Word:
    case TipoDeArquivo::Excel:
    case TipoDeArquivo::PowerPoint: {
        Zip zip(bytes);
        if (!zip.abre()) return Codigo(QUEBRADO);
        text = kind == TipoDeArquivo::Word    ? ler_word(zip)
               : kind == TipoDeArquivo::Excel ? ler_excel(zip)
                                              : ler_powerpoint(zip);
        break;
    }
    }
    if (!text) return Codigo(*text.error().code);
    auto normal = normalizar(*text);
    // Tested after normalizing, so a file with nothing but white space or control characters also
    // counts as having no text.
    if (normal.text.empty()) return Codigo(SEM_TEXTO);
    return ArquivoLido{std::string(name), kind, std::string(mime), bytes.size(), std::move(normal.text), normal.cut};
}

} // namespace zel::chat::arquivos
