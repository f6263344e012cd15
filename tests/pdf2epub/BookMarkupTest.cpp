// SPDX-License-Identifier: GPL-3.0-or-later
// A book's own markup through the whole chain: one page made here of many kinds of book (a
// play set as a table, a table of figures, 1,500 endnotes, a contents page of 500 links, a
// poem, prose, scene breaks, external links, pictures with alt text, languages, ruby,
// preformatted text), each kind in a division that begins a page, rendered by the real
// wkhtmltopdf wrapper and converted by Pdf2Epub. Each kind's elements, classes, meaningful
// attributes and text in the EPUB are those of the page; the EPUB passes epubcheck (one
// run for the whole book).
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <filesystem>
#include <map>
#include <regex>

#include "tests/support/EpubReader.h"
#include "tests/support/TestImages.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
    std::string name;
    std::string body;
};

std::string Words(int n) {
    static const char* const words[] = {"the", "tea", "room", "was", "quiet", "and", "the", "kettle", "sang"};
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + words[i % 9];
    return out;
}

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    // A play: speaker and speech, line breaks in a speech, a stage direction with an empty
    // speaker cell, and a speech long enough to cross a page end.
    std::string play =
        "<table class=\"play\"><tr><td class=\"speaker\">BERNARDO</td><td class=\"speech\">Who’s "
        "there?</td></tr><tr><td class=\"speaker\">FRANCISCO</td><td class=\"speech\">Nay, answer me. "
        "Stand and unfold yourself.<br/>Long live the king!</td></tr><tr><td class=\"speaker\"></td>"
        "<td class=\"direction\">Enter Horatio and Marcellus.</td></tr><tr><td "
        "class=\"speaker\">HORATIO</td><td class=\"speech\">";
    for (int line = 1; line <= 70; ++line)
        play +=
            (line > 1 ? "<br/>" : "") + std::string("Line ") + std::to_string(line) + " of a long speech, " + Words(5);
    play +=
        "</td></tr><tr><td class=\"speaker\">MARCELLUS</td><td class=\"speech\">Peace, break thee "
        "off.</td></tr></table>";
    kinds.push_back({"play", play});
    kinds.push_back({"figures",
                     "<table class=\"figures\"><tr><th>Year</th><th colspan=\"2\">Harvest</th></tr><tr><th></th>"
                     "<th>Spring</th><th>Autumn</th></tr><tr><td>1901</td><td></td><td>12</td></tr><tr><td "
                     "rowspan=\"2\">1902</td><td>8</td><td>9</td></tr><tr><td>7</td><td></td></tr><tr><th>Total</th>"
                     "<td>15</td><td>21</td></tr></table>"});
    std::string notes = "";
    std::string list = "<ol class=\"notes\">";
    for (int n = 1; n <= 1500; ++n) {
        if (n % 15 == 1) notes += "<p class=\"text\">";
        notes += "Remark " + std::to_string(n) + "<sup><a id=\"r" + std::to_string(n) + "\" href=\"#n" +
                 std::to_string(n) + "\">" + std::to_string(n) + "</a></sup> ";
        if (n % 15 == 0) notes += "</p>";
        list += "<li id=\"n" + std::to_string(n) + "\"><a href=\"#r" + std::to_string(n) + "\">back</a> Note " +
                std::to_string(n) + " says little.</li>";
    }
    kinds.push_back({"endnotes", notes + list + "</ol>"});
    std::string contents = "<ul class=\"toc\">", sections;
    for (int n = 1; n <= 500; ++n) {
        contents += "<li><a href=\"#s" + std::to_string(n) + "\">Section " + std::to_string(n) + "</a></li>";
        sections +=
            "<p id=\"s" + std::to_string(n) + "\" class=\"section\">Section " + std::to_string(n) + " begins.</p>";
    }
    kinds.push_back({"contents", contents + "</ul>" + sections});
    kinds.push_back({"poem",
                     "<h2 class=\"poemtitle\">The Crocodile</h2><div class=\"stanza\"><p class=\"verse\">How doth "
                     "the little crocodile</p><p class=\"verse hang\">Improve his shining tail, and pour the waters of "
                     "the Nile on every golden scale</p></div><div class=\"stanza\"><p class=\"verse\">How cheerfully "
                     "he seems to grin</p><p class=\"verse\">How neatly spread his claws</p></div>"});
    kinds.push_back({"prose", "<p class=\"first\">" + Words(60) + "</p><p class=\"indent\">" + Words(40) + "<br/>" +
                                  Words(30) + "</p><p class=\"indent\">" + Words(50) + "</p>"});
    kinds.push_back(
        {"breaks", "<p>" + Words(20) + "</p><hr class=\"scene\"/><p>" + Words(25) + "</p><hr/><p>End.</p>"});
    kinds.push_back({"external",
                     "<p>Read <a href=\"https://example.org/tea?cup=2\">the tea site</a> or write to <a "
                     "href=\"mailto:tea@example.org\">the tea house</a>.</p>"});
    kinds.push_back({"pictures",
                     "<p>Before the picture.</p><div class=\"figure\"><img src=\"heron.gif\" alt=\"A grey "
                     "heron\"/></div><p>Between.</p><div class=\"figure\"><img src=\"pond.gif\" "
                     "alt=\"\"/></div><p>After the pictures.</p>"});
    kinds.push_back({"languages",
                     "<p>The poet wrote <span lang=\"zh\">床前明月光</span> and <span "
                     "lang=\"zh-Hant\">\xF0\xA6\xAE\xBC字</span>, then <i lang=\"la\">carpe diem</i>.</p>"});
    kinds.push_back({"ruby",
                     "<p>Read <ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby><ruby>字<rp>(</rp><rt>ji</rt>"
                     "<rp>)</rp></ruby> aloud.</p>"});
    kinds.push_back({"pre", "<pre class=\"code\">first line\n    second, indented\nthird line</pre>"});
    return kinds;
}

const char* const kStyle =
    ".kind { page-break-before: always; } td.speaker { font-variant: small-caps; } "
    "h2.poemtitle { text-align: center; font-variant: small-caps; } p.hang { padding-left: 2em; text-indent: -2em; } "
    "p.indent { text-indent: 1.5em; margin: 0; } hr.scene { width: 30%; } pre { font-family: monospace; }";

std::string Page() {
    std::string body;
    for (const Kind& k : Kinds()) body += "<div class=\"kind\" id=\"kind-" + k.name + "\">" + k.body + "</div>\n";
    // As mobi2html writes it: the book's sheet drawn, the whole of it named for the steps after
    // the renderer, and the renderer's own rules after it, which must not reach the EPUB.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kinds of book</title><style>" +
           std::string(kStyle) + "</style><style id=\"book-style\" media=\"not all\">" + kStyle +
           "</style><style>body * { font-variant: normal !important; }</style></head><body>\n" + body +
           "</body></html>\n";
}

// What of an element tree is compared: each element with its class and the attributes that
// carry meaning (an internal link by its target alone), and the words of its text.
void Skeleton(xmlNode* node, std::string& out) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE) {
            std::string text = reinterpret_cast<const char*>(node->content);
            text = std::regex_replace(text, std::regex("[ \t\r\n]+"), " ");
            if (text != " " && !text.empty()) out += text;
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        std::string name = reinterpret_cast<const char*>(node->name);
        out += "<" + name;
        for (const char* attribute : {"class", "lang", "colspan", "rowspan", "alt", "href", "start", "value"}) {
            xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attribute));
            if (value == nullptr) continue;
            std::string v = reinterpret_cast<const char*>(value);
            xmlFree(value);
            if (std::string(attribute) == "href" && v.find('#') != std::string::npos) v = v.substr(v.find('#'));
            out += " " + std::string(attribute) + "=" + v;
        }
        out += ">";
        Skeleton(node->children, out);
        out += "</" + name + ">";
    }
}

// The element with id `id` below `node`.
xmlNode* ById(xmlNode* node, const std::string& id) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"));
        const bool found = value != nullptr && id == reinterpret_cast<const char*>(value);
        xmlFree(value);
        if (found) return node;
        if (xmlNode* inner = ById(node->children, id)) return inner;
    }
    return nullptr;
}

std::string KindSkeleton(xmlDoc* doc, const std::string& name) {
    xmlNode* kind = ById(xmlDocGetRootElement(doc), "kind-" + name);
    std::string out;
    if (kind) Skeleton(kind->children, out);
    // White space between elements does not count.
    return std::regex_replace(out, std::regex("> <"), "><");
}

}  // namespace

TEST(BookMarkup, EveryKindOfBookKeepsItsElementsClassesAndText) {
    const std::string tools = PDF2EPUB_TOOL_DIR;
    if (!fs::exists(tools + "/wkhtmltopdf")) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built";
    support::TempDir dir;
    const std::string page = Page();
    if (const char* keep = std::getenv("BOOK_MARKUP_KEEP")) support::WriteFile(std::string(keep) + "/page.html", page);
    support::WriteFile(dir / "page.html", page);
    support::WriteFile(dir / "heron.gif", testsupport::SolidGif(120, 80, 90, 90, 100));
    support::WriteFile(dir / "pond.gif", testsupport::SolidGif(100, 60, 20, 80, 160));
    const auto render = support::RunProgram(
        {tools + "/wkhtmltopdf", "--page-width", "148", "--page-height", "210", dir / "page.html", dir / "page.pdf"});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const auto convert = support::RunProgram({support::Pdf2EpubPath(), "-v", dir / "page.pdf", dir / "book.epub"});
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    EXPECT_EQ(convert.output.find("converting from the geometry"), std::string::npos) << convert.output;

    xmlDoc* source = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ASSERT_NE(source, nullptr);
    support::Epub epub(dir / "book.epub");
    ASSERT_TRUE(epub.Ok());
    // Each kind begins a page, so each is a chapter of its own.
    std::map<std::string, std::string> books;
    for (const std::string& name : epub.Names()) {
        if (name.rfind("OEBPS/text/ch", 0) != 0) continue;
        const std::string xhtml = epub.Read(name);
        xmlDoc* doc = xmlReadMemory(xhtml.data(), static_cast<int>(xhtml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        ASSERT_NE(doc, nullptr) << name;
        for (const Kind& k : Kinds()) {
            const std::string s = KindSkeleton(doc, k.name);
            if (!s.empty()) books[k.name] += s;
        }
        xmlFreeDoc(doc);
    }
    for (const Kind& k : Kinds()) {
        const std::string expected = KindSkeleton(source, k.name);
        ASSERT_FALSE(expected.empty()) << k.name;
        EXPECT_EQ(books[k.name], expected) << k.name;
    }
    xmlFreeDoc(source);
    // The book's style sheet came along, once, without the renderer's rules.
    const std::string bookCss = epub.Read("OEBPS/book.css");
    EXPECT_EQ(support::Occurrences(bookCss, "td.speaker { font-variant: small-caps; }"), 1) << bookCss;
    EXPECT_EQ(bookCss.find("!important"), std::string::npos) << bookCss;
    // Beside it, the generic sheet sets nothing the book's elements inherit (alignment, indents,
    // fonts) but on its own cover's division: a paragraph inside the book's centred or
    // right-aligned division stays centred or right-aligned.
    const std::string generic = epub.Read("OEBPS/style.css");
    const std::regex rule("([^{}]+)\\{([^}]*)\\}");
    for (auto it = std::sregex_iterator(generic.begin(), generic.end(), rule); it != std::sregex_iterator(); ++it) {
        const std::string selector = (*it)[1], declarations = (*it)[2];
        if (selector.find("div.cover") != std::string::npos) continue;
        for (const char* inherited : {"text-align", "text-indent", "font-", "line-height", "white-space"})
            EXPECT_EQ(declarations.find(inherited), std::string::npos) << selector << "{" << declarations << "}";
    }
    // The page's own marks, which the book's sheet does not know, keep their look: the book's
    // page breaks inside a chapter break the page, its empty lines stay lines.
    EXPECT_NE(generic.find(".newpage { page-break-before: always; }"), std::string::npos) << generic;
    EXPECT_NE(generic.find(".gap { height: 1.2em; }"), std::string::npos) << generic;

    const auto check = support::RunProgram({"java", "-jar", "/usr/bin/epubcheck", dir / "book.epub"});
    EXPECT_NE(check.output.find("No errors or warnings detected"), std::string::npos) << check.output;
}
