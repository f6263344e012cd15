// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a finished EPUB on its own: each book is turned into its page and EPUB once
// with the built tools (core/ beside this program), then checked several times, and the
// median of each part is printed: the page's side, the EPUB's side, the whole check in one
// step, and what is left of it once the page was read beforehand, on 1 to 8 threads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bookcheck/BookCheck.h"
#include "bookcheck/BookIdentity.h"
#include "bookcheck/BookPage.h"
#include "bookcheck/EpubContents.h"
#include "pipeline/HtmlFixup.h"
#include "runner/ToolCommand.h"

namespace fs = std::filesystem;

namespace {

double MedianMs(int rounds, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool Run(const std::string& tool, const std::string& args, const std::string& input, const std::string& output) {
    return std::system((BuildToolCommand(tool, args, input, output) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::vector<std::string> books;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            books.push_back(arg);
    }
    if (books.empty()) {
        std::fprintf(stderr, "usage: check_bench [--rounds N] BOOK.mobi...\n");
        return 2;
    }
    const fs::path core = fs::canonical("/proc/self/exe").parent_path() / "core";
    std::string pattern = (fs::temp_directory_path() / "tw-check-bench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    std::printf("%-44s %7s %7s %7s | after the last tool: %7s %7s %7s %7s\n", "book (median ms)", "page", "epub",
                "whole", "1 core", "2", "4", "8");
    for (const std::string& book : books) {
        std::error_code ec;
        fs::remove_all(dir / "html", ec);
        fs::copy_file(book, dir / "book.mobi", fs::copy_options::overwrite_existing, ec);
        const std::string page = (dir / "html/book.html").string(), epub = (dir / "book.epub").string();
        if (ec || !Run((core / "mobi2html").string(), "", (dir / "book.mobi").string(), (dir / "html").string()) ||
            !Run((core / "wkhtmltopdf").string(), "--page-width 210 --page-height 297", FixHtmlImages(page),
                 (dir / "book.pdf").string()) ||
            !Run((core / "Pdf2Epub").string(), "", (dir / "book.pdf").string(), epub)) {
            std::printf("%-50s not converted\n", fs::path(book).filename().c_str());
            continue;
        }
        const double pageMs = MedianMs(rounds, [&] {
            bookcheck::PageFigures figures;
            std::string problem;
            bookcheck::ReadBookPage(page, figures, problem);
            bookcheck::ReadPageHead(page);
        });
        // The check as it was in one step: the EPUB read, then its identity read again.
        const double epubMs = MedianMs(rounds, [&] {
            bookcheck::EpubFigures figures;
            bookcheck::ReadEpub(epub, figures);
            bookcheck::CheckIdentity(page, epub);
        });
        const double wholeMs = MedianMs(rounds, [&] { CheckBook(page, epub); });
        // What is left once the page was read beforehand: the EPUB read once for every figure.
        const bookcheck::PageHead head = bookcheck::ReadPageHead(page);
        std::vector<double> afterMs;
        for (const int threads : {1, 2, 4, 8}) {
            afterMs.push_back(MedianMs(rounds, [&] {
                bookcheck::EpubFigures figures;
                bookcheck::EpubDocuments documents;
                bookcheck::ReadEpub(epub, figures, {}, &documents, threads);
                bookcheck::CheckIdentity(head, documents);
            }));
        }
        std::printf("%-44s %7.1f %7.1f %7.1f | %28.1f %7.1f %7.1f %7.1f\n", fs::path(book).filename().c_str(), pageMs,
                    epubMs, wholeMs, afterMs[0], afterMs[1], afterMs[2], afterMs[3]);
    }
    fs::remove_all(dir);
    return 0;
}
