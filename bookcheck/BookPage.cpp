// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookcheck/BookPage.h"

#include <libxml/parserInternals.h>

#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "bookcheck/XmlHelpers.h"
#include "stdutil/ChapterNumber.h"

namespace bookcheck {

namespace {

// The level of a heading element (h1 to h6), 0 for any other node.
int HeadingLevel(const xmlNode* node) {
    const std::string_view name = NodeName(node);
    if (node->type != XML_ELEMENT_NODE || name.size() != 2 || name[0] != 'h' || name[1] < '1' || name[1] > '6')
        return 0;
    return name[1] - '0';
}

std::string TextOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

bool Blank(xmlNode* node) {
    if (node->type == XML_ELEMENT_NODE && NodeName(node) == "img") return false;
    if (node->type == XML_ELEMENT_NODE)
        for (xmlNode* child = node->children; child; child = child->next)
            if (!Blank(child)) return false;
    return TextOf(node).find_first_not_of(" \t\r\n\xC2\xA0") == std::string::npos;
}

// The heading that a heading holding only a chapter's number shares with the title below it:
// the next heading of a lower level, with nothing but empty blocks between; null when none.
const xmlNode* TitleBelow(xmlNode* heading) {
    const int level = HeadingLevel(heading);
    if (ChapterNumber(TextOf(heading)).empty()) return nullptr;
    for (xmlNode* next = heading->next; next; next = next->next) {
        if (const int below = HeadingLevel(next)) return below > level ? next : nullptr;
        if (!Blank(next)) return nullptr;
    }
    return nullptr;
}

// The file's own reader, asked first whether to go on: a stop ends the input there, as if the
// file ended (the parser then returns at once).
struct StoppableInput {
    xmlInputReadCallback read = nullptr;
    xmlInputCloseCallback close = nullptr;
    void* context = nullptr;
    std::stop_token stop;

    static int Read(void* self, char* buffer, int length) {
        auto* input = static_cast<StoppableInput*>(self);
        if (input->stop.stop_requested()) return -1;
        const int read = input->read(input->context, buffer, length);
        return input->stop.stop_requested() ? -1 : read;
    }
    static int Close(void* self) {
        auto* input = static_cast<StoppableInput*>(self);
        return input->close ? input->close(input->context) : 0;
    }
};

struct ParserFree {
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

// The page parsed as htmlReadFile(page, "UTF-8", options) parses it, the file's bytes taken
// through StoppableInput; null when it cannot be read or the stop came first.
XmlDocPtr ParsePage(const std::string& page, int options, std::stop_token stop) {
    StoppableInput input;
    input.stop = std::move(stop);
    std::unique_ptr<htmlParserCtxt, ParserFree> context(htmlCreateFileParserCtxt(page.c_str(), "UTF-8"));
    if (!context || !context->input || !context->input->buf || !context->input->buf->readcallback) return nullptr;
    xmlParserInputBuffer* buffer = context->input->buf;
    input.read = buffer->readcallback;
    input.close = buffer->closecallback;
    input.context = buffer->context;
    buffer->readcallback = &StoppableInput::Read;
    buffer->closecallback = &StoppableInput::Close;
    buffer->context = &input;
    htmlCtxtUseOptions(context.get(), options);
    htmlParseDocument(context.get());
    XmlDocPtr doc(context->myDoc);
    context->myDoc = nullptr;
    // The document keeps the names' dictionary it shares with the parser.
    if (context->dictNames && doc && doc->dict == context->dict) context->dict = nullptr;
    // The input (and with it the file) is closed here, while `input` still exists.
    context.reset();
    if (input.stop.stop_requested()) return nullptr;
    return doc;
}

}  // namespace

bool ReadBookPage(const std::string& page, PageFigures& figures, std::string& problem, std::stop_token stop) {
    const int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT;
    XmlDocPtr doc = ParsePage(page, options, stop);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (stop.stop_requested()) {
        problem = kPageReadingStopped;
        return false;
    }
    if (!root) {
        problem = "the book's page could not be read";
        return false;
    }
    std::unordered_set<std::string> targets;
    std::vector<std::string> fragments;
    std::set<std::string> images;
    std::set<const xmlNode*> titlesOfNumbers;  // counted with the chapter number above them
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
        } else if (HeadingLevel(element) > 0) {
            if (const xmlNode* title = TitleBelow(element)) titlesOfNumbers.insert(title);
            if (!titlesOfNumbers.count(element)) ++figures.nHeadings;
        }
        return true;
    });
    // A link whose target the book itself lacks is not the conversion's loss.
    for (const std::string& fragment : fragments) figures.nLinks += targets.count(fragment) ? 1 : 0;
    figures.nImages = static_cast<int32_t>(images.size());
    const auto stopped = [&] {
        if (stop.stop_requested()) problem = kPageReadingStopped;
        return stop.stop_requested();
    };
    if (stopped()) return false;
    CountNodeWords(root, figures.words);
    if (stopped()) return false;
    CountBlocks(root, figures.blocks, LineBreakSource::LineBreaks);
    return !stopped();
}

}  // namespace bookcheck
