#pragma once
// Writes small Mobipocket books for the tests: one uncompressed text in UTF-8, an optional
// title and images as resource records. The text refers to the n-th image (from 1) as
// <img recindex="0000n">, as real books do.
#include <string>
#include <vector>

namespace tooltest {

struct MobiBookSpec {
    std::string title;               // empty: the book names no title anywhere
    std::string markup;              // the book's text
    std::vector<std::string> images; // raw image files, in resource order
};

std::string MakeMobiBook(const MobiBookSpec& spec);

// Header bytes only (no pixel data) of images that declare a given size.
std::string PngHeader(unsigned width, unsigned height);
std::string GifHeader(unsigned width, unsigned height);

}  // namespace tooltest
