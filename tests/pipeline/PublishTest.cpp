// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the EPUB in place: replace only when allowed, never a half-written file, no
// hidden temporary file left, and the leftovers of dead instances removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "pipeline/OutputPublisher.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

struct PublishCase {
    const char* name;
    bool targetExists;
    bool replace;
    PublishResult expected;
    // What the target must hold after the call: "new" from the result file, or "other" when the
    // existing file had to survive.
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
        // Made before the call, this plays a file that took the target name first. With replace
        // false the outcome must be TargetTaken, not Failed.
        if (c.targetExists) WriteFile(root / "out/book.epub", "other");
        std::string problem;
        EXPECT_EQ(c.expected, PublishFile(root / "result.epub", root / "out/book.epub", c.replace, problem));
        EXPECT_EQ(c.expectedContent, ReadFile(root / "out/book.epub"));
        // The whole folder listing is compared, so a temporary file left beside the book fails the
        // case even when the book itself is right.
        EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
        // TargetTaken is an answer and not an error, so it too leaves the problem text empty.
        EXPECT_EQ("", problem);
    }
}

TEST(Publish, FailureGivesTheSystemsReasonAndChangesNothing) {
    TempDir root("tw-publish");
    WriteFile(root / "result.epub", "new");
    std::string problem;
    EXPECT_EQ(PublishResult::Failed, PublishFile(root / "result.epub", root / "missing/book.epub", false, problem));
    EXPECT_EQ("No such file or directory", problem);
    // A folder now sits at the target path. Even with replace allowed a file cannot take its
    // place, which gives the second system reason.
    std::filesystem::create_directories(root / "out/book.epub");
    EXPECT_EQ(PublishResult::Failed, PublishFile(root / "result.epub", root / "out/book.epub", true, problem));
    EXPECT_EQ("Is a directory", problem);
    // The folder must still be there, with no temporary file from the failed attempt next to it.
    EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
}

// A dead instance's hidden temporary files go; a running one's, and the user's own
// files that merely look alike, stay.
TEST(Publish, StaleTemporariesOfDeadInstancesAreRemoved) {
    TempDir root("tw-publish");
    const char* stale[] = {".book.epub.tomewright-123-0.tmp", ".tomewright-4-17.tmp"};
    // Each name misses one part of the pattern of the stale ones: the first two lack the
    // "tomewright-" mark, the third has no leading dot, and the fourth has one number where two
    // are needed.
    const char* kept[] = {".book.epub.4242.0.tmp", ".notes.tmp", "book.epub.tomewright-1-2.tmp", ".x.tomewright-12.tmp",
                          "book.epub"};
    for (const char* name : stale) WriteFile(root / name, "left");
    for (const char* name : kept) WriteFile(root / name, "user");
    // By its name alone this file would be removed; only the lock taken below marks it as in use.
    std::string held = root / ".other.epub.tomewright-99-1.tmp";
    WriteFile(held, "being written");
    // A flock lock belongs to the open file description, so it also conflicts with a lock tried
    // through another open in the same process. That lets this test play the running instance.
    int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    // Covers a failed open as well, since flock on -1 fails.
    ASSERT_EQ(0, flock(fd, LOCK_EX));

    RemoveStaleTemporaries(root.Path());
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert(".other.epub.tomewright-99-1.tmp");
    EXPECT_EQ(expected, ListFolder(root.Path()));
    // Closing the descriptor releases the lock, so it has to wait until the removal has run and
    // been checked.
    close(fd);
}

// A copy prepared ahead of the publish, through an unnamed file and through the hidden
// temporary file: the same rules as a publish in one step, and whatever becomes of it,
// nothing but the target's own name in the folder and no descriptor left open.
struct PreparedCase {
    const char* name;
    const char* before;     // the target's content when the copy starts, nullptr for none
    const char* meanwhile;  // written under the target's name between the copy and the publish
    bool publish;           // false: the book is not published (a failed check, a stop)
    bool replace;
    PublishResult expected;
    const char* expectedContent;  // nullptr: no target
};

TEST(Publish, PreparedCopyFollowsTheRulesAndLeavesNothingBeside) {
    const PreparedCase cases[] = {
        {"new file, keep policy", nullptr, nullptr, true, false, PublishResult::Published, "new"},
        {"new file, replace allowed", nullptr, nullptr, true, true, PublishResult::Published, "new"},
        {"existing file, replace allowed", "old", nullptr, true, true, PublishResult::Published, "new"},
        {"a file appeared meanwhile, keep policy", nullptr, "other", true, false, PublishResult::TargetTaken, "other"},
        {"a file appeared meanwhile, replace allowed", nullptr, "other", true, true, PublishResult::Published, "new"},
        {"not published, no old file", nullptr, nullptr, false, false, PublishResult::Failed, nullptr},
        {"not published, old file", "old", nullptr, false, true, PublishResult::Failed, "old"},
    };
    for (bool unnamed : {true, false}) {
        for (const PreparedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed file" : ", hidden file"));
            TempDir root("tw-publish");
            std::filesystem::create_directories(root / "out");
            WriteFile(root / "result.epub", "new");
            if (c.before) WriteFile(root / "out/book.epub", c.before);
            const std::set<int> descriptors = OpenDescriptors();
            {
                PreparedFile prepared(root / "result.epub", root / "out/book.epub", unnamed);
                if (c.meanwhile) WriteFile(root / "out/book.epub", c.meanwhile);
                // A cleaner of another instance never takes a copy that is being made.
                RemoveStaleTemporaries(root / "out");
                if (c.publish) {
                    std::string problem;
                    EXPECT_EQ(c.expected, prepared.Publish(c.replace, problem));
                    EXPECT_EQ("", problem);
                    // Once only.
                    EXPECT_EQ(PublishResult::Failed, prepared.Publish(c.replace, problem));
                }
            }
            if (c.expectedContent) {
                EXPECT_EQ(c.expectedContent, ReadFile(root / "out/book.epub"));
                EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
            } else {
                EXPECT_TRUE(ListFolder(root / "out").empty()) << ::testing::PrintToString(ListFolder(root / "out"));
            }
            EXPECT_EQ(descriptors, OpenDescriptors());
        }
    }
}

// A copy given up at once (a stop) while it is being written, at whatever point it has
// reached, leaves the old output and nothing else.
TEST(Publish, PreparedCopyGivenUpWhileItIsWrittenLeavesNothing) {
    TempDir root("tw-publish");
    std::filesystem::create_directories(root / "out");
    std::string big(16u << 20, 'x');
    WriteFile(root / "result.epub", big);
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "hidden file");
        WriteFile(root / "out/book.epub", "old");
        const std::set<int> descriptors = OpenDescriptors();
        for (int i = 0; i < 5; ++i) PreparedFile prepared(root / "result.epub", root / "out/book.epub", unnamed);
        EXPECT_EQ("old", ReadFile(root / "out/book.epub"));
        EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
        EXPECT_EQ(descriptors, OpenDescriptors());
        // The same copy, published, is whole.
        std::string problem;
        EXPECT_EQ(PublishResult::Published,
                  PreparedFile(root / "result.epub", root / "out/book.epub", unnamed).Publish(true, problem));
        EXPECT_EQ(big, ReadFile(root / "out/book.epub"));
        EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(root / "out"));
    }
}

// An output folder that is read-only or full: the system's reason, the old output as it
// was and no copy left. Needs a small tmpfs, which only a privileged test may mount.
TEST(Publish, PreparedCopyIntoAReadOnlyOrFullFolderFailsAndLeavesNothing) {
    struct FolderCase {
        const char* name;
        const char* options;
        const char* reason;
    };
    const FolderCase cases[] = {
        {"read-only folder", "size=1m", "Read-only file system"},
        {"full folder", "size=256k", "No space left on device"},
    };
    for (bool unnamed : {true, false}) {
        for (const FolderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed file" : ", hidden file"));
            TempDir root("tw-publish");
            const std::string folder = root / "mnt";
            std::filesystem::create_directories(folder);
            if (mount("tmpfs", folder.c_str(), "tmpfs", 0, c.options) != 0)
                GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
            WriteFile(folder + "/book.epub", "old");
            if (std::string(c.reason) == "Read-only file system") {
                ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, c.options));
            }
            WriteFile(root / "result.epub", std::string(1u << 20, 'x'));  // more than the folder takes
            const std::set<int> descriptors = OpenDescriptors();
            std::string problem;
            for (bool replace : {true, false}) {
                EXPECT_EQ(PublishResult::Failed,
                          PreparedFile(root / "result.epub", folder + "/book.epub", unnamed).Publish(replace, problem));
                EXPECT_EQ(c.reason, problem);
            }
            EXPECT_EQ("old", ReadFile(folder + "/book.epub"));
            EXPECT_EQ(std::set<std::string>{"book.epub"}, ListFolder(folder));
            EXPECT_EQ(descriptors, OpenDescriptors());
            EXPECT_EQ(0, umount2(folder.c_str(), MNT_DETACH));
        }
    }
}

}  // namespace
