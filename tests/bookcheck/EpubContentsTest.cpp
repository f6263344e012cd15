// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an EPUB for the check: where its references lead, whether it is an EPUB a reader
// could open at all, and the limits within which it is read.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/bookcheck/ZipWriter.h"
#include "bookcheck/EpubContents.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

using Entries = std::map<std::string, std::string>;

// The default limits with one change made.
template <typename Change>
bookcheck::EpubLimits LimitsWith(Change change) {
    bookcheck::EpubLimits changed;
    change(changed);
    return changed;
}

using bookcheck_test::WriteZip;

std::string Xhtml(const std::string& body) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

// A package in OEBPS/ whose reading order is the given documents, with a navigation document.
Entries Package(const std::vector<std::pair<std::string, std::string>>& documents) {
    std::string items, refs;
    Entries entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
         "version=\"1.0\"><rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
         "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {"OEBPS/nav.xhtml", Xhtml("<nav xmlns:epub=\"http://www.idpf.org/2007/ops\" epub:type=\"toc\"><ol><li>"
                                  "<a href=\"text/ch%201.xhtml\">One</a></li></ol></nav>")},
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::string id = "d" + std::to_string(i);
        items += "<item id=\"" + id + "\" href=\"" + documents[i].first + "\" media-type=\"application/xhtml+xml\"/>";
        refs += "<itemref idref=\"" + id + "\"/>";
        entries["OEBPS/" + documents[i].second] = "";
    }
    entries["OEBPS/content.opf"] =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><manifest>"
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>" +
        items + "</manifest><spine>" + refs + "</spine></package>";
    return entries;
}

class EpubContentsTest : public testing::Test {
protected:
    bookcheck::EpubFigures Read(const Entries& entries, const bookcheck::EpubLimits& limits = {}, int threads = 1) {
        WriteZip(m_epub, entries);
        bookcheck::EpubFigures figures;
        bookcheck::ReadEpub(m_epub, figures, limits, nullptr, threads);
        return figures;
    }

    TempDir m_folder{"tw-epub"};
    std::string m_epub = m_folder / "book.epub";
};

// Each link of a chapter whose file name holds a space, one at a time: whether it leads to
// an id that is there.
TEST_F(EpubContentsTest, ReferencesLeadWhereAReaderGoes) {
    struct Case {
        const char* href;
        int resolved;  // internal links that lead somewhere
        int broken;
    };
    const Case cases[] = {
        {"#here", 1, 0},
        {"ch%201.xhtml#here", 1, 0},            // escaped file name
        {"ch 1.xhtml#here", 1, 0},              // unescaped, as some writers leave it
        {"#h%65re", 1, 0},                      // escaped fragment
        {"../notes.xhtml#n1", 1, 0},            // up one folder
        {"./../text/../notes.xhtml#n1", 1, 0},  // dots taken out
        {"/OEBPS/notes.xhtml#n1", 1, 0},        // from the top of the package
        {"../notes.xhtml#missing", 0, 1},       // an id that is not there
        {"../../../notes.xhtml#n1", 0, 1},      // climbs out of the package
        {"missing.xhtml", 0, 1},                // a file that is not there
        {"https://example.org/#n1", 0, 0},      // leaves the package: not an internal link
        {"mailto:someone@example.org", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        Entries entries = Package({{"text/ch%201.xhtml", "text/ch 1.xhtml"}});
        entries["OEBPS/text/ch 1.xhtml"] =
            Xhtml(std::string("<p id=\"here\">one <a href=\"") + c.href + "\">link</a></p>");
        entries["OEBPS/notes.xhtml"] = Xhtml("<p id=\"n1\">note</p>");
        const bookcheck::EpubFigures figures = Read(entries);
        EXPECT_TRUE(figures.bReadable);
        EXPECT_EQ(c.resolved, figures.nLinksResolved);
        EXPECT_EQ(c.broken, figures.nBrokenLinks);  // the contents' one link always resolves
        EXPECT_EQ(1, figures.nContentsEntries);
        EXPECT_EQ("", figures.limit);
    }
}

TEST_F(EpubContentsTest, OnlyAnEpubWithAReadablePackageIsReadable) {
    Entries good = Package({{"text/ch%201.xhtml", "text/ch 1.xhtml"}});
    good["OEBPS/text/ch 1.xhtml"] = Xhtml("<p>one</p>");
    Entries noContainer = good;
    noContainer.erase("META-INF/container.xml");
    Entries noPackage = good;
    noPackage.erase("OEBPS/content.opf");
    Entries brokenPackage = good;
    brokenPackage["OEBPS/content.opf"] = "<package";
    const struct {
        const char* why;
        Entries entries;
        bool readable;
    } cases[] = {
        {"a good EPUB", good, true},
        {"no container", noContainer, false},
        {"no package document", noPackage, false},
        {"a package document that is not XML", brokenPackage, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.readable, Read(c.entries).bReadable) << c.why;

    WriteFile(m_epub, "<html><body>no ZIP at all</body></html>");
    bookcheck::EpubFigures figures;
    bookcheck::ReadEpub(m_epub, figures);
    EXPECT_FALSE(figures.bReadable);
}

// Small limits, each passed by a little: the reading stops there, says which limit stopped
// it, and the EPUB is still one a reader could open.
TEST_F(EpubContentsTest, ReadingStopsAtEachLimit) {
    // Ten ids, and text enough to make each document the largest entry.
    std::string tenIds = "<p>" + std::string(2000, 'w') + "</p>";
    for (int i = 0; i < 10; ++i) tenIds += "<p id=\"i" + std::to_string(i) + "\">w</p>";
    Entries entries = Package({{"a.xhtml", "a.xhtml"}, {"b.xhtml", "b.xhtml"}});
    entries["OEBPS/a.xhtml"] = Xhtml(tenIds);
    entries["OEBPS/b.xhtml"] = Xhtml(tenIds);
    const uint64_t documentBytes = entries["OEBPS/a.xhtml"].size();
    uint64_t allBytes = 0;  // every entry is read once: the last one passes this limit
    for (const auto& entry : entries) allBytes += entry.second.size();
    const struct {
        const char* why;
        bookcheck::EpubLimits limits;
        std::string limit;
    } cases[] = {
        {"within every limit", {}, ""},
        {"one document too large", LimitsWith([&](auto& l) { l.nMaxDocumentBytes = documentBytes - 1; }),
         "a document is larger than " + std::to_string(documentBytes - 1) + " bytes"},
        {"the documents too large together", LimitsWith([&](auto& l) { l.nMaxTotalBytes = allBytes - 1; }),
         "the documents are larger than " + std::to_string(allBytes - 1) + " bytes together"},
        {"too many ids in one document", LimitsWith([](auto& l) { l.nMaxDocumentIds = 9; }),
         "a document holds more than 9 ids"},
        {"too many ids together", LimitsWith([](auto& l) { l.nMaxTotalIds = 15; }),
         "the documents hold more than 15 ids together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const bookcheck::EpubFigures figures = Read(entries, c.limits);
        EXPECT_TRUE(figures.bReadable);
        EXPECT_EQ(c.limit, figures.limit);
        const bool said = std::find(figures.problems.begin(), figures.problems.end(),
                                    "not checked whole: " + c.limit) != figures.problems.end();
        EXPECT_EQ(!c.limit.empty(), said);
    }
}

// The text documents read on several threads: every figure as on one, also where a limit
// ends the reading part of the way, an ill-formed document counts its bytes twice, or a
// document of the reading order is missing.
TEST_F(EpubContentsTest, ThreadsChangeNoFigure) {
    std::vector<std::pair<std::string, std::string>> documents;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "c" + std::to_string(i) + ".xhtml";
        documents.push_back({name, name});
    }
    Entries entries = Package(documents);
    for (int i = 0; i < 12; ++i) {
        const std::string next = "c" + std::to_string((i + 1) % 12) + ".xhtml";
        std::string body = "<h2 id=\"top\">Chapter " + std::to_string(i) + "</h2><p id=\"p" + std::to_string(i) +
                           "\">words of chapter " + std::to_string(i) + "<br/>and a second line</p>";
        body += "<p><a href=\"" + next + "#top\">next</a> <a href=\"" + next + "#gone\">gone</a></p>";
        body += "<img src=\"pic" + std::to_string(i % 3) + ".png\"/><ul><li>an item</li></ul>";
        body += std::string(static_cast<size_t>(100 * i), ' ');
        entries["OEBPS/c" + std::to_string(i) + ".xhtml"] = Xhtml(body);
    }
    entries["OEBPS/c5.xhtml"] = Xhtml("<p>unclosed <b>bold</p>");  // ill-formed
    entries.erase("OEBPS/c7.xhtml");                               // missing
    entries["OEBPS/pic0.png"] = entries["OEBPS/pic1.png"] = "png";
    uint64_t allBytes = 0;
    for (const auto& entry : entries) allBytes += entry.second.size();
    const struct {
        const char* why;
        bookcheck::EpubLimits limits;
    } cases[] = {
        {"within every limit", {}},
        {"the documents too large together, half way", LimitsWith([&](auto& l) { l.nMaxTotalBytes = allBytes / 2; })},
        {"the ill-formed document's second reading passes the limit",
         LimitsWith([&](auto& l) { l.nMaxTotalBytes = allBytes - 200; })},
        {"a large document", LimitsWith([&](auto& l) { l.nMaxDocumentBytes = entries["OEBPS/c9.xhtml"].size() - 1; })},
        {"too many ids together", LimitsWith([](auto& l) { l.nMaxTotalIds = 9; })},
    };
    for (const auto& c : cases) {
        const bookcheck::EpubFigures one = Read(entries, c.limits, 1);
        if (std::string(c.why) == "within every limit") {
            EXPECT_EQ("", one.limit);
            EXPECT_EQ(8, one.nLinksResolved);  // ten chapters link on, two of them to c5 (no ids) or c7 (missing)
            EXPECT_EQ(1, one.nContentsEntries);
            EXPECT_EQ(2, one.nImages);
            EXPECT_EQ(10, one.blocks.count[BLOCK_LIST_ITEM]);
        } else {
            EXPECT_NE("", one.limit) << c.why;
        }
        for (const int threads : {2, 4, 16}) {
            SCOPED_TRACE(std::string(c.why) + ", " + std::to_string(threads) + " threads");
            const bookcheck::EpubFigures many = Read(entries, c.limits, threads);
            EXPECT_EQ(one.words, many.words);
            EXPECT_EQ(one.nLinksResolved, many.nLinksResolved);
            EXPECT_EQ(one.nBrokenLinks, many.nBrokenLinks);
            EXPECT_EQ(one.nImages, many.nImages);
            EXPECT_EQ(one.nContentsEntries, many.nContentsEntries);
            EXPECT_EQ(one.blocks.count, many.blocks.count);
            EXPECT_EQ(one.blocks.lineBreaks, many.blocks.lineBreaks);
            EXPECT_EQ(one.problems, many.problems);
            EXPECT_EQ(one.bReadable, many.bReadable);
            EXPECT_EQ(one.limit, many.limit);
        }
    }
}

}  // namespace
