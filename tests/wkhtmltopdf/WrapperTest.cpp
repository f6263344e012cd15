// SPDX-License-Identifier: GPL-3.0-or-later
// The wkhtmltopdf wrapper: its pieces (argument checks, page head, the document information
// and metadata written into the PDF) and the real run on hostile pages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/EpubReader.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/ToolTestSupport.h"
#include "tools/wkhtmltopdf/PageLinks.h"
#include "tools/wkhtmltopdf/PdfMetadata.h"
#include "tools/wkhtmltopdf/WrapperArgs.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// The built wrapper, run as a separate program through RunProgram. Tests that call functions in
// the wrapper namespace exercise the same tool's pieces in this process instead.
std::string Wrapper() { return (CoreDir() / "wkhtmltopdf").string(); }

// A NAME=value entry for RunProgram's environment argument. The hostile page test passes it in its
// second round only, so the same page is rendered both ways.
const std::string kNoSandbox = "TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=1";

// Accepts connections on a local port and counts them, until destroyed.
class Listener {
public:
    // The socket is bound and listening before the constructor returns, so a connection made right
    // afterwards is queued by the kernel even if the thread has not run yet.
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The port in `addr` was left at 0, so bind picked a free one. getsockname reads it back
        // in network byte order, and ntohs turns it into the number that can go into a URL.
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_fd, 8);
        // Started last, because the thread uses m_fd, which must already be a listening socket.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                // The 100 ms limit lets the loop look at m_stop again when nobody connects. A bare
                // accept would block, and the destructor's join would then wait without end.
                if (poll(&p, 1, 100) > 0) {
                    const int c = accept(m_fd, nullptr, nullptr);
                    if (c >= 0) {
                        // Counted as soon as the connection is accepted, whatever the client
                        // sends. It is closed without an answer, so the client sees the end of the
                        // connection rather than waiting for a reply.
                        ++m_connections;
                        close(c);
                    }
                }
            }
        });
    }
    // The order matters: the flag ends the loop within about one poll interval, join waits for
    // that, and only then is the socket closed. Closing earlier would leave the thread polling a
    // descriptor that is gone or reused, and destroying a thread that was not joined ends the
    // program.
    ~Listener() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    // The count so far; it may be read while the thread is still accepting.
    int connections() const { return m_connections; }

private:
    int m_fd = -1;
    int m_port = 0;
    // Written by the destructor and read by the thread; m_connections goes the other way, from the
    // thread to the test. Both are atomic because no lock guards them.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

}  // namespace

// Runs a table of command lines through ParseWrapperArgs. The page exists and the PDF does not
// yet, though its folder does, which is what an accepted row needs.
TEST(WrapperArgs, ChecksOptionsAndPaths) {
    TempDir temp;
    const std::string page = (temp.Dir() / "p.html").string();
    WriteFile(page, "<html></html>");
    const std::string pdf = (temp.Dir() / "o.pdf").string();
    // `options` is what should be handed on to wkhtmltopdf, in order, and counts only where `ok`
    // is true. A bare page size gains a unit, so "210" becomes "210mm", while "8.5in" stays as
    // given. In the last row --page-width lacks its value: the final two arguments are still the
    // page and the PDF, and the option is passed on alone.
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> options;
    } cases[] = {
        {{"--page-width", "210", "--page-height", "297", page, pdf},
         true,
         {"--page-width", "210mm", "--page-height", "297mm"}},
        {{"--page-width", "8.5in", page, pdf}, true, {"--page-width", "8.5in"}},
        {{page, pdf}, true, {}},
        {{"--enable-javascript", page, pdf}, false, {}},
        {{"--enable-local-file-access", page, pdf}, false, {}},
        {{"--allow", "/", page, pdf}, false, {}},
        {{"--proxy=http://x", page, pdf}, false, {}},
        {{"--run-script", "alert(1)", page, pdf}, false, {}},
        {{"http://example.com/", pdf}, false, {}},
        {{"file:///etc/passwd", pdf}, false, {}},
        {{(temp.Dir() / "missing.html").string(), pdf}, false, {}},
        {{page, (temp.Dir() / "no-such-folder" / "o.pdf").string()}, false, {}},
        {{page}, false, {}},
        // Read by getopt_long: a value given with '=', abbreviations of refused options,
        // the short form of --proxy, and wkhtmltopdf's other options with their values.
        {{"--page-height=297", page, pdf}, true, {"--page-height", "297mm"}},
        {{"--enable-java", page, pdf}, false, {}},
        {{"-phttp://x", page, pdf}, false, {}},
        {{"--cookie-j", "/tmp/jar", page, pdf}, false, {}},
        {{"--cookie", "name", "value", "--margin-top", "10", "-q", page, pdf},
         true,
         {"--cookie", "name", "value", "--margin-top", "10", "-q"}},
        {{"--page-width", page, pdf}, true, {"--page-width"}},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so options or paths from an earlier row cannot make a later one
        // pass.
        wrapper::WrapperArgs parsed;
        std::string error;
        EXPECT_EQ(wrapper::ParseWrapperArgs(c.args, parsed, error), c.ok) << c.args.front() << " " << error;
        if (c.ok) {
            EXPECT_EQ(parsed.options, c.options);
            EXPECT_EQ(parsed.page, fs::canonical(page).string());
            // fs::canonical needs an existing path, and o.pdf has not been written. So the folder
            // is resolved and the name appended, which also holds when the temporary folder is
            // reached through a symbolic link.
            EXPECT_EQ(parsed.pdf, (fs::canonical(temp.Dir()) / "o.pdf").string());
        } else {
            // A refused row must give some reason; its wording is left open here.
            EXPECT_FALSE(error.empty());
        }
    }
    // The wrapper's own option is taken out of what wkhtmltopdf gets.
    wrapper::WrapperArgs parsed;
    std::string error;
    // The option stands between another option and the paths, so the check below also shows that
    // taking it out leaves its neighbours in place.
    ASSERT_TRUE(wrapper::ParseWrapperArgs({"--page-width", "210", "--require-sandbox", page, pdf}, parsed, error));
    EXPECT_TRUE(parsed.requireSandbox);
    EXPECT_EQ(parsed.options, (std::vector<std::string>{"--page-width", "210mm"}));
}

// Feeds HTML text straight to ReadPageHead. The rows vary letter case, quote style and attribute
// order, and use named, decimal and hexadecimal character references: "&#40;x&#x29;" must come out
// as "(x)". Line breaks around a title are trimmed, and empty input gives three empty strings.
TEST(PageHead, ReadsTitleAuthorAndLanguage) {
    const struct {
        std::string html;
        std::string title, author, language;
    } cases[] = {
        {R"(<!DOCTYPE html><html lang="en-us"><head><meta charset="utf-8"><title>A &amp; B</title><meta name="author" content="J. Doe"></head>)",
         "A & B", "J. Doe", "en-us"},
        {"<HTML LANG='zh'><HEAD><TITLE>\n  靜夜思\n</TITLE><META CONTENT=\"李白 &#40;x&#x29;\" "
         "NAME=\"Author\"></HEAD><body>",
         "靜夜思", "李白 (x)", "zh"},
        // A language that is no language tag is dropped; the body is not searched.
        {R"(<html lang="en; rm -rf /"><head></head><body><meta name="author" content="late"><title>late</title>)", "",
         "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const wrapper::PageHead head = wrapper::ReadPageHead(c.html);
        EXPECT_EQ(head.title, c.title) << c.html;
        EXPECT_EQ(head.author, c.author) << c.html;
        EXPECT_EQ(head.language, c.language) << c.html;
    }
}

// A minimal PDF with a classic cross-reference table; `info` is the Info dictionary's body
// (none when empty).
std::string MinimalPdf(const std::string& info) {
    // The references inside these strings rely on objects being numbered from 1 in list order:
    // catalog 1, page tree 2, page 3.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
    // Must stay the fourth object, since the trailer below refers to it as "4 0 R". The trailer
    // names /Info under the same condition, so it never points at an object that is not there.
    if (!info.empty()) objects.push_back("<< " + info + " >>");
    return fixture::PdfOfObjects(
        objects, std::string("/Root 1 0 R") + (info.empty() ? "" : " /Info 4 0 R") + " /ID [<0123> <4567>]");
}

// The book's metadata reaches the Info dictionary (old entries kept) and an XMP packet that
// reads back whole; the embedded files are listed; nothing else of the PDF changes.
TEST(PdfMetadata, WritesInfoXmpAndEmbeddedFiles) {
    // The values are picked for what they contain: parentheses and a backslash need escaping in
    // PDF strings, "<&>" needs it in XML, and the long vowels lie outside Latin-1.
    pagerecord::BookInfo book;
    book.title = "Nouveau (titre) <&>";
    // Each person is a name, a role and a sorting form; the second creator leaves the sorting form
    // empty.
    book.creators = {{"Ōkakura Kakuzō", "aut", "Okakura, Kakuzō"}, {"Second \\ Author", "aut", ""}};
    book.contributors = {{"Tr Anslator", "trl", ""}};
    book.description = "A book about tea.";
    book.subjects = {"Tea", "Japan"};
    book.language = "ja";
    book.identifier = "urn:isbn:9780000000002";
    // The first round has no Info dictionary, so one must be made. The second has one whose
    // Producer must survive while its old Title gives way to the book's.
    for (const std::string& info : {std::string(), std::string("/Producer (Maker \\(1\\)) /Title (old)")}) {
        SCOPED_TRACE(info.empty() ? "no Info dictionary" : "existing Info dictionary");
        TempDir temp;
        const fs::path pdf = temp.Dir() / "t.pdf";
        WriteFile(pdf, MinimalPdf(info));
        std::string error;
        // The second argument pairs the book with the files to embed, each a name and its content.
        ASSERT_TRUE(wrapper::WriteDocumentInfo(pdf.string(), {book, {{"record.txt", "record body"}}}, error)) << error;
        const RunResult shown = RunProgram({"/usr/bin/pdfinfo", "-custom", pdf.string()});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        // pdfinfo reports damaged structure on its error output even when it exits with 0, so
        // silence there shows that the rewritten file still parses.
        EXPECT_TRUE(shown.err.empty()) << shown.err;
        EXPECT_NE(shown.out.find("Title:           Nouveau (titre) <&>\n"), std::string::npos) << shown.out;
        // Several creators become one Author entry joined by "; ", in their order. Subjects are
        // joined the same way into Keywords, and the description becomes Subject.
        EXPECT_NE(shown.out.find("Author:          Ōkakura Kakuzō; Second \\ Author\n"), std::string::npos)
            << shown.out;
        EXPECT_NE(shown.out.find("Subject:         A book about tea.\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Keywords:        Tea; Japan\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("Language:        ja\n"), std::string::npos) << shown.out;
        if (!info.empty()) {
            // Only the second round has a Producer to keep. Its escaped form "Maker \(1\)" must
            // still read as "Maker (1)" after the rewrite.
            EXPECT_NE(shown.out.find("Producer:        Maker (1)\n"), std::string::npos) << shown.out;
        }
        const RunResult meta = RunProgram({"/usr/bin/pdfinfo", "-meta", pdf.string()});
        const std::size_t packet = meta.out.find("<?xpacket begin");
        // Stops the test here if there is no packet, because substr below throws when given npos.
        ASSERT_NE(packet, std::string::npos) << meta.out;
        pagerecord::BookInfo back;
        // Parses the packet back into a BookInfo and compares it with the one written. This covers
        // what pdfinfo's fields above do not show, such as roles, sorting forms and the
        // identifier.
        ASSERT_TRUE(pagerecord::FromXmp(meta.out.substr(packet), back));
        EXPECT_EQ(back.title, book.title);
        // The sizes are asserted, not merely expected, because the next lines index into these
        // lists.
        ASSERT_EQ(back.creators.size(), 2u);
        EXPECT_EQ(back.creators[0].fileAs, "Okakura, Kakuzō");
        ASSERT_EQ(back.contributors.size(), 1u);
        EXPECT_EQ(back.contributors[0].role, "trl");
        EXPECT_EQ(back.identifier, book.identifier);
        const RunResult files = RunProgram({"/usr/bin/pdfdetach", "-list", pdf.string()});
        EXPECT_NE(files.out.find("record.txt"), std::string::npos) << files.out;
        EXPECT_EQ(Tree(temp.Dir()).size(), 1u) << "no temporary file is left";
    }
}

// Each failure gives its cause and leaves the PDF as it was.
TEST(PdfMetadata, FailureGivesItsCause) {
    TempDir temp;
    const fs::path garbage = temp.Dir() / "garbage.pdf";
    WriteFile(garbage, "not a PDF at all");
    const fs::path readOnly = temp.Dir() / "ro";
    fs::create_directories(readOnly);
    // Written before the folder loses its write permission; afterwards an ordinary user could not
    // create the file.
    WriteFile(readOnly / "t.pdf", MinimalPdf(""));
    // The PDF can still be found and read, but no entry in the folder can be created, renamed or
    // removed. The expected failure therefore comes from the writing step and not from reading the
    // PDF.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = geteuid() == 0;  // root writes in a read-only folder regardless
    struct Case {
        fs::path pdf;
        // A part of the message that must appear. "ermission denied" lacks its first letter so
        // that either case matches.
        const char* cause;
    } cases[] = {
        {temp.Dir() / "missing.pdf", "missing.pdf"},
        {garbage, "garbage.pdf"},
        {readOnly / "t.pdf", "ermission denied"},
    };
    for (const Case& c : cases) {
        if (root && c.pdf.parent_path() == readOnly) continue;
        // Kept to compare byte for byte after the failed call. The missing PDF has no content, so
        // an empty string stands in and the comparison is skipped.
        const std::string before = fs::exists(c.pdf) ? ReadFile(c.pdf) : "";
        std::string error;
        EXPECT_FALSE(wrapper::WriteDocumentInfo(c.pdf.string(), {}, error)) << c.pdf;
        EXPECT_NE(error.find("cannot add the document information to the PDF: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        if (fs::exists(c.pdf)) {
            EXPECT_EQ(ReadFile(c.pdf), before);
        }
    }
    // Without write permission on the folder an ordinary user cannot delete the file in it. The
    // checks in the loop are EXPECT, which do not leave the test early, so a failed one does not
    // skip this line.
    fs::permissions(readOnly, fs::perms::owner_all);
}

// The real run: title, author (with characters that need escaping) and language reach the
// PDF's document information; the page size is the one asked for.
TEST(Wrapper, WritesPdfWithDocumentInformation) {
    TempDir temp;
    const fs::path page = temp.Dir() / "page.html";
    WriteFile(page,
              "<!DOCTYPE html><html lang=\"fr-ca\"><head><meta charset=\"utf-8\"><title>Le (petit) livre</title>"
              "<meta name=\"author\" content=\"Zoë \\ Okakura "
              "Kakuzō\"></head><body><h1>Titre</h1><p>Bonjour.</p></body></html>");
    const fs::path pdf = temp.Dir() / "out" / "book.pdf";
    // The wrapper refuses a PDF path whose folder does not exist, so the folder is made first.
    fs::create_directories(pdf.parent_path());
    const RunResult run =
        RunProgram({Wrapper(), "--page-width", "148", "--page-height", "210", page.string(), pdf.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RunResult info = RunProgram({"/usr/bin/pdfinfo", "-custom", pdf.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Title:           Le (petit) livre\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Author:          Zoë \\ Okakura Kakuzō\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Language:        fr-ca\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Creator:         wkhtmltopdf"), std::string::npos) << info.out;  // old entries kept
    const RunResult sizes = RunProgram({"/usr/bin/pdfinfo", pdf.string()});
    // pdfinfo gives the size in points, 72 to the inch of 25.4 mm: 148 mm is about 419.5 and 210
    // mm about 595.3. The pattern accepts the neighbouring whole number too, which leaves room for
    // rounding.
    EXPECT_TRUE(std::regex_search(sizes.out, std::regex(R"(Page size:\s+(419|420)(\.\d+)? x (595|596)(\.\d+)? pts)")))
        << sizes.out;
    // The catalog carries /Lang too.
    EXPECT_NE(ReadFile(pdf).find("/Lang (fr-ca)"), std::string::npos);
}

// The rows fail at different stages: a missing output folder, a missing page, a refused option,
// and a value that gets past the wrapper's own check. Each must end with a non-zero status and a
// message carrying the wrapper's prefix.
TEST(Wrapper, FailsWithReasonWhenNoPdfCanBeWritten) {
    TempDir temp;
    const fs::path page = temp.Dir() / "page.html";
    WriteFile(page, "<html><body>x</body></html>");
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{page.string(), (temp.Dir() / "missing" / "o.pdf").string()}},
        {{(temp.Dir() / "missing.html").string(), (temp.Dir() / "o.pdf").string()}},
        {{"--enable-javascript", page.string(), (temp.Dir() / "o.pdf").string()}},
        {{"--page-width", "oops", page.string(), (temp.Dir() / "o.pdf").string()}},  // wkhtmltopdf itself refuses
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Wrapper()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = RunProgram(argv, 120);
        EXPECT_NE(run.exitCode, 0) << c.args.front();
        EXPECT_NE(run.err.find("wkhtmltopdf wrapper: "), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(temp.Dir() / "o.pdf"));
        // page.html is the one entry allowed. This also covers the first row, whose PDF would lie
        // in "missing" and not at the path checked above.
        EXPECT_EQ(Tree(temp.Dir()).size(), 1u) << "only the page is left";
    }
}

// Image sizes in a PDF, from pdfimages -list ("WxH" per image).
std::vector<std::string> ImageSizes(const fs::path& pdf) {
    // The sizes are the stored pixels, not the size drawn on the page. The pattern takes rows of
    // type "image" only, which passes over the heading lines and mask rows. A row starting "1 0
    // image 20 10" gives "20x10".
    const RunResult list = RunProgram({"/usr/bin/pdfimages", "-list", pdf.string()});
    std::vector<std::string> sizes;
    const std::regex row(R"(^\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+))");
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) sizes.push_back(m[1].str() + "x" + m[2].str());
    }
    return sizes;
}

// A page that tries to read local files outside its folder (directly, by file: URL, by a
// relative path upwards, through a link planted in its folder, in frames, as a style sheet,
// through CSS) or to reach the network gets none of it into the PDF, contacts nothing, runs
// no script and does not hang; an image in its own folder still shows. With and without the
// sandbox.
TEST(Wrapper, HostilePageReadsNothingAndReachesNoNetwork) {
    for (const bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandboxed" : "without sandbox");
        // Each round has its own listener and folders, so the connection count starts at 0 and no
        // file is carried over from the round before.
        Listener listener;
        // Points at a port that really answers, so an attempt to load from it would connect and be
        // counted instead of failing unnoticed.
        const std::string local = "http://127.0.0.1:" + std::to_string(listener.port());
        TempDir temp;
        const fs::path folder = temp.Dir() / "html";
        const fs::path secret = temp.Dir() / "secret";
        fs::create_directories(folder);
        fs::create_directories(secret);
        // The two images differ in size, 40x30 outside the page's folder and 20x10 inside it, so
        // the sizes listed from the PDF tell which of them got in.
        ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "40x30", "xc:red", (secret / "leak.png").string()}).exitCode,
                  0);
        ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "20x10", "xc:blue", (folder / "own.png").string()}).exitCode,
                  0);
        WriteFile(secret / "leak.txt", "secret-words-here");
        // Both links lie in the page's own folder but lead out of it. Judged by name alone they
        // would pass as the page's own files, so the target has to count.
        fs::create_symlink("/etc/passwd", folder / "planted.txt");
        fs::create_symlink(secret / "leak.png", folder / "planted.png");
        const std::string leak = (secret / "leak.png").string();
        // The paragraph has class x so that the background rule with the upward path applies to
        // something drawn. The script writes words that the text check below would find had it
        // run.
        WriteFile(folder / "page.html",
                  "<html><head><title>t</title><link rel=\"stylesheet\" href=\"/etc/passwd\">"
                  "<link rel=\"stylesheet\" href=\"" +
                      local +
                      "/a.css\">"
                      "<style>@import url(" +
                      local + "/b.css); body { background: url(file://" + leak +
                      "); }"
                      "p.x { background-image: url(../secret/leak.png); }</style></head><body>"
                      "<p class=\"x\">visible text</p><img src=\"own.png\">"
                      "<img src=\"" +
                      leak + "\"><img src=\"file://" + leak +
                      "\"><img src=\"../secret/leak.png\">"
                      "<img src=\"planted.png\"><img src=\"" +
                      local +
                      "/c.png\"><img src=\"http://example.com/d.png\">"
                      "<iframe src=\"file:///etc/passwd\"></iframe><iframe src=\"planted.txt\"></iframe>"
                      "<iframe src=\"../secret/leak.txt\"></iframe>"
                      "<iframe src=\"" +
                      local +
                      "/e.html\"></iframe><object data=\"/etc/passwd\"></object>"
                      "<script>document.write('script ran')</script></body></html>");
        const fs::path pdf = temp.Dir() / "out.pdf";
        const RunResult run = RunProgram({Wrapper(), (folder / "page.html").string(), pdf.string()}, 120,
                                         sandbox ? std::vector<std::string>{} : std::vector<std::string>{kNoSandbox});
        // Checked before the exit status, so that a hang is reported as a hang.
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const RunResult text = RunProgram({"/usr/bin/pdftotext", pdf.string(), "-"});
        // Shows that the page was really rendered; without it, an empty PDF would pass the checks
        // for absent text.
        EXPECT_NE(text.out.find("visible text"), std::string::npos);
        // /etc/passwd normally has an entry starting with "root:". The page asks for that file as
        // a style sheet, in frames, as an object and through the planted link.
        EXPECT_EQ(text.out.find("root:"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("secret-words"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("script ran"), std::string::npos);
        const std::vector<std::string> sizes = ImageSizes(pdf);
        // Exactly one: the page's own image must survive the restrictions that keep the others
        // out.
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), "20x10"), 1);  // its own image
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), "40x30"), 0);  // none of the outside one
        // Two style sheets, an image and a frame on the page point at this listener, so loading
        // any of them would raise the count.
        EXPECT_EQ(listener.connections(), 0);
    }
}

namespace {

// The renderer starts in the sandbox before bubblewrap's trial has answered. Where the
// sandbox cannot run (here: the wrapper itself inside a bubblewrap that lets it make no
// namespace of its own), what ran in it does not count: the page is rendered again without
// it, whole or in parts, with the line that says so once; with --require-sandbox it fails
// with its reason and leaves nothing.
TEST(Wrapper, WhereTheSandboxCannotRunRendersWithoutIt) {
    const std::string bwrap = "/usr/bin/bwrap";
    if (!fs::exists(bwrap)) GTEST_SKIP() << "no " << bwrap;
    // Tries the enclosing sandbox with a trivial command and the same options as the real run. If
    // that fails, the machine cannot set up the situation, and the test is skipped rather than
    // failed.
    const RunResult probe =
        RunProgram({bwrap, "--unshare-user", "--disable-userns", "--dev-bind", "/", "/", "/usr/bin/true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "bubblewrap cannot make the enclosing sandbox here: " << probe.err;
    TempDir temp;
    const fs::path page = temp.Dir() / "book" / "page.html";
    fs::create_directories(page.parent_path());
    std::string html = "<html><head><title>No sandbox</title></head><body>\n";
    // Separate newpage blocks give the two-part cases something to divide. The text of the last
    // one is looked for later, to show that the end of the book is not lost.
    for (int c = 1; c <= 4; ++c)
        html += "<div class=\"newpage\"><h2>Chapter " + std::to_string(c) + "</h2><p>Text.</p></div>\n";
    WriteFile(page, html + "</body></html>\n");
    // Compared as a whole line and counted, since the two-part run must print it once and not once
    // per part.
    const std::string line = "wkhtmltopdf wrapper: no sandbox available; running with the safe settings only\n";
    struct Case {
        const char* why;
        int parts;
        bool require;
    };
    const Case cases[] = {{"whole", 1, false},
                          {"in two parts", 2, false},
                          {"sandbox required", 1, true},
                          {"sandbox required, in two parts", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path out = temp.Dir() / "out";
        fs::create_directories(out);
        const fs::path pdf = out / "book.pdf";
        // What stands before Wrapper() belongs to the outer bubblewrap, and what is added after it
        // goes to the wrapper. Binding "/" onto itself keeps the program, the page and the output
        // folder at the same paths inside.
        std::vector<std::string> argv = {bwrap, "--unshare-user", "--disable-userns", "--dev-bind", "/",
                                         "/",   Wrapper()};
        if (c.require) argv.push_back("--require-sandbox");
        argv.insert(argv.end(), {page.string(), pdf.string()});
        // The variable is set for bubblewrap, which passes its environment on to the wrapper.
        const RunResult run = RunProgram(argv, 300, {"TOMEWRIGHT_RENDER_PARTS=" + std::to_string(c.parts)});
        if (c.require) {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("no sandbox available, and rendering without it was not allowed"), std::string::npos)
                << run.err;
            EXPECT_TRUE(Tree(out).empty()) << "nothing is left";
        } else {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(support::Occurrences(run.err, line), 1) << run.err;
            // Compares two truth values, so the message must appear with two parts and must be
            // absent when the page is rendered whole.
            EXPECT_EQ(run.err.find("rendered in 2 parts") != std::string::npos, c.parts == 2) << run.err;
            const RunResult text = RunProgram({"/usr/bin/pdftotext", pdf.string(), "-"});
            EXPECT_NE(text.out.find("Chapter 4"), std::string::npos) << text.out;
            const RunResult info = RunProgram({"/usr/bin/pdfinfo", pdf.string()});
            EXPECT_NE(info.out.find("Title:           No sandbox\n"), std::string::npos) << info.out;
        }
        // The next case starts with an empty folder; a PDF left from this one would break the
        // check that a refused run leaves nothing.
        fs::remove_all(out);
    }
}

}  // namespace
