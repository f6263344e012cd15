// SPDX-License-Identifier: GPL-3.0-or-later
// The page's tree as Pdf2Epub takes it from a PDF: read with every check of its format, then
// matched with blocks of text as the geometry would read them from the PDF and written out as
// chapters. The input is the tree record, a NUL byte, and the PDF's text: blocks on lines of
// their own. Reading may refuse the record; a record read is written back unchanged; the
// chapters written are well-formed XML whose text holds no character that neither the PDF's
// text nor the tree's held.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include <glib.h>

#include "tools/pagerecord/PageTree.h"
#include "tools/pdf2epub/TreeChapters.h"

namespace {

std::set<gunichar> Characters(std::string_view utf8) {
    std::set<gunichar> out;
    const char* end = utf8.data() + utf8.size();
    for (const char* p = utf8.data(); p < end;) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c >= 0x110000) {
            ++p;
            continue;
        }
        out.insert(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

// The text of an XHTML document: what lies between its tags, references decoded.
std::string TextOf(const std::string& path) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) std::abort();  // not well-formed
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlChar* content = root ? xmlNodeGetContent(root) : nullptr;
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    xmlFreeDoc(doc);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    pagerecord::PageTree tree;
    if (!pagerecord::ParseTree(input.substr(0, split), tree)) return 0;
    // What was read is written back as it came, but for elements past the depth kept and
    // text joined where they were left out.
    pagerecord::PageTree again;
    const std::string written = pagerecord::SerializeTree(tree);
    if (!pagerecord::ParseTree(written, again) || pagerecord::SerializeTree(again) != written) std::abort();

    const std::string_view pdfText = input.substr(split + 1);
    pdf2epub::FlowRecorder flow;
    for (std::size_t from = 0; from <= pdfText.size();) {
        std::size_t end = pdfText.find('\n', from);
        if (end == std::string_view::npos) end = pdfText.size();
        pdf2epub::Block block;
        block.runs.push_back({});
        block.runs.back().text = std::string(pdfText.substr(from, end - from));
        flow.Emit(std::move(block));
        from = end + 1;
    }
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "page-tree-fuzz.XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    pdf2epub::TreeBook book;
    std::string error;
    if (!pdf2epub::RebuildFromTree(tree, flow, dir, "Title", "en", book, error)) return 0;
    std::set<gunichar> held = Characters(pdfText);
    for (gunichar c : Characters(tree.text)) held.insert(c);
    for (gunichar c : Characters("Title")) held.insert(c);
    for (const pdf2epub::ContentFile& f : book.files) {
        for (gunichar c : Characters(TextOf(f.filePath))) {
            // White space the writer sets between blocks; a ligature spelt out as its letters.
            if (g_unichar_isspace(c) || held.count(c)) continue;
            bool fromLigature = false;
            for (gunichar h : held) {
                gunichar parts[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
                const gsize n = g_unichar_fully_decompose(h, TRUE, parts, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
                for (gsize i = 0; i < n && !fromLigature; ++i) fromLigature = parts[i] == c;
                if (fromLigature) break;
            }
            if (!fromLigature && c != 0xFFFD) std::abort();
        }
        std::filesystem::remove(f.filePath);
    }
    return 0;
}
