// SPDX-License-Identifier: GPL-3.0-or-later
// Joining the parts' PDFs: the document information added in the join's one write gives
// what a join followed by a second write with the information gave; parts that come in any
// order join in their own order; a part that is missing or unreadable fails the join with
// its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/PdfFixture.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/wkhtmltopdf/PdfJoin.h"
#include "tools/wkhtmltopdf/PdfMetadata.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// A PDF as the renderer writes a part: pages that take their font from the page tree (so a
// copied page must take it along), an empty text for a page that draws nothing, and the
// renderer's own document information.
std::string PartPdf(const std::vector<std::string>& pageTexts) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",  // the page tree, below
                                        "<< /Producer (The renderer) /Title (old title) >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const std::string& text : pageTexts) {
        const std::string content = text.empty() ? "" : "BT /F1 12 Tf 20 300 Td (" + text + ") Tj ET";
        const std::size_t contents = objects.size() + 2;
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += std::to_string(objects.size() - 1) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageTexts.size()) +
                 " /MediaBox [0 0 300 400] /Resources << /Font << /F1 4 0 R >> >> >>";
    return fixture::PdfOfObjects(objects, "/Root 1 0 R /Info 3 0 R");
}

// Three parts: the second begins with the empty page the renderer makes for a page break at
// the start of a document, which the join leaves out.
std::vector<std::string> WriteParts(const fs::path& folder) {
    const std::vector<std::vector<std::string>> texts = {{"one", "two"}, {"", "three"}, {"four"}};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        paths.push_back((folder / ("part-" + std::to_string(i) + ".pdf")).string());
        WriteFile(paths.back(), PartPdf(texts[i]));
    }
    return paths;
}

wrapper::DocumentInfo Info() {
    wrapper::DocumentInfo info;
    info.book.title = "Joined (in) one";
    info.book.creators = {{"A. Writer", "aut", "Writer, A."}};
    info.book.language = "en";
    info.book.identifier = "urn:isbn:9780000000002";
    info.embedded = {{"record.txt", "the page's record"}, {"images/00001/a.jpg", std::string(300, 'x')}};
    return info;
}

// What the readers of the PDF see: the document information, the XMP packet, the embedded
// files and their contents, and the text page by page.
std::string Shown(const fs::path& pdf, const fs::path& scratch) {
    std::string shown;
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"/usr/bin/pdfinfo", "-custom", pdf.string()},
                                                 {"/usr/bin/pdfinfo", "-meta", pdf.string()},
                                                 {"/usr/bin/pdfdetach", "-list", pdf.string()},
                                                 {"/usr/bin/pdftotext", pdf.string(), "-"}}) {
        const RunResult run = RunProgram(argv);
        EXPECT_EQ(run.exitCode, 0) << argv[0] << ": " << run.err;
        shown += run.out + "\n";
    }
    // Each embedded file by its number (their names hold folders, which -saveall refuses).
    fs::create_directories(scratch);
    const int count = std::atoi(RunProgram({"/usr/bin/pdfdetach", "-list", pdf.string()}).out.c_str());
    EXPECT_GT(count, 0);
    for (int i = 1; i <= count; ++i) {
        const fs::path saved = scratch / std::to_string(i);
        const RunResult run =
            RunProgram({"/usr/bin/pdfdetach", "-save", std::to_string(i), "-o", saved.string(), pdf.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        shown += std::to_string(i) + ": " + ReadFile(saved) + "\n";
    }
    return shown;
}

TEST(PdfJoin, InformationInTheJoinGivesWhatASecondWriteGave) {
    TempDir dir;
    const std::vector<std::string> parts = WriteParts(dir.Dir());
    const wrapper::DocumentInfo info = Info();
    const fs::path twoWrites = dir.Dir() / "two-writes.pdf";
    const fs::path oneWrite = dir.Dir() / "one-write.pdf";
    std::string error;
    ASSERT_TRUE(wrapper::JoinPdfs(parts, twoWrites.string(), error)) << error;
    ASSERT_TRUE(wrapper::WriteDocumentInfo(twoWrites.string(), info, error)) << error;
    ASSERT_TRUE(wrapper::JoinPdfs(parts, oneWrite.string(), error, &info)) << error;

    const std::string expected = Shown(twoWrites, dir.Dir() / "files-two");
    const std::string got = Shown(oneWrite, dir.Dir() / "files-one");
    EXPECT_EQ(got, expected);
    // What was compared holds the join and the information.
    for (const char* part :
         {"Title:           Joined (in) one\n", "Author:          A. Writer\n", "Producer:        The renderer\n",
          "Writer, A.", "record.txt", "the page's record", "one\n\n\ftwo\n\n\fthree\n\n\ffour"}) {
        EXPECT_NE(got.find(part), std::string::npos) << part << "\n" << got;
    }
}

// The parts' PDFs come as their renderers end, in any order, and the document information
// while they come: the pages are in the parts' order all the same.
TEST(PdfJoiner, PartsInAnyOrderJoinInTheirOrder) {
    TempDir dir;
    const std::vector<std::string> parts = WriteParts(dir.Dir());
    const std::vector<std::vector<std::size_t>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const std::vector<std::size_t>& order : orders) {
        const std::string name = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        SCOPED_TRACE("parts in the order " + name);
        std::promise<wrapper::DocumentInfo> info;
        wrapper::PdfJoiner joiner(parts.size(), info.get_future());
        joiner.PartReady(order[0], parts[order[0]]);
        info.set_value(Info());
        joiner.PartReady(order[1], parts[order[1]]);
        joiner.PartReady(order[2], parts[order[2]]);
        const fs::path joined = dir.Dir() / (name + ".pdf");
        std::string error;
        ASSERT_TRUE(joiner.Finish(joined.string(), nullptr, error)) << error;
        const RunResult text = RunProgram({"/usr/bin/pdftotext", joined.string(), "-"});
        EXPECT_EQ(text.out, "one\n\n\ftwo\n\n\fthree\n\n\ffour\n\n\f");
        const RunResult shown = RunProgram({"/usr/bin/pdfinfo", joined.string()});
        EXPECT_NE(shown.out.find("Title:           Joined (in) one\n"), std::string::npos) << shown.out;
    }
}

TEST(PdfJoiner, AMissingOrUnreadablePartFailsWithItsCause) {
    TempDir dir;
    const std::vector<std::string> parts = WriteParts(dir.Dir());
    const fs::path garbage = dir.Dir() / "garbage.pdf";
    WriteFile(garbage, "not a PDF at all");
    struct Case {
        const char* why;
        std::vector<std::string> given;  // "" for a part never given
        const char* cause;
    };
    const Case cases[] = {
        {"a part never given", {parts[0], "", parts[2]}, "missing"},
        {"a part that is no PDF", {parts[0], garbage.string(), parts[2]}, "garbage.pdf"},
        {"the first part no PDF", {garbage.string(), parts[1], parts[2]}, "garbage.pdf"},
        {"a part gone", {parts[0], (dir.Dir() / "gone.pdf").string(), parts[2]}, "gone.pdf"},
    };
    for (const Case& c : cases) {
        wrapper::PdfJoiner joiner(c.given.size());
        for (std::size_t i = 0; i < c.given.size(); ++i) {
            if (!c.given[i].empty()) joiner.PartReady(i, c.given[i]);
        }
        const fs::path joined = dir.Dir() / "joined.pdf";
        std::string error;
        EXPECT_FALSE(joiner.Finish(joined.string(), nullptr, error)) << c.why;
        EXPECT_EQ(error.find("cannot join the rendered parts: "), 0u) << c.why << ": " << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.why << ": " << error;
    }
}

}  // namespace
