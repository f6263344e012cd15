// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the three tools of the chain on one book made long (a small page size, and the
// book's text repeated) and prints how long each took and how much memory it used at
// its peak, with Pdf2Epub's pages per second and its share of the chain.
// With --corpus it prints instead, for every good corpus book at the batch's page size,
// Pdf2Epub's time against the renderer's (one part, as a book rendered alone without a
// batch, without the sandbox so that its processor time is counted), the median of
// --rounds interleaved runs. With --reader PDF... it prints how many pages of each PDF the
// page text reader reads, and why it leaves the others to poppler.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pdf2epub/PdfDocument.h"

namespace fs = std::filesystem;

namespace {

// The defaults describe a run that gave no result: exitCode stays -1 when the fork fails or a
// signal ends the child.
struct Measure {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time
    double peakMb = 0;      // the child's largest resident set (its reaped children included)
};

// Runs one program to its end and measures it. execv does not search PATH, so argv[0] has to be a
// full path, and argv must not be empty.
Measure RunMeasured(const std::vector<std::string>& argv) {
    Measure m;
    std::fflush(nullptr);  // or the child would write this process's buffered output again
    // The clock starts before the fork, so the wall time includes creating the process and loading
    // the program.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        // The pointers borrow the strings of argv, which stay alive in the child until execv
        // replaces its memory. execv needs the null pointer after the last one.
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The tools' output would otherwise mix with the printed table. Exit code 127 stands for a
        // program that could not be started, and _exit leaves without running the exit handlers
        // copied from the parent.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return m;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, with the descendants it waited for. Totals over all
    // children would mix the earlier runs into each figure.
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200.0 MB.
    m.peakMb = usage.ru_maxrss / 1024.0;
    // Whole seconds and microseconds are summed apart: 1.5 s of user and 0.7 s of system time give
    // 1 + 1200000 / 1e6 = 2.2.
    m.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) m.exitCode = WEXITSTATUS(status);
    return m;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Repeats what lies between <body> and </body> so the book gets `times` as long.
bool RepeatBody(const fs::path& page, int times) {
    std::string html = ReadAll(page);
    // The search leaves out the closing bracket so that a body tag with attributes is found too;
    // the next '>' then ends the tag.
    size_t open = html.find("<body");
    size_t start = open == std::string::npos ? open : html.find('>', open);
    size_t end = html.rfind("</body>");
    // A missing tag arrives here as npos. With end before start, the length computed below would
    // wrap around to a huge number.
    if (start == std::string::npos || end == std::string::npos || end < start) return false;
    std::string body = html.substr(start + 1, end - start - 1);
    std::string out = html.substr(0, start + 1);
    for (int i = 0; i < times; ++i) out += body;
    out += html.substr(end);
    // The temporary stream closes at the end of this statement, so the whole page is written
    // before the renderer is started on it.
    std::ofstream(page, std::ios::binary) << out;
    return true;
}

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The corpus books that convert (those with a reference text beside them).
std::vector<fs::path> GoodCorpusBooks() {
    std::vector<fs::path> books;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception, and
    // CorpusRatios reports it.
    for (const auto& entry : fs::directory_iterator(PDF2EPUB_CORPUS_DIR, ec)) {
        fs::path text = entry.path();
        // Only the last extension is replaced, so "a.v2.mobi" looks for "a.v2.txt".
        text.replace_extension(".txt");
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".mobi" && fs::exists(text)) books.push_back(entry.path());
    }
    // A folder is listed in no fixed order; sorting keeps the table's rows the same from run to
    // run.
    std::sort(books.begin(), books.end());
    return books;
}

// Makes each book's page once, then times the renderer and Pdf2Epub on it in turn. A missed target
// is only printed; the return value is 1 just when there are no books or no work folder.
int CorpusRatios(const std::string& tools, int rounds) {
    const std::vector<fs::path> books = GoodCorpusBooks();
    if (books.empty()) {
        std::fprintf(stderr, "no corpus books in %s\n", PDF2EPUB_CORPUS_DIR);
        return 1;
    }
    char pattern[] = "/tmp/pdf2epub-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    std::printf("%-46s %6s %11s %11s %7s %9s %9s %7s\n", "book (A4, median of interleaved runs)", "pages", "renderer s",
                "Pdf2Epub s", "ratio", "rend cpu", "P2E cpu", "ratio");
    bool allMet = true;
    for (const fs::path& book : books) {
        const fs::path html = work / "html", pdf = work / "book.pdf", epub = work / "book.epub";
        // All books share these paths, so the previous book's page is removed first.
        fs::remove_all(html);
        RunMeasured({tools + "/mobi2html", book.string(), html.string()});
        const fs::path page = html / (book.stem().string() + ".html");
        // Wall time, and processor time (the children's, which a busy machine changes less).
        std::vector<double> render, convert, renderCpu, convertCpu;
        // Alternating the two tools spreads a slow spell of the machine over both. env sets the
        // variables for that run alone and then becomes the renderer, so the measured process is
        // the renderer's.
        for (int r = 0; r < rounds; ++r) {
            // Without the sandbox: the renderer inside it is not a child whose time is counted.
            const Measure second = RunMeasured(
                {"/usr/bin/env", "TOMEWRIGHT_RENDER_PARTS=1", "TOMEWRIGHT_WKHTMLTOPDF_NO_SANDBOX=1",
                 tools + "/wkhtmltopdf", "--page-width", "210", "--page-height", "297", page.string(), pdf.string()});
            // Reads the PDF that the renderer has just written, so the two runs cannot change
            // places.
            const Measure third = RunMeasured({tools + "/Pdf2Epub", pdf.string(), epub.string()});
            render.push_back(second.seconds);
            renderCpu.push_back(second.cpuSeconds);
            convert.push_back(third.seconds);
            convertCpu.push_back(third.cpuSeconds);
        }
        std::string reason;
        // Opened only to count the pages, outside the timed runs.
        auto doc = pdf2epub::PdfDocument::Open(pdf.string(), reason);
        const int pages = doc ? doc->PageCount() : 0;
        // This is a ratio of medians, not a median of ratios: 0.4 s against 2.0 s gives 0.20,
        // within the 0.25 target.
        const double ratio = Median(render) > 0 ? Median(convert) / Median(render) : 0;
        allMet = allMet && ratio <= 0.25;
        std::printf("%-46.46s %6d %11.2f %11.2f %7.2f %9.2f %9.2f %7.2f\n", book.filename().c_str(), pages,
                    Median(render), Median(convert), ratio, Median(renderCpu), Median(convertCpu),
                    Median(renderCpu) > 0 ? Median(convertCpu) / Median(renderCpu) : 0);
    }
    fs::remove_all(work);
    std::printf("target: Pdf2Epub at most 0.25 x the renderer (wall) on every book: %s\n", allMet ? "met" : "not met");
    return 0;
}

// How many pages of a PDF the page text reader reads, and why it leaves the others to poppler.
int ReaderCoverage(const std::string& path) {
    std::string reason;
    auto doc = pdf2epub::PdfDocument::Open(path, reason);
    if (!doc) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
        return 1;
    }
    std::map<std::string, int> declined;
    pdf2epub::PageContent page;
    for (int i = 0; i < doc->PageCount(); ++i) {
        const int before = doc->PagesReadByOwnReader();
        doc->ReadPage(i, nullptr, page);
        if (doc->PagesReadByOwnReader() == before) ++declined[doc->LastDeclined()];
    }
    std::printf("%s: %d pages, %d read by the page text reader\n", path.c_str(), doc->PageCount(),
                doc->PagesReadByOwnReader());
    for (const auto& [why, count] : declined) std::printf("  %5d left to poppler: %s\n", count, why.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --reader PDF...: the page text reader's coverage of each PDF.
    if (argc > 2 && std::string(argv[1]) == "--reader") {
        int status = 0;
        for (int i = 2; i < argc; ++i) status |= ReaderCoverage(argv[i]);
        return status;
    }
    std::string book = std::string(PDF2EPUB_CORPUS_DIR) + "/austen.pride-and-prejudice.1813.v2.mobi";
    std::string width = "74", height = "105";  // A7
    int repeat = 2;
    int rounds = 3;
    bool corpus = false;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--corpus") {
            corpus = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string value = argv[++i];
        if (key == "--book")
            book = value;
        else if (key == "--width")
            width = value;
        else if (key == "--height")
            height = value;
        else if (key == "--repeat")
            repeat = std::max(1, std::atoi(value.c_str()));
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(value.c_str()));
    }
    std::string tools = PDF2EPUB_TOOL_DIR;
    for (const char* tool : {"mobi2html", "wkhtmltopdf", "Pdf2Epub"}) {
        if (!fs::exists(tools + "/" + tool)) {
            std::fprintf(stderr, "missing %s/%s: build the tools first\n", tools.c_str(), tool);
            return 1;
        }
    }
    if (corpus) return CorpusRatios(tools, rounds);
    char pattern[] = "/tmp/pdf2epub-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path work = pattern;
    fs::path html = work / "html", pdf = work / "book.pdf", epub = work / "book.epub";
    fs::path page = html / (fs::path(book).stem().string() + ".html");

    Measure first = RunMeasured({tools + "/mobi2html", book, html.string()});
    if (!fs::exists(page) || (repeat > 1 && !RepeatBody(page, repeat))) {
        std::fprintf(stderr, "mobi2html gave no page for %s\n", book.c_str());
        fs::remove_all(work);
        return 1;
    }
    Measure second = RunMeasured(
        {tools + "/wkhtmltopdf", "--page-width", width, "--page-height", height, page.string(), pdf.string()});
    std::string reason;
    auto doc = pdf2epub::PdfDocument::Open(pdf.string(), reason);
    int pages = doc ? doc->PageCount() : 0;
    doc.reset();
    Measure third = RunMeasured({tools + "/Pdf2Epub", pdf.string(), epub.string()});
    bool ok = third.exitCode == 0 && fs::exists(epub);
    double epubMb = ok ? static_cast<double>(fs::file_size(epub)) / (1024 * 1024) : 0;
    fs::remove_all(work);

    std::printf("book %s, page %s x %s mm, text x%d: %d PDF pages\n", fs::path(book).filename().c_str(), width.c_str(),
                height.c_str(), repeat, pages);
    std::printf("%-12s %9s %9s %9s\n", "tool", "seconds", "cpu s", "peak MB");
    std::printf("%-12s %9.2f %9.2f %9.1f\n", "mobi2html", first.seconds, first.cpuSeconds, first.peakMb);
    std::printf("%-12s %9.2f %9.2f %9.1f\n", "wkhtmltopdf", second.seconds, second.cpuSeconds, second.peakMb);
    std::printf("%-12s %9.2f %9.2f %9.1f   %s, EPUB %.1f MB\n", "Pdf2Epub", third.seconds, third.cpuSeconds,
                third.peakMb, ok ? "ok" : "FAILED", epubMb);
    double total = first.seconds + second.seconds + third.seconds;
    std::printf("Pdf2Epub: %.0f pages/s; %.0f%% of the chain's time; %.2f x the wkhtmltopdf step\n",
                third.seconds > 0 ? pages / third.seconds : 0, total > 0 ? 100 * third.seconds / total : 0,
                second.seconds > 0 ? third.seconds / second.seconds : 0);
    std::printf(
        "(cpu s and peak MB cover a tool's own processes; the wrapper's sandboxed renderer may not show in them)\n");
    std::printf("targets: faster than wkhtmltopdf: %s; peak under 300 MB: %s; at least 1000 pages: %s\n",
                third.seconds < second.seconds ? "yes" : "no", third.peakMb < 300 ? "yes" : "no",
                pages >= 1000 ? "yes" : "no");
    return ok ? 0 : 1;
}
