// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering a page in parts: where the page may be split, the core slots the parts share,
// and the whole chain (wrapper, then Pdf2Epub) giving the same book in one part or four.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/CoreSlots.h"
#include "tests/support/EpubReader.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/wkhtmltopdf/PageSplit.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

const std::string kHead = "<html><head><title>T</title></head><body>\n";
const std::string kEnd = "</body></html>\n";

std::string Chapter(int n) {
    return "<div class=\"part newpage\" id=\"p" + std::to_string(n) + "\"><h2>Chapter " + std::to_string(n) +
           "</h2><p>Text of chapter " + std::to_string(n) + ".</p></div>\n";
}

// The body of each part without its head and the closing tags the split adds.
std::vector<std::string> Bodies(const std::vector<std::string>& parts) {
    std::vector<std::string> bodies;
    for (const std::string& part : parts) {
        const std::size_t start = part.find("<body>") + 6;
        bodies.push_back(part.substr(start, part.find("</body>") - start));
    }
    return bodies;
}

TEST(SplitPage, SplitsOnlyWhereAPrintedPageMayBegin) {
    const std::string chapters = Chapter(1) + Chapter(2) + Chapter(3) + Chapter(4);
    struct Case {
        const char* why;
        std::string html;
        int maxParts;
        std::size_t expected;
    };
    const Case cases[] = {
        {"four chapters, four parts", kHead + chapters + kEnd, 4, 4},
        {"never more parts than asked", kHead + chapters + kEnd, 2, 2},
        {"one part asked: the page as it is", kHead + chapters + kEnd, 1, 1},
        // A printed page may begin before any block of the body or of a <div>.
        {"no page break: between the blocks", kHead + "<p>a</p><p>b</p><p>c</p>" + kEnd, 4, 3},
        // Inside a list or a paragraph a new part would change what the renderer draws:
        // only after the list.
        {"break inside a list", kHead + "<ol><li>a</li><li class=\"newpage\">b</li></ol><p>c</p>" + kEnd, 4, 2},
        {"only inline elements inside a block", kHead + "<p>a<span>b</span><i>c</i><b>d</b></p>" + kEnd, 4, 1},
        {"break inside an unclosed paragraph", kHead + "<p>a<div class=\"newpage\">b</div>" + kEnd, 4, 1},
        {"a style that breaks the page counts too",
         kHead + "<div>a</div><div style=\"page-break-before: always\">b</div>" + kEnd, 4, 2},
        {"a page with its own base is left whole", "<html><head><base href=\"x/\"></head><body>" + chapters + kEnd, 4,
         1},
        // A part that draws nothing would add an empty page.
        {"breaks before anything is drawn",
         kHead + "<div class=\"newpage\"></div>\n<div class=\"newpage\"><p>a</p></div>" + kEnd, 4, 1},
        {"a break hidden in a comment is no break", kHead + "<p>a</p><!-- <div class=\"newpage\"> -->" + kEnd, 4, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> parts = wrapper::SplitPage(c.html, c.maxParts, "/book folder", 1);
        EXPECT_EQ(parts.size(), c.expected) << c.why;
    }
}

TEST(SplitPage, EachPartKeepsTheHeadFindsThePageFolderAndReopensItsContainers) {
    const std::string html =
        kHead + "<div class=\"book\" id=\"b\">\n<p>one</p>\n<div class=\"newpage\"></div><p>two</p>\n</div>\n" + kEnd;
    const std::vector<std::string> parts = wrapper::SplitPage(html, 2, "/books/a b", 1);
    ASSERT_EQ(parts.size(), 2u);
    for (const std::string& part : parts) {
        EXPECT_NE(part.find("<title>T</title>"), std::string::npos);
        EXPECT_NE(part.find("<base href=\"file:///books/a%20b/\">"), std::string::npos);
    }
    const std::vector<std::string> bodies = Bodies(parts);
    EXPECT_EQ(bodies[0], "\n<div class=\"book\" id=\"b\">\n<p>one</p>\n</div>\n");
    EXPECT_EQ(bodies[1], "<div class=\"book\" id=\"b\">\n<div class=\"newpage\"></div><p>two</p>\n</div>\n");
    EXPECT_EQ(wrapper::SplitPage(html, 2, "/books/a b", 1000).size(), 1u) << "too small to be worth a second part";
}

// A page of notes like a long classic's: 1,919 notes in one stretch without a page break,
// after a few short chapters. The parts are of similar size (none more than 1.5 times the
// average), each begins before a note (never inside one), and where a chapter begins near
// an even share the part begins with the chapter.
TEST(SplitPage, ALongStretchSplitsBetweenItsBlocksIntoEvenParts) {
    std::string body;
    for (int c = 1; c <= 3; ++c) body += Chapter(c);
    body += "<div class=\"part newpage\" id=\"notes\"><h2>Notes</h2>\n";
    for (int n = 1; n <= 1919; ++n) {
        const std::string number = std::to_string(n);
        body += "<p class=\"note\" id=\"note" + number + "\"><a href=\"#ref" + number + "\">" + number +
                "</a> The note's text, " + std::string(static_cast<std::size_t>(n % 7) * 9, 'x') +
                " in one paragraph.</p>\n";
    }
    body += "</div>\n";
    const std::string html = kHead + body + kEnd;
    const int maxParts = 8;
    const std::vector<std::string> bodies = Bodies(wrapper::SplitPage(html, maxParts, "/b", 1));
    ASSERT_EQ(bodies.size(), static_cast<std::size_t>(maxParts));
    std::size_t total = 0, largest = 0;
    for (std::size_t p = 0; p < bodies.size(); ++p) {
        total += bodies[p].size();
        largest = std::max(largest, bodies[p].size());
        if (p > 0) {
            // The notes' <div> opened again, then a whole note.
            EXPECT_EQ(bodies[p].find("<div class=\"part newpage\" id=\"notes\">\n<p class=\"note\""), 0u)
                << bodies[p].substr(0, 120);
        }
        if (p + 1 < bodies.size()) {
            EXPECT_NE(bodies[p].rfind("</p>\n</div>\n"), std::string::npos) << "part " << p << " ends inside a note";
        }
    }
    EXPECT_LE(largest, total / bodies.size() * 3 / 2);
    // Where the page starts a printed page of its own near the share (here at 45 % of the
    // work, for a share of 50 %), the part begins there, not at the nearest paragraph.
    auto paragraphs = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "<p>A paragraph of the chapter, of some length.</p>\n";
        return text;
    };
    const std::string twoChapters = kHead + "<div class=\"newpage\" id=\"a\">" + paragraphs(45) +
                                    "</div>\n<div class=\"newpage\" id=\"b\">" + paragraphs(55) + "</div>\n" + kEnd;
    const std::vector<std::string> halves = Bodies(wrapper::SplitPage(twoChapters, 2, "/b", 1));
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[1].find("<div class=\"newpage\" id=\"b\">"), 0u) << halves[1].substr(0, 80);
}

// A body of `kilobytes` KB of markup: chapters that start new printed pages, of paragraphs
// of about 500 bytes.
std::string PageOfSize(std::size_t kilobytes) {
    std::string body;
    int chapter = 0;
    while (body.size() + 600 < kilobytes * 1024) {
        body += "<div class=\"newpage\"><h2>Chapter " + std::to_string(++chapter) + "</h2>\n";
        for (int p = 0; p < 20 && body.size() + 600 < kilobytes * 1024; ++p)
            body += "<p>" + std::string(490, 'w') + "</p>\n";
        body += "</div>\n";
    }
    body += std::string(kilobytes * 1024 - body.size(), '\n');
    return kHead + body + kEnd;
}

// The parts a page is rendered in with the cores there are: none below the size where a
// split pays, then one per 32 KB of work, never more than the cores, none more than 1.5
// times the average.
TEST(SplitPage, PartsSizedForTheCoresThereAre) {
    struct Case {
        std::size_t kilobytes;
        int cores;
        std::size_t parts;
    };
    const Case cases[] = {
        {100, 15, 1},                                                          // a small book renders whole
        {127, 15, 1}, {128, 15, 4},  {140, 15, 4}, {210, 15, 6}, {210, 2, 2},  // two cores, two parts
        {210, 1, 1},  {840, 15, 15}, {840, 4, 4},
    };
    for (const Case& c : cases) {
        const std::string html = PageOfSize(c.kilobytes);
        const std::vector<std::string> bodies =
            Bodies(wrapper::SplitPage(html, c.cores, "/b", wrapper::kPartBytes, {}, wrapper::kMinSplitPageBytes));
        ASSERT_EQ(bodies.size(), c.parts) << c.kilobytes << " KB on " << c.cores << " cores";
        std::size_t total = 0, largest = 0;
        for (const std::string& body : bodies) {
            total += body.size();
            largest = std::max(largest, body.size());
        }
        EXPECT_LE(largest, total / bodies.size() * 3 / 2) << c.kilobytes << " KB on " << c.cores << " cores";
    }
}

TEST(SplitPage, ImagesWeighByTheirSize) {
    // Four chapters of equal markup, the first with a large picture: in two parts by markup
    // alone the split falls in the middle, with the picture's weight right after it.
    const std::string html = kHead + "<div class=\"newpage\"><p>one</p><img src=\"big.jpg\"></div>\n" + Chapter(2) +
                             Chapter(3) + Chapter(4) + kEnd;
    const auto sizes = [](const std::string& src) -> std::uintmax_t { return src == "big.jpg" ? 60000 : 0; };
    const std::vector<std::string> byMarkup = Bodies(wrapper::SplitPage(html, 2, "/b", 1));
    const std::vector<std::string> byWork = Bodies(wrapper::SplitPage(html, 2, "/b", 1, sizes));
    ASSERT_EQ(byMarkup.size(), 2u);
    ASSERT_EQ(byWork.size(), 2u);
    EXPECT_NE(byMarkup[0].find("Chapter 2"), std::string::npos);
    EXPECT_EQ(byWork[0].find("Chapter 2"), std::string::npos);
    EXPECT_NE(byWork[0].find("big.jpg"), std::string::npos);
}

TEST(CoreSlots, TakesEachSlotOnceAndGetsBackTheSlotOfAKilledHolder) {
    TempDir dir;
    const std::string folder = dir.Dir().string();
    ASSERT_TRUE(platform::CreateCoreSlots(folder, 2));
    EXPECT_EQ(platform::CountCoreSlots(folder), 2);

    platform::CoreSlot first;
    ASSERT_TRUE(first.TryTake(folder));
    // A process that takes the other slot and is then killed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        platform::CoreSlot mine;
        const char taken = mine.TryTake(folder) ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');
    platform::CoreSlot third;
    EXPECT_FALSE(third.TryTake(folder)) << "both slots are held";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(third.TryTake(folder)) << "the killed holder's slot came back";
    first.Release();
    platform::CoreSlot fourth;
    EXPECT_TRUE(fourth.TryTake(folder));
    close(ready[0]);
    close(ready[1]);
}

// A book made here: contents at the start linking to each chapter, chapters on new pages,
// links back and forth across chapters, a numbered list, italics and a long chapter that
// runs over several printed pages.
std::string MadeBook() {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Parts of a Book</title>\n"
        "<meta name=\"author\" content=\"A. Writer\">\n<style>body { font-family: \"DejaVu Serif\", serif; font-size: "
        "12pt; }"
        " p { margin: 0 0 0.6em 0; } h2 { font-size: 17pt; margin: 0.8em 0 0.5em 0; text-align: center; }"
        " .newpage { page-break-before: always; }</style>\n</head>\n<body>\n<div class=\"part\"><h2>Contents</h2>\n";
    const int chapters = 8;
    for (int c = 1; c <= chapters; ++c)
        page += "<p><a href=\"#ch" + std::to_string(c) + "\">Chapter " + std::to_string(c) + "</a></p>\n";
    page += "</div>\n";
    for (int c = 1; c <= chapters; ++c) {
        const std::string n = std::to_string(c);
        page += "<div class=\"part newpage\" id=\"p" + n + "\"><div id=\"ch" + n + "\"><h2>Chapter " + n + "</h2>\n";
        const int paragraphs = c == 3 ? 40 : 4 + c % 3;
        for (int p = 0; p < paragraphs; ++p) {
            page += "<p>Paragraph " + std::to_string(p) + " of chapter " + n + " tells of <i>things</i> in order";
            for (int w = 0; w < 20 + (p * 7 + c) % 30; ++w) page += " word" + std::to_string(w);
            page += ".</p>\n";
        }
        if (c == 2) page += "<p>See <a href=\"#ch7\">the seventh chapter</a> for the end.</p>\n";
        if (c == 7) page += "<p>Back to <a href=\"#ch2\">the second chapter</a>.</p>\n";
        if (c == 5) page += "<ol><li>first item</li><li>second item</li><li>third item</li></ol>\n";
        page += "</div></div>\n";
    }
    return page + "</body>\n</html>\n";
}

// The EPUB's files, with the identifier and time stamp that differ between any two runs
// taken out.
std::map<std::string, std::string> EpubContents(const std::string& path) {
    std::map<std::string, std::string> files;
    const support::Epub epub(path);
    if (!epub.Ok()) return files;
    const std::regex varying("urn:uuid:[0-9a-f-]+|<meta property=\"dcterms:modified\">[^<]*</meta>");
    for (const std::string& name : epub.Names()) files[name] = std::regex_replace(epub.Read(name), varying, "");
    return files;
}

TEST(RenderParts, OneOrFourPartsMakeTheSameBook) {
    TempDir dir;
    const fs::path page = dir.Dir() / "book" / "book.html";
    fs::create_directories(page.parent_path());
    WriteFile(page, MadeBook());
    std::map<int, std::map<std::string, std::string>> books;
    for (const int parts : {1, 4}) {
        const fs::path pdf = dir.Dir() / ("book" + std::to_string(parts) + ".pdf");
        const fs::path epub = dir.Dir() / ("book" + std::to_string(parts) + ".epub");
        const RunResult render = RunProgram({(CoreDir() / "wkhtmltopdf").string(), "--page-width", "105",
                                             "--page-height", "148", page.string(), pdf.string()},
                                            300, {"TOMEWRIGHT_RENDER_PARTS=" + std::to_string(parts)});
        ASSERT_TRUE(fs::exists(pdf)) << render.err;
        EXPECT_EQ(render.err.find("rendered in 4 parts") != std::string::npos, parts == 4) << render.err;
        const RunResult convert = RunProgram({(CoreDir() / "Pdf2Epub").string(), pdf.string(), epub.string()});
        ASSERT_EQ(convert.exitCode, 0) << convert.err;
        books[parts] = EpubContents(epub.string());
    }
    ASSERT_FALSE(books[1].empty());
    // What is compared holds the book: its chapters, their contents entries and the links.
    std::string all;
    for (const auto& [name, text] : books[1]) all += text;
    for (const char* expected : {"Chapter 8", "Paragraph 39 of chapter 3", "third item", "the seventh chapter"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected;
    EXPECT_GE(support::Occurrences(all, "<a href=\""), 10);

    ASSERT_EQ(books[1].size(), books[4].size());
    for (const auto& [name, text] : books[1]) {
        ASSERT_EQ(books[4].count(name), 1u) << name;
        EXPECT_EQ(books[4][name], text) << name << " differs between one part and four";
    }
}

// In a batch the wrapper renders in parts only on cores that are free when it starts: with
// the batch's other slot held by another book it renders whole (a part that waited for that
// core would only add a renderer start and the join); with it free it takes it for a second
// part and gives it back when done. The page is large enough to be split without forcing.
TEST(RenderParts, TakesOnlyTheCoresThatAreFreeWhenItStarts) {
    TempDir dir;
    const fs::path page = dir.Dir() / "book" / "book.html";
    fs::create_directories(page.parent_path());
    std::string html = "<html><head><title>Long</title></head><body>\n";
    for (int c = 1; c <= 24; ++c) {
        html += "<div class=\"newpage\"><h2>Chapter " + std::to_string(c) + "</h2>\n";
        for (int p = 0; p < 30; ++p) {
            html += "<p>Paragraph " + std::to_string(p);
            for (int w = 0; w < 50; ++w) html += " word";
            html += ".</p>\n";
        }
        html += "</div>\n";
    }
    WriteFile(page, html + "</body></html>\n");
    const fs::path slots = dir.Dir() / "slots";
    fs::create_directories(slots);
    ASSERT_TRUE(platform::CreateCoreSlots(slots.string(), 2));
    platform::CoreSlot bookCore;  // the core the batch gave this book
    ASSERT_TRUE(bookCore.TryTake(slots.string()));

    for (const bool otherBookRunning : {true, false}) {
        SCOPED_TRACE(otherBookRunning ? "the other slot held" : "the other slot free");
        platform::CoreSlot otherBook;
        if (otherBookRunning) {
            ASSERT_TRUE(otherBook.TryTake(slots.string()));
        }
        const fs::path pdf = dir.Dir() / (otherBookRunning ? "held.pdf" : "free.pdf");
        const RunResult render = RunProgram({(CoreDir() / "wkhtmltopdf").string(), page.string(), pdf.string()}, 300,
                                            {std::string(platform::kCoreSlotsVariable) + "=" + slots.string()});
        ASSERT_TRUE(fs::exists(pdf)) << render.err;
        EXPECT_EQ(render.err.find("rendered in 2 parts") != std::string::npos, !otherBookRunning) << render.err;
        EXPECT_EQ(render.err.find("rendered in"), render.err.find("rendered in 2 parts")) << render.err;
        if (!otherBookRunning) {
            platform::CoreSlot afterwards;
            EXPECT_TRUE(afterwards.TryTake(slots.string())) << "the second part's core was not given back";
        }
    }
}

}  // namespace
