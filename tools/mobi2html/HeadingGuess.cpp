// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/HeadingGuess.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "tools/mobi2html/ElementRules.h"
#include "tools/mobi2html/ElementStyle.h"
#include "tools/mobi2html/HtmlNode.h"
#include "tools/mobi2html/VisibleText.h"

namespace mobi2html {

// Judges a block by the size of its first visible text. The walk goes through the tree in document
// order, carrying the font size factor down with HintOf and ChildSizeFactor, and skips the
// elements in kSkipped. It ends early at a nested block, a page break or more than 200 bytes of
// text, and each of these makes the answer 0.
int InferredHeadingLevel(xmlNode* node, double around, const ClassStyles& styles) {
    constexpr std::size_t kMaxHeadingBytes = 200;
    double first = 0;
    std::size_t length = 0;
    bool blocks = false;
    auto walk = [&](auto&& self, xmlNode* parent, double size) -> void {
        for (xmlNode* child = parent->children; child != nullptr && !blocks && length <= kMaxHeadingBytes;
             child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content != nullptr) {
                const std::string_view text(reinterpret_cast<const char*>(child->content));
                // Zero in first means that no visible text has been met yet, so later text in
                // another size doesn't change the result.
                if (first == 0 && !IsBlank(text)) first = size;
                length += text.size();
            } else if (child->type == XML_ELEMENT_NODE) {
                const std::string name = ElementName(child);
                if (kSkipped.count(name) != 0) continue;
                if (kBlockish.count(name) != 0 || IsPageBreak(name)) {
                    // The flag is shared by all depths of the recursion, so the outer loops stop
                    // on it as well.
                    blocks = true;
                    return;
                }
                self(self, child, ChildSizeFactor(child, name, size, HintOf(child, styles)));
            }
        }
    };
    walk(walk, node, ChildSizeFactor(node, ElementName(node), around, HintOf(node, styles)));
    if (blocks || first == 0 || length > kMaxHeadingBytes) return 0;
    // With a factor of 1 around, text in one "big" is at 1.2 and gives level 3; two nested ones
    // reach 1.44 and give level 2.
    if (first >= 2.5) return 1;
    if (first >= 1.4) return 2;
    if (first >= 1.1) return 3;
    return 0;
}

}  // namespace mobi2html
