// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PdfDocument.h"

#include <Catalog.h>
#include <Error.h>
#include <FileSpec.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Outline.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/pagerecord/BookContents.h"
#include "tools/pagerecord/BookInfo.h"
#include "tools/pagerecord/TextPlaces.h"
#include "tools/pagerecord/PageTree.h"
#include "tools/pdf2epub/DeclaredSize.h"
#include "tools/pdf2epub/ImageCapture.h"
#include "tools/pdf2epub/PageText.h"
#include "tools/pdf2epub/PageTextReader.h"

namespace pdf2epub {

namespace {

// A PDF up to this size is read into memory once and shared by the page readers: poppler
// reading a file itself asks the system for every few hundred bytes again. A larger one is
// left to poppler, so that its size never counts against the memory limit.
constexpr long long kMaxBytesInMemory = 64LL * 1024 * 1024;
// A record read no further than just past the largest one taken, which the reader then refuses.
constexpr size_t kMaxLinkRecordBytes = pagerecord::kMaxRecordBytes;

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
        // poppler makes a colour profile that every GfxState shares the first time one is
        // made, without a lock: page readers making their first states at once could both
        // set it and free it twice. One state made here, before any reader starts, sets it.
        PDFRectangle box(0, 0, 1, 1);
        GfxState first(72, 72, &box, 0, true);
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

// Up to `limit` bytes of a stream (one more when it is longer, so a caller can tell).
std::string ReadStream(Stream* stream, size_t limit) {
    std::string data;
    if (!stream) return data;
    stream->reset();
    char buf[16384];
    for (int n; (n = stream->doGetChars(sizeof buf, reinterpret_cast<unsigned char*>(buf))) > 0;) {
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > limit) break;
    }
    stream->close();
    return data;
}

// The names of the files embedded in the PDF, in the order of its name tree.
std::vector<std::string> EmbeddedFileNames(PDFDoc& doc) {
    std::vector<std::string> names;
    Catalog* catalog = doc.getCatalog();
    if (!catalog || !catalog->isOk()) return names;
    for (int i = 0; i < catalog->numEmbeddedFiles(); ++i) {
        std::unique_ptr<FileSpec> spec = catalog->embeddedFile(i);
        if (spec && spec->isOk() && spec->getFileName()) names.push_back(spec->getFileName()->toStr());
    }
    return names;
}

// The embedded file of that name, up to `limit` bytes (more means it is too long); false
// when the PDF has none.
bool ReadEmbeddedFile(PDFDoc& doc, const std::string& name, size_t limit, std::string& out) {
    Catalog* catalog = doc.getCatalog();
    if (!catalog || !catalog->isOk()) return false;
    for (int i = 0; i < catalog->numEmbeddedFiles(); ++i) {
        std::unique_ptr<FileSpec> spec = catalog->embeddedFile(i);
        if (!spec || !spec->isOk() || !spec->getFileName() || spec->getFileName()->toStr() != name) continue;
        EmbFile* file = spec->getEmbeddedFile();
        Stream* stream = file && file->isOk() ? file->stream() : nullptr;
        if (!stream) return false;
        out = ReadStream(stream, limit);
        return true;
    }
    return false;
}

// The embedded file `name` of the PDF, or "" when it has none; longer than `limit` when it
// is larger than that (then a reader refuses it as damaged).
std::string ReadEmbeddedRecord(PDFDoc& doc, const char* name, size_t limit) {
    std::string data;
    ReadEmbeddedFile(doc, name, limit, data);
    return data;
}

// The link record embedded in the PDF, or "" when it has none.
std::string ReadLinkRecord(PDFDoc& doc) {
    std::string data;
    ReadEmbeddedFile(doc, pagerecord::kEmbeddedName, kMaxLinkRecordBytes, data);
    return data;
}

void AppendUtf8(std::string& out, Unicode u) {
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(u), buf);
    out.append(buf, static_cast<size_t>(n));
}

// The outline's entries in order, depth first, within the contents' limits.
void ReadOutlineItems(const std::vector<OutlineItem*>* items, int depth, std::vector<PdfDocument::OutlineEntry>& out) {
    if (!items || depth > pagerecord::kMaxContentsDepth) return;
    for (OutlineItem* item : *items) {
        if (out.size() >= pagerecord::kMaxContentsEntries) return;
        if (!item) continue;
        std::string title;
        for (int i = 0; i < item->getTitleLength(); ++i) AppendUtf8(title, item->getTitle()[i]);
        out.push_back({depth, title});
        if (item->hasKids()) {
            item->open();
            ReadOutlineItems(item->getKids(), depth + 1, out);
        }
    }
}

std::vector<PdfDocument::OutlineEntry> ReadOutline(PDFDoc& doc) {
    std::vector<PdfDocument::OutlineEntry> entries;
    if (Outline* outline = doc.getOutline()) ReadOutlineItems(outline->getItems(), 1, entries);
    return entries;
}

// The catalog's XMP metadata stream, "" when there is none or it is larger than a packet may be.
std::string ReadXmp(PDFDoc& doc) {
    XRef* xref = doc.getXRef();
    if (!xref) return "";
    Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return "";
    Object metadata = catalog.dictLookup("Metadata");
    if (!metadata.isStream()) return "";
    std::string data = ReadStream(metadata.getStream(), pagerecord::kMaxXmpBytes);
    return data.size() > pagerecord::kMaxXmpBytes ? std::string() : data;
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
    pdf->m_linkRecord = ReadLinkRecord(*doc);
    pdf->m_pageTree = ReadEmbeddedRecord(*doc, pagerecord::kTreeEmbeddedName, pagerecord::kMaxTreeBytes);
    pdf->m_xmp = ReadXmp(*doc);
    pdf->m_outline = ReadOutline(*doc);
    pdf->m_embeddedNames = EmbeddedFileNames(*doc);
    pdf->m_path = path;
    pdf->m_bytes = std::move(bytes);
    pdf->m_doc = std::move(doc);
    if (PageTextReaderEnabled()) pdf->m_textReader = std::make_unique<PageTextReader>(*pdf->m_doc);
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
    if (m_textReader) copy->m_textReader = std::make_unique<PageTextReader>(*copy->m_doc);
    return copy;
}

PdfDocument::~PdfDocument() = default;

std::string PdfDocument::LastDeclined() const { return m_lastDeclined; }

bool PdfDocument::EmbeddedFile(const std::string& name, size_t limit, std::string& out) const {
    std::lock_guard<std::mutex> lock(m_embeddedMutex);
    return ReadEmbeddedFile(*m_doc, name, limit, out);
}

int PdfDocument::PageCount() const { return m_doc->getNumPages(); }

bool PdfDocument::ReadPage(int index, ImageStore* images, PageContent& out, LineOrder order) const {
    int number = index + 1;  // poppler counts pages from 1
    if (number < 1 || number > m_doc->getNumPages() || !m_doc->getPage(number)) return false;
    out.index = index;
    out.width = m_doc->getPageCropWidth(number);
    out.height = m_doc->getPageCropHeight(number);
    out.lines.clear();
    out.images.clear();

    // The page's text through this program's reader where it covers the page, else (and
    // for every page that holds pictures) through poppler's interpreter.
    std::unique_ptr<TextOutputDev> device;
    if (m_textReader) {
        device = MakePageDevice(images, out.images);
        if (!device->isOk()) return false;
        if (m_textReader->Read(number, *device)) {
            ++m_pagesReadOwn;
        } else {
            m_lastDeclined = m_textReader->Declined();
            device.reset();
            out.images.clear();
        }
    }
    if (!device) {
        device = MakePageDevice(images, out.images);
        if (!device->isOk()) return false;
        m_doc->displayPage(device.get(), number, 72, 72, 0, false, true, false);
    }
    TakePageLines(*device, order, out);
    return true;
}

}  // namespace pdf2epub
