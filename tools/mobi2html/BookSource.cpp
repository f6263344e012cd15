// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/BookSource.h"
#include "tools/mobi2html/RecordTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace mobi2html {

// Opens a book through libmobi and serves its parts from the parsed result. Open runs cheap checks
// on the file first, then Load reads, refuses or parses it, and a damaged joint file gets a second
// Load through its older half. A successful Load yields an object that owns both libmobi
// structures until its destructor runs. The part pointers handed out point into those structures,
// so they must not outlive the BookSource, while strings are copied out and their C originals
// freed.
std::string TakeString(char* value) {
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

namespace {

// Any encryption in either half of a joint file means the book is protected. libmobi opens
// the oldest kind (its key is stored in the file) without complaint, so the header decides.
bool IsProtected(const MOBIData* m) {
    // The halves of a joint file can link back to each other, so the walk ends when the next one
    // is the half it began with; without that test it would not end.
    for (const MOBIData* part = m; part != nullptr; part = part->next == m ? nullptr : part->next) {
        if (part->rh != nullptr && part->rh->encryption_type != MOBI_ENCRYPTION_NONE) return true;
    }
    return mobi_is_encrypted(m);
}

// Cheap checks on the first bytes that give a clearer reason than libmobi's error code.
bool CheckLeadingBytes(const std::string& path, std::string& reason) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = "cannot open the file";
        return false;
    }
    // Zero-filled, and a little larger than the 78 bytes asked for below. A short read is not an
    // error here: gcount tells how much arrived.
    char head[80] = {};
    file.read(head, sizeof head);
    const std::streamsize got = file.gcount();
    if (got == 0) {
        reason = "the file is empty";
        return false;
    }
    // Comes before the length test so that even a very short ZIP file is named as one.
    if (got >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        reason = "not a Mobipocket book (it is a ZIP archive, such as an EPUB)";
        return false;
    }
    if (got < 78) {
        reason = "not a Mobipocket book (the file is too short)";
        return false;
    }
    return true;
}

// The default text must keep its opening words "the book is damaged": Open compares them to decide
// whether to try the older half.
std::string LoadFailure(MOBI_RET ret) {
    switch (ret) {
    case MOBI_FILE_NOT_FOUND: return "cannot open the file";
    case MOBI_FILE_UNSUPPORTED: return "not a Mobipocket book";
    case MOBI_FILE_ENCRYPTED: return "the book is DRM-protected";
    case MOBI_MALLOC_FAILED: return "out of memory while reading the book";
    default: return "the book is damaged (its records cannot be read)";
    }
}

}  // namespace

std::unique_ptr<BookSource> BookSource::Open(const std::string& path, std::string& reason) {
    if (!CheckLeadingBytes(path, reason) || !CheckRecordTable(path, reason)) return nullptr;
    std::unique_ptr<BookSource> book = Load(path, /*useKf8=*/true, reason);
    // A joint file holds the book twice; when its newer half is damaged, the older may serve.
    if (!book && reason.rfind("the book is damaged", 0) == 0) {
        // The second attempt has its own reason, so that when it fails too the caller still gets
        // the one for the newer half. A result is accepted only from a joint file; for others the
        // second reading would be of the same single book.
        std::string olderReason;
        if (auto older = Load(path, /*useKf8=*/false, olderReason); older && older->m_usedOlderHalf) return older;
    }
    return book;
}

// Until the BookSource is built, each early return has to free `data` itself.
std::unique_ptr<BookSource> BookSource::Load(const std::string& path, bool useKf8, std::string& reason) {
    MOBIData* data = mobi_init();
    if (data == nullptr) {
        reason = "out of memory";
        return nullptr;
    }
    // Must be set before loading, as it tells libmobi which half of a joint file to read.
    data->use_kf8 = useKf8;
    const MOBI_RET loaded = mobi_load_filename(data, path.c_str());
    if (loaded != MOBI_SUCCESS) {
        reason = LoadFailure(loaded);
        mobi_free(data);
        return nullptr;
    }
    // Encryption is tested before any text is decoded.
    if (IsProtected(data)) {
        reason = "the book is DRM-protected";
        mobi_free(data);
        return nullptr;
    }
    if (mobi_is_replica(data)) {
        reason = "not a reflowable Mobipocket book (a print replica)";
        mobi_free(data);
        return nullptr;
    }
    MOBIRawml* rawml = mobi_init_rawml(data);
    if (rawml == nullptr) {
        reason = "the book is damaged (its text cannot be read)";
        mobi_free(data);
        return nullptr;
    }
    // From here the object owns both structures, so the returns below free them through its
    // destructor. Calling mobi_free there as well would free them twice.
    std::unique_ptr<BookSource> book(new BookSource(data, rawml));
    book->m_usedOlderHalf = !useKf8 && mobi_is_hybrid(data);
    const MOBI_RET parsed = mobi_parse_rawml(rawml, data);
    if (parsed != MOBI_SUCCESS) {
        reason = parsed == MOBI_FILE_ENCRYPTED ? "the book is DRM-protected"
                                               : "the book is damaged (its text cannot be decoded)";
        return nullptr;
    }
    if (book->HtmlParts().empty()) {
        reason = kNoReadableText;
        return nullptr;
    }
    return book;
}

// Frees in the reverse order of creation: the markup was set up from the data.
BookSource::~BookSource() {
    mobi_free_rawml(m_rawml);
    mobi_free(m_data);
}

BookMeta BookSource::Meta() const {
    BookMeta meta;
    meta.title = TakeString(mobi_meta_get_title(m_data));
    meta.author = TakeString(mobi_meta_get_author(m_data));
    meta.language = TakeString(mobi_meta_get_language(m_data));
    return meta;
}

// Parts without data or of size 0 are left out, so an empty result means no text at all, which
// Load treats as a refusal.
std::vector<const MOBIPart*> BookSource::HtmlParts() const {
    std::vector<const MOBIPart*> parts;
    for (const MOBIPart* part = m_rawml->markup; part != nullptr; part = part->next) {
        if (part->type == T_HTML && part->data != nullptr && part->size > 0) parts.push_back(part);
    }
    return parts;
}

// Unlike HtmlParts, this keeps a sheet of size 0 as long as it has data.
std::vector<const MOBIPart*> BookSource::StyleSheets() const {
    std::vector<const MOBIPart*> sheets;
    for (const MOBIPart* part = m_rawml->flow; part != nullptr; part = part->next) {
        if (part->type == T_CSS && part->data != nullptr) sheets.push_back(part);
    }
    return sheets;
}

const MOBIPart* BookSource::Resource(std::size_t uid) const {
    for (const MOBIPart* part = m_rawml->resources; part != nullptr; part = part->next) {
        // The first part with this number decides: if it is empty the answer is nullptr, and the
        // search does not go on.
        if (part->uid == uid) return part->data != nullptr && part->size > 0 ? part : nullptr;
    }
    return nullptr;
}

std::set<std::string> BookSource::TocAnchors() const {
    std::set<std::string> anchors;
    if (m_rawml->ncx == nullptr || mobi_is_rawml_kf8(m_rawml)) return anchors;
    for (std::size_t i = 0; i < m_rawml->ncx->entries_count; ++i) {
        const MOBIIndexEntry& entry = m_rawml->ncx->entries[i];
        for (std::size_t t = 0; t < entry.tags_count; ++t) {
            // Tag 1 is the entry's position in the text, the number in libmobi's anchor ids.
            if (entry.tags[t].tagid == 1 && entry.tags[t].tagvalues_count > 0) {
                char id[16];
                // Ten digits with leading zeros, so position 5120 gives "0000005120". The largest
                // 32-bit value also has ten digits, so 16 bytes are enough. Entries sharing a
                // position give one anchor, since the result is a set.
                std::snprintf(id, sizeof id, "%010u", static_cast<unsigned>(entry.tags[t].tagvalues[0]));
                anchors.insert(id);
            }
        }
    }
    return anchors;
}

std::optional<std::size_t> BookSource::CoverResource() const {
    const MOBIExthHeader* record = mobi_get_exthrecord_by_tag(m_data, EXTH_COVEROFFSET);
    // The value is decoded into 32 bits, so a record longer than 4 bytes is not taken as a number.
    if (record == nullptr || record->data == nullptr || record->size == 0 || record->size > 4) return std::nullopt;
    const uint32_t offset = mobi_decode_exthvalue(static_cast<const unsigned char*>(record->data), record->size);
    if (offset == MOBI_NOTSET) return std::nullopt;
    // 0 is a valid resource number, so callers must test whether the optional holds a value, not
    // whether the number is non-zero.
    return offset;
}

}  // namespace mobi2html
