#include "bookcheck/BookPage.h"

#include <set>
#include <unordered_set>
#include <vector>

#include "bookcheck/XmlHelpers.h"

namespace bookcheck {

bool ReadBookPage(const std::string& page, PageFigures& figures, std::string& problem) {
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_COMPACT;
    XmlDocPtr doc(htmlReadFile(page.c_str(), "UTF-8", options));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        problem = "the book's page could not be read";
        return false;
    }
    std::unordered_set<std::string> targets;
    std::vector<std::string> fragments;
    std::set<std::string> images;
    ForEachElement(root, [&](xmlNode* element) {
        const std::string_view name = NodeName(element);
        for (const char* key : {"id", "name"}) {
            std::string value = Attribute(element, key);
            if (!value.empty() && (key[0] == 'i' || name == "a")) targets.insert(std::move(value));
        }
        if (name == "a") {
            const std::string href = Attribute(element, "href");
            if (href.size() > 1 && href[0] == '#') fragments.push_back(href.substr(1));
        } else if (name == "img") {
            std::string src = Attribute(element, "src");
            if (!src.empty()) images.insert(std::move(src));
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            ++figures.nHeadings;
        }
        return true;
    });
    // A link whose target the book itself lacks is not the conversion's loss.
    for (const std::string& fragment : fragments) figures.nLinks += targets.count(fragment) ? 1 : 0;
    figures.nImages = static_cast<int32_t>(images.size());
    CountNodeWords(root, figures.words);
    return true;
}

}  // namespace bookcheck
