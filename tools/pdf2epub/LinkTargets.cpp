// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/LinkTargets.h"

#include <fstream>
#include <iterator>

namespace pdf2epub {

namespace {

// Text never holds these characters unescaped, so the tag cannot come from the book.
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

std::string PendingLinkTag(int target) { return kPendingStart + std::to_string(target) + "@\">"; }

std::string ResolveLinks(const std::string& xhtml, const std::string& href,
                         const std::map<int, std::string>& targetFiles) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = xhtml.find(kPendingStart, from)) != std::string::npos;) {
        out.append(xhtml, from, at - from);
        size_t numberStart = at + kPendingStart.size();
        size_t tagEnd = xhtml.find("@\">", numberStart);
        if (tagEnd == std::string::npos) {  // cannot happen with tags made by PendingLinkTag
            from = at;
            break;
        }
        int target = std::stoi(xhtml.substr(numberStart, tagEnd - numberStart));
        from = tagEnd + 3;
        auto it = targetFiles.find(target);
        if (it != targetFiles.end()) {
            std::string file = it->second == href ? std::string() : FileName(it->second);
            out += "<a href=\"" + file + "#" + TargetId(target) + "\">";
            continue;
        }
        // No target: keep the text, drop the link's end tag too (links never nest).
        size_t close = xhtml.find("</a>", from);
        if (close == std::string::npos) continue;
        out.append(xhtml, from, close - from);
        from = close + 4;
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
        if (xhtml.find(kPendingStart) == std::string::npos) continue;
        std::ofstream out(file.filePath, std::ios::binary | std::ios::trunc);
        out << ResolveLinks(xhtml, file.href, targetFiles);
        if (!out.flush()) return false;
    }
    return true;
}

}  // namespace pdf2epub
