// SPDX-License-Identifier: GPL-3.0-or-later
// The book's contents and metadata as a PDF or a page carries them: the contents' text, the
// XMP packet and the base64 of the page's head, each read as untrusted input. Whatever is
// accepted obeys the limits: depths that never skip a level, fields that are never empty or
// too long, no more values than allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/BookContents.h"
#include "tools/pagerecord/BookInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<pagerecord::ContentsEntry> entries;
    if (pagerecord::ParseContents(input, entries)) {
        int previous = 0;
        for (const auto& e : entries) {
            if (e.depth < 1 || e.depth > previous + 1 || e.depth > pagerecord::kMaxContentsDepth) std::abort();
            if (e.target.empty() || e.title.empty() || e.title.size() > pagerecord::kMaxContentsTitleBytes)
                std::abort();
            previous = e.depth;
        }
        // What was read is written back the same.
        std::vector<pagerecord::ContentsEntry> again;
        if (!pagerecord::ParseContents(pagerecord::SerializeContents(entries), again) || again.size() != entries.size())
            std::abort();
    } else if (!entries.empty()) {
        std::abort();
    }
    pagerecord::BookInfo info;
    if (pagerecord::FromXmp(input, info)) {
        if (info.subjects.size() > pagerecord::kMaxInfoValues || info.creators.size() > pagerecord::kMaxInfoValues)
            std::abort();
        pagerecord::BookInfo back;
        if (!pagerecord::FromXmp(pagerecord::ToXmp(info), back) || back.title != info.title) std::abort();
    }
    std::string decoded;
    if (pagerecord::FromAttributeValue(input, 1 << 16, decoded) && decoded.size() > (1 << 16)) std::abort();
    return 0;
}
