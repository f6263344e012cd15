// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PdfMetadata.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace wrapper {

namespace {

void SetText(QPDFObjectHandle& dict, const char* key, const std::string& value) {
    if (!value.empty()) dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
}

// Up to this size a PDF is parsed from memory (see OpenPdf).
constexpr std::streamoff kMaxInMemoryBytes = 64 << 20;

}  // namespace

void OpenPdf(QPDF& pdf, const std::string& path, std::string& data) {
    pdf.setSuppressWarnings(true);
    data.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size > 0 && size <= kMaxInMemoryBytes) {
        data.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        if (in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
            pdf.processMemoryFile(path.c_str(), data.data(), data.size());
            return;
        }
        data.clear();
    }
    // libqpdf gives the cause (no such file, not a PDF) in its own words.
    pdf.processFile(path.c_str());
}

std::string AuthorLine(const pagerecord::BookInfo& book) {
    std::string line;
    for (const pagerecord::Person& p : book.creators) line += (line.empty() ? "" : "; ") + p.name;
    return line;
}

void ApplyDocumentInfo(QPDF& pdf, const DocumentInfo& info) {
    // The old entries are kept (the renderer's producer and dates); ours replace theirs.
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle docInfo = trailer.getKey("/Info");
    if (!docInfo.isDictionary()) {
        docInfo = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", docInfo);
    }
    const pagerecord::BookInfo& book = info.book;
    SetText(docInfo, "/Title", book.title);
    SetText(docInfo, "/Author", AuthorLine(book));
    SetText(docInfo, "/Subject", book.description);
    std::string keywords;
    for (const std::string& s : book.subjects) keywords += (keywords.empty() ? "" : "; ") + s;
    SetText(docInfo, "/Keywords", keywords);
    SetText(docInfo, "/Language", book.language);

    QPDFObjectHandle root = pdf.getRoot();
    if (!book.language.empty()) root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString(book.language));
    QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, pagerecord::ToXmp(book));
    QPDFObjectHandle dict = metadata.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    QPDFEmbeddedFileDocumentHelper files(pdf);
    for (const auto& [name, data] : info.embedded) {
        // The stream is made here rather than by libqpdf's helper, which also works out the
        // optional parameters (size, checksum: a read of the whole file) that are left out:
        // readers that size a file's cross-reference table from every /Size they meet
        // would take the file's byte count for an object count.
        QPDFObjectHandle fileStream = QPDFObjectHandle::newStream(&pdf, data);
        fileStream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
        const QPDFEFStreamObjectHelper stream(fileStream);
        files.replaceEmbeddedFile(name, QPDFFileSpecObjectHelper::createFileSpec(pdf, name, stream));
    }
}

bool WriteDocumentInfo(const std::string& path, const DocumentInfo& info, std::string& error) {
    const std::string temporary = path + ".info.tmp";
    try {
        QPDF pdf;
        std::string data;
        OpenPdf(pdf, path, data);

        ApplyDocumentInfo(pdf, info);

        QPDFWriter writer(pdf, temporary.c_str());
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    } catch (const std::exception& e) {
        std::remove(temporary.c_str());
        error = std::string("cannot add the document information to the PDF: ") + e.what();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        error = "cannot add the document information to the PDF: " + ec.message();
        return false;
    }
    return true;
}

}  // namespace wrapper
