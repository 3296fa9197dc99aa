// Reading attached documents. ZIP parts are read by exact name and never past their bound; XML
// parts are parsed without a document type; every walk of a tree is iterative, so no nesting
// depth can exhaust the stack.
#include "chat/attachments.hpp"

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

namespace zel::chat::attachments {

namespace {

// A failure inside the reading: one of the codes.
struct Failure {
    // Points at one of the named code constants, so a Failure is one pointer to copy;
    // `read_attachment` follows it to build the code it returns.
    const std::string_view* code;
};
constexpr Failure broken{&BROKEN};
constexpr Failure large{&TOO_LARGE};

// Result type of the readers in this namespace; the failure is turned into a public ErrorCode in
// `read_attachment`.
template <class T>
using R = Result<T, Failure>;

// Tells text paragraphs on a slide apart from other elements whose local name is also `p`; see
// `slide_text`.
constexpr std::string_view DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006/main";

// ASCII bytes are stepped over directly; at any other byte `next_char` moves `i` past the sequence
// and reports whether it was well formed. Empty text is valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) return false;
    }
    return true;
}

// Counts code points by skipping continuation bytes (10xxxxxx). For "é", bytes C3 A9, C3 counts
// and A9 does not, giving 1. The text must already be valid UTF-8 for the count to mean
// characters.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// ---- ZIP ----

// The archive of an Office document, over the received bytes. Every lookup reads the
// central directory again through a reader of its own.
class Zip {
public:
    // Keeps a view, not a copy: the received bytes must outlive this object.
    explicit Zip(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Whether the bytes read as a ZIP archive at all.
    bool opens() {
        auto a = open();
        if (!a) return false;
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        // End of archive on the first header also counts as open, so an empty archive passes here.
        // It then ends as BROKEN for Word and Excel, where a required part is absent, and as empty
        // text for PowerPoint.
        return r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF;
    }

    // One entry as UTF-8 text: none when absent.
    R<std::optional<std::string>> input(std::string_view name) {
        // A libarchive reader only moves forward through the entries, so a fresh one lets callers
        // ask for parts in whatever order they like, at the cost of a new scan each time.
        auto a = open();
        if (!a) return broken;
        archive_entry* entry = nullptr;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &entry);
            // Absence is a value, not a failure: the caller decides whether the part was required
            // (`word/document.xml`) or optional (`xl/sharedStrings.xml`).
            if (r == ARCHIVE_EOF) return std::optional<std::string>();
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return broken;
            const char* path = archive_entry_pathname(entry);
            // The comparison is exact, including case, and the first entry with the name wins.
            if (path != nullptr && name == path) break;
        }
        // A declared size over the bound is refused before anything is decompressed. The size may
        // be unset or untrue, so the loop below checks again.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(MAX_ENTRY_BYTES))
            return large;
        // Whatever the entry declares, the read stops one byte past the bound.
        std::string text;
        std::size_t declared = archive_entry_size_is_set(entry) ? static_cast<std::size_t>(archive_entry_size(entry)) : 0;
        // The reservation is capped at 1 MiB, so a large declared size costs no memory until real
        // data arrives.
        text.reserve(std::min<std::size_t>(declared, 1 << 20));
        char buffer[65536];
        for (;;) {
            // `text.size()` is at most MAX_ENTRY_BYTES here, so `room` is at least 1 and a result
            // of 0 really means the end of the entry. An entry of exactly the bound asks for one
            // more byte, gets none and is accepted.
            const auto room = MAX_ENTRY_BYTES + 1 - text.size();
            const auto n = archive_read_data(a.get(), buffer, std::min<std::size_t>(sizeof buffer, room));
            if (n < 0) return broken;
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > MAX_ENTRY_BYTES) return large;
        }
        // Checked on the complete entry, since a sequence may straddle two buffers. A part stored
        // in another encoding, such as UTF-16, normally ends here as broken, and `read_xml` can
        // rely on UTF-8.
        if (!valid_utf8(text)) return broken;
        return std::optional<std::string>(std::move(text));
    }

    // The names of every entry, in the archive's order.
    R<std::vector<std::string>> names() {
        auto a = open();
        if (!a) return broken;
        std::vector<std::string> out;
        archive_entry* entry = nullptr;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &entry);
            if (r == ARCHIVE_EOF) return out;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return broken;
            // An entry whose name libarchive cannot supply is left out and the listing goes on.
            if (const char* path = archive_entry_pathname(entry)) out.emplace_back(path);
        }
    }

private:
    struct Free {
        // Frees the reader on every return path, early failures included.
        void operator()(archive* a) const { archive_read_free(a); }
    };
    using Reader = std::unique_ptr<archive, Free>;

    // Null when any step of the setup fails. ZIP is the one format enabled, so other archive types
    // are not recognized, and the seekable variant is what works from the central directory.
    Reader open() {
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
    // Declared before `doc` so that it is destroyed after it; the nodes hold pointers into this
    // buffer.
    std::string text;
    pugi::xml_document doc;
};

R<std::unique_ptr<Xml>> read_xml(std::string text) {
    // Allocated on the heap so the buffer and the tree keep their addresses while the result is
    // handed around. Moving a short std::string would move its characters and leave the nodes
    // pointing at the old place.
    auto xml = std::make_unique<Xml>();
    xml->text = std::move(text);
    // `parse_doctype` makes pugixml keep a document type as a node, which it would otherwise skip
    // silently; the loop below needs that node to refuse it. `parse_ws_pcdata_single` keeps white
    // space that is an element's sole content, so a run holding one space still separates two
    // words, while indentation between elements is dropped.
    const auto options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
    const auto parsed = xml->doc.load_buffer_inplace(xml->text.data(), xml->text.size(), options, pugi::encoding_utf8);
    if (!parsed) return broken;
    for (auto child : xml->doc.children())
        if (child.type() == pugi::node_doctype) return broken;
    return xml;
}

// "w:p" gives "p", and a name without a prefix comes back unchanged. The result is a view into the
// argument.
std::string_view nome_local(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
std::string_view nome_local(pugi::xml_node node) { return nome_local(node.name()); }

// Ignores the prefix, so a document may bind its namespaces to whatever prefixes it likes. Text
// nodes and comments do not match.
bool calls(pugi::xml_node node, std::string_view local) {
    return node.type() == pugi::node_element && nome_local(node) == local;
}

// The namespace URI a prefix ("" for the default namespace) stands for at `node`.
std::string_view prefix_uri(pugi::xml_node node, std::string_view prefix) {
    // The `xml` prefix is bound by the XML standard itself and needs no declaration in the
    // document.
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    const std::string key = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walks outward from the node, so the nearest declaration wins, as XML scoping requires. The
    // document node is not an element and ends the walk; an undeclared prefix gives an empty view.
    // A declared value points into the tree and lives as long as it does.
    for (auto n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (auto attr = n.attribute(key.c_str())) return attr.value();
    return {};
}

// An unprefixed element takes the default namespace, hence the empty prefix. That rule does not
// hold for attributes, which is why `namespaced_attribute` insists on a colon.
std::string_view uri(pugi::xml_node node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return prefix_uri(node, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
}

// The first attribute with this local name that carries a namespace.
pugi::xml_attribute namespaced_attribute(pugi::xml_node node, std::string_view local) {
    // A slide entry such as `<p:sldId id="256" r:id="rId2"/>` has two attributes with the local
    // name `id`. The plain one has no colon and is passed over, so the relationship id "rId2" is
    // returned, provided `r` is declared.
    for (auto attr : node.attributes()) {
        const std::string_view name = attr.name();
        const auto colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
        const auto prefix = name.substr(0, colon);
        // An `xmlns:id` declaration would match by local name too, so declarations are ruled out.
        if (prefix != "xmlns" && !prefix_uri(node, prefix).empty()) return attr;
    }
    return {};
}

// The first attribute with this local name, with or without a namespace.
pugi::xml_attribute local_attribute(pugi::xml_node node, std::string_view local) {
    for (auto attr : node.attributes())
        if (nome_local(attr.name()) == local) return attr;
    return {};
}

// Looks at direct children, not deeper. The null node returned when nothing matches can be used
// further: pugixml treats it as having no children or attributes.
pugi::xml_node first_child(pugi::xml_node node, std::string_view local) {
    for (auto child : node.children())
        if (calls(child, local)) return child;
    return {};
}

// Calls `f` on every element below `root`, in document order, without recursion.
template <class F>
void each_descendant(pugi::xml_node root, F f) {
    // `root` itself is not passed to `f`. Elements nested inside a match are visited as well, so a
    // callback that starts its own walk may see the same nodes again from the outer one. `f` must
    // not alter the tree, because the next step is read from the current node.
    auto node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) f(node);
        if (auto child = node.first_child()) {
            node = child;
            continue;
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        // The climb stops at `root`, so the walk does not run on into the root's own siblings.
        if (node == root) break;
        node = node.next_sibling();
    }
}

// The character data directly inside an element.
std::string text_of(pugi::xml_node node) {
    // Joins all direct text and CDATA pieces, which a comment or child element may have split. A
    // null node gives "", which `cell_value` relies on for cells without a `v`.
    std::string out;
    for (auto child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    return out;
}

bool has_ancestor(pugi::xml_node node, pugi::xml_node stop, std::string_view local) {
    // Neither `node` nor `stop` is itself tested; only what lies between them counts.
    for (auto n = node.parent(); n && n != stop; n = n.parent())
        if (calls(n, local)) return true;
    return false;
}

// ---- relationships ----

struct Relationship {
    std::string id;
    std::string target; // resolved
    // A full URI; `slide_notes` compares its ending alone.
    std::string type;
};
using Relationships = std::vector<Relationship>; // in document order, a later id replacing an earlier one

// The pointer refers to an element of the vector and holds while the vector is neither changed nor
// destroyed.
const Relationship* lookup(const Relationships& relationships, std::string_view id) {
    for (const auto& r : relationships)
        if (r.id == id) return &r;
    return nullptr;
}

R<Relationships> relationships(Zip& zip, std::string_view path, std::string_view base) {
    ZEL_TRY(auto text, zip.input(path));
    Relationships out;
    // A part without a relationships file has no relationships, which is not a failure.
    if (!text) return out;
    ZEL_TRY(auto xml, read_xml(std::move(*text)));
    each_descendant(xml->doc, [&](pugi::xml_node node) {
        if (!calls(node, "Relationship")) return;
        auto id = node.attribute("Id");
        auto target = node.attribute("Target");
        if (!id || !target) return;
        // `base` is the folder of the part that owns the relationships: with base "ppt", the
        // target "slides/slide1.xml" becomes "ppt/slides/slide1.xml", the exact entry name
        // `Zip::input` needs.
        Relationship r{id.value(), resolve_path(base, target.value()), node.attribute("Type").value()};
        for (auto& known : out)
            if (known.id == r.id) {
                // The replacement takes the earlier entry's position, so ids stay unique in the
                // list.
                known = std::move(r);
                return;
            }
        out.push_back(std::move(r));
    });
    return out;
}

// ---- Word ----

std::string paragraph_text(pugi::xml_node p) {
    std::string out;
    // Visits all depths, so text inside hyperlinks and other wrappers is included. A run "A", a
    // `tab` and a run "B" give "A\tB".
    each_descendant(p, [&](pugi::xml_node node) {
        const auto local = nome_local(node);
        if (local == "t") out += text_of(node);
        else if (local == "tab") out += '\t';
        else if (local == "br" || local == "cr") out += '\n';
    });
    return out;
}

// Returns one string per direct `tc`, empty cells included, so columns stay aligned between rows.
// Nonblank paragraphs of a cell are joined by one space, which keeps the row on one line unless a
// paragraph holds a break of its own.
std::vector<std::string> row_cells(pugi::xml_node tr) {
    std::vector<std::string> cells;
    for (auto tc : tr.children()) {
        if (!calls(tc, "tc")) continue;
        std::string cell;
        bool first = true;
        each_descendant(tc, [&](pugi::xml_node node) {
            if (!calls(node, "p")) return;
            auto text = paragraph_text(node);
            if (lib::blank(text)) return;
            if (!first) cell += ' ';
            cell += text;
            first = false;
        });
        cells.push_back(std::move(cell));
    }
    return cells;
}

// The style is tested before the numbering, so a numbered heading gets "## " and not "- ". Heading
// levels are not distinguished.
std::string paragraph_prefix(pugi::xml_node p) {
    auto ppr = first_child(p, "pPr");
    if (!ppr) return "";
    if (auto style = first_child(ppr, "pStyle")) {
        const auto id = lib::lower(local_attribute(style, "val").value());
        // Prefix match on the lowered style id: "Heading1" and "Heading2" both match "heading".
        // "ttulo" covers ids in which the accented letter of the Portuguese word was dropped, such
        // as "Ttulo1".
        for (std::string_view heading : {"heading", "ttulo", "titulo", "title"})
            if (id.starts_with(heading)) return "## ";
    }
    if (first_child(ppr, "numPr")) return "- ";
    return "";
}

// The body's children in order; content controls are walked in place, however deep.
void word_body(pugi::xml_node body, std::string& out) {
    // A stack with one entry per open level, each the next node to visit there. It replaces
    // recursion into nested content controls.
    std::vector<pugi::xml_node> next{body.first_child()};
    while (!next.empty()) {
        auto node = next.back();
        // A null node means this level is finished, or had no children; popping returns to the
        // level that contains it.
        if (!node) {
            next.pop_back();
            continue;
        }
        // The level is advanced before a nested one is pushed. When the content control is done,
        // the walk resumes at the sibling after it and does not enter it again.
        next.back() = node.next_sibling();
        if (calls(node, "p")) {
            out += paragraph_prefix(node);
            out += paragraph_text(node);
            out += '\n';
        } else if (calls(node, "tbl")) {
            for (auto tr : node.children()) {
                if (!calls(tr, "tr")) continue;
                // A row with cells "a" and "b" becomes "| a | b |".
                out += "| ";
                const auto cells = row_cells(tr);
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    if (i > 0) out += " | ";
                    out += cells[i];
                }
                out += " |\n";
            }
            out += '\n';
        } else if (calls(node, "sdt")) {
            if (auto content = first_child(node, "sdtContent")) next.push_back(content.first_child());
        }
    }
}

R<std::string> read_word(Zip& zip) {
    ZEL_TRY(auto text, zip.input("word/document.xml"));
    if (!text) return broken;
    ZEL_TRY(auto xml, read_xml(std::move(*text)));
    pugi::xml_node body;
    each_descendant(xml->doc, [&](pugi::xml_node node) {
        // The first `body` in document order is kept. Without one the text stays empty, which
        // `read_attachment` reports as NO_TEXT, not BROKEN.
        if (!body && calls(node, "body")) body = node;
    });
    std::string out;
    if (body) word_body(body, out);
    return out;
}

// ---- Excel ----

R<std::vector<std::string>> shared_strings(Zip& zip) {
    ZEL_TRY(auto text, zip.input("xl/sharedStrings.xml"));
    std::vector<std::string> out;
    // Workbooks may have no shared strings; cells that still refer to one then read as empty.
    if (!text) return out;
    ZEL_TRY(auto xml, read_xml(std::move(*text)));
    each_descendant(xml->doc, [&](pugi::xml_node si) {
        if (!calls(si, "si")) return;
        std::string s;
        each_descendant(si, [&](pugi::xml_node t) {
            // `rPh` holds phonetic guides to the same text, which would otherwise be mixed into
            // the string.
            if (calls(t, "t") && !has_ancestor(t, si, "rPh")) s += text_of(t);
        });
        // Empty strings are stored too: cells refer to entries by position, so skipping one would
        // shift all that follow.
        out.push_back(std::move(s));
    });
    return out;
}

struct Sheet {
    std::string name;
    std::string path;
    bool hidden = false;
};

// Follows the workbook's own order. An entry whose relationship is missing has no part to read and
// is dropped.
std::vector<Sheet> sheets(const pugi::xml_document& workbook, const Relationships& rels) {
    std::vector<Sheet> out;
    each_descendant(workbook, [&](pugi::xml_node sheet) {
        if (!calls(sheet, "sheet")) return;
        auto id = namespaced_attribute(sheet, "id");
        const Relationship* rel = id ? lookup(rels, id.value()) : nullptr;
        if (rel == nullptr) return;
        auto name = sheet.attribute("name");
        auto state = sheet.attribute("state");
        // Any state other than "visible" counts as hidden, which covers both "hidden" and
        // "veryHidden"; without the attribute the sheet is visible.
        out.push_back({name ? name.value() : "Planilha", rel->target, state && std::string_view(state.value()) != "visible"});
    });
    return out;
}

// Runs of Unicode white space become one space; none at either end.
std::string spaces_normalized(std::string_view text) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto start = i;
        const auto c = lib::utf8::next_char(text, i);
        if (lib::utf8::is_space(c)) {
            // The space is only noted here and written before the next visible character, so
            // leading and trailing runs leave nothing: " a \n b " becomes "a b". Line breaks
            // inside a cell go the same way, keeping a row on one line.
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

// Zero-based column from the letters of a cell reference, read as base 26 with A as 1. "C5" gives
// 3 - 1 = 2, and "AA10" gives 1 * 26 + 1 - 1 = 26. Lower case is accepted.
std::optional<std::size_t> column(std::string_view ref) {
    std::size_t letters = 0;
    std::size_t value = 0;
    while (letters < ref.size()) {
        char c = ref[letters];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        value = value * 26 + static_cast<std::size_t>(c - 'A' + 1);
        ++letters;
    }
    // The limit of three letters caps the result at 18277 (ZZZ), and so the size a single
    // reference can make `sheet_rows` give a row. Without a usable column the caller falls back to
    // the cell's position.
    if (letters < 1 || letters > 3) return std::nullopt;
    return value - 1;
}

std::string cell_value(pugi::xml_node c, const std::vector<std::string>& shared) {
    const auto raw = text_of(first_child(c, "v"));
    const std::string_view type = c.attribute("t").value();
    if (type == "s") {
        auto digits = lib::trim(raw);
        // `from_chars` does not accept a plus sign, so one is removed by hand.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The whole value must be a number within the table. "12" is looked up; "12x", "-1", an
        // empty value or an index past the end gives an empty cell instead of failing the
        // document.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || index >= shared.size())
            return "";
        return shared[index];
    }
    if (type == "b") return lib::trim(raw) == "1" ? "VERDADEIRO" : "FALSO";
    // An inline string sits in the cell's own `t` elements, not in `v`, so `raw` is of no use
    // here.
    if (type == "inlineStr") {
        std::string s;
        each_descendant(c, [&](pugi::xml_node t) {
            if (calls(t, "t")) s += text_of(t);
        });
        return s;
    }
    // Numbers and stored formula results come out as written in the file. Number formats are not
    // applied, so a date stored as a serial number stays that number.
    return raw;
}

constexpr std::size_t MAX_SHEET_BYTES = 159'999;

void sheet_rows(const pugi::xml_document& sheet, const std::vector<std::string>& shared, std::string& out) {
    bool full = false;
    each_descendant(sheet, [&](pugi::xml_node row) {
        // The walk cannot be stopped from inside the callback, so once `full` is set the remaining
        // rows are passed over.
        if (full || !calls(row, "row")) return;
        std::vector<std::string> cells;
        std::size_t collected = 0;
        for (auto c : row.children()) {
            if (!calls(c, "c")) continue;
            // The reference places the cell, since empty cells are often not stored: A1 = "x" and
            // C1 = "y" give "x |  | y". Without a usable reference the count of cells seen so far
            // is used.
            const auto at = column(c.attribute("r").value()).value_or(collected);
            ++collected;
            // Grows but never shrinks, so cells may arrive out of order; a later cell for the same
            // column replaces the earlier one.
            if (cells.size() <= at) cells.resize(at + 1);
            cells[at] = spaces_normalized(cell_value(c, shared));
        }
        while (!cells.empty() && cells.back().empty()) cells.pop_back();
        // Trailing empty cells have just been removed, so a row with nothing to show writes no
        // line.
        if (cells.empty()) return;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += " | ";
            out += cells[i];
        }
        // Measured on `out`, which also holds earlier sheets, and only after the row was added, so
        // the row that crosses the bound is kept whole.
        full = out.size() > MAX_SHEET_BYTES;
        out += '\n';
    });
}

R<std::string> read_excel(Zip& zip) {
    // Read before the sheets, because their cells hold only indexes into this table.
    ZEL_TRY(auto shared, shared_strings(zip));
    ZEL_TRY(auto text, zip.input("xl/workbook.xml"));
    if (!text) return broken;
    ZEL_TRY(auto workbook, read_xml(std::move(*text)));
    ZEL_TRY(auto rels, relationships(zip, "xl/_rels/workbook.xml.rels", "xl"));
    std::string out;
    for (const auto& sheet : sheets(workbook->doc, rels)) {
        // Checked between sheets, so no further part is unpacked and parsed once the text is
        // longer than what `normalize` may keep.
        if (characters(out) > MAX_CHARS) break;
        ZEL_TRY(auto part, zip.input(sheet.path));
        // A listed sheet that is absent from the archive is skipped without a heading, whereas one
        // that cannot be read or parsed fails the whole document.
        if (!part) continue;
        ZEL_TRY(auto sheet_xml, read_xml(std::move(*part)));
        out += "## Planilha: " + sheet.name + (sheet.hidden ? " (oculta)" : "") + "\n";
        sheet_rows(sheet_xml->doc, shared, out);
        out += '\n';
    }
    return out;
}

// ---- PowerPoint ----

void slide_text(pugi::xml_node range, std::string& out) {
    each_descendant(range, [&](pugi::xml_node p) {
        // Both tests are needed: the local name `p` alone says nothing about the namespace its
        // prefix is bound to.
        if (!calls(p, "p") || uri(p) != DRAWINGML) return;
        std::string text;
        each_descendant(p, [&](pugi::xml_node node) {
            if (calls(node, "t")) text += text_of(node);
            else if (calls(node, "br")) text += '\n';
        });
        if (lib::blank(text)) return;
        out += text;
        out += '\n';
    });
}

// Gives the slides in presentation order, which need not match the numbers in their file names.
std::vector<std::string> slides(const pugi::xml_document& presentation, const Relationships& rels) {
    std::vector<std::string> out;
    each_descendant(presentation, [&](pugi::xml_node node) {
        if (!calls(node, "sldId")) return;
        auto id = namespaced_attribute(node, "id");
        if (const Relationship* rel = id ? lookup(rels, id.value()) : nullptr) out.push_back(rel->target);
    });
    return out;
}

R<std::vector<std::string>> slides_by_name(Zip& zip) {
    constexpr std::string_view head = "ppt/slides/slide", tail = ".xml";
    ZEL_TRY(auto names, zip.names());
    std::vector<std::pair<std::uint32_t, std::string>> found;
    for (auto& name : names) {
        std::string_view n = name;
        // The length test leaves at least one character between head and tail, so the subtraction
        // below cannot wrap around.
        if (!n.starts_with(head) || !n.ends_with(tail) || n.size() <= head.size() + tail.size()) continue;
        auto digits = n.substr(head.size(), n.size() - head.size() - tail.size());
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint32_t number = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // "ppt/slides/slide12.xml" yields 12. Names with anything but digits in the middle, or a
        // number too large for 32 bits, are left out.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) continue;
        found.emplace_back(number, std::move(name));
    }
    // Sorts by number first, so slide 2 comes before slide 10, which sorting by name would
    // reverse; equal numbers fall back to the name.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [number, name] : found) out.push_back(std::move(name));
    return out;
}

R<std::string> slide_notes(Zip& zip, std::string_view slide) {
    const auto slash = slide.rfind('/');
    const auto dir = slash == std::string_view::npos ? std::string_view() : slide.substr(0, slash);
    const auto file = slash == std::string_view::npos ? slide : slide.substr(slash + 1);
    // For "ppt/slides/slide3.xml" this reads "ppt/slides/_rels/slide3.xml.rels". Targets are
    // resolved against "ppt/slides", so "../notesSlides/notesSlide3.xml" becomes
    // "ppt/notesSlides/notesSlide3.xml".
    ZEL_TRY(auto rels, relationships(zip, std::string(dir) + "/_rels/" + std::string(file) + ".rels", dir));
    const Relationship* notes = nullptr;
    for (const auto& r : rels)
        if (std::string_view(r.type).ends_with("/notesSlide")) {
            notes = &r;
            break;
        }
    // Having no notes is normal and gives empty text, as does a notes part absent from the
    // archive.
    if (notes == nullptr) return std::string();
    ZEL_TRY(auto text, zip.input(notes->target));
    if (!text) return std::string();
    ZEL_TRY(auto xml, read_xml(std::move(*text)));
    std::string out;
    each_descendant(xml->doc, [&](pugi::xml_node sp) {
        if (!calls(sp, "sp")) return;
        pugi::xml_node ph;
        each_descendant(sp, [&](pugi::xml_node node) {
            if (!ph && calls(node, "ph")) ph = node;
        });
        // Only shapes whose first placeholder has type "body" are taken, which leaves out other
        // placeholders on the notes page, such as the slide number.
        if (ph && std::string_view(ph.attribute("type").value()) == "body") slide_text(sp, out);
    });
    return out;
}

R<std::string> read_powerpoint(Zip& zip) {
    std::vector<std::string> list;
    ZEL_TRY(auto presentation, zip.input("ppt/presentation.xml"));
    // A missing presentation part leads to the search by name below; one that is present but does
    // not parse fails the document.
    if (presentation) {
        ZEL_TRY(auto xml, read_xml(std::move(*presentation)));
        ZEL_TRY(auto rels, relationships(zip, "ppt/_rels/presentation.xml.rels", "ppt"));
        list = slides(xml->doc, rels);
    }
    if (list.empty()) {
        ZEL_TRY(auto by_name, slides_by_name(zip));
        list = std::move(by_name);
    }
    std::string out;
    // `n` is the position in the list, and a missing slide still uses up its number: if the second
    // of three is absent, the headings are "Slide 1" and "Slide 3".
    for (std::size_t n = 1; n <= list.size(); ++n) {
        const auto& path = list[n - 1];
        ZEL_TRY(auto text, zip.input(path));
        if (!text) continue;
        out += "## Slide " + std::to_string(n) + "\n";
        ZEL_TRY(auto xml, read_xml(std::move(*text)));
        slide_text(xml->doc, out);
        ZEL_TRY(auto notes, slide_notes(zip, path));
        if (!lib::blank(notes)) {
            out += "Notas do apresentador:\n";
            out += notes;
        }
        out += '\n';
    }
    return out;
}

// ---- PDF ----

bool has_letter_or_digit(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<UChar32>(lib::utf8::next_char(text, i));
        if (u_isUAlphabetic(c)) return true;
        // Digits are not alphabetic, so a page holding only figures needs this second test.
        const auto type = u_charType(c);
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
    }
    return false;
}

std::string utf8_de(const poppler::ustring& text) {
    const auto bytes = text.to_utf8();
    // Built from the byte range, so nothing depends on a terminating zero.
    return std::string(bytes.begin(), bytes.end());
}

// The library's own error lines, gathered while a pass runs.
struct PdfErrors {
    std::string text;
    PdfErrors() {
        // The hook is global to poppler and receives the address of `text`. The object must
        // therefore stay where it is, hence no copying, and the destructor must detach it.
        poppler::set_debug_error_function(
            [](const std::string& message, void* closure) {
                auto& text = *static_cast<std::string*>(closure);
                // The length is tested before appending, so collecting stops after the message
                // that passes 4096 bytes, which is itself kept whole.
                if (text.size() < 4096) text += (text.empty() ? "" : "; ") + message;
            },
            &text);
    }
    ~PdfErrors() {
        // Puts a handler that does nothing in place, so a later message cannot write to the
        // destroyed string. The library's default handler is not restored.
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    }
    PdfErrors(const PdfErrors&) = delete;
    PdfErrors& operator=(const PdfErrors&) = delete;
};

std::unique_ptr<poppler::document> load(std::span<const std::uint8_t> bytes) {
    // poppler takes the length as an int, so larger input is refused before the cast could change
    // its value.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    // A document that needs a password is treated like one that does not open.
    if (doc && doc->is_locked()) return nullptr;
    return doc;
}

// The text of every page laid out as the page shows it; none (with the reason) when the
// document does not open.
std::optional<std::string> whole_pdf_text(std::span<const std::uint8_t> bytes, std::string& error) {
    // Lives outside the `try` so that it is in place during loading and its text can still be read
    // for the reason below.
    PdfErrors errors;
    try {
        auto doc = load(bytes);
        if (!doc) {
            error = errors.text.empty() ? "o documento não abre" : errors.text;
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
        // One exception discards the pages already read; `read_pdf` then tries the second reader,
        // which handles errors page by page.
        error = e.what();
        return std::nullopt;
    }
}

// The second reader: each page's text in the content's own order, pages whose extraction
// fails left out. None when the document does not load.
std::optional<std::string> pdf_text_by_page(std::span<const std::uint8_t> bytes) {
    // The messages are not read here; the object keeps them away from the library's default output
    // during this pass.
    PdfErrors errors;
    auto doc = load(bytes);
    if (!doc) return std::nullopt;
    std::string out;
    for (int i = 0; i < doc->pages(); ++i) {
        // The `try` is inside the loop, so a failing page costs only its own text.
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

R<std::string> read_pdf(std::span<const std::uint8_t> bytes, Warnings* warnings) {
    std::string error;
    auto whole = whole_pdf_text(bytes, error);
    // The layout pass wins when it found something readable; opening without readable text is not
    // enough and leads to the second pass.
    if (whole && has_letter_or_digit(*whole)) return std::move(*whole);
    // Logged only when the first pass failed, not when it merely found no text. `warnings` may be
    // null.
    if (!whole && warnings != nullptr) warnings->push_back("o extrator não conseguiu ler o PDF: " + error);
    auto pages = pdf_text_by_page(bytes);
    if (!pages) {
        // BROKEN requires both passes to fail. If the first one opened the document, the result is
        // empty text, which `read_attachment` turns into NO_TEXT.
        if (!whole) return broken;
        return std::string();
    }
    if (!has_letter_or_digit(*pages)) return std::string();
    return std::move(*pages);
}

// ---- text files ----

std::string read_text(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Drops a UTF-8 byte order mark, which would otherwise stay as an invisible first character.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    // Text that is not UTF-8 is read as Latin-1, where each byte is the code point of the same
    // value: E9 becomes U+00E9, stored as C3 A9. No byte needs more than two, hence the
    // reservation, and the conversion cannot fail.
    for (unsigned char c : text) lib::utf8::append(out, c);
    return out;
}

} // namespace

std::string resolve_path(std::string_view base, std::string_view target) {
    // A leading slash means the archive's root, so `base` is ignored; entry names carry no leading
    // slash, so it is removed.
    if (target.starts_with('/')) return std::string(target.substr(1));
    // The segments are views into `base` and `target`, copied only when `out` is built.
    std::vector<std::string_view> segments;
    auto split = [](std::string_view text, auto each) {
        for (std::size_t start = 0;;) {
            const auto slash = text.find('/', start);
            each(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    };
    // Splitting an empty base would yield one empty segment and so a path starting with a slash.
    if (!base.empty()) split(base, [&](std::string_view s) { segments.push_back(s); });
    split(target, [&](std::string_view s) {
        if (s.empty() || s == ".") return;
        if (s == "..") {
            // A ".." at the root has no effect: with base "ppt", "../../a.xml" resolves to
            // "a.xml".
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

// For example "a  \r\n\n\n\nb" loses its carriage return, then the spaces after "a", then all but
// one blank line, giving "a\n\nb".
Normalized normalize(std::string_view text) {
    // 1. Control characters go (tab and line feed stay).
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto start = i;
        const auto c = lib::utf8::next_char(text, i);
        // Dropping the carriage return turns CRLF line ends into plain line feeds, which step 2
        // splits on.
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) continue;
        clean.append(text.substr(start, i - start));
    }
    // 2. Trailing white space of each line; a run of blank lines becomes one.
    std::string lines;
    lines.reserve(clean.size());
    int blanks = 0;
    std::string_view rest = clean;
    // Runs once more after the last line feed, so a final line without one is kept too.
    for (bool more = true; more;) {
        const auto end = rest.find('\n');
        more = end != std::string_view::npos;
        auto line = rest.substr(0, end);
        rest = more ? rest.substr(end + 1) : std::string_view();
        // Trailing white space only: the trim of the line from its first character.
        const auto trimmed = lib::trim(line);
        // Keeps the indentation by cutting at the end of the trimmed view: in "  a  " it ends at
        // offset 3, leaving "  a". An all-blank line is handled apart, so the pointer arithmetic
        // is done only on a view that has content.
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
    Normalized out;
    const auto whole = lib::trim(lines);
    // The limit counts characters, not bytes, so a multibyte character is not split. Any loss of
    // length against `whole` means the text was cut.
    const auto kept = lib::utf8::first_chars(whole, MAX_CHARS);
    out.cut = kept.size() < whole.size();
    out.text = std::string(kept);
    return out;
}

Extracted read_attachment(std::string_view name, std::span<const std::uint8_t> bytes, Warnings* warnings) {
    // The kind comes from the name alone, not from the content, and a name that is not accepted
    // ends the call before the bytes are looked at.
    const auto found = kind_of(name);
    if (const auto* code = std::get_if<std::string_view>(&found)) return ErrorCode(*code);
    const auto [kind, mime] = std::get<KindAndMime>(found);
    // A document of exactly MAX_BYTES is still accepted.
    if (bytes.size() > MAX_BYTES) return ErrorCode(TOO_LARGE);

    R<std::string> text = std::string();
    switch (kind) {
    case FileKind::Text:
    case FileKind::Code: text = read_text(bytes); break;
    case FileKind::Pdf: text = read_pdf(bytes, warnings); break;
    case FileKind::Word:
    case FileKind::Excel:
    case FileKind::PowerPoint: {
        Zip zip(bytes);
        // Tested once up front, so bytes that are no archive end as BROKEN whichever Office kind
        // the name claims.
        if (!zip.opens()) return ErrorCode(BROKEN);
        text = kind == FileKind::Word    ? read_word(zip)
               : kind == FileKind::Excel ? read_excel(zip)
                                              : read_powerpoint(zip);
        break;
    }
    }
    // By hand: a reader's failure carries the code the page shows, taken out of its record.
    if (!text) return ErrorCode(*text.error().code);
    auto normal = normalize(*text);
    // Reached by documents that were read correctly but hold no text, such as a scanned PDF or
    // slides with only pictures.
    if (normal.text.empty()) return ErrorCode(NO_TEXT);
    // The size reported is that of the received bytes, not of the extracted text.
    return ExtractedText{std::string(name), kind, std::string(mime), bytes.size(), std::move(normal.text), normal.cut};
}

} // namespace zel::chat::attachments
