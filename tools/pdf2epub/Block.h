// The reflowable pieces the converter writes: paragraphs, headings and images.
#pragma once

#include <string>
#include <vector>

#include "tools/pdf2epub/PageModel.h"

namespace pdf2epub {

struct Block {
    enum class Kind { Paragraph, Heading, Image };
    Kind kind = Kind::Paragraph;
    int level = 0;               // headings: 1 (largest) and up
    std::vector<TextRun> runs;   // paragraphs and headings
    std::string imageHref;       // images
    double widthPercent = 100;   // images: share of the text column they took
    std::vector<int> anchors;    // link targets at the start of the block

    std::string Text() const;
};

class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void Cover(const PlacedImage& image) = 0;
    virtual void Emit(Block block) = 0;
};

}  // namespace pdf2epub
