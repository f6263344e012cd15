// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book's links as links inside the one page: each anchor of a part (an id, or an <a name>)
// gets an in-page id, and a link to a part or to an anchor of one points at that id.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

struct _xmlNode;

namespace mobi2html {

// In-page id for an anchor `id` of part `uid` (also the target of rewritten links).
std::string AnchorId(std::size_t uid, std::string_view id);

class InPageLinks {
public:
    // Records part `uid` (links name parts by it) and the anchors in its tree from `root` on.
    void AddPart(std::size_t uid, _xmlNode* root);

    // Where a link `href` of part `uid` points in the page ("#id"); a web or mail address as
    // it is; "" for a link that leads to nothing the page holds.
    std::string Resolve(std::string_view href, std::size_t uid) const;

private:
    void CollectAnchors(_xmlNode* node, std::size_t uid);

    std::set<std::string, std::less<>> m_anchors;
    std::set<std::size_t> m_partUids;
};

}  // namespace mobi2html
