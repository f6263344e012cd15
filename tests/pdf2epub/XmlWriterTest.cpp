// SPDX-License-Identifier: GPL-3.0-or-later
// The XML writer: output is well-formed and escaped whatever text comes in, misuse is
// reported rather than written, and the file form reports where it cannot write.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/XmlWriter.h"

using namespace pdf2epub;

namespace {

// True when libxml2 parses `text` as a well-formed document.
bool WellFormed(const std::string& text) {
    // The parse options keep libxml2 off the network and stop it printing errors, so a malformed
    // document shows up only as the null result. Its length parameter is an int, hence the cast.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

// The text content of the root element, as a parser reads it back.
std::string RootText(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return "<unparsed>";
    // xmlNodeGetContent joins the text of the element and its descendants into a new string that
    // the caller must release with xmlFree. It is copied into a std::string first, and a null
    // result reads as empty text.
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    xmlFreeDoc(doc);
    return s;
}

std::string AttributeOfRoot(const std::string& text, const char* name) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return "<unparsed>";
    xmlChar* value = xmlGetProp(xmlDocGetRootElement(doc), reinterpret_cast<const xmlChar*>(name));
    std::string s = value ? reinterpret_cast<const char*>(value) : "<none>";
    xmlFree(value);
    xmlFreeDoc(doc);
    return s;
}

}  // namespace

TEST(XmlWriter, HostileTextComesBackAsText) {
    struct Case {
        std::string in, readBack;
    };
    // Characters XML 1.0 forbids are expected to vanish: the control characters, and U+FFFE (bytes
    // EF BF BE). A lead byte without its continuation, as in "\xC3 byte", becomes one U+FFFD. The
    // explicit length 15 keeps the embedded NUL and what follows it; building the string from the
    // literal alone would stop at "nul".
    const Case cases[] = {
        {"a & b < c > d \"e\" 'f'", "a & b < c > d \"e\" 'f'"},
        {"</title><script>x</script>", "</title><script>x</script>"},
        {"]]> <![CDATA[ x", "]]> <![CDATA[ x"},
        {std::string("bell\x07 nul\0 esc\x1b", 15), "bell nul esc"},
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
        {"\xEF\xBF\xBE noncharacter", " noncharacter"},
        {"caf\xC3\xA9 \xE6\x9D\x8E", "caf\xC3\xA9 \xE6\x9D\x8E"},
        {"", ""},
    };
    for (const Case& c : cases) {
        XmlWriter w;
        w.StartDocument();
        w.StartElement("root");
        // The attribute goes in before the text because content closes the start tag, after which
        // an attribute counts as misuse.
        w.Attribute("value", c.in);
        w.Text(c.in);
        w.EndElement();
        std::string out, error;
        ASSERT_TRUE(w.Finish(out, error)) << error;
        EXPECT_TRUE(WellFormed(out)) << out;
        EXPECT_EQ(RootText(out), c.readBack) << out;
        EXPECT_EQ(AttributeOfRoot(out, "value"), c.readBack) << out;
    }
}

TEST(XmlWriter, NestedDocumentWithDoctypeAndNamespaces) {
    XmlWriter w;
    w.StartDocument();
    w.Doctype("html");
    w.StartElement("html");
    w.Attribute("xmlns", "http://www.w3.org/1999/xhtml");
    w.Attribute("xmlns:epub", "http://www.idpf.org/2007/ops");
    w.Attribute("xml:lang", "en");
    w.Newline();
    w.StartElement("nav");
    w.Attribute("epub:type", "toc");
    w.Element("h1", "Contents");
    // Nothing is written between start and end, so the element must come out in its short form,
    // <ol/>.
    w.StartElement("ol");
    w.EndElement();
    w.EndElement();
    w.EndElement();
    std::string out, error;
    ASSERT_TRUE(w.Finish(out, error)) << error;
    EXPECT_TRUE(WellFormed(out)) << out;
    // With a start position of 0, rfind can match only at the very beginning, so this asserts that
    // the declaration is the first thing in the output.
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << out;
    EXPECT_NE(out.find("<!DOCTYPE html>"), std::string::npos) << out;
    EXPECT_NE(out.find("<ol/>"), std::string::npos) << out;
    EXPECT_NE(out.find("<h1>Contents</h1>"), std::string::npos) << out;
}

// The calls that misuse the writer return nothing that is checked here; the failure is expected to
// be remembered until Finish, which must return false and give a message.
TEST(XmlWriter, MisuseIsReportedNotWritten) {
    using Steps = void (*)(XmlWriter&);
    // The lambdas capture nothing, so they convert to the plain function pointer type Steps. Where
    // an element is opened legally before a bad attribute, it is also closed, so that an element
    // left open cannot be the reason Finish fails.
    const std::pair<const char*, Steps> cases[] = {
        {"element left open", [](XmlWriter& w) { w.StartElement("a"); }},
        {"end tag with nothing open", [](XmlWriter& w) { w.StartElement("a"), w.EndElement(), w.EndElement(); }},
        {"element name with a space", [](XmlWriter& w) { w.StartElement("a b"), w.EndElement(); }},
        {"element name with markup", [](XmlWriter& w) { w.StartElement("a><script"), w.EndElement(); }},
        {"empty element name", [](XmlWriter& w) { w.StartElement(""), w.EndElement(); }},
        {"attribute name with a quote",
         [](XmlWriter& w) { w.StartElement("a"), w.Attribute("x=\"1\" y", "v"), w.EndElement(); }},
        {"attribute after content",
         [](XmlWriter& w) { w.StartElement("a"), w.Text("t"), w.Attribute("x", "v"), w.EndElement(); }},
        {"text outside an element", [](XmlWriter& w) { w.Text("t"); }},
        {"attribute outside an element", [](XmlWriter& w) { w.Attribute("x", "v"); }},
        {"doctype with markup", [](XmlWriter& w) { w.Doctype("html [<!ENTITY x 'y'>]"); }},
    };
    for (auto& [what, steps] : cases) {
        XmlWriter w;
        w.StartDocument();
        steps(w);
        std::string out, error;
        EXPECT_FALSE(w.Finish(out, error)) << what << ": " << out;
        EXPECT_FALSE(error.empty()) << what;
    }
    // Balanced elements are not enough: without StartDocument, Finish must fail too.
    XmlWriter noDeclaration;
    noDeclaration.StartElement("a");
    noDeclaration.EndElement();
    std::string out, error;
    EXPECT_FALSE(noDeclaration.Finish(out, error));
}

TEST(XmlWriter, WritesToFileAndCountsBytes) {
    const std::string path = testing::TempDir() + "xmlwriter-test.xml";
    {
        // The inner scope destroys the writer before the file is read back.
        XmlWriter w(path);
        w.StartDocument();
        w.StartElement("root");
        const size_t before = w.BytesWritten();
        for (int i = 0; i < 1000; ++i) w.Element("p", "paragraph " + std::to_string(i));
        // The shortest paragraph, "<p>paragraph 0</p>", is 18 bytes, so 10 per element is a loose
        // lower bound. The count is taken before Finish, so it must grow while writing is still
        // going on.
        EXPECT_GT(w.BytesWritten(), before + 1000 * 10);
        w.EndElement();
        std::string error;
        ASSERT_TRUE(w.Finish(error)) << error;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WellFormed(text.str()));
    // The last paragraph directly followed by the root's end tag shows that the tail of the output
    // reached the file and that no whitespace was added between them.
    EXPECT_NE(text.str().find("<p>paragraph 999</p></root>"), std::string::npos);
    std::remove(path.c_str());

    // A path that cannot be opened is not reported by the constructor or the calls after it as far
    // as this test looks; Finish must fail and name the path.
    XmlWriter missing("/nonexistent-folder/out.xml");
    missing.StartDocument();
    missing.StartElement("root");
    missing.EndElement();
    std::string error;
    EXPECT_FALSE(missing.Finish(error));
    EXPECT_NE(error.find("/nonexistent-folder/out.xml"), std::string::npos) << error;

    // A full device: the writes fail when the buffered text reaches the file.
    if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
        // The probe only finds out whether the device exists; where it does not, this part is
        // skipped.
        std::fclose(probe);
        XmlWriter full("/dev/full");
        full.StartDocument();
        full.StartElement("root");
        // Each element is 16 bytes, about 160,000 in all. The error string still holds the
        // previous message, so the check below looks for the text of this failure.
        for (int i = 0; i < 10000; ++i) full.Element("p", "paragraph");
        full.EndElement();
        EXPECT_FALSE(full.Finish(error));
        EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    }
}

namespace {

// A file that cannot be opened gives an empty string, which then fails the WellFormed check.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The default link of -1 marks a run outside any link; other values are matched against the
// anchors of blocks.
TextRun TextOf(std::string text, int link = -1) {
    TextRun r;
    r.text = std::move(text);
    r.link = link;
    return r;
}

}  // namespace

// The chapters written from the page geometry go through the same writer: markup in the
// book's text stays text, and the links, resolved after every file is written, get their
// target's file or lose their tags, whatever the text around them holds.
TEST(XmlWriter, GeometryChaptersAreWellFormedAndTheirLinksResolve) {
    TempDir dir;
    ChapterWriter writer(dir.Path(), "A <Book> & \"Title\"", "en");
    Block heading;
    heading.kind = Block::Kind::Heading;
    heading.level = 1;
    heading.runs = {TextOf("One")};
    writer.Emit(heading);
    Block p;
    // The first run imitates a link still waiting for its target, but as book text, so it must
    // come out escaped. The plain space separates two runs of link 5, the second of them empty,
    // which must still give an element of its own. No block has anchor 99, so that run keeps its
    // text and loses its link.
    p.runs = {TextOf("x < y & \"z\" \x01 <a href=\"@5@\">fake</a> "),
              TextOf("to five", 5),
              TextOf(" "),
              TextOf("", 5),
              TextOf(" nowhere", 99),
              TextOf(" end.")};
    writer.Emit(p);
    Block cell;
    cell.cell = Block::Cell::Table;
    cell.runs = {TextOf("</td></table>")};
    writer.Emit(cell);
    Block item;
    item.marker.kind = ListMarker::Kind::Numbered;
    item.marker.number = 3;
    item.quoted = true;
    item.runs = {TextOf("Item")};
    writer.Emit(item);
    // The block is reused, so it is still a level 1 heading, and it begins the second file. Anchor
    // 5 is what the earlier runs with link 5 point to, so the first file's links refer forward.
    heading.runs = {TextOf("Two")};
    heading.anchors = {5};
    writer.Emit(heading);
    writer.Emit(p);  // the same links, now in the file of their target
    ASSERT_TRUE(writer.Finish());
    ASSERT_EQ(writer.Files().size(), 2u);

    const std::string first = ReadAll(writer.Files()[0].filePath);
    const std::string second = ReadAll(writer.Files()[1].filePath);
    for (const std::string& doc : {first, second}) {
        EXPECT_TRUE(WellFormed(doc)) << doc;
        EXPECT_EQ(doc.find("href=\"@"), std::string::npos) << doc;     // no link left pending
        EXPECT_EQ(doc.find("nowhere</a>"), std::string::npos) << doc;  // a link without target goes
        EXPECT_NE(doc.find("x &lt; y &amp; "), std::string::npos) << doc;
        EXPECT_NE(doc.find("&lt;a href="), std::string::npos) << doc;  // the book's own text stays text
    }
    // From another file the link needs the file name as well as the fragment; in the target's own
    // file, checked below, "#t5" is enough.
    EXPECT_NE(first.find("<a href=\"ch0002.xhtml#t5\">to five</a>"), std::string::npos) << first;
    EXPECT_NE(first.find("<a href=\"ch0002.xhtml#t5\"/>"), std::string::npos) << first;
    EXPECT_NE(first.find("<table>"), std::string::npos);
    EXPECT_NE(first.find("<blockquote>"), std::string::npos);
    EXPECT_NE(first.find("<ol start=\"3\">"), std::string::npos);
    EXPECT_NE(first.find("&lt;/td&gt;&lt;/table&gt;"), std::string::npos);
    EXPECT_NE(first.find("<title>A &lt;Book&gt; &amp; &quot;Title&quot;</title>"), std::string::npos) << first;
    EXPECT_NE(second.find("<a href=\"#t5\">to five</a>"), std::string::npos) << second;
    // The id is h2 although this is the first heading in its file: the numbering continues across
    // files. The anchor becomes an empty span inside the heading.
    EXPECT_NE(second.find("<h1 id=\"h2\"><span id=\"t5\"/>Two</h1>"), std::string::npos) << second;
}
