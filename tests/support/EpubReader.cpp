// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EpubReader.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace support {

// Helpers that build command lines, search program output and read EPUBs through libzip. An Epub
// lists its entry names once, when constructed, and opens the archive again for each Read, so it
// holds no handle in between and the file must stay in place.
std::string Pdf2EpubPath() { return std::string(PDF2EPUB_TOOL_DIR) + "/Pdf2Epub"; }

std::vector<std::string> WithMemoryLimit(unsigned megabytes, const std::vector<std::string>& argv) {
    if (kAddressSanitizer) return argv;
    // prlimit counts in bytes, so 512 megabytes becomes 536870912. The "--" ends its own options,
    // leaving those in argv to the program.
    std::vector<std::string> limited = {"prlimit", "--as=" + std::to_string(megabytes * 1024ull * 1024ull), "--"};
    limited.insert(limited.end(), argv.begin(), argv.end());
    return limited;
}

bool SanitizerReported(const std::string& output) { return output.find("Sanitizer") != std::string::npos; }

Epub::Epub(const std::string& path) : m_path(path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) m_names.push_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_close(z);
    m_ok = true;
}

// An archive that won't open, a missing entry and an empty entry all give "".
std::string Epub::Read(const std::string& name) const {
    int err = 0;
    zip_t* z = zip_open(m_path.c_str(), ZIP_RDONLY, &err);
    if (!z) return "";
    std::string out;
    if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
        char buf[8192];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

// Goes from each itemref's idref to the manifest item with that id, then reads its href under
// OEBPS. The patterns need the attributes in exactly this order and spacing; an itemref without a
// matching item adds nothing.
std::string Epub::SpineText() const {
    std::string opf = Read("OEBPS/content.opf");
    std::string text;
    // The reading order: items out of it (linear="no", the navigation document) are left out.
    std::regex itemref("<itemref idref=\"([^\"]+)\"( linear=\"no\")?");
    for (auto it = std::sregex_iterator(opf.begin(), opf.end(), itemref); it != std::sregex_iterator(); ++it) {
        if ((*it)[2].matched) continue;
        std::smatch item;
        std::regex itemRe("<item id=\"" + (*it)[1].str() + "\" href=\"([^\"]+)\"");
        if (std::regex_search(opf, item, itemRe)) text += Read("OEBPS/" + item[1].str());
    }
    return text;
}

int Epub::Count(const std::string& prefix) const {
    int n = 0;
    for (auto& name : m_names)
        if (name.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Counts without overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the search
// would never advance.
int Occurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace support
