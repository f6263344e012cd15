// SPDX-License-Identifier: GPL-3.0-or-later
// mobi2html's reading of the book's metadata and index: contributors' roles, a description
// as text, the index's entries and what a book without one gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/mobi2html/BookIndex.h"
#include "tools/mobi2html/BookMetadata.h"
#include "tools/mobi2html/BookSource.h"

using namespace mobi2html;

TEST(BookMetadata, ContributorRolesFromTheirText) {
    const struct {
        const char* text;
        const char* name;
        const char* role;
    } cases[] = {
        {"Tr Anslator (translator)", "Tr Anslator", "trl"},
        {"Ill Ustrator [ill]", "Ill Ustrator", "ill"},
        {"Translated by Constance Garnett", "Constance Garnett", "trl"},
        {"Ed Itor (Editor)", "Ed Itor", "edt"},
        {"Plain Name", "Plain Name", ""},
        {"Name (1850-1920)", "Name (1850-1920)", ""},  // not a role: the text stays whole
        {"  Spaced  ", "Spaced", ""},
    };
    for (const auto& c : cases) {
        const pagerecord::Person p = ContributorFromText(c.text);
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.role, c.role) << c.text;
    }
    EXPECT_EQ(PlainTextOfHtml("<p>A <i>fine</i>\n book &amp; more</p><script>x</script><p>Next</p>"),
              "A fine book & more Next");
    EXPECT_EQ(PlainTextOfHtml("No markup  at all"), "No markup at all");
}

TEST(BookMetadata, TheIndexAndABookWithoutOne) {
    tooltest::TempDir temp;
    testsupport::MobiBook book = testsupport::SampleBook();
    const std::filesystem::path plain = temp.Dir() / "plain.mobi";
    ASSERT_TRUE(testsupport::WriteMobiFile(plain, book));
    std::string reason;
    auto source = BookSource::Open(plain.string(), reason);
    ASSERT_TRUE(source) << reason;
    EXPECT_TRUE(ReadBookIndex(*source, {"p0"}).empty());

    // An index whose depths skip a level is read with no level skipped.
    book.index = {{1, "First", "<h1>"}, {3, "Too deep", "<h2>Chapter One"}, {1, "Last", "<h2>Chapter Two"}};
    const std::filesystem::path indexed = temp.Dir() / "indexed.mobi";
    ASSERT_TRUE(testsupport::WriteMobiFile(indexed, book));
    source = BookSource::Open(indexed.string(), reason);
    ASSERT_TRUE(source) << reason;
    // With no id of its own in the page, each entry leads to the start of its part.
    const auto entries = ReadBookIndex(*source, {"p0"});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "First");
    EXPECT_EQ(entries[1].depth, 2);
    EXPECT_EQ(entries[2].depth, 1);
    EXPECT_EQ(entries[2].title, "Last");
    for (const auto& e : entries) EXPECT_EQ(e.target, "p0") << e.title;
    EXPECT_EQ(PageIds("<a id=\"x\"></a><p class=\"c\" id=\"y\">"), (std::set<std::string>{"x", "y"}));
}
