#include "tools/pdf2epub/PdfDocument.h"

#include <Error.h>
#include <GfxState.h>
#include <Catalog.h>
#include <FileSpec.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/pagerecord/PageTree.h"
#include "tools/pdf2epub/CjkText.h"
#include "tools/pdf2epub/CodedImageBounds.h"
#include "tools/pdf2epub/TextLines.h"

namespace pdf2epub {

namespace {

// Pictures larger than this are thinned out while decoding, so a damaged or hostile
// file that claims a huge picture cannot exhaust memory (two threads may decode at once).
constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;
// Reading a picture needs a few buffers of one row each, sized by the declared width before
// a byte is decoded: wider pictures are not taken (no book holds one).
constexpr int kMaxImageWidth = 1 << 16;
constexpr size_t kMaxJpegBytes = 64 * 1024 * 1024;
// A PDF up to this size is read into memory once and shared by the page readers: poppler
// reading a file itself asks the system for every few hundred bytes again. A larger one is
// left to poppler, so that its size never counts against the memory limit.
constexpr long long kMaxBytesInMemory = 64LL * 1024 * 1024;
// A record read no further than just past the largest one taken, which the reader then refuses.
constexpr size_t kMaxLinkRecordBytes = pagerecord::kMaxRecordBytes;
// Two words of a line with a smaller gap than this (of the font size) and no space between
// them in the text were written together: a word and its note number, or CJK characters.
constexpr double kWordGap = 0.2;

// The least a PDF object takes in a file ("1 0 obj null endobj" and its line in the
// cross-reference table): a file of N bytes holds no more than about N / 20 objects.
constexpr long long kMinObjectBytes = 20;
// Room for the free entry 0 and the rounding of a very small file.
constexpr long long kObjectCountSlack = 16;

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

void IgnorePopplerMessage(ErrorCategory, Goffset, const char*) {}

// The whole file, or nullptr when it cannot be read.
std::shared_ptr<const std::string> ReadWholeFile(const std::string& path, long long size) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return nullptr;
    auto bytes = std::make_shared<std::string>(static_cast<size_t>(size), '\0');
    if (std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) return nullptr;
    return bytes;
}

// poppler's document over the bytes in memory when there are any, else over the file.
std::unique_ptr<PDFDoc> OpenPopplerDocument(const std::string& path, const std::shared_ptr<const std::string>& bytes) {
    if (!bytes) return std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
    // The document owns the stream; the stream only points into the shared bytes.
    return std::make_unique<PDFDoc>(
        new MemStream(bytes->data(), 0, static_cast<Goffset>(bytes->size()), Object(objNull)));
}

// poppler's global settings, made once before any document opens; its own diagnostics
// are silenced, as they would bury our one-line reason.
void InitPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
        setErrorCallback(IgnorePopplerMessage);
    });
}

// A PDF text string (UTF-16 with a byte-order mark, or PDFDocEncoding) as UTF-8.
std::string TextString(const GooString* s) {
    if (!s) return "";
    Unicode* ucs4 = nullptr;
    int n = TextStringToUCS4(s->toStr(), &ucs4);
    std::string out;
    if (n > 0) {
        gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(ucs4), n, nullptr, nullptr, nullptr);
        if (utf8) out = utf8;
        g_free(utf8);
    }
    gfree(ucs4);
    size_t b = out.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return out.substr(b, out.find_last_not_of(" \t\r\n") - b + 1);
}

// The embedded file `name` of the PDF, or "" when it has none or it is larger than `limit`
// (then a reader refuses it as damaged).
std::string ReadEmbeddedRecord(PDFDoc& doc, const char* name, size_t limit) {
    Catalog* catalog = doc.getCatalog();
    if (!catalog || !catalog->isOk()) return "";
    for (int i = 0; i < catalog->numEmbeddedFiles(); ++i) {
        std::unique_ptr<FileSpec> spec = catalog->embeddedFile(i);
        if (!spec || !spec->isOk() || !spec->getFileName() || spec->getFileName()->toStr() != name) continue;
        EmbFile* file = spec->getEmbeddedFile();
        Stream* stream = file && file->isOk() ? file->stream() : nullptr;
        if (!stream) return "";
        std::string data;
        stream->reset();
        char buf[16384];
        for (int n; (n = stream->doGetChars(sizeof buf, reinterpret_cast<unsigned char*>(buf))) > 0;) {
            data.append(buf, static_cast<size_t>(n));
            if (data.size() > limit) break;
        }
        stream->close();
        return data;
    }
    return "";
}

void AppendUtf8(std::string& out, Unicode u) {
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(u), buf);
    out.append(buf, static_cast<size_t>(n));
}

// Collects a page's text like poppler's text device, and its pictures as they are drawn.
class PageDevice : public TextOutputDev {
public:
    PageDevice(ImageStore* store, std::vector<PlacedImage>& images)
        : TextOutputDev(nullptr, nullptr, false, 0, false, false), m_store(store), m_images(images) {}

    bool needNonText() override { return m_store != nullptr; }

    void drawImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                   const int*, bool inlineImg) override {
        if (!inlineImg && CopyJpeg(state, str, colorMap)) return;
        Capture(state, str, width, height, colorMap, nullptr, 0, 0, nullptr, false);
    }
    void drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                         Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert, bool) override {
        Capture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, nullptr, maskInvert);
    }
    void drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                             bool, Stream* maskStr, int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                             bool) override {
        Capture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, maskColorMap, false);
    }

private:
    static PlacedImage Placement(GfxState* state) {
        PlacedImage placed;
        // Where the unit square of the image lands on the page.
        double xs[4], ys[4];
        state->transform(0, 0, &xs[0], &ys[0]);
        state->transform(1, 0, &xs[1], &ys[1]);
        state->transform(0, 1, &xs[2], &ys[2]);
        state->transform(1, 1, &xs[3], &ys[3]);
        placed.x0 = *std::min_element(xs, xs + 4);
        placed.x1 = *std::max_element(xs, xs + 4);
        placed.y0 = *std::min_element(ys, ys + 4);
        placed.y1 = *std::max_element(ys, ys + 4);
        return placed;
    }

    // A picture stored as JPEG in plain grey or RGB is taken over as it is: no loss from
    // decoding and encoding again, and much less work.
    bool CopyJpeg(GfxState* state, Stream* str, GfxImageColorMap* colorMap) {
        if (!m_store || !colorMap || !colorMap->isOk() || str->getKind() != strDCT || colorMap->getBits() != 8)
            return false;
        GfxColorSpaceMode mode = colorMap->getColorSpace()->getMode();
        int comps = colorMap->getNumPixelComps();
        bool plain = mode == csDeviceGray || mode == csDeviceRGB || (mode == csICCBased && (comps == 1 || comps == 3));
        if (!plain) return false;
        for (int i = 0; i < comps; ++i)
            if (colorMap->getDecodeLow(i) != 0 || colorMap->getDecodeHigh(i) != 1) return false;  // inverted colours
        Stream* encoded = str->getNextStream();
        if (!encoded) return false;
        std::string bytes;
        encoded->reset();
        char buf[16384];
        for (int n; (n = encoded->doGetChars(sizeof buf, reinterpret_cast<unsigned char*>(buf))) > 0;) {
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > kMaxJpegBytes) break;
        }
        encoded->close();
        if (bytes.size() > kMaxJpegBytes) return false;
        PlacedImage placed = Placement(state);
        placed.href = m_store->StoreJpeg(bytes, placed.hash);
        if (placed.href.empty()) return false;
        m_images.push_back(std::move(placed));
        return true;
    }

    // The first `rows` rows of `surface` as a surface of their own; `surface` is released.
    static cairo_surface_t* TopRows(cairo_surface_t* surface, int rows) {
        cairo_surface_t* top = cairo_surface_create_similar_image(surface, cairo_image_surface_get_format(surface),
                                                                  cairo_image_surface_get_width(surface), rows);
        if (cairo_surface_status(top) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(top);
            const int from = cairo_image_surface_get_stride(surface), to = cairo_image_surface_get_stride(top);
            for (int y = 0; y < rows; ++y)
                std::memcpy(cairo_image_surface_get_data(top) + static_cast<size_t>(y) * to,
                            cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * from,
                            static_cast<size_t>(std::min(from, to)));
            cairo_surface_mark_dirty(top);
        }
        cairo_surface_destroy(surface);
        return top;
    }

    // Reads a mask into one alpha byte per pixel of the picture (nearest sample).
    static std::vector<unsigned char> ReadMask(Stream* maskStr, int maskWidth, int maskHeight,
                                               GfxImageColorMap* maskColorMap, bool invert, int width, int height) {
        std::vector<unsigned char> alpha(static_cast<size_t>(width) * height, 255);
        if (maskWidth <= 0 || maskHeight <= 0 || static_cast<long long>(maskWidth) * maskHeight > kMaxImagePixels)
            return alpha;
        int comps = maskColorMap ? maskColorMap->getNumPixelComps() : 1;
        int bits = maskColorMap ? maskColorMap->getBits() : 1;
        ImageStream in(maskStr, maskWidth, comps, bits);
        in.reset();
        std::vector<unsigned char> row(static_cast<size_t>(maskWidth));
        std::vector<unsigned char> full(static_cast<size_t>(maskWidth) * maskHeight, 255);
        for (int y = 0; y < maskHeight; ++y) {
            unsigned char* line = in.getLine();
            if (!line) break;
            if (maskColorMap) {
                maskColorMap->getGrayLine(line, row.data(), maskWidth);
            } else {
                // A stencil mask: a set bit (unless inverted) marks where the picture is hidden.
                for (int x = 0; x < maskWidth; ++x) row[x] = (line[x] != 0) != invert ? 0 : 255;
            }
            std::copy(row.begin(), row.end(), full.begin() + static_cast<long>(y) * maskWidth);
        }
        in.close();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                alpha[static_cast<size_t>(y) * width + x] =
                    full[static_cast<size_t>(static_cast<long long>(y) * maskHeight / height) * maskWidth +
                         static_cast<size_t>(static_cast<long long>(x) * maskWidth / width)];
        return alpha;
    }

    void Capture(GfxState* state, Stream* str, int width, int height, GfxImageColorMap* colorMap, Stream* maskStr,
                 int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap, bool maskInvert) {
        if (!m_store || !colorMap || !colorMap->isOk()) return;
        int codedRows = height, maskRows = maskHeight;
        if (!CodedImageWithinBounds(str, codedRows) || (maskStr && !CodedImageWithinBounds(maskStr, maskRows))) return;
        PlacedImage placed = Placement(state);
        if (width <= 0 || height <= 0 || width > kMaxImageWidth) return;
        // Keep every step-th pixel of every step-th row of a picture that is too large.
        int step = 1;
        while (static_cast<long long>(width / step) * (height / step) > kMaxImagePixels) ++step;
        int outWidth = std::max(1, width / step), outHeight = std::max(1, height / step);

        cairo_surface_t* surface =
            cairo_image_surface_create(maskStr ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, outWidth, outHeight);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return;
        }
        unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        ImageStream in(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
        in.reset();
        std::vector<unsigned int> full(static_cast<size_t>(width));
        // Only the rows the data holds are read: once it ends, the declared height is no
        // reason to go on, and the picture is cut to the rows read. (A JPEG decoder peeks
        // nothing before its first row; it ends after the rows of its frame header.)
        const bool peeks = str->getKind() != strDCT;
        const int rowsToRead = std::min(outHeight * step, codedRows);
        int y = 0;
        for (; y < rowsToRead && !(peeks && str->lookChar() == EOF); ++y) {
            unsigned char* line = in.getLine();
            if (y % step) continue;
            auto* row = reinterpret_cast<unsigned int*>(data + static_cast<size_t>(y / step) * stride);
            if (!line) {
                std::fill(row, row + outWidth, 0xFFFFFFFFu);  // a short stream: the rest stays white
                continue;
            }
            colorMap->getRGBLine(line, full.data(), width);
            for (int x = 0; x < outWidth; ++x) row[x] = full[static_cast<size_t>(x) * step] | 0xFF000000u;
        }
        in.close();
        const int rowsHeld = (y + step - 1) / step;
        if (rowsHeld == 0) {  // not one row of pixels behind the declared size
            cairo_surface_destroy(surface);
            return;
        }
        if (maskStr) {
            std::vector<unsigned char> alpha =
                ReadMask(maskStr, maskWidth, maskHeight, maskColorMap, maskInvert, outWidth, outHeight);
            for (int y = 0; y < outHeight; ++y) {
                auto* row = reinterpret_cast<unsigned int*>(data + static_cast<size_t>(y) * stride);
                for (int x = 0; x < outWidth; ++x) {
                    unsigned a = alpha[static_cast<size_t>(y) * outWidth + x];
                    unsigned r = (row[x] >> 16 & 0xFF) * a / 255, g = (row[x] >> 8 & 0xFF) * a / 255,
                             b = (row[x] & 0xFF) * a / 255;
                    row[x] = a << 24 | r << 16 | g << 8 | b;  // cairo keeps colours premultiplied
                }
            }
        }
        cairo_surface_mark_dirty(surface);
        if (rowsHeld < outHeight) surface = TopRows(surface, rowsHeld);
        placed.href = m_store->Store(surface, placed.hash);
        cairo_surface_destroy(surface);
        m_images.push_back(std::move(placed));
    }

    ImageStore* m_store;
    std::vector<PlacedImage>& m_images;
};

// Words in lines as poppler reads the page: each line's words are linked, the last to none.
std::vector<std::vector<const TextWord*>> ReadingLines(const std::vector<const TextWord*>& words) {
    std::vector<std::vector<const TextWord*>> lines;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w == 0 || words[w - 1]->getNext() == nullptr) lines.emplace_back();
        lines.back().push_back(words[w]);
    }
    return lines;
}

// Words in lines in the order the page drew them: a line goes on while the next word drawn
// stands to the right of the one before, at its height.
std::vector<std::vector<const TextWord*>> DrawnLines(std::vector<const TextWord*> words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const TextWord* a, const TextWord* b) { return a->getCharPos() < b->getCharPos(); });
    std::vector<std::vector<const TextWord*>> lines;
    double ax1 = 0, ay1 = 0, ay2 = 0;
    for (const TextWord* word : words) {
        double x1, y1, x2, y2;
        word->getBBox(&x1, &y1, &x2, &y2);
        const double middle = (y1 + y2) / 2, before = (ay1 + ay2) / 2;
        const bool sameLine =
            !lines.empty() && x1 > ax1 && ((middle >= ay1 && middle <= ay2) || (before >= y1 && before <= y2));
        if (!sameLine) lines.emplace_back();
        lines.back().push_back(word);
        ax1 = x1, ay1 = y1, ay2 = y2;
    }
    return lines;
}

}  // namespace

std::unique_ptr<PdfDocument> PdfDocument::Open(const std::string& path, std::string& error) {
    InitPoppler();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = std::filesystem::exists(path, ec) ? "not a regular file" : "no such file";
        return nullptr;
    }
    // A declaration the file cannot live up to would make poppler set aside memory for
    // millions of objects that are not there.
    const long long fileSize = static_cast<long long>(std::filesystem::file_size(path, ec));
    if (ec) {
        error = "the file cannot be opened";
        return nullptr;
    }
    std::shared_ptr<const std::string> bytes;
    if (fileSize <= kMaxBytesInMemory && !(bytes = ReadWholeFile(path, fileSize))) {
        error = "the file cannot be opened";
        return nullptr;
    }
    // Bytes already read are looked through in memory rather than read from the file again.
    const long long declared = LargestDeclaredSize(
        bytes ? fmemopen(const_cast<char*>(bytes->data()), bytes->size(), "rb") : std::fopen(path.c_str(), "rb"));
    if (declared < 0) {
        error = "the file cannot be opened";
        return nullptr;
    }
    if (declared > fileSize / kMinObjectBytes + kObjectCountSlack) {
        error = "damaged PDF: it declares " + std::to_string(declared) + " objects, more than a file of " +
                std::to_string(fileSize) + " bytes can hold";
        return nullptr;
    }
    auto doc = OpenPopplerDocument(path, bytes);
    if (!doc->isOk()) {
        switch (doc->getErrorCode()) {
        case errEncrypted: error = "the PDF is password-protected"; break;
        case errOpenFile: error = "the file cannot be opened"; break;
        default: error = "not a readable PDF (damaged or of another kind)"; break;
        }
        return nullptr;
    }
    std::unique_ptr<PdfDocument> pdf(new PdfDocument);
    pdf->m_title = TextString(doc->getDocInfoStringEntry("Title").get());
    pdf->m_author = TextString(doc->getDocInfoStringEntry("Author").get());
    pdf->m_language = TextString(doc->getDocInfoStringEntry("Language").get());
    pdf->m_linkRecord = ReadEmbeddedRecord(*doc, pagerecord::kEmbeddedName, kMaxLinkRecordBytes);
    pdf->m_pageTree = ReadEmbeddedRecord(*doc, pagerecord::kTreeEmbeddedName, pagerecord::kMaxTreeBytes);
    pdf->m_path = path;
    pdf->m_bytes = std::move(bytes);
    pdf->m_doc = std::move(doc);
    return pdf;
}

std::unique_ptr<PdfDocument> PdfDocument::Copy() const {
    auto doc = OpenPopplerDocument(m_path, m_bytes);
    if (!doc->isOk()) return nullptr;
    std::unique_ptr<PdfDocument> copy(new PdfDocument);
    copy->m_title = m_title;
    copy->m_author = m_author;
    copy->m_language = m_language;
    copy->m_path = m_path;
    copy->m_bytes = m_bytes;
    copy->m_doc = std::move(doc);
    return copy;
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::PageCount() const { return m_doc->getNumPages(); }

bool PdfDocument::ReadPage(int index, ImageStore* images, PageContent& out, LineOrder order) const {
    int number = index + 1;  // poppler counts pages from 1
    if (number < 1 || number > m_doc->getNumPages() || !m_doc->getPage(number)) return false;
    out.index = index;
    out.width = m_doc->getPageCropWidth(number);
    out.height = m_doc->getPageCropHeight(number);
    out.lines.clear();
    out.images.clear();

    PageDevice device(images, out.images);
    if (!device.isOk()) return false;
    m_doc->displayPage(&device, number, 72, 72, 0, false, true, false);

    // The words in reading order, turned into the character stream the line builder takes:
    // a space between words of a line, a newline at each line end.
    std::string text;
    std::vector<CharBox> boxes;
    std::vector<FontRange> fonts;
    std::unique_ptr<TextWordList> words = device.makeWordList();
    int charIndex = 0;
    auto addChar = [&](Unicode u, CharBox box, const GooString* font, double size) {
        AppendUtf8(text, u);
        boxes.push_back(box);
        const std::string_view name = font ? std::string_view(font->toStr()) : std::string_view();
        if (!fonts.empty() && fonts.back().fontName == name && fonts.back().size == size &&
            fonts.back().end == charIndex - 1)
            fonts.back().end = charIndex;
        else
            fonts.push_back(FontRange{charIndex, charIndex, std::string(name), size});
        ++charIndex;
    };
    std::vector<const TextWord*> all;
    for (int w = 0; words && w < words->getLength(); ++w) all.push_back(words->get(w));
    const auto lines = order == LineOrder::Drawn ? DrawnLines(std::move(all)) : ReadingLines(all);
    for (const auto& line : lines) {
        for (size_t w = 0; w < line.size(); ++w) {
            const TextWord* word = line[w];
            CharBox last;
            const GooString* lastFont = nullptr;
            for (int c = 0; c < word->getLength(); ++c) {
                word->getCharBBox(c, &last.x1, &last.y1, &last.x2, &last.y2);
                lastFont = word->getFontName(c);
                addChar(*word->getChar(c), last, lastFont, word->getFontSize());
            }
            const TextWord* next = w + 1 < line.size() ? line[w + 1] : nullptr;
            double nx1 = 0, ny1 = 0, nx2 = 0, ny2 = 0;
            if (next && next->getLength() > 0) next->getCharBBox(0, &nx1, &ny1, &nx2, &ny2);
            bool together = next && !word->hasSpaceAfter() && next->getLength() > 0 &&
                            std::fabs(nx1 - last.x2) < kWordGap * std::max(word->getFontSize(), next->getFontSize());
            if (together && word->getLength() > 0 && !IsCjk(*word->getChar(word->getLength() - 1)) &&
                !IsCjk(*next->getChar(0)) && word->getFontSize() == next->getFontSize())
                together = false;  // only a change of size (a raised number) or CJK text joins words
            if (next && together) {
                // no space: the next word continues this one
            } else if (next) {
                addChar(' ', CharBox{last.x2, last.y1, last.x2, last.y2}, lastFont, word->getFontSize());
            } else {
                text += '\n';
                boxes.push_back(CharBox{});
                ++charIndex;
            }
        }
    }
    out.lines = BuildTextLines(text, boxes, fonts);
    return true;
}

}  // namespace pdf2epub
