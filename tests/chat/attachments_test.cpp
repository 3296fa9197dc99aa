// Reading attached documents, in this process: the kind and size rules, text files, the three
// Office formats, PDF, the normalisation and the cut, and hostile archives and XML.
#include "chat/attachments.hpp"
#include "chat/documents.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using namespace documents;
using chat::attachments::read_attachment;
using chat::attachments::FileKind;

// The text read, or "!" and the error code.
std::string read(std::string_view name, const Bytes& bytes) {
    // A text that itself began with "!" would look like a failure here, so the expected texts in
    // these tests do not start with one.
    auto extracted = read_attachment(name, bytes);
    if (!extracted) return "!" + extracted.error().value;
    return extracted->text;
}
// The view carries its own length, so zero bytes inside a std::string argument reach the reader. A
// plain literal would end at its first zero byte.
std::string read_text(std::string_view name, std::string_view text) { return read(name, bytes_of(text)); }

// Each name is read with a body of plain "a" bytes, so only the name and the length can decide the
// outcome.
TEST(Attachments, KindAndSizeComeFromTheNameThenTheLength) {
    struct Case {
        std::string name;
        std::size_t size;
        std::string expected; // the kind, or "!" and a code
    };
    // This is 22,020,096 bytes, above the 20 MiB limit of 20,971,520. The "limite.txt" case has
    // exactly the limit and must still be read, so the limit is inclusive.
    const std::size_t big = 21 * 1024 * 1024;
    // Only the last extension counts: "dados.csv.gz" is refused for "gz" although "csv" comes
    // before it. Letter case is ignored, and a name with no extension or an empty one has no kind.
    const Case cases[] = {
        {"relatorio", 10, "!arquivo_tipo"},
        {"relatorio.", 10, "!arquivo_tipo"},
        {"dados.csv.gz", 10, "!arquivo_tipo"},
        {"velho.doc", big, "!arquivo_antigo"},  // the kind is judged before the size
        {"Velho.XLS", 10, "!arquivo_antigo"},
        {"enorme.txt", big, "!arquivo_grande"},
        {"limite.txt", 20'971'520, "texto"},
        {"pagina.HTM", 10, "codigo"},
        {"tipos.tsx", 10, "codigo"},
    };
    // A wrong outcome is caught in both directions. An unexpected error gives a string with "!"
    // that matches no kind, and an unexpected success gives a kind that matches no code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extracted = read_attachment(c.name, Bytes(c.size, 'a'));
        if (!extracted) {
            EXPECT_EQ("!" + extracted.error().value, c.expected);
            // A failed result holds no value, so the checks below must not dereference it.
            continue;
        }
        EXPECT_EQ(json::enum_text(extracted->kind), c.expected);
        // The size is that of the bytes given, even for "limite.txt", whose text is far longer
        // than the 40,000 characters kept.
        EXPECT_EQ(extracted->size, c.size);
    }
    // Word needs a real archive, so this case stands outside the table of "a" bytes. The extension
    // matches in capitals, while the returned name keeps its spelling.
    auto word = read_attachment("X.DOCX", docx("<w:p><w:r><w:t>oi</w:t></w:r></w:p>"));
    ASSERT_TRUE(word);
    EXPECT_EQ(word->kind, FileKind::Word);
    EXPECT_EQ(word->mime, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(word->name, "X.DOCX");
}

TEST(Attachments, TextFilesAreUtf8OrLatin1AndNormalised) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The UTF-16 cases give an explicit length because their zero bytes would otherwise end the
    // string. The first literal is split after \xFE because a following "a" would be taken as
    // another hex digit. Its bytes FF FE are not valid UTF-8, so they are read as ISO-8859-1,
    // "ÿþ", and the zero bytes are dropped as control characters. Bytes C2 85 are U+0085, also a
    // control character, while the tab stays.
    const Case cases[] = {
        {"a BOM is dropped", "\xEF\xBB\xBFol\xC3\xA1", "olá"},
        {"ISO-8859-1", "a\xE7\xE3o", "ação"},
        {"UTF-16 is read byte by byte", std::string("\xFF\xFE" "a\0b\0", 6), "ÿþab"},
        {"UTF-16 without a BOM", std::string("a\0b\0", 4), "ab"},
        {"blank lines, CR and trailing blanks", "a\r\n\r\n\r\n\r\nb  \r\n", "a\n\nb"},
        {"control characters", "\x01x\x7F" "y\tz\xC2\x85!", "xy\tz!"},
        {"the whole is trimmed", "  \n  a\n", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text("f.txt", c.bytes), c.text) << c.what;

    auto bom = read_attachment("f.md", bytes_of("\xEF\xBB\xBFx"));
    ASSERT_TRUE(bom);
    // Three bytes of mark and one "x" make 4, although the text is one character long.
    EXPECT_EQ(bom->size, 4u) << "the size counts the mark";
    EXPECT_EQ(bom->mime, "text/markdown");
    // Trimming leaves nothing, and an empty result is an error rather than an empty text.
    EXPECT_EQ(read_text("f.txt", " \n\t\r\n"), "!arquivo_sem_texto");

    // The cut counts characters: "ç" is two bytes, one character.
    const std::string exact = std::string(39'999, 'x') + "ç";
    // This text is 40,000 characters but 40,001 bytes, so a cut that counted bytes would wrongly
    // shorten it.
    auto whole = read_attachment("f.txt", bytes_of(exact));
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->cut);
    EXPECT_EQ(whole->text, exact);
    // One character more sets the flag and is dropped. The "ç" before it must survive whole, not
    // split between its two bytes.
    auto over = read_attachment("f.txt", bytes_of(exact + "y"));
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->cut);
    EXPECT_EQ(over->text, exact);
}

TEST(Attachments, WordParagraphsHeadingsListsAndTables) {
    // The style markup goes into the paragraph properties unchanged. The xml:space attribute keeps
    // a text of one blank significant in the XML, which the blank paragraph in the table below
    // relies on.
    auto p = [](std::string style, std::string text) {
        return "<w:p><w:pPr>" + style + "</w:pPr><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
    };
    auto cell = [](std::string paragraphs) { return "<w:tc>" + paragraphs + "</w:tc>"; };
    // The pieces follow the order of the expected text. Both heading styles, the English id and
    // the Portuguese "Ttulo2", give "## " whatever their level. A cell's paragraphs are joined by
    // one blank and blank ones are skipped, so "1", " ", "um" become "1 um". Nested content
    // controls are entered, and the text inside the section properties must not appear.
    const std::string body =
        p("<w:pStyle w:val=\"Heading1\"/>", "Título") + p("<w:pStyle w:val=\"Ttulo2\"/>", "Outro") +
        p("<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>", "item") +
        "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>" +
        "<w:tbl><w:tr>" + cell(p("", "1") + p("", " ") + p("", "um")) + cell(p("", "2")) + "</w:tr><w:tr>" +
        cell(p("", "3")) + cell("") + "</w:tr></w:tbl>" +
        "<w:sdt><w:sdtContent><w:sdt><w:sdtContent>" + p("", "dentro") + "</w:sdtContent></w:sdt></w:sdtContent></w:sdt>" +
        "<w:sectPr><w:t>fora</w:t></w:sectPr>";
    EXPECT_EQ(read("d.docx", docx(body)), "## Título\n## Outro\n- item\na\tb\nc\n| 1 um | 2 |\n| 3 |  |\n\ndentro");
    EXPECT_EQ(read("d.docx", zip({{"outra.xml", "<a/>"}})), "!arquivo_quebrado") << "no document part";
    // An existing document part with nothing in it is a file without text, whereas the missing
    // part above makes the file broken.
    EXPECT_EQ(read("d.docx", docx("")), "!arquivo_sem_texto");
}

TEST(Attachments, ExcelSheetsInWorkbookOrderWithTheirCells) {
    // Cells refer to these strings by position: 0 is "zero" and 1 is "um". The phonetic reading
    // beside "um" must not appear in the output.
    const std::string shared = "<si><t>zero</t></si><si><r><t>um</t></r><rPh><t>fonetico</t></rPh></si>";
    // Row 1 skips B1, so an empty cell stands between its values. The index " +1 " is still read
    // as 1, and the empty D1 at the end adds nothing. In row 2 a cell without a reference takes
    // the next column, and index 7, beyond the two shared strings, gives an empty cell. Row 4 has
    // no value and gives no line. The second sheet has no name and is hidden, which its heading
    // must show.
    const std::vector<Sheet> sheets = {
        {"name=\"Vendas\"", false,
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v> +1 </v></c><c r=\"D1\"/></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c><c t=\"s\"><v>7</v></c>"
         "<c t=\"inlineStr\"><is><t>  em   linha </t></is></c></row>"
         "<row r=\"3\"><c r=\"aa3\"><v>3.5</v></c></row><row r=\"4\"><c r=\"A4\"><v></v></c></row>"},
        {"", true, "<row><c><v>x</v></c></row>"},
    };
    // Columns A to Z are 26 and AA is the 27th, so 26 separators come before 3.5. The reference
    // "aa3" is in lower case on purpose of the case: letters of either case name a column.
    std::string aa; // column AA: 26 empty cells before it
    for (int i = 0; i < 26; ++i) aa += " | ";
    const std::string expected = "## Planilha: Vendas\n"
                                 "zero |  | um\n"
                                 "VERDADEIRO | FALSO |  | em linha\n" +
                                 aa + "3.5\n\n"
                                 "## Planilha: Planilha (oculta)\nx";
    EXPECT_EQ(read("p.xlsx", xlsx(sheets, shared)), expected);
    EXPECT_EQ(read("p.xlsx", zip({{"xl/sharedStrings.xml", "<sst/>"}})), "!arquivo_quebrado") << "no workbook";
}

TEST(Attachments, PowerPointSlidesInPresentationOrderWithNotes) {
    // The slide list gives rId3, rId1, rIdX, rId2, which the relationships turn into slide3,
    // slide1, nothing and slide2. The numbers in the file names therefore do not give the order.
    // The target of rId3 starts at the archive root, the other two are relative to "ppt".
    Entries e = {
        {"ppt/presentation.xml", std::string("<p:presentation ") + P + " " + REL +
                                     "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId3\"/><p:sldId id=\"257\" r:id=\"rId1\"/>"
                                     "<p:sldId id=\"258\" r:id=\"rIdX\"/><p:sldId id=\"259\" r:id=\"rId2\"/></p:sldIdLst></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels",
         rels({{"rId1", "slide", "slides/slide1.xml"}, {"rId2", "slide", "slides/slide2.xml"}, {"rId3", "slide", "/ppt/slides/slide3.xml"}})},
        {"ppt/slides/slide1.xml", slide("primeiro")},
        {"ppt/slides/slide2.xml", slide("segundo")},
        {"ppt/slides/slide3.xml", slide("terceiro")},
        {"ppt/slides/_rels/slide1.xml.rels", rels({{"rId9", "notesSlide", "../notesSlides/notesSlide1.xml"}})},
        {"ppt/notesSlides/notesSlide1.xml", notes_slide("lembrar")},
        {"ppt/slides/_rels/slide2.xml.rels", rels({{"rId9", "notesSlide", "../notesSlides/notesSlide2.xml"}})},
        {"ppt/notesSlides/notesSlide2.xml", notes_slide("   ")},
    };
    // Headings count the slides found, so the unknown rIdX uses up no number and slide2 becomes
    // "Slide 3". Its blank notes give no notes heading, and the text "imagem" in the notes'
    // picture placeholder stays out.
    EXPECT_EQ(read("s.pptx", zip(e)), "## Slide 1\nterceiro\n\n## Slide 2\nprimeiro\nNotas do apresentador:\nlembrar\n\n"
                                      "## Slide 3\nsegundo");

    // Without the presentation part: by number, then by name.
    const Entries by_name = {{"ppt/slides/slide10.xml", slide("dez")},
                             {"ppt/slides/slide2.xml", slide("dois")},
                             {"ppt/slides/slide+2.xml", slide("mais dois")},
                             {"ppt/slides/slideX.xml", slide("nenhum")}};
    // Numbers are compared as numbers, so 2 comes before 10. "slide+2" and "slide2" both count as
    // 2, and the tie goes to the name, where "+" sorts before "2". "slideX" has no number and is
    // left out.
    EXPECT_EQ(read("s.pptx", zip(by_name)), "## Slide 1\nmais dois\n\n## Slide 2\ndois\n\n## Slide 3\ndez");
}

TEST(Attachments, PdfTextScannedPagesAndCorruptFiles) {
    // Only the words are checked, because the spacing and breaks between lines and pages depend on
    // the PDF reader.
    const auto text = read("a.pdf", pdf({{"Primeira linha 42"}, {"Segunda pagina"}}));
    EXPECT_THAT(text, ::testing::HasSubstr("Primeira linha 42"));
    EXPECT_THAT(text, ::testing::HasSubstr("Segunda pagina"));
    // These pages hold a filled rectangle and no text, as a scanned page would.
    EXPECT_EQ(read("scan.pdf", pdf({{}, {}})), "!arquivo_sem_texto");
    EXPECT_EQ(read("x.pdf", bytes_of("%PDF-1.7\nnada aqui")), "!arquivo_quebrado");
}

// Hostile inputs end with their codes, in this process, without exhausting it.
TEST(Attachments, HostileArchivesAndXml) {
    // Repeated bytes deflate to very little, so these archives stay far below the 20 MiB file
    // limit. The "arquivo_grande" results below must therefore come from the size of the entry
    // inside.
    const std::string zeros(110u << 20, '0');
    auto declared = zip({{"word/document.xml", std::string(200u << 20, ' ')}});
    EXPECT_EQ(read("bomba.docx", declared), "!arquivo_grande") << "an entry declaring 200 MiB";
    auto lying = zip({{"word/document.xml", zeros}});
    // The headers now promise 100 bytes while the data still inflates to 115,343,360. The reader
    // has to count what it inflates, since the declared size would let this entry through.
    claim_size(lying, static_cast<std::uint32_t>(zeros.size()), 100);
    EXPECT_EQ(read("mentira.docx", lying), "!arquivo_grande") << "an entry that inflates past its claim";

    // The entity "b" would expand to only 24 characters, three times the eight of "a". Even so
    // small an expansion ends as a broken file.
    const std::string doctype = std::string("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                            "<w:document ") + W + "><w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body></w:document>";
    EXPECT_EQ(read("dtd.docx", zip({{"word/document.xml", doctype}})), "!arquivo_quebrado");

    // Each round opens two elements, so the paragraph lies 400,000 levels below the body. A walk
    // that called itself for each level could exhaust the stack.
    std::string deep;
    for (int i = 0; i < 200'000; ++i) deep += "<w:sdt><w:sdtContent>";
    deep += "<w:p><w:r><w:t>fundo</w:t></w:r></w:p>";
    for (int i = 0; i < 200'000; ++i) deep += "</w:sdtContent></w:sdt>";
    EXPECT_EQ(read("fundo.docx", docx(deep)), "fundo") << "deep nesting is walked without recursion";

    // A password-protected Office file is an OLE compound file, not a ZIP.
    Bytes ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    ole.resize(4096, 0);
    EXPECT_EQ(read("senha.docx", ole), "!arquivo_quebrado");
    // The byte E7 would be read as "ç" in a plain text file. Inside an archive entry there is no
    // such fallback to ISO-8859-1.
    EXPECT_EQ(read("latin1.docx", zip({{"word/document.xml", "<w:document><w:body>\xE7</w:body></w:document>"}})),
              "!arquivo_quebrado")
        << "an entry that is not UTF-8";
    // The archive is whole, but its XML stops before the elements are closed.
    EXPECT_EQ(read("meio.docx", zip({{"word/document.xml", "<w:document><w:body>"}})), "!arquivo_quebrado");
}

TEST(Attachments, RelationshipTargetsResolveAgainstTheirDirectory) {
    struct Case {
        const char* base;
        const char* target;
        const char* entry;
    };
    // A target starting with "/" ignores the base directory. Empty and "." segments disappear, and
    // ".." beyond the root stays at the root, so three of them from "xl" still give "x.xml".
    const Case cases[] = {
        {"ppt/slides", "../notesSlides/notesSlide3.xml", "ppt/notesSlides/notesSlide3.xml"},
        {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl", "/xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml"},
        {"xl", "./a//b/./c.xml", "xl/a/b/c.xml"},
        {"xl", "../../../x.xml", "x.xml"},
        {"", "a.xml", "a.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::attachments::resolve_path(c.base, c.target), c.entry) << c.target;
}

} // namespace
} // namespace zel::test
