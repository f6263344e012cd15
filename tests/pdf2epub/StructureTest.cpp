// SPDX-License-Identifier: GPL-3.0-or-later
// Small pages written here, rendered by the real wkhtmltopdf wrapper and turned into an EPUB by
// Pdf2Epub: what is not plain flowing text (links, notes, lists, verse, raised and lowered
// text, CJK text) must come out with the expected XHTML structure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <atomic>

#include "tests/support/EpubCheck.h"
#include "tests/support/EpubReader.h"
#include "tools/pagerecord/PageTree.h"

namespace fs = std::filesystem;

namespace {

// A refused pattern that stands for a second table in the book.
const std::string kTwoTables = "<table[\\s\\S]*<table";

struct Case {
    std::string name;
    std::string body;                   // the page's body
    std::vector<std::string> expect;    // patterns the book's XHTML must hold
    std::vector<std::string> refuse;    // patterns it must not hold
    int links = 0;                      // links the book must have, every one resolving
    std::vector<std::string> nav = {};  // patterns the contents must hold
};

std::string Page(const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Fixture</title>"
           "<style>body { font-family: 'DejaVu Serif', serif; font-size: 12pt; } p { margin: 0 0 0.6em 0; }</style>"
           "</head><body>\n" +
           body + "\n</body></html>\n";
}

const std::string kProse =
    "<p>This is an ordinary paragraph of prose, long enough to run over more than one line of the page, "
    "so that the converter learns what the body text of the book looks like.</p>\n";

const std::string kNoteText =
    "We should like to call attention to Dr. Paul Carus’s admirable translation of the Tao Te Ching, "
    "published by The Open Court Publishing Company in Chicago in 1898, a book that every reader of these pages should "
    "know.";

// Notes set with a hanging indent, long enough that some run over a page end: each note is
// one paragraph in the book, however the pages cut it.
Case NotesOverPageEnds() {
    Case c{
        "NotesOverPageEndsStayWhole", "<style>p.note { padding-left: 2em; text-indent: -2em; }</style>\n", {}, {}, 0};
    for (int n = 1; n <= 24; ++n) {
        const std::string number = std::to_string(n);
        c.body += "<p class=\"note\">" + number + ". Note " + number +
                  " tells how the fighter takes the field on his own "
                  "terms, how he weighs the ground, the weather and the temper of his men before the first move, "
                  "and how a general who cannot choose the place of battle either fights on his own terms or fights "
                  "not at all, as the old commentators say at length, end of note " +
                  number + ".</p>\n";
        c.expect.push_back("<p[^>]*>" + number + "\\. Note " + number + " tells [^<]*end of note " + number +
                           "\\.</p>");
    }
    return c;
}

// A contents page whose entries are links to the chapters that follow it.
Case ContentsPage() {
    static const char* const names[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    Case c{"ContentsPageIsAListOfLinks", "<h1>Contents</h1><ul style=\"list-style: none\">", {}, {}, 8};
    std::string chapters;
    for (const char* name : names) {
        c.body += std::string("<li><a href=\"#c") + name + "\">Chapter " + name + "</a></li>";
        chapters += std::string("<h2 id=\"c") + name + "\">Chapter " + name + "</h2>" + kProse;
    }
    c.body += "</ul>" + chapters;
    c.expect.push_back("<ul[^>]*>\\s*(<li><a href=\"[^\"]*#c([A-Za-z]+)\">Chapter \\2</a></li>\\s*){8}</ul>");
    return c;
}

// A table of three rows of three cells (a header row, a cell of several lines, a cell with a
// link to another cell), with text before and after it.
const std::string kTableCells[3][3] = {
    {"Tea", "Origin", "Season"},
    {"Sencha",
     "A green tea from the hills of Shizuoka, steamed soon after picking, rolled into fine needles that unfold in "
     "the cup and give a clear, grassy liquor with a long finish",
     "see Gyokuro"},
    {"Gyokuro", "Uji", "Spring"}};
const std::string kBeforeTable = "<p>Before the table comes a short paragraph.</p>";
const std::string kAfterTable = "<p>After the table the story goes on with another paragraph.</p>";

std::string TablePage() {
    std::string table = "<table border=\"1\">";
    for (int row = 0; row < 3; ++row) {
        table += "<tr>";
        for (const std::string& cell : kTableCells[row]) {
            const std::string tag = row == 0 ? "th" : "td";
            const std::string text = cell == "see Gyokuro" ? "<a href=\"#gyokuro\">see Gyokuro</a>" : cell;
            table += "<" + tag + (cell == "Gyokuro" ? " id=\"gyokuro\"" : "") + ">" + text + "</" + tag + ">";
        }
        table += "</tr>\n";
    }
    return kProse + kBeforeTable + table + "</table>" + kAfterTable + kProse;
}

// The book holds one table of the three rows, each of its three cells in order, its header
// cells as header cells and its link to a cell leading to that cell.
Case Table() {
    std::string rows;
    for (int row = 0; row < 3; ++row) {
        rows += "<tr>\\s*";
        for (const std::string& cell : kTableCells[row]) {
            const std::string text = cell == "see Gyokuro" ? "<a href=\"[^\"]*#gyokuro\">see Gyokuro</a>" : cell;
            const std::string tag = row == 0 ? "th" : "td";
            rows += "<" + tag + (cell == "Gyokuro" ? " id=\"gyokuro\"" : "") + ">" + text + "</" + tag + ">\\s*";
        }
        rows += "</tr>\\s*";
    }
    return {"TableKeepsItsRowsAndCells",
            TablePage(),
            {"<p>Before the table comes a short paragraph\\.</p>\\s*<table>\\s*" + rows +
             "</table>\\s*<p>After the table the story goes on with another paragraph\\.</p>"},
            {kTwoTables, "<th>[^<]*</th>\\s*<td"},
            1};
}

// A long table whose cells' text sits in a block kept on one page, as the book's page has it:
// no row is cut by a page end, so each cell keeps all its words, in order.
Case LongTable() {
    Case c{"LongTableKeepsEachRowOnOnePage",
           "<style>div.cell { page-break-inside: avoid; }</style>\n" + kProse,
           {},
           {},
           0};
    c.body += "<table>";
    for (int row = 0; row < 40; ++row) {
        std::string pattern = "<tr>\\s*";
        c.body += "<tr>";
        for (int column = 0; column < 3; ++column) {
            std::string text = "row " + std::to_string(row) + " cell " + std::to_string(column);
            for (int word = 0; word < 12; ++word)
                text += " word" + std::to_string(row) + "x" + std::to_string(column) + "x" + std::to_string(word);
            c.body += "<td><div class=\"cell\">" + text + "</div></td>";
            pattern += "<td><div class=\"cell\">" + text + "</div>\\s*</td>\\s*";
        }
        c.body += "</tr>";
        c.expect.push_back(pattern + "</tr>");
    }
    c.body += "</table>" + kProse;
    c.refuse.push_back(kTwoTables);
    return c;
}

std::vector<Case> Cases() {
    return {
        NotesOverPageEnds(),
        ContentsPage(),
        Table(),
        LongTable(),
        // A table inside a cell stays inside it; a cell without text stays in its place.
        {"NestedTableStaysInItsCellAndEmptyCellsStay",
         kProse +
             "<table><tr><td>Outer first<table><tr><td>Inner left</td><td>Inner right</td></tr></table>outer "
             "rest</td><td>Outer second</td></tr><tr><td></td><td>Lone cell</td></tr></table>" +
             kProse,
         {"<table>\\s*<tr>\\s*<td>Outer first\\s*<table>\\s*<tr>\\s*<td>Inner left</td>\\s*<td>Inner "
          "right</td>\\s*</tr>\\s*</table>\\s*outer rest</td>\\s*<td>Outer second</td>\\s*</tr>\\s*<tr>\\s*<td/>\\s*"
          "<td>Lone cell</td>\\s*</tr>\\s*</table>"},
         {},
         0},
        {"HeadingOutlineKeepsItsLevels",
         "<h1>Part One</h1>" + kProse + "<h2>Chapter Alpha</h2>" + kProse + "<h3>Section Early</h3>" + kProse +
             "<h3>Section Late</h3>" + kProse + "<h2>Chapter Beta</h2>" + kProse + "<h3>Section Last</h3>" + kProse,
         {"<h1[^>]*>Part One</h1>", "<h2[^>]*>Chapter Alpha</h2>", "<h3[^>]*>Section Early</h3>",
          "<h3[^>]*>Section Late</h3>", "<h2[^>]*>Chapter Beta</h2>", "<h3[^>]*>Section Last</h3>"},
         {"<h[1-6][^>]*>This is"},
         0,
         // The contents are the headings, nested by level.
         {"<ol>\\s*<li><a[^>]*>Part One</a>\\s*<ol>\\s*<li><a[^>]*>Chapter Alpha</a>\\s*<ol>\\s*"
          "<li><a[^>]*>Section Early</a></li>\\s*<li><a[^>]*>Section Late</a></li>\\s*</ol>\\s*</li>\\s*"
          "<li><a[^>]*>Chapter Beta</a>\\s*<ol>\\s*<li><a[^>]*>Section "
          "Last</a></li>\\s*</ol>\\s*</li>\\s*</ol>\\s*</li>\\s*</ol>"}},
        // A heading set on two lines by a line break is one heading; a chapter's number set as a
        // heading above its title shares the title's contents entry.
        {"ChapterHeadingsOnTwoLinesMakeOneEntryEach",
         "<h1>The Book of Tea</h1>" + kProse + "<h2>IV<br>The Tearoom</h2>" + kProse +
             "<h2>V</h2><h3>Art Appreciation</h3>" + kProse + "<h2>VI</h2>" + kProse,
         {"<h2[^>]*>IV<br/>The Tearoom</h2>", "<h2[^>]*>V</h2>\\s*<h3[^>]*>Art Appreciation</h3>"},
         {"<p[^>]*>The Tearoom"},
         0,
         {"<ol>\\s*<li><a[^>]*>The Book of Tea</a>\\s*<ol>\\s*<li><a[^>]*>IV The Tearoom</a></li>\\s*"
          "<li><a[^>]*>V: Art Appreciation</a></li>\\s*<li><a[^>]*>VI</a></li>\\s*</ol>\\s*</li>\\s*</ol>"}},
        // Large type that the page sets as a paragraph stays body text.
        {"LargeBodyTextIsNoHeading",
         "<h1>Opening</h1><p style=\"font-size: 20pt\">Call me a large first line.</p>" + kProse + kProse,
         {"<h1[^>]*>Opening</h1>", "<p style=\"font-size: 20pt;\">Call me a large first line\\.</p>"},
         {"<h[1-6][^>]*>Call me"},
         0,
         {"<ol>\\s*<li><a[^>]*>Opening</a></li>\\s*</ol>"}},
        // A line after a line break whose first word did not fit after the line before it: the
        // geometry sees a wrapped line, the page a line of its own. The break stays where the
        // book has it, in a paragraph and in a list item alike.
        {"LineBreaksTheGeometryCannotSeeAreKeptInVerseOnly",
         kProse +
             "<p>The first line of this little poem<br>ANEXCEEDINGLYLONGSECONDLINEWITHOUTSPACES<br>"
             "and a third.</p>" +
             kProse +
             "<ul><li>An item whose first line stops<br>BUTTHENGOESONWITHALONGSECONDLINE</li><li>The next "
             "item</li></ul>" +
             kProse,
         {"<p>The first line of this little poem<br/>ANEXCEEDINGLYLONGSECONDLINEWITHOUTSPACES<br/>and a "
          "third\\.</p>",
          "<ul>\\s*<li>An item whose first line stops<br/>BUTTHENGOESONWITHALONGSECONDLINE</li>\\s*<li>The next "
          "item</li>\\s*</ul>"},
         {},
         0},
        {"NestedListStaysNested",
         kProse +
             "<ul><li>Water from the spring<ul><li>drawn at dawn</li><li>boiled twice</li></ul></li>"
             "<li>Leaves of the spring picking<ol><li>rolled by hand</li><li>dried in shade</li></ol></li></ul>" +
             kProse,
         {"<ul>\\s*<li>Water from the spring\\s*<ul>\\s*<li>drawn at dawn</li>\\s*<li>boiled "
          "twice</li>\\s*</ul>\\s*</li>\\s*"
          "<li>Leaves of the spring picking\\s*<ol>\\s*<li>rolled by hand</li>\\s*<li>dried in "
          "shade</li>\\s*</ol>\\s*</li>\\s*</ul>"},
         {},
         0},
        {"BlockQuoteStaysAQuote",
         kProse +
             "<blockquote><p>The art of life lies in a constant readjustment to our surroundings, and the tea-room is "
             "an "
             "oasis in the dreary waste of existence.</p><p>Let us dream of evanescence.</p></blockquote>" +
             kProse,
         {"<blockquote>\\s*<p>The art of life[^<]*existence\\.</p>\\s*<p>Let us dream of "
          "evanescence\\.</p>\\s*</blockquote>"},
         {},
         0},
        {"PreformattedTextKeepsItsLines",
         kProse + "<pre>#include &lt;stdio.h&gt;\nint main(void)\n{\n    puts(\"tea\");\n}</pre>" + kProse,
         {"<pre>#include &lt;stdio\\.h&gt;\nint main\\(void\\)\n\\{\n\\s*puts\\(&quot;tea&quot;\\);\n\\}</pre>"},
         {},
         0},
        {"NoteMarkerLinksToItsNoteAndBack",
         kProse +
             "<p>The travellers Ramusio and Almeida also mentioned tea.<sup><a id=\"ref1\"></a><a "
             "href=\"#note1\">1</a></sup> "
             "In the last-named year ships brought the first tea into Europe, and see <a href=\"#missing\">nowhere</a> "
             "too.</p>\n" +
             kProse + kProse +
             "<h2>Endnotes</h2><ol><li id=\"note1\"><p>Paul Kransel, Dissertations, Berlin, 1902. <a "
             "href=\"#ref1\">↩</a></p></li></ol>",
         {"mentioned tea\\.<sup><a id=\"ref1\"/><a href=\"[^\"]*#note1\">1</a></sup> In the last",
          "<li id=\"note1\"><p>Paul Kransel, Dissertations, Berlin, 1902\\. <a href=\"[^\"]*#ref1\">↩</a></p>",
          "and see nowhere too"},
         {"<a[^>]*>nowhere"},
         2},
        {"NoteOfThreeLinesIsOneItem",
         kProse + "<ol><li><p>" + kNoteText + "</p></li><li><p>The Chinese Elysium.</p></li></ol>",
         {"<ol>\\s*<li><p>" + std::regex_replace(kNoteText, std::regex("[.()]"), "\\$&") +
          "</p>\\s*</li>\\s*<li><p>The Chinese Elysium\\.</p>\\s*</li>\\s*</ol>"},
         {},
         0},
        {"NumberedListWithLongItems",
         kProse +
             "<ol><li>First, the water must be drawn from a mountain spring and brought to the boil until it sings "
             "like the wind in the pines of a distant hill.</li>"
             "<li>Second, the leaves are measured with a bamboo spoon, never with a metal one, and laid in a warm bowl "
             "that was rinsed with the same water.</li>"
             "<li>Third, the tea is whisked until a pale froth rises, and it is served at once to the guest who sits "
             "nearest to the alcove of the room.</li></ol>" +
             kProse,
         {"<ol>\\s*<li>First, the water[^<]*distant hill\\.</li>\\s*<li>Second, the leaves[^<]*same "
          "water\\.</li>\\s*<li>Third, the tea[^<]*of the room\\.</li>\\s*</ol>"},
         {},
         0},
        {"PoemKeepsLinesAndStanzas",
         kProse +
             "<p>How doth the little crocodile<br>Improve his shining tail,<br>And pour the waters of the Nile</p>"
             "<p>How cheerfully he seems to grin,<br>How neatly spread his claws,<br>And welcome little fishes in</p>"
             "<p>With gently smiling jaws!<br>So ends the little song,<br>That Alice said aloud</p>" +
             kProse,
         {"(<p>[^<]+(<br/>[^<]+){2}</p>\\s*){3}", "<br/>Improve his shining tail,<br/>"},
         {},
         0},
        // A line too long for the page wraps, yet stays one line of its stanza.
        {"PoemOfThreeStanzasKeepsAWrappedLineWhole",
         kProse +
             "<p>The sea is calm tonight,<br>The tide is full, the moon lies fair upon the straits, and on the French "
             "coast the light gleams and is gone,<br>Come to the window</p>"
             "<p>Listen! you hear the grating roar<br>Of pebbles which the waves draw back,<br>And fling at their "
             "return</p>"
             "<p>Begin, and cease, and then again begin,<br>With tremulous cadence slow,<br>And bring the eternal "
             "note</p>" +
             kProse,
         {"(<p>[^<]+(<br/>[^<]+){2}</p>\\s*){3}",
          "<br/>The tide is full, the moon lies fair upon the straits, and on the French coast the light "
          "gleams and is gone,<br/>"},
         {},
         0},
        {"SuperscriptAndSubscriptStayWithTheirWord",
         kProse +
             "<p>On the 1<sup>st</sup> of May the water was H<sub>2</sub>O as ever, said M<sup>me</sup> Dupont to her "
             "guests.</p>" +
             kProse,
         {"the 1<sup>st</sup> of May", "H<sub>2</sub>O as ever", "said M<sup>me</sup> Dupont"},
         {},
         0},
        {"CjkTextKeepsItsCharactersTogether",
         kProse +
             "<p "
             "lang=\"zh\">"
             "李白：床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。"
             "床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。</p>" +
             kProse,
         {"<p lang=\"zh\" "
          "xml:lang=\"zh\">"
          "李白：床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。"
          "床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。床前明月光，疑是地上霜。舉頭望明月，低頭思故鄉。</p>"},
         {"\xE2[\xBA-\xBF]"},  // radicals (U+2E80 to U+2FDF) in UTF-8
         0},
        // Text whose characters are radicals of both radical blocks, as a PDF's text map names
        // them where a font shares the glyph with the ideograph: the book has the ideographs.
        {"RadicalLookAlikesBecomeTheirIdeographs",
         kProse + "<p lang=\"zh\">得乎丘⺠而為天子，⻑幼有序，⽩雲千載。</p>" + kProse,
         {"<p lang=\"zh\" xml:lang=\"zh\">得乎丘民而為天子，長幼有序，白雲千載。</p>"},
         {"\xE2[\xBA-\xBF]"},
         0},
    };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Structure : public ::testing::TestWithParam<Case> {};

}  // namespace

// The page rendered by the real wrapper into FOLDER/page.pdf and converted into FOLDER/book.epub;
// without its link record when `keepRecord` is false (the record renamed, so that Pdf2Epub finds
// none). Returns what went wrong, or nothing.
std::string MakeBookIn(const std::string& folder, const std::string& body, bool keepRecord) {
    const std::string html = folder + "/page.html", pdfPath = folder + "/page.pdf", epub = folder + "/book.epub";
    support::WriteFile(html, Page(body));
    auto render = support::RunProgram({std::string(PDF2EPUB_TOOL_DIR) + "/wkhtmltopdf", "--page-width", "148",
                                       "--page-height", "210", html, pdfPath});
    if (render.exitCode != 0) return "the wrapper failed: " + render.output;
    if (!keepRecord) {
        std::ifstream in(pdfPath, std::ios::binary);
        std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = pagerecord::kTreeEmbeddedName;
        std::string other = name;
        other.front() = 'x';  // as long as the name, so that no offset in the file moves
        if (support::Occurrences(pdf, name) == 0) return "the PDF carries no link record";
        for (size_t at = pdf.find(name); at != std::string::npos; at = pdf.find(name, at))
            pdf.replace(at, name.size(), other);
        support::WriteFile(pdfPath, pdf);
    }
    auto convert = support::RunProgram({support::Pdf2EpubPath(), pdfPath, epub});
    if (convert.exitCode != 0) return "Pdf2Epub failed: " + convert.output;
    return "";
}

void MakeBook(const support::TempDir& dir, const std::string& body, bool keepRecord) {
    ASSERT_EQ(MakeBookIn(dir.Path(), body, keepRecord), "");
}

bool WrapperBuilt() { return fs::exists(std::string(PDF2EPUB_TOOL_DIR) + "/wkhtmltopdf"); }

// How often each word (a run of letters and digits) occurs in the text of some XHTML.
std::map<std::string, int> Words(const std::string& xhtml) {
    const std::string text = std::regex_replace(xhtml, std::regex("<[^>]*>"), " ");
    std::map<std::string, int> words;
    const std::regex word("[A-Za-z0-9]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        ++words[it->str()];
    return words;
}

TEST_P(Structure, SurvivesTheChain) {
    const Case& c = GetParam();
    if (!WrapperBuilt()) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built in " << PDF2EPUB_TOOL_DIR;
    support::TempDir dir;
    MakeBook(dir, c.body, true);
    if (HasFatalFailure()) return;
    support::Epub epub(dir / "book.epub");
    ASSERT_TRUE(epub.Ok());
    const std::string xhtml = epub.SpineText();
    for (auto& pattern : c.expect)
        EXPECT_TRUE(std::regex_search(xhtml, std::regex(pattern))) << pattern << "\n" << xhtml;
    for (auto& pattern : c.refuse) {
        // One table at most: counted, since a pattern spanning the book recurses once per
        // character in std::regex and overflows the stack of a sanitized build.
        if (pattern == kTwoTables) {
            EXPECT_LE(support::Occurrences(xhtml, "<table"), 1) << xhtml;
            continue;
        }
        EXPECT_FALSE(std::regex_search(xhtml, std::regex(pattern))) << pattern << "\n" << xhtml;
    }

    // Every link leads to an element that is there.
    std::set<std::string> ids;
    std::regex id("id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(xhtml.begin(), xhtml.end(), id); it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1]);
    std::regex href("<a href=\"[^\"#]*#([^\"]+)\"");
    int links = 0;
    for (auto it = std::sregex_iterator(xhtml.begin(), xhtml.end(), href); it != std::sregex_iterator(); ++it, ++links)
        EXPECT_TRUE(ids.count((*it)[1])) << "link to a missing target: " << (*it)[0];
    EXPECT_EQ(links, c.links);
    const std::string nav = epub.Read("OEBPS/nav.xhtml");
    for (auto& pattern : c.nav) EXPECT_TRUE(std::regex_search(nav, std::regex(pattern))) << pattern << "\n" << nav;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Structure, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Every fixture's book passes epubcheck. The books are made again here, a few side by side, and
// checked in one run of the checker (its start costs more than checking them all); a copy of a
// book cut in half must fail there, so a checker that passes everything shows.
TEST(StructureBooks, PassEpubcheck) {
    if (!WrapperBuilt()) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built in " << PDF2EPUB_TOOL_DIR;
    const std::vector<Case> cases = Cases();
    support::TempDir dir;
    std::vector<std::string> folders, errors(cases.size()), books;
    for (const Case& c : cases) {
        folders.push_back(dir / c.name);
        fs::create_directory(folders.back());
        books.push_back(folders.back() + "/book.epub");
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> makers;
    for (int i = 0; i < 4; ++i)
        makers.emplace_back([&] {
            for (std::size_t k = next++; k < cases.size(); k = next++)
                errors[k] = MakeBookIn(folders[k], cases[k].body, true);
        });
    for (auto& maker : makers) maker.join();
    for (std::size_t k = 0; k < cases.size(); ++k) ASSERT_EQ(errors[k], "") << cases[k].name;

    const std::string damaged = dir / "damaged.epub";
    fs::copy_file(books.front(), damaged);
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    books.push_back(damaged);

    const std::vector<support::EpubCheckReport> reports = support::EpubCheck(books);
    ASSERT_EQ(reports.size(), books.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_TRUE(reports[k].passed) << cases[k].name << "\n" << reports[k].output;
    EXPECT_FALSE(reports.back().passed) << reports.back().output;
}

// Without the record the table's cells become paragraphs, as the page's geometry reads them,
// and every word of the page is in the book.
TEST(StructureWithoutRecord, TableBecomesParagraphsWithNoTextLost) {
    if (!WrapperBuilt()) GTEST_SKIP() << "the wkhtmltopdf wrapper is not built in " << PDF2EPUB_TOOL_DIR;
    support::TempDir dir;
    MakeBook(dir, TablePage(), false);
    if (HasFatalFailure()) return;
    const std::string xhtml = support::Epub(dir / "book.epub").SpineText();
    EXPECT_EQ(xhtml.find("<table"), std::string::npos) << xhtml;
    const std::map<std::string, int> book = Words(xhtml);
    for (const auto& [word, count] : Words(TablePage())) {
        const auto it = book.find(word);
        EXPECT_GE(it == book.end() ? 0 : it->second, count) << word << "\n" << xhtml;
    }
}
