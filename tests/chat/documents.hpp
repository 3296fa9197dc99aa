/*
 * Builds in memory the documents that the chat tests read, so that no sample files are needed. The
 * Office builders put text into fixed XML parts, link them through relationship parts and hand the
 * lot to one ZIP writer, while the PDF builder draws pages with cairo. Callers' text goes into the
 * XML unescaped, which lets a test insert markup or break a part on purpose. A finished archive
 * can then be altered so that its headers give a false size.
 */
#pragma once
// Documents the chat tests make: ZIP archives (Word, Excel and PowerPoint parts), PDFs drawn
// with cairo, and hostile variants of both.
#include <archive.h>
#include <archive_entry.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zel::test::documents {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A ZIP archive of the entries, deflated, in the given order.
inline Bytes zip(const Entries& entries) {
    // libarchive hands its output to the callback below, which appends it to this string. It must
    // stay alive until the archive is closed.
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // A last block of 1 byte means no padding, so the archive ends right after its own final
    // record.
    archive_write_set_bytes_in_last_block(a, 1);
    // The callback captures nothing, because it has to convert to a C function pointer; the string
    // reaches it through the data argument. Returning the full length tells libarchive that all of
    // it was taken.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& [name, body] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size has to be set before the header is written, since libarchive accepts no more
        // data for the entry than this.
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    }
    // Closing writes the central directory, so the string is a complete archive only after this
    // call.
    archive_write_close(a);
    archive_write_free(a);
    return bytes_of(out);
}

// Rewrites every 32-bit size field equal to `real` in the local and central headers to `claimed`
// (an entry that lies about its uncompressed size).
inline void claim_size(Bytes& archive, std::uint32_t real, std::uint32_t claimed) {
    // ZIP stores numbers with the lowest byte first. The top byte is widened to unsigned before
    // the shift, since a value of 128 or more would otherwise reach the sign bit of int.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(archive[at] | archive[at + 1] << 8 | archive[at + 2] << 16 |
                                          static_cast<std::uint32_t>(archive[at + 3]) << 24);
    };
    // The bytes go back in the same order, so 100 is written as 64 00 00 00 in hex.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) archive[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The scan looks at every offset instead of parsing the archive. 46 bytes is the fixed length
    // of a central header, so the reads and writes below, which reach at most offset 27, stay
    // inside the buffer.
    for (std::size_t i = 0; i + 46 <= archive.size(); ++i) {
        const auto sig = u32(i);
        // The uncompressed size lies 22 bytes into a local header, 24 into a central one and 12
        // into a data descriptor. Requiring the old value as well as the signature leaves other
        // entries alone, and makes a chance match inside compressed data unlikely.
        if (sig == 0x04034b50 && u32(i + 22) == real) put(i + 22, claimed);
        if (sig == 0x02014b50 && u32(i + 24) == real) put(i + 24, claimed);
        if (sig == 0x08074b50 && u32(i + 12) == real) put(i + 12, claimed);
    }
}

// Each of these is a whole attribute to place in a root tag after a blank. The prefix it declares
// must be the one the markup uses, or the XML names an unknown namespace.
constexpr const char* W = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
constexpr const char* A = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
constexpr const char* P = R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
constexpr const char* REL = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// This one declares no prefix, so it applies to the plain Relationship elements inside.
constexpr const char* RELS = R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";

// The body is inserted as it stands, so it must be well-formed WordprocessingML unless the test
// wants a broken document. The content types part is only a stub.
inline Bytes docx(const std::string& body) {
    return zip({{"[Content_Types].xml", "<Types/>"},
                {"word/document.xml", std::string("<?xml version=\"1.0\"?><w:document ") + W + "><w:body>" + body +
                                          "</w:body></w:document>"}});
}

// Each item is an id, the last word of the type address, and a target. For example {"rId1",
// "slide", "slides/slide1.xml"} links rId1 to that slide. Targets are written unchanged, relative
// or starting with "/".
inline std::string rels(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
    std::string out = std::string("<Relationships ") + RELS + ">";
    for (const auto& [id, type, target] : list)
        out += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// A workbook of sheets (name attribute text or "" for none, hidden, sheet XML rows).
struct Sheet {
    // This is the whole attribute and not just its value, so an empty string gives a sheet with no
    // name at all.
    std::string name_attr; // e.g. name="Vendas"
    bool hidden = false;
    std::string rows;
};
// Entries passed in `e` are taken by value and come first in the archive, followed by the sheets
// and then the workbook parts.
inline Bytes xlsx(const std::vector<Sheet>& sheets, const std::string& shared = "", Entries e = {}) {
    std::string wb = std::string("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ") + REL +
                     "><sheets>";
    std::vector<std::tuple<std::string, std::string, std::string>> list;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The number starts at 1 and ties the parts together: the second sheet has sheetId 2,
        // relationship rId2 and the file sheet2.xml. All of them must agree for a reader to find
        // the rows.
        const auto n = std::to_string(i + 1);
        wb += "<sheet " + sheets[i].name_attr + " sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
              (sheets[i].hidden ? " state=\"hidden\"" : "") + "/>";
        list.emplace_back("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        e.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                           sheets[i].rows + "</sheetData></worksheet>");
    }
    wb += "</sheets></workbook>";
    e.emplace_back("xl/workbook.xml", wb);
    e.emplace_back("xl/_rels/workbook.xml.rels", rels(list));
    // Without shared strings the part is left out altogether, rather than written empty.
    if (!shared.empty())
        e.emplace_back("xl/sharedStrings.xml",
                       "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared + "</sst>");
    return zip(e);
}

// The slide has one shape with one paragraph. The text is not escaped, so "<" and "&" in it would
// become markup.
inline std::string slide(const std::string& text) {
    return std::string("<p:sld ") + A + " " + P + "><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Two shapes carry text: the slide picture's placeholder, which says "imagem", and the notes body
// with the given text. A reader that took both would show "imagem" among the notes.
inline std::string notes_slide(const std::string& text) {
    return std::string("<p:notes ") + A + " " + P +
           "><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>"
           "imagem</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr>"
           "</p:nvSpPr><p:txBody><a:p><a:r><a:t>" +
           text + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
}

// A PDF of pages, each with its lines of text (none: only a filled rectangle, as a scan); with
// `noise_side`, the first page also holds a picture of noise that size (a large file).
inline Bytes pdf(const std::vector<std::vector<std::string>>& pages, int noise_side = 0) {
    std::string out;
    // cairo writes the PDF through the callback into the string, which must outlive the surface.
    // The page measures 595 by 842 points, which is A4.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out, 595, 842);
    cairo_t* cr = cairo_create(surface);
    if (noise_side > 0) {
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, noise_side, noise_side);
        auto* pixels = cairo_image_surface_get_data(picture);
        // A fixed start value gives the same noise, and so the same picture, on each run.
        std::uint32_t state = 7;
        // The stride is the length of a row in bytes, including any padding, so this covers the
        // whole pixel buffer.
        const auto size = static_cast<std::size_t>(cairo_image_surface_get_stride(picture)) * static_cast<std::size_t>(noise_side);
        for (std::size_t i = 0; i < size; ++i) {
            // The unsigned arithmetic wraps at 32 bits by definition. The top byte is used because
            // the low bits of such a generator repeat quickly. Noise hardly compresses, which is
            // what keeps the file large.
            state = state * 1664525u + 1013904223u;
            pixels[i] = static_cast<unsigned char>(state >> 24);
        }
        // cairo has to be told that the pixels were changed directly, or it may go on using what
        // it knew before.
        cairo_surface_mark_dirty(picture);
        // Saving and restoring keeps the scale and the picture source away from the text drawn
        // later. The scale makes the picture 500 points wide whatever its pixel count: a side of
        // 1000 gives 0.5.
        cairo_save(cr);
        cairo_scale(cr, 500.0 / noise_side, 500.0 / noise_side);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(picture);
    }
    for (const auto& lines : pages) {
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        // The rectangle ends at y = 250 and the first line of text stands at 300, so the two do
        // not overlap.
        cairo_rectangle(cr, 50, 50, 300, 200);
        cairo_fill(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 14);
        double y = 300;
        for (const auto& line : lines) {
            cairo_move_to(cr, 50, y);
            cairo_show_text(cr, line.c_str());
            y += 20;
        }
        // The page is emitted even when it has no lines, so an empty list still gives a page with
        // its rectangle.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the end of the PDF, so the string may be copied only after this.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes_of(out);
}

} // namespace zel::test::documentos
