// SPDX-License-Identifier: GPL-3.0-or-later
// What the check reads from the book's page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bookcheck/BookPage.h"

namespace {

// Counts the headings of small pages, to pin down when a chapter's number and the title after it
// are taken as one. HeadingsOf wraps a body in a page, has ReadBookPage fill fresh figures, and
// deletes the file again; the process id in its name keeps test runs side by side apart. An
// unreadable page gives -1, which no expected count can equal.
int HeadingsOf(const std::string& body) {
    const std::filesystem::path page =
        std::filesystem::temp_directory_path() / ("bookpage-" + std::to_string(::getpid()) + ".html");
    std::ofstream(page) << "<html><body>" << body << "</body></html>";
    bookcheck::PageFigures figures;
    std::string problem;
    const bool read = bookcheck::ReadBookPage(page.string(), figures, problem);
    std::filesystem::remove(page);
    return read ? figures.nHeadings : -1;
}

}  // namespace

TEST(BookPage, AChaptersNumberAndTheTitleBelowItAreOneHeading) {
    // In the second case four heading tags make 2 headings, as "IV." with its full stop still
    // pairs.
    const std::pair<const char*, int> cases[] = {
        {"<h1>Book</h1><h2>I</h2><p> </p><h3>Down the Rabbit-Hole</h3><p>Text</p>", 2},
        {"<h2>IV.</h2><h3>The Tearoom</h3><h2>V</h2><h3>Art</h3>", 2},
        {"<h2>I</h2><p>Text between</p><h3>Title</h3>", 2},         // text between: two headings
        {"<h2>I</h2><p><img src=\"a.png\"></p><h3>Title</h3>", 2},  // an image between
        {"<h2>I</h2><h2>II</h2>", 2},                               // the same level
        {"<h1>Part One</h1><h2>Chapter</h2>", 2},                   // not a bare number
        {"<h2>Imprint</h2><h2>Contents</h2>", 2},
    };
    for (const auto& [body, headings] : cases) EXPECT_EQ(HeadingsOf(body), headings) << body;
}
