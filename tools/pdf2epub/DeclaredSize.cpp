#include "tools/pdf2epub/DeclaredSize.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pdf2epub {

namespace {

bool IsPdfWhiteSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The number at p (digits, at most 2^40), or -1 when there is none; p moves past it.
long long ReadCount(const char*& p) {
    if (*p < '0' || *p > '9') return -1;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < (1LL << 40)) value = value * 10 + (*p - '0');
    return value;
}

// The highest object number the subsections of the cross-reference table at `at` (just
// after its "xref") list: each starts with "first count" and holds count entries of 20
// bytes. poppler sizes its table by these too before it reads the entries.
long long LargestListedObject(FILE* file, long long at) {
    constexpr int kMaxSubsections = 4096;
    constexpr long long kEntryBytes = 20;
    long long largest = 0;
    for (int section = 0; section < kMaxSubsections; ++section) {
        char text[96] = {};
        if (fseeko(file, at, SEEK_SET) != 0 || std::fread(text, 1, sizeof text - 1, file) == 0) break;
        const char* p = text;
        while (IsPdfWhiteSpace(*p) && *p) ++p;
        const long long first = ReadCount(p);
        while (*p == ' ') ++p;
        const long long count = ReadCount(p);
        if (first < 0 || count < 0) break;  // "trailer", or something poppler will repair
        largest = std::max(largest, first + count);
        while (*p == ' ' || *p == '\r' || *p == '\n') ++p;
        at += (p - text) + count * kEntryBytes;
    }
    return largest;
}

}  // namespace

// The largest object count the file declares - /Size in a trailer or a cross-reference
// stream, and the object numbers its cross-reference tables list - found by reading the
// file in pieces; -1 when it cannot be read. poppler sizes its cross-reference table from
// these before it reads a byte of the table.
long long LargestDeclaredSize(FILE* opened) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(opened, std::fclose);
    if (!file) return -1;
    constexpr size_t kPiece = 64 * 1024;
    // A declaration cut by the end of a piece is read whole with the next one.
    constexpr size_t kCarry = 16;
    constexpr size_t kMaxTables = 256;
    std::string window;
    long long windowStart = 0;  // where window[0] lies in the file
    char beforeWindow = '\n';   // the byte before it
    std::vector<long long> tables;
    long long largest = 0;
    std::vector<char> piece(kPiece);
    for (size_t n; (n = std::fread(piece.data(), 1, kPiece, file.get())) > 0;) {
        window.append(piece.data(), n);
        const bool last = n < kPiece;
        size_t keepFrom = last ? window.size() : window.size() - std::min(window.size(), kCarry);
        for (size_t pos = 0; (pos = window.find("/Size", pos)) != std::string::npos && pos < keepFrom; pos += 5) {
            size_t i = pos + 5;
            if (i < window.size() && !IsPdfWhiteSpace(window[i])) continue;  // /SizeX, or /Size [ ... ] of a function
            while (i < window.size() && IsPdfWhiteSpace(window[i])) ++i;
            long long value = 0;
            for (; i < window.size() && window[i] >= '0' && window[i] <= '9' && value < (1LL << 40); ++i)
                value = value * 10 + (window[i] - '0');
            if (i == window.size() && !last) {  // the number may go on in the next piece
                keepFrom = pos;
                break;
            }
            largest = std::max(largest, value);
        }
        // "xref" on its own, not the end of "startxref".
        for (size_t pos = 0; (pos = window.find("xref", pos)) != std::string::npos && pos < keepFrom; pos += 4) {
            const char before = pos > 0 ? window[pos - 1] : beforeWindow;
            if (IsPdfWhiteSpace(before) && tables.size() < kMaxTables) tables.push_back(windowStart + pos + 4);
        }
        if (keepFrom > 0) beforeWindow = window[keepFrom - 1];
        window.erase(0, keepFrom);
        windowStart += static_cast<long long>(keepFrom);
        if (last) break;
    }
    for (long long table : tables) largest = std::max(largest, LargestListedObject(file.get(), table));
    return largest;
}

}  // namespace pdf2epub
