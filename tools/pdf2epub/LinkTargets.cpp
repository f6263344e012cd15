// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/LinkTargets.h"

#include <fstream>
#include <iterator>

namespace pdf2epub {

namespace {

// How the writer serialises a pending link's start tag; text and attribute values never
// hold "<" unescaped, so this can only be a tag the chapters wrote.
const std::string kPendingStart = "<a href=\"@";

std::string FileName(const std::string& href) {
    size_t slash = href.rfind('/');
    return slash == std::string::npos ? href : href.substr(slash + 1);
}

}  // namespace

std::string TargetId(int target) {
    std::string id = "t";
    id += std::to_string(target);
    return id;
}

std::string PendingLinkHref(int target) { return "@" + std::to_string(target) + "@"; }

std::string ResolveLinks(const std::string& xhtml, const std::string& href,
                         const std::map<int, std::string>& targetFiles) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = xhtml.find(kPendingStart, from)) != std::string::npos;) {
        out.append(xhtml, from, at - from);
        const size_t numberStart = at + kPendingStart.size();
        const size_t numberEnd = xhtml.find_first_not_of("0123456789", numberStart);
        // The tag ends ">" or, for a link with no content, "/>".
        const bool wellMade = numberEnd != std::string::npos && numberEnd > numberStart &&
                              numberEnd - numberStart < 10 && xhtml.compare(numberEnd, 2, "@\"") == 0;
        const size_t close = wellMade ? numberEnd + 2 : std::string::npos;
        const bool empty = wellMade && xhtml.compare(close, 2, "/>") == 0;
        if (!wellMade || (!empty && xhtml.compare(close, 1, ">") != 0)) {  // not a tag the chapters wrote
            out.append(xhtml, at, kPendingStart.size());
            from = numberStart;
            continue;
        }
        const int target = std::stoi(xhtml.substr(numberStart, numberEnd - numberStart));
        from = close + (empty ? 2 : 1);
        auto it = targetFiles.find(target);
        if (it != targetFiles.end()) {
            std::string file = it->second == href ? std::string() : FileName(it->second);
            out += "<a href=\"" + file + "#" + TargetId(target) + (empty ? "\"/>" : "\">");
            continue;
        }
        if (empty) continue;
        // No target: keep the text, drop the link's end tag too (links never nest).
        size_t end = xhtml.find("</a>", from);
        if (end == std::string::npos) continue;
        out.append(xhtml, from, end - from);
        from = end + 4;
    }
    out.append(xhtml, from, std::string::npos);
    return out;
}

bool ResolveLinksInFiles(const std::vector<ContentFile>& files, const std::map<int, std::string>& targetFiles) {
    for (const ContentFile& file : files) {
        std::string xhtml;
        {
            std::ifstream in(file.filePath, std::ios::binary);
            if (!in) return false;
            xhtml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Files without placeholders are not rewritten, so a second run leaves resolved files
        // alone.
        if (xhtml.find(kPendingStart) == std::string::npos) continue;
        std::ofstream out(file.filePath, std::ios::binary | std::ios::trunc);
        out << ResolveLinks(xhtml, file.href, targetFiles);
        // Flushing brings out a write error that buffering would hide; files handled earlier stay
        // rewritten.
        if (!out.flush()) return false;
    }
    return true;
}

}  // namespace pdf2epub
