// SPDX-License-Identifier: GPL-3.0-or-later
// make_test_book [OPTIONS] BOOK.mobi: writes the sample book of the test writer, or a hostile
// variant of it, for tests that drive the installed programs from a script.
//   --png-size W H      its picture is a PNG that declares W x H pixels (a header only)
//   --span-table N SPAN adds an N x N table whose every cell spans SPAN rows and columns
//   --gif-refs N        adds N pictures that name, in turn, three small GIFs
//   --empty-text        the book holds no text at all (its picture stays)
//   --no-title          the book names no title anywhere
//   --headings N        adds N headings, each with a short paragraph (a dictionary's headwords)
//   --table-rows N      adds a table of N rows of three cells
//   --paragraphs N      adds N short paragraphs
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/MobiBookWriter.h"
#include "tests/support/TestImages.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: make_test_book [--png-size W H] [--span-table N SPAN] [--gif-refs N] [--empty-text] "
                 "[--no-title] [--headings N] [--table-rows N] [--paragraphs N] BOOK.mobi\n");
    return 2;
}

// A positive whole number, or 0 when the text is not one.
long Count(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value > 0 ? value : 0;
}

std::string SpanTable(long size, long span) {
    const std::string cell = "<td rowspan=\"" + std::to_string(span) + "\" colspan=\"" + std::to_string(span) + "\">";
    std::string html = "<table>";
    for (long r = 0; r < size; ++r) {
        html += "<tr>";
        for (long c = 0; c < size; ++c) html += cell + "r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

// Pictures 2, 3 and 4 of the book (the first is the sample's own), named in turn.
std::string GifReferences(long count) {
    std::string html = "<p>";
    for (long i = 0; i < count; ++i) html += "<img recindex=\"0000" + std::to_string(2 + i % 3) + "\">";
    return html + "</p>";
}

// `count` pieces made by `piece` from their number, one after another.
template <typename Piece>
std::string Repeated(long count, Piece piece) {
    std::string html;
    for (long n = 1; n <= count; ++n) html += piece(std::to_string(n));
    return html;
}

void AddToBody(testsupport::MobiBook& book, const std::string& html) {
    const std::size_t end = book.html.rfind("</body>");
    book.html.insert(end == std::string::npos ? book.html.size() : end, html);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::MobiBook book = testsupport::SampleBook();
    std::vector<std::string> added;
    bool emptyText = false;
    int i = 1;
    for (; i < argc - 1; ++i) {
        const std::string option = argv[i];
        const int left = argc - 1 - i - 1;  // arguments after this one, before the file name
        if (option == "--png-size" && left >= 2 && Count(argv[i + 1]) && Count(argv[i + 2])) {
            book.images.front() = testsupport::PngHeader(static_cast<unsigned>(Count(argv[i + 1])),
                                                         static_cast<unsigned>(Count(argv[i + 2])));
            i += 2;
        } else if (option == "--span-table" && left >= 2 && Count(argv[i + 1]) && Count(argv[i + 2])) {
            added.push_back(SpanTable(Count(argv[i + 1]), Count(argv[i + 2])));
            i += 2;
        } else if (option == "--gif-refs" && left >= 1 && Count(argv[i + 1])) {
            book.images.push_back(testsupport::SolidGif(24, 16, 200, 0, 0));
            book.images.push_back(testsupport::SolidGif(16, 24, 0, 160, 0));
            book.images.push_back(testsupport::SolidGif(20, 20, 0, 0, 220));
            added.push_back(GifReferences(Count(argv[i + 1])));
            i += 1;
        } else if (option == "--headings" && left >= 1 && Count(argv[i + 1])) {
            added.push_back(Repeated(Count(argv[++i]), [](const std::string& n) {
                return "<h3>Headword " + n + "</h3><p>The meaning of headword " + n + ", shortly told.</p>";
            }));
        } else if (option == "--table-rows" && left >= 1 && Count(argv[i + 1])) {
            added.push_back("<table>" +
                            Repeated(Count(argv[++i]),
                                     [](const std::string& n) {
                                         return "<tr><td>Row " + n + "</td><td>" + n + " kg</td><td>total " + n +
                                                "</td></tr>";
                                     }) +
                            "</table>");
        } else if (option == "--paragraphs" && left >= 1 && Count(argv[i + 1])) {
            added.push_back(Repeated(Count(argv[++i]),
                                     [](const std::string& n) { return "<p>Paragraph " + n + " is short.</p>"; }));
        } else if (option == "--empty-text") {
            emptyText = true;
        } else if (option == "--no-title") {
            book.title.clear();
        } else {
            return Usage();
        }
    }
    if (i != argc - 1 || argv[i][0] == '-') return Usage();
    for (const std::string& html : added) AddToBody(book, html);
    if (emptyText) book.html.clear();
    if (!testsupport::WriteMobiFile(argv[i], book)) {
        std::fprintf(stderr, "make_test_book: cannot write %s\n", argv[i]);
        return 1;
    }
    return 0;
}
