// SPDX-License-Identifier: GPL-3.0-or-later
// The link record as Pdf2Epub takes it from a PDF: read with the checks against the text it
// claims to describe, then its links and targets placed in blocks of text. The input is the
// record, a NUL byte, and the text: blocks on lines of their own, runs of a block apart by
// tabs (every other run bold). Placing may cut runs, and split or join blocks where the
// record's block starts say, but never lose, add or move text other than the spacing between
// blocks, and every link and anchor names a target of the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagerecord/TextPlaces.h"
#include "tools/pdf2epub/PlaceRestorer.h"

namespace {

class CheckingSink : public pdf2epub::BlockSink {
public:
    explicit CheckingSink(int targets) : m_targets(targets) {}
    void Cover(const pdf2epub::PlacedImage&) override {}
    void Emit(pdf2epub::Block block) override {
        for (const pdf2epub::TextRun& run : block.runs) {
            if (run.link < -1 || run.link >= m_targets || run.anchor < -1 || run.anchor >= m_targets) std::abort();
            if (run.anchor >= 0 && !run.text.empty()) std::abort();
            text += run.text;
        }
        for (int anchor : block.anchors) {
            if (anchor < 0 || anchor >= m_targets) std::abort();
        }
        text += '\n';
    }
    std::string text;

private:
    int m_targets;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const std::string_view page = input.substr(split + 1);
    std::u32string comparable;
    pagerecord::AppendComparable(page, comparable);
    pagerecord::Record record;
    if (!pagerecord::Parse(input.substr(0, split), comparable.size() + 64, record)) return 0;

    CheckingSink sink(static_cast<int>(record.targets.size()));
    std::string expected;
    {
        pdf2epub::PlaceRestorer placer(std::move(record), sink);
        for (std::size_t from = 0; from <= page.size();) {
            std::size_t end = page.find('\n', from);
            if (end == std::string_view::npos) end = page.size();
            pdf2epub::Block block;
            const std::string_view line = page.substr(from, end - from);
            for (std::size_t r = 0; r <= line.size();) {
                std::size_t tab = line.find('\t', r);
                if (tab == std::string_view::npos) tab = line.size();
                pdf2epub::TextRun run;
                run.text = std::string(line.substr(r, tab - r));
                run.bold = block.runs.size() % 2 == 1;
                expected += run.text;
                block.runs.push_back(std::move(run));
                r = tab + 1;
            }
            expected += '\n';
            placer.Emit(std::move(block));
            from = end + 1;
        }
        placer.Finish();
    }
    std::u32string placed, given;
    pagerecord::AppendComparable(sink.text, placed);
    pagerecord::AppendComparable(expected, given);
    if (placed != given) std::abort();
    return 0;
}
