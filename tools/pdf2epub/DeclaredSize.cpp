// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/DeclaredSize.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdf2epub {

namespace {

constexpr bool IsPdfWhiteSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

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

constexpr bool IsPdfDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
constexpr auto kRegular = [] {
    struct Table {
        bool of[256] = {};
    } table;
    for (int c = 0; c < 256; ++c)
        table.of[c] = !IsPdfWhiteSpace(static_cast<char>(c)) && !IsPdfDelimiter(static_cast<char>(c));
    return table;
}();
inline bool IsRegular(char c) { return kRegular.of[static_cast<unsigned char>(c)]; }

// The last letters of the words that matter between dictionaries: "trailer", "obj", "xref".
constexpr auto kWordLast = [] {
    struct Table {
        bool of[256] = {};
    } table;
    for (unsigned char c : {'r', 'j', 'f'}) table.of[c] = true;
    return table;
}();

// Reads the file's dictionaries just far enough to know the /Size of each trailer and of
// each cross-reference stream (an object whose dictionary has /Type /XRef): the /Size at
// the first level of such a dictionary, never one nested deeper (an embedded file's
// /Params) nor one of any other object. Fed the file byte by byte, in one pass.
class SizeScanner {
public:
    long long Largest() const { return m_largest; }

    // `at` points into a buffer that holds at least the 16 bytes before it.
    // Between dictionaries only the words that begin one matter: a byte that can end no
    // such word ("trailer", "obj") need not be fed.
    bool Idle() const { return m_context == Context::None && !m_inString && !m_inComment; }
    static bool MayEndWord(const char* at) { return !IsRegular(at[0]) && (at[-1] == 'r' || at[-1] == 'j'); }

    void Feed(const char* at) {
        const char c = *at;
        if (Idle()) {
            if (!IsRegular(c)) {
                if (EndsWord(at, "trailer")) return Start(Context::Trailer, c);
                if (EndsWord(at, "obj")) return Start(Context::Object, c);
            }
            return;
        }
        // Wherever they stand (in a string, in stream data), these words end what was
        // being read: a string or dictionary left open cannot hide a trailer after it.
        if (!IsRegular(c)) {
            if (EndsWord(at, "trailer")) return Start(Context::Trailer, c);
            if (EndsWord(at, "endobj") || EndsWord(at, "startxref") || EndsWord(at, "stream")) {
                Finish();
                return Start(Context::None, c);
            }
        }
        if (m_inString) return String(c);
        if (m_inComment) {
            if (c == '\r' || c == '\n') m_inComment = false;
            return;
        }
        if (IsRegular(c)) {
            if (m_tokenLength < sizeof m_token) m_token[m_tokenLength] = c;
            ++m_tokenLength;
            return;
        }
        EndToken();
        switch (c) {
        case '(':
            m_inString = true;
            m_stringDepth = 1;
            break;
        case '%': m_inComment = true; break;
        case '/': m_inName = true; break;
        case '[': ++m_arrayDepth; break;
        case ']':
            if (m_arrayDepth > 0) --m_arrayDepth;
            break;
        case '<':
            if (m_lastWasAngle == '<') {
                ++m_depth;
                m_lastWasAngle = 0;
                return;
            }
            break;
        case '>':
            if (m_lastWasAngle == '>') {
                if (m_depth > 0 && --m_depth == 0) Finish();
                m_lastWasAngle = 0;
                return;
            }
            break;
        default: break;
        }
        m_lastWasAngle = (c == '<' || c == '>') ? c : 0;
    }

    // The end of the file: a dictionary still open counts with what it showed.
    void End() {
        EndToken();
        Finish();
    }

private:
    enum class Context { None, Trailer, Object };
    enum class Expect { Nothing, Size, Type };

    static bool EndsWord(const char* at, const char* word) {
        const size_t n = std::strlen(word);
        return std::memcmp(at - n, word, n) == 0 && !IsRegular(at[-static_cast<long>(n) - 1]);
    }

    void Start(Context context, char c) {
        Finish();
        m_context = context;
        m_depth = m_arrayDepth = 0;
        m_inString = m_inComment = m_inName = false;
        m_tokenLength = 0;
        m_size = -1;
        m_xref = false;
        m_expect = Expect::Nothing;
        m_lastWasAngle = 0;
        if (c == '<') m_lastWasAngle = '<';
    }

    // A dictionary read to its end (or cut off): its /Size counts where it declares one.
    void Finish() {
        if (m_size >= 0 && (m_context == Context::Trailer || (m_context == Context::Object && m_xref)))
            m_largest = std::max(m_largest, m_size);
        m_size = -1;
        m_xref = false;
        m_context = Context::None;
        m_depth = 0;
    }

    void String(char c) {
        if (m_escaped) {
            m_escaped = false;
        } else if (c == '\\') {
            m_escaped = true;
        } else if (c == '(') {
            ++m_stringDepth;
        } else if (c == ')' && --m_stringDepth == 0) {
            m_inString = false;
            m_expect = Expect::Nothing;
        }
    }

    void EndToken() {
        if (m_tokenLength == 0) {
            if (m_inName) m_inName = false;
            return;
        }
        const std::string_view token(m_token, std::min(m_tokenLength, sizeof m_token));
        const bool whole = m_tokenLength <= sizeof m_token;
        m_tokenLength = 0;
        const bool name = m_inName;
        m_inName = false;
        m_lastWasAngle = 0;
        if (!name && whole && token == "obj") return Start(Context::Object, ' ');
        if (m_context == Context::None || m_depth != 1 || m_arrayDepth != 0) return;
        const Expect expected = m_expect;
        m_expect = Expect::Nothing;
        if (name) {
            if (token == "Size" && whole)
                m_expect = Expect::Size;
            else if (token == "Type" && whole)
                m_expect = Expect::Type;
            else if (expected == Expect::Type && token == "XRef" && whole)
                m_xref = true;
            return;
        }
        if (expected == Expect::Size && token.find_first_not_of("0123456789") == std::string_view::npos) {
            // A count past 2^40 is taken as 2^40: far beyond any file anyway.
            long long value = 0;
            for (char d : token) value = std::min<long long>(value * 10 + (d - '0'), 1LL << 40);
            if (!whole) value = 1LL << 40;
            m_size = std::max(m_size, value);
        }
    }

    long long m_largest = 0;
    Context m_context = Context::None;
    int m_depth = 0, m_arrayDepth = 0, m_stringDepth = 0;
    bool m_inString = false, m_escaped = false, m_inComment = false, m_inName = false;
    char m_token[16] = {};
    size_t m_tokenLength = 0;
    char m_lastWasAngle = 0;
    Expect m_expect = Expect::Nothing;
    long long m_size = -1;
    bool m_xref = false;
};

}  // namespace

// The largest object count the file declares - /Size in a trailer or a cross-reference
// stream, and the object numbers its cross-reference tables list - found by reading the
// file in pieces; -1 when it cannot be read. poppler sizes its cross-reference table from
// these before it reads a byte of the table.
long long LargestDeclaredSize(FILE* opened) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(opened, std::fclose);
    if (!file) return -1;
    constexpr size_t kPiece = 64 * 1024;
    // The bytes before each piece that a word ending in it may begin in.
    constexpr size_t kCarry = 16;
    constexpr size_t kMaxTables = 256;
    std::vector<char> buffer(kCarry + kPiece, ' ');
    long long pieceStart = 0;  // where the piece (after the carried bytes) lies in the file
    std::vector<long long> tables;
    SizeScanner sizes;
    for (size_t n; (n = std::fread(buffer.data() + kCarry, 1, kPiece, file.get())) > 0;) {
        const char* piece = buffer.data() + kCarry;
        for (size_t i = 0; i < n; ++i) {
            if (sizes.Idle()) {
                // Between dictionaries (most of a file: stream data) a byte can end a word that
                // matters only after an r, a j or an f: the bytes up to one are passed over in
                // one tight loop, as feeding them would change nothing.
                while (i < n && !kWordLast.of[static_cast<unsigned char>(piece[i - 1])]) ++i;
                if (i >= n) break;
                if (!SizeScanner::MayEndWord(piece + i) && piece[i - 1] != 'f') continue;
            }
            sizes.Feed(piece + i);
            // "xref" on its own, not the end of "startxref": its table lists object numbers.
            if (!IsRegular(piece[i]) && std::memcmp(piece + i - 4, "xref", 4) == 0 && IsPdfWhiteSpace(piece[i - 5]) &&
                tables.size() < kMaxTables)
                tables.push_back(pieceStart + static_cast<long long>(i));
        }
        std::memmove(buffer.data(), buffer.data() + n, kCarry);
        pieceStart += static_cast<long long>(n);
        if (n < kPiece) break;
    }
    // The file's last word, with nothing after it.
    const char end = ' ';
    char tail[kCarry + 1];
    std::memcpy(tail, buffer.data(), kCarry);
    tail[kCarry] = end;
    sizes.Feed(tail + kCarry);
    if (std::memcmp(tail + kCarry - 4, "xref", 4) == 0 && IsPdfWhiteSpace(tail[kCarry - 5]) &&
        tables.size() < kMaxTables)
        tables.push_back(pieceStart);
    sizes.End();
    long long largest = sizes.Largest();
    for (long long table : tables) largest = std::max(largest, LargestListedObject(file.get(), table));
    return largest;
}

}  // namespace pdf2epub
