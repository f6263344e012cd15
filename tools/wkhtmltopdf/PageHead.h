#pragma once
// Reads the document information that a page states in its head: <title>, the author from
// <meta name="author" content="..."> and the language from <html lang="...">.
#include <string>
#include <string_view>

namespace wrapper {

struct PageHead {
    std::string title;
    std::string author;
    std::string language;
};

PageHead ReadPageHead(std::string_view html);
// Reads the start of the file (where the head is); empty values when it cannot be read.
PageHead ReadPageHeadFromFile(const std::string& path);

}  // namespace wrapper
