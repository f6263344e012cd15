// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the EPUB in place: replace only when allowed, never a half-written file, no
// hidden temporary file left, and the leftovers of dead instances removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "pipeline/OutputPublisher.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

struct PublishCase {
    const char* name;
    bool targetExists;
    bool replace;
    PublishResult expected;
    const char* expectedContent;
};

TEST(Publish, ReplacesOnlyWhenAllowedAndLeavesNoTemporaryFile) {
    const PublishCase cases[] = {
        {"new file, keep policy", false, false, PublishResult::Published, "new"},
        {"new file, replace allowed", false, true, PublishResult::Published, "new"},
        {"a file appeared meanwhile, keep policy", true, false, PublishResult::TargetTaken, "other"},
        {"existing file, replace allowed", true, true, PublishResult::Published, "new"},
    };
    for (const PublishCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root("tw-publish");
        std::filesystem::create_directories(root / "out");
        WriteFile(root / "result.epub", "new");
        if (c.targetExists) WriteFile(root / "out/book.epub", "other");
        std::string problem;
        EXPECT_EQ(c.expected, PublishFile(root / "result.epub", root / "out/book.epub", c.replace, problem));
        EXPECT_EQ(c.expectedContent, ReadFile(root / "out/book.epub"));
        EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
        EXPECT_EQ("", problem);
    }
}

TEST(Publish, FailureGivesTheSystemsReasonAndChangesNothing) {
    TempDir root("tw-publish");
    WriteFile(root / "result.epub", "new");
    std::string problem;
    EXPECT_EQ(PublishResult::Failed, PublishFile(root / "result.epub", root / "missing/book.epub", false, problem));
    EXPECT_EQ("No such file or directory", problem);
    std::filesystem::create_directories(root / "out/book.epub");
    EXPECT_EQ(PublishResult::Failed, PublishFile(root / "result.epub", root / "out/book.epub", true, problem));
    EXPECT_EQ("Is a directory", problem);
    EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
}

// A dead instance's hidden temporary files go; a running one's, and the user's own
// files that merely look alike, stay.
TEST(Publish, StaleTemporariesOfDeadInstancesAreRemoved) {
    TempDir root("tw-publish");
    const char* stale[] = {".book.epub.tomewright-123-0.tmp", ".tomewright-4-17.tmp"};
    const char* kept[] = {".book.epub.4242.0.tmp", ".notes.tmp", "book.epub.tomewright-1-2.tmp", ".x.tomewright-12.tmp",
                          "book.epub"};
    for (const char* name : stale) WriteFile(root / name, "left");
    for (const char* name : kept) WriteFile(root / name, "user");
    std::string held = root / ".other.epub.tomewright-99-1.tmp";
    WriteFile(held, "being written");
    int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(fd, LOCK_EX));

    RemoveStaleTemporaries(root.Path());
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert(".other.epub.tomewright-99-1.tmp");
    EXPECT_EQ(expected, ListFolder(root.Path()));
    close(fd);
}

}  // namespace
