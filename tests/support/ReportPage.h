// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a written batch report back the way a browser's parser would (libxml2's HTML
// parser) and a JSON report through Python's JSON reader.
#include <libxml/HTMLparser.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace reportpage {

struct ParsedPage {
    bool bClean = false;                         // parsed without a single error
    std::vector<std::vector<std::string>> rows;  // text of each body row's cells
};

inline void CollectRows(xmlNode* node, bool inBody, ParsedPage& page) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(node->name);
        if (name == "tr" && inBody) {
            std::vector<std::string> cells;
            for (xmlNode* cell = node->children; cell; cell = cell->next) {
                if (cell->type != XML_ELEMENT_NODE) continue;
                xmlChar* text = xmlNodeGetContent(cell);
                cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                xmlFree(text);
            }
            page.rows.push_back(std::move(cells));
        } else {
            CollectRows(node->children, inBody || name == "tbody", page);
        }
    }
}

inline ParsedPage ParseReport(const std::string& path) {
    ParsedPage page;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    xmlDoc* doc =
        htmlCtxtReadFile(context, path.c_str(), "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc) {
        page.bClean = context->wellFormed && context->errNo == 0;
        CollectRows(xmlDocGetRootElement(doc), false, page);
        xmlFreeDoc(doc);
    }
    htmlFreeParserCtxt(context);
    return page;
}

// Whether Python's JSON reader reads the file and finds `books` entries in it.
inline bool JsonHasBooks(const std::string& path, size_t books) {
    const std::string command =
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
        "sys.exit(0 if len(d[\"books\"]) == int(sys.argv[2]) else 1)' '" +
        path + "' " + std::to_string(books);
    return std::system(command.c_str()) == 0;
}

}  // namespace reportpage
