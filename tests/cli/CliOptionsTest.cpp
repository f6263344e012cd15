// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of tomewright-cli: page sizes and options.
#include <gtest/gtest.h>

#include <functional>

#include "cli/CliOptions.h"

namespace {

// Feeds page-size texts and whole argument lists to the two parsers and checks what they return,
// what they write into the caller's variables and what they say on refusal. Most cases sit in
// tables whose rows pair an input with the expected outcome, and a loop parses each row into fresh
// variables, so nothing carries over from the row before. Both parsers are held to one contract:
// the error text is empty on success and filled on refusal. The parsers run in the test's own
// process, so a changed environment variable must be put back before the test ends.
struct SizeCase {
    const char* text;
    bool ok;
    int32_t width;
    int32_t height;
};

TEST(ParsePageSize, NamesAndMillimetres) {
    // Names and the x between the sides work in either letter case, and sides are whole
    // millimetres from 26 to 1500. The rows sit on both edges: 26x1500 passes, while 25x100 and
    // 100x1501 are refused. Spaces, a unit or a missing side refuse the whole text, and
    // 99999999999 is too large for the 32-bit result.
    const SizeCase cases[] = {
        {"A4", true, 210, 297},         {"a4", true, 210, 297},      {"b5", true, 176, 250},
        {"A10", true, 26, 37},          {"B0", true, 1000, 1414},    {"210x297", true, 210, 297},
        {"297X210", true, 297, 210},    {"26x1500", true, 26, 1500}, {"25x100", false, 0, 0},
        {"100x1501", false, 0, 0},      {"0x0", false, 0, 0},        {"-5x10", false, 0, 0},
        {"A11", false, 0, 0},           {"210x", false, 0, 0},       {"x297", false, 0, 0},
        {" 210x297", false, 0, 0},      {"210x297mm", false, 0, 0},  {"", false, 0, 0},
        {"99999999999x1", false, 0, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted side can be -1, so a refused text that still wrote a width would show up
        // below.
        int32_t width = -1, height = -1;
        std::string error;
        EXPECT_EQ(c.ok, ParsePageSize(c.text, width, height, error));
        if (c.ok) {
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
            EXPECT_EQ("", error);
        } else {
            EXPECT_EQ(-1, width);
            EXPECT_FALSE(error.empty());
        }
    }
    // The loop only asks that a refusal has some message; this call checks that a side out of
    // range is answered with the permitted range.
    std::string error;
    int32_t width = 0, height = 0;
    ParsePageSize("25x100", width, height, error);
    EXPECT_NE(std::string::npos, error.find("26 to 1500 mm")) << error;
}

struct OptionsCase {
    std::vector<std::string> args;
    bool ok;
    // Looks at the parsed options of an accepted row; refused rows hold nullptr, which makes the
    // function empty.
    std::function<void(const CliOptions&)> check;
};

TEST(ParseCliOptions, Table) {
    const OptionsCase cases[] = {
        {{"a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ(std::vector<std::string>{"a.mobi"}, o.books);
             // With just a book given, these are the defaults: the current folder, an A4 page of
             // 210 by 297 mm, and a question before an existing output is replaced.
             EXPECT_EQ(".", o.outputFolder);
             EXPECT_EQ(210, o.nPageWidth);
             EXPECT_EQ(297, o.nPageHeight);
             EXPECT_EQ(ExistingOutput::Ask, o.existing);
             EXPECT_FALSE(o.bVerbose);
         }},
        {{"-o", "out dir", "a.mobi", "b.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ("out dir", o.outputFolder);
             EXPECT_EQ((std::vector<std::string>{"a.mobi", "b.mobi"}), o.books);
         }},
        {{"--output=x", "--page-size", "a5", "--existing=keep", "-v", "a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ("x", o.outputFolder);
             EXPECT_EQ(148, o.nPageWidth);
             EXPECT_EQ(ExistingOutput::Keep, o.existing);
             EXPECT_TRUE(o.bVerbose);
         }},
        {{"--existing", "replace", "--page-size=100x200", "a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ(ExistingOutput::Replace, o.existing);
             EXPECT_EQ(100, o.nPageWidth);
             EXPECT_EQ(200, o.nPageHeight);
         }},
        {{"--", "-odd.mobi", "--help"},
         true,
         [](const CliOptions& o) {
             // After "--" nothing is an option any more, so "--help" becomes the name of a book
             // and help stays off.
             EXPECT_EQ((std::vector<std::string>{"-odd.mobi", "--help"}), o.books);
             EXPECT_FALSE(o.bHelp);
         }},
        {{"a.mobi", "--help", "--bogus"}, true, [](const CliOptions& o) { EXPECT_TRUE(o.bHelp); }},
        // Short options take their value attached too; long ones after = or apart.
        {{"-j1", "-oout", "a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ(1, o.nJobs);
             EXPECT_EQ("out", o.outputFolder);
         }},
        {{"--jobs=12", "a.mobi"}, true, [](const CliOptions& o) { EXPECT_EQ(12, o.nJobs); }},
        {{"--jobs", "3", "a.mobi"}, true, [](const CliOptions& o) { EXPECT_EQ(3, o.nJobs); }},
        // A list of books is enough without any book on the command line.
        {{"--files-from", "-", "-0", "--json", "--shard=2/3"},
         true,
         [](const CliOptions& o) {
             // No book is named here, yet the row is accepted because --files-from supplies the
             // list; without either, the empty row further down is refused.
             EXPECT_TRUE(o.books.empty());
             EXPECT_EQ("-", o.filesFrom);
             EXPECT_TRUE(o.bNullSeparated);
             EXPECT_TRUE(o.bJson);
             // "2/3" is split into shard 2 of 3. Shards count from 1 up to the total, so 0/3, 4/3
             // and 1/0 are refused below.
             EXPECT_EQ(2, o.nShard);
             EXPECT_EQ(3, o.nShardCount);
         }},
        {{"--shard", "1/1", "a.mobi"}, true, [](const CliOptions& o) { EXPECT_EQ(1, o.nShardCount); }},
        {{"-j0", "a.mobi"}, false, nullptr},
        {{"-jx", "a.mobi"}, false, nullptr},
        {{"--jobs=", "a.mobi"}, false, nullptr},
        {{"--files-from="}, false, nullptr},
        {{"--report", "r.json", "--require-sandbox", "a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ("r.json", o.reportFile);
             EXPECT_TRUE(o.bRequireSandbox);
             EXPECT_EQ(std::vector<std::string>{"a.mobi"}, o.books);
         }},
        {{"--report=", "a.mobi"}, false, nullptr},
        {{"a.mobi", "--report"}, false, nullptr},
        {{"--shard=0/3", "a.mobi"}, false, nullptr},
        {{"--shard=4/3", "a.mobi"}, false, nullptr},
        {{"--shard=1/0", "a.mobi"}, false, nullptr},
        {{"--shard=1", "a.mobi"}, false, nullptr},
        {{"--shard=1/3/5", "a.mobi"}, false, nullptr},
        {{}, false, nullptr},
        {{"-o"}, false, nullptr},
        {{"-o", ""}, false, nullptr},
        {{"--page-size", "A11", "a.mobi"}, false, nullptr},
        {{"--existing=maybe", "a.mobi"}, false, nullptr},
        {{"--output-folder=x", "a.mobi"}, false, nullptr},
        {{"-x", "a.mobi"}, false, nullptr},
        {{"--version", "--bogus"}, true, [](const CliOptions& o) { EXPECT_TRUE(o.bVersion); }},
        // A long option may be shortened while only one option starts so; short ones group.
        {{"--verb", "--out=x", "a.mobi"},
         true,
         [](const CliOptions& o) {
             // "--verb" fits --verbose but no longer --version, which parts from it at the fourth
             // letter, so the short form is clear.
             EXPECT_TRUE(o.bVerbose);
             EXPECT_EQ("x", o.outputFolder);
         }},
        {{"-v0j3", "a.mobi"},
         true,
         [](const CliOptions& o) {
             // In "-v0j3" the v and the 0 take no value, so the group goes on; j takes the rest,
             // "3", as its value.
             EXPECT_TRUE(o.bVerbose);
             EXPECT_TRUE(o.bNullSeparated);
             EXPECT_EQ(3, o.nJobs);
         }},
        // Books keep their order among the options; "-" and "" are books, not options.
        {{"b.mobi", "-j2", "-", "", "a.mobi"},
         true,
         [](const CliOptions& o) {
             EXPECT_EQ((std::vector<std::string>{"b.mobi", "-", "", "a.mobi"}), o.books);
             EXPECT_EQ(2, o.nJobs);
         }},
        {{"--re=x", "a.mobi"}, false, nullptr},      // --report or --require-sandbox
        {{"--json=yes", "a.mobi"}, false, nullptr},  // takes no value
        {{"-o", "--", "a.mobi"}, true, [](const CliOptions& o) { EXPECT_EQ("--", o.outputFolder); }},
    };
    for (const OptionsCase& c : cases) {
        std::string joined;
        // The brackets keep empty arguments visible in a failure: the row "-o" with an empty value
        // is shown as [-o][].
        for (const std::string& arg : c.args) joined += "[" + arg + "]";
        SCOPED_TRACE(joined);
        CliOptions options;
        std::string error;
        EXPECT_EQ(c.ok, ParseCliOptions(c.args, options, error)) << error;
        EXPECT_EQ(c.ok, error.empty()) << error;
        // Calling an empty std::function would throw, so refused rows skip this step.
        if (c.check) c.check(options);
    }
}

// The messages say what was wrong with which option, as the user wrote it.
TEST(ParseCliOptions, Messages) {
    // Whole messages are compared, so a change of wording must be made here too. An option is
    // named without its value: "--json=yes" is reported as --json.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--bogus", "a.mobi"}, "Unknown option --bogus (see --help)."},
        {{"-x", "a.mobi"}, "Unknown option -x (see --help)."},
        {{"--re", "a.mobi"}, "Ambiguous option --re (see --help)."},
        {{"--json=yes", "a.mobi"}, "Option --json takes no value (see --help)."},
        {{"a.mobi", "--report"}, "Option --report needs a value."},
        {{"a.mobi", "-o"}, "Option -o needs a value."},
        {{"-j"}, "Option -j needs a value."},
        {{}, "No book files given (see --help)."},
        {{"--json", "--report=-", "a.mobi"},
         "--json and --report=- both write to standard output: name a file for the report (see --help)."},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        CliOptions options;
        std::string error;
        EXPECT_FALSE(ParseCliOptions(args, options, error));
        EXPECT_EQ(message, error);
    }
}

// POSIXLY_CORRECT would make getopt stop at the first book; the books still come in any
// place.
TEST(ParseCliOptions, BooksBeforeOptionsWhateverTheEnvironment) {
    // The last argument, 1, overwrites a value already set, so the test does not depend on the
    // caller's environment.
    setenv("POSIXLY_CORRECT", "1", 1);
    CliOptions options;
    std::string error;
    // The result is kept and checked only after the variable is removed, so that the setting
    // cannot reach later tests in this process.
    const bool ok = ParseCliOptions({"a.mobi", "-j", "2", "b.mobi"}, options, error);
    unsetenv("POSIXLY_CORRECT");
    EXPECT_TRUE(ok) << error;
    // Had parsing stopped at a.mobi, "-j" and "2" would have been taken as books too, giving four
    // names and leaving the job count unset.
    EXPECT_EQ((std::vector<std::string>{"a.mobi", "b.mobi"}), options.books);
    EXPECT_EQ(2, options.nJobs);
}

}  // namespace
