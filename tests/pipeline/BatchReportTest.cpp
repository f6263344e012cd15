// The batch report: a page a browser's parser reads without an error, one row per book,
// the books with warnings first, names that are not markup, and the same as JSON.
#include <gtest/gtest.h>

#include "pipeline/BatchReport.h"
#include "tests/support/ReportPage.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

ConvertItem Item(const std::string& source, int32_t state, const std::string& reason = {}) {
    ConvertItem item;
    item.strSource = source;
    item.strOutput = "/out/" + source.substr(source.rfind('/') + 1) + ".epub";
    item.nState = state;
    item.strReason = reason;
    if (state == STATE_FINISHED) {
        item.check.bChecked = true;
        item.check.nBookWords = item.check.nWordsFound = 100;
        item.nConvertMs = 2500;
    }
    return item;
}

TEST(BatchReport, OneRowPerBookWarningsFirst) {
    std::vector<ConvertItem> items = {Item("/books/clean.mobi", STATE_FINISHED),
                                      Item("/books/broken.mobi", STATE_FAILED, "the book is DRM-protected"),
                                      Item("/books/<b>&\"odd\xff.mobi", STATE_FINISHED),
                                      Item("/books/never.mobi", STATE_NONE)};
    items[2].check.nWordsFound = 96;
    items[2].bWarning = true;
    items[2].strWarning = DescribeCheck(items[2].check);

    TempDir dir("report");
    std::string problem;
    ASSERT_TRUE(WriteBatchReport(dir / "report.html", items, problem)) << problem;
    ASSERT_TRUE(WriteBatchReport(dir / "report.JSON", items, problem)) << problem;

    const reportpage::ParsedPage page = reportpage::ParseReport(dir / "report.html");
    EXPECT_TRUE(page.bClean);
    ASSERT_EQ(page.rows.size(), items.size());
    // The name is text, not markup; a byte that is no UTF-8 is shown as a replacement.
    EXPECT_EQ(page.rows[0][0], "<b>&\"odd\xEF\xBF\xBD.mobi");
    EXPECT_EQ(page.rows[0][1], "Finished (warning)");
    EXPECT_EQ(page.rows[0][2], "96 % of the text");
    EXPECT_EQ(page.rows[1][0], "broken.mobi");
    EXPECT_EQ(page.rows[1][2], "the book is DRM-protected");
    EXPECT_EQ(page.rows[2][0], "clean.mobi");
    EXPECT_EQ(page.rows[2][3], "all text");
    EXPECT_EQ(page.rows[3][1], "Not converted");
    EXPECT_TRUE(reportpage::JsonHasBooks(dir / "report.JSON", items.size()));
    // The JSON report is JSON whatever the name's case; the page is not.
    EXPECT_EQ(ReadFile(dir / "report.JSON").front(), '{');
}

TEST(BatchReport, UnwritablePlaceSaysWhyAndLeavesNothing) {
    TempDir dir("report");
    std::string problem;
    EXPECT_FALSE(WriteBatchReport(dir / "missing/report.html", {Item("/b/a.mobi", STATE_FINISHED)}, problem));
    EXPECT_EQ(problem, "No such file or directory");
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

}  // namespace
