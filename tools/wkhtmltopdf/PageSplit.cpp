// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PageSplit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "stdutil/TagEnd.h"
#include "stdutil/XmlEscape.h"
#include "stdutil/Lower.h"

namespace wrapper {

namespace {

// Elements without an end tag, and those whose content is not markup.
const std::set<std::string, std::less<>> kVoid = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                  "input", "link", "meta", "param", "source", "track", "wbr"};
const std::set<std::string, std::less<>> kRawText = {"script", "style", "textarea", "title", "xmp"};
// The renderer spends about as long on this many bytes of an image file (decoded, scaled
// and encoded again) as on one byte of markup.
constexpr std::size_t kImageByteShare = 6;

// Lowers `what` once and the text on the fly, so a large page is not copied for each search. A
// `from` beyond the end is clamped and gives npos.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
    const std::string lowered = Lower(what);
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                lowered.begin(), lowered.end(),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Whether a start tag asks for a new printed page before the element.
bool StartsNewPage(std::string_view tag) {
    const std::string lowered = Lower(tag);
    const std::size_t cls = lowered.find("class=");
    if (cls != std::string::npos) {
        std::size_t i = cls + 6;
        // Steps past an opening quote and remembers it, so the value ends at the same kind of
        // quote; 0 means an unquoted value, which ends at a space, '/' or '>'.
        const char quote = i < lowered.size() && (lowered[i] == '"' || lowered[i] == '\'') ? lowered[i++] : 0;
        const std::size_t end = quote ? lowered.find(quote, i) : lowered.find_first_of(" \t\r\n/>", i);
        const std::string classes = lowered.substr(i, end == std::string::npos ? std::string::npos : end - i);
        std::size_t from = 0;
        while (from < classes.size()) {
            // Compares whole words: "wide newpage" matches at its second word, "newpages" does not
            // match.
            const std::size_t stop = std::min(classes.find_first_of(" \t\r\n", from), classes.size());
            if (classes.compare(from, stop - from, "newpage") == 0) return true;
            from = stop + 1;
        }
    }
    // Spaces are dropped first, so "page-break-before : always" is found as well.
    std::string compact;
    for (const char c : lowered) {
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    return compact.find("page-break-before:always") != std::string::npos;
}

// An element open at some point of the page: where its start tag is, and the element
// around it (-1 for the body). Each element opened is kept once, so that a place to split
// names its ancestors by one index however deeply it is nested.
struct Open {
    std::size_t tagStart;
    std::size_t tagLength;
    long parent;
};

// The attribute's value in a start tag (lower-case name), or "" when it has none.
std::string AttributeValue(std::string_view tag, const std::string& name) {
    const std::string lowered = Lower(tag);
    for (std::size_t at = lowered.find(name + "="); at != std::string::npos; at = lowered.find(name + "=", at + 1)) {
        // The name must follow a space, otherwise "src=" would also be found inside "data-src=".
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lowered[at - 1]))) continue;
        std::size_t i = at + name.size() + 1;
        // Reads from `tag`, not from the lowered copy, because the case of a file name matters.
        const char quote = i < tag.size() && (tag[i] == '"' || tag[i] == '\'') ? tag[i++] : 0;
        const std::size_t end = quote ? tag.find(quote, i) : tag.find_first_of(" \t\r\n>", i);
        return std::string(tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    }
    return {};
}

// Elements a printed page may start before: blocks, which a part can begin with as the
// whole page would have them begin a new printed page.
const std::set<std::string, std::less<>> kBlocks = {
    "address", "article", "aside", "blockquote", "center", "dd", "div", "dl", "dt", "figure", "footer",  "h1",    "h2",
    "h3",      "h4",      "h5",    "h6",         "header", "hr", "nav", "ol", "p",  "pre",    "section", "table", "ul"};

struct Candidate {
    std::size_t offset;  // where the element's start tag begins
    std::size_t weight;  // the work before it: markup bytes and weighted image bytes
    std::size_t drawn;   // how many texts and images come before it
    long ancestors;      // the innermost <div> around it (-1 for none), see Open
    bool newPage;        // the page itself starts a new printed page here
};

// The <div>s around an element from its innermost, outermost first.
std::vector<const Open*> Ancestors(const std::vector<Open>& opened, long innermost) {
    std::vector<const Open*> chain;
    for (long at = innermost; at >= 0; at = opened[static_cast<std::size_t>(at)].parent)
        chain.push_back(&opened[static_cast<std::size_t>(at)]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Every place in the body where a part may begin, in order, and every element opened.
// `totalWeight` gets the weight of the whole body. Time and memory grow with the page
// alone, however deeply its elements nest.
std::vector<Candidate> FindCandidates(std::string_view html, std::size_t bodyStart, std::size_t bodyEnd,
                                      const ImageBytes& imageBytes, std::size_t& totalWeight,
                                      std::vector<Open>& opened) {
    std::vector<Candidate> found;
    std::size_t imageWeight = 0;
    std::size_t drawn = 0;
    // The open elements, innermost last: their names, and their entries in `opened`.
    struct Level {
        std::string name;
        long node;
    };
    std::vector<Level> stack;
    std::size_t notDivs = 0;  // open elements that are not <div>s
    std::map<std::string, std::size_t, std::less<>> openByName;
    std::size_t i = bodyStart;
    while (i < bodyEnd) {
        const std::size_t lt = html.find('<', i);
        const std::string_view text = html.substr(i, std::min(lt, bodyEnd) - i);
        if (std::any_of(text.begin(), text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }))
            ++drawn;
        if (lt == std::string_view::npos || lt >= bodyEnd) break;
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        const std::size_t end = TagEnd(html, lt);
        if (end == std::string_view::npos || end > bodyEnd) break;
        i = end;
        const bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
        std::size_t n = lt + (closing ? 2 : 1);
        const std::size_t nameStart = n;
        while (n < end && (std::isalnum(static_cast<unsigned char>(html[n])) || html[n] == ':' || html[n] == '-')) ++n;
        const std::string name = Lower(html.substr(nameStart, n - nameStart));
        if (name.empty()) continue;  // <!DOCTYPE ...>, <?...?> or a stray '<'
        if (closing) {
            // Closes the innermost open element of that name and everything inside it; an end
            // tag with no such element open closes nothing (and costs no search).
            const auto count = openByName.find(name);
            if (count == openByName.end() || count->second == 0) continue;
            for (;;) {
                Level& top = stack.back();
                const bool match = top.name == name;
                --openByName[top.name];
                if (top.name != "div") --notDivs;
                stack.pop_back();
                if (match) break;
            }
            continue;
        }
        const std::string_view tag = html.substr(lt, end - lt);
        if (kRawText.count(name) != 0) {
            const std::size_t close = FindNoCase(html, "</" + name, end);
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        if (name == "img") {
            ++drawn;
            if (imageBytes) imageWeight += imageBytes(AttributeValue(tag, "src")) / kImageByteShare;
        }
        const long innermost = stack.empty() ? -1 : stack.back().node;
        if (notDivs == 0 && kBlocks.count(name) != 0)
            found.push_back({lt, lt - bodyStart + imageWeight, drawn, innermost, StartsNewPage(tag)});
        if (kVoid.count(name) == 0 && tag.substr(tag.size() - 2) != "/>") {
            // Only <div>s are opened again in a part; other elements need no entry.
            long node = -1;
            if (name == "div") {
                node = static_cast<long>(opened.size());
                opened.push_back({lt, end - lt, innermost});
            } else {
                ++notDivs;
            }
            stack.push_back({name, node});
            ++openByName[name];
        }
    }
    totalWeight = bodyEnd - bodyStart + imageWeight;
    return found;
}

}  // namespace

// Escapes byte by byte, so a space becomes %20 and a UTF-8 character becomes one escape for each
// of its bytes.
std::string FolderUrl(const std::string& folder) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : folder) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 0xF];
        }
    }
    // Without the final '/', a browser would resolve relative references against the parent
    // folder.
    if (url.back() != '/') url += '/';
    return url;
}

std::vector<std::string> SplitPage(std::string_view html, int maxParts, const std::string& pageFolder,
                                   std::size_t minPartBytes, const ImageBytes& imageBytes, std::size_t minPageBytes) {
    const std::vector<std::string> whole = {std::string(html)};
    const std::size_t headOpen = FindNoCase(html, "<head", 0);
    const std::size_t bodyOpen = FindNoCase(html, "<body", 0);
    const std::size_t bodyClose = html.rfind("</body");
    if (maxParts < 2 || headOpen == std::string_view::npos || bodyOpen == std::string_view::npos ||
        bodyClose == std::string_view::npos || headOpen > bodyOpen || bodyClose < bodyOpen)
        return whole;
    // A page that sets its own base would resolve its references differently in a part.
    if (FindNoCase(html.substr(0, bodyOpen), "<base", 0) != std::string_view::npos) return whole;
    const std::size_t headEnd = TagEnd(html, headOpen);
    const std::size_t bodyStart = TagEnd(html, bodyOpen);
    if (headEnd == std::string_view::npos || bodyStart == std::string_view::npos || bodyStart > bodyClose) return whole;

    std::size_t total = 0;
    std::vector<Open> opened;
    const std::vector<Candidate> candidates = FindCandidates(html, bodyStart, bodyClose, imageBytes, total, opened);
    if (total < minPageBytes) return whole;
    const int parts = static_cast<int>(std::min<std::size_t>(maxParts, total / std::max<std::size_t>(minPartBytes, 1)));
    if (parts < 2) return whole;

    // The place nearest each even share of the work, each after the one before; where the
    // page itself starts a printed page near enough to the share (within a quarter of a
    // part), there, so that the parts print the page as it would be printed whole.
    auto gap = [](const Candidate& c, std::size_t target) {
        return c.weight > target ? c.weight - target : target - c.weight;
    };
    const std::size_t slack = total / static_cast<std::size_t>(parts) / 4;
    std::vector<const Candidate*> splits;
    std::size_t next = 0;
    for (int k = 1; k < parts; ++k) {
        const std::size_t target = total * static_cast<std::size_t>(k) / static_cast<std::size_t>(parts);
        const Candidate* best = nullptr;
        for (std::size_t c = next; c < candidates.size(); ++c) {
            if (best != nullptr && gap(candidates[c], target) >= gap(*best, target)) break;
            best = &candidates[c];
        }
        if (best == nullptr) break;
        // The nearest new printed page of the page's own within the slack, on either side.
        const Candidate* page = nullptr;
        for (std::size_t c = next; c < candidates.size() && candidates[c].weight <= target + slack; ++c) {
            if (candidates[c].weight + slack < target || !candidates[c].newPage) continue;
            if (page == nullptr || gap(candidates[c], target) < gap(*page, target)) page = &candidates[c];
        }
        if (page != nullptr) best = page;
        next = static_cast<std::size_t>(best - candidates.data()) + 1;
        // A part that draws nothing would only add an empty page.
        if (best->drawn > (splits.empty() ? 0 : splits.back()->drawn)) splits.push_back(best);
    }
    if (splits.empty()) return whole;

    const std::string base = "\n<base href=\"" + MarkupEscaped(FolderUrl(pageFolder), EscapedQuotes::Double) + "\">";
    std::vector<std::string> out;
    std::size_t from = bodyStart;
    std::vector<const Open*> reopen;
    for (std::size_t s = 0; s <= splits.size(); ++s) {
        std::string part =
            std::string(html.substr(0, headEnd)) + base + std::string(html.substr(headEnd, bodyStart - headEnd));
        for (const Open* open : reopen) part.append(html.substr(open->tagStart, open->tagLength)).append("\n");
        if (s == splits.size()) {
            part.append(html.substr(from));
        } else {
            part.append(html.substr(from, splits[s]->offset - from));
            reopen = Ancestors(opened, splits[s]->ancestors);
            for (std::size_t k = 0; k < reopen.size(); ++k) part.append("</div>\n");
            part.append("</body>\n</html>\n");
            from = splits[s]->offset;
        }
        out.push_back(std::move(part));
    }
    return out;
}

}  // namespace wrapper
