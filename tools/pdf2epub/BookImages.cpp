// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/BookImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "tools/pagerecord/BookContents.h"
#include "tools/pdf2epub/PngFromBmp.h"

namespace pdf2epub {

namespace {

// Reads two bytes, high one first: 01 2C gives 300. The casts matter where char is signed, since a
// byte such as 0xFF would otherwise widen to a negative number. No bounds are checked here or in
// the two helpers below: the caller makes sure the bytes exist.
unsigned Be16(const std::string& b, size_t at) {
    return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
unsigned Be32(const std::string& b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
unsigned Le16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// The whole file, read in large pieces (a stream iterator goes a character at a time).
bool ReadFile(const std::string& path, std::string& out) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    out.clear();
    char buffer[1 << 16];
    // A short read ends the loop only when fread gives 0, which the end of the file and an error
    // both do; ferror tells them apart.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) out.append(buffer, n);
    return std::ferror(file.get()) == 0;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The file is closed whether or not the write was complete, and a failed close counts as
    // failure too, since buffered data may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// The pictures a content document shows ("../images/NAME"), in order.
void ShownImages(const std::string& xhtml, std::vector<std::string>& order) {
    const std::string open = "src=\"../";
    for (size_t p = xhtml.find(open); p != std::string::npos; p = xhtml.find(open, p + 1)) {
        // The name starts after "../", so src="../images/a.png" yields "images/a.png", the form
        // that StoredImage::href has and UseBookImages looks up. A picture shown twice is listed
        // twice.
        const size_t start = p + open.size();
        const size_t end = xhtml.find('"', start);
        if (end == std::string::npos) break;
        order.push_back(xhtml.substr(start, end - start));
    }
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty.
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    return text;
}

}  // namespace

// Tells the format from the leading bytes alone, never from a file name. True only with both sizes
// above zero, which lets callers divide by the height; on false the type and extension may already
// be set and mean nothing.
bool SniffImage(const std::string& b, int& width, int& height, std::string& mediaType, std::string& extension) {
    width = height = 0;
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
        width = static_cast<int>(Le16(b, 6));
        height = static_cast<int>(Le16(b, 8));
        mediaType = "image/gif";
        extension = ".gif";
    } else if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        // Capped at 2^30 so that a huge size in the header cannot turn negative as an int.
        width = static_cast<int>(std::min(Be32(b, 16), 1u << 30));
        height = static_cast<int>(std::min(Be32(b, 20), 1u << 30));
        mediaType = "image/png";
        extension = ".png";
    } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        // The first frame header (SOFn, not DHT, JPG or DAC) gives the size.
        for (size_t p = 2; p + 9 <= b.size();) {
            if (static_cast<unsigned char>(b[p]) != 0xFF) return false;
            const unsigned marker = static_cast<unsigned char>(b[p + 1]);
            if (marker == 0xFF) {
                ++p;
                continue;
            }
            // These markers stand alone, with no length after them, so only their own two bytes
            // are stepped over.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                p += 2;
                continue;
            }
            const unsigned length = Be16(b, p + 2);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                height = static_cast<int>(Be16(b, p + 5));
                width = static_cast<int>(Be16(b, p + 7));
                break;
            }
            // The length counts its own two bytes but not the marker's: a segment of length 16
            // puts the next marker at p + 18.
            if (length < 2) return false;
            p += 2 + length;
        }
        mediaType = "image/jpeg";
        extension = ".jpg";
    }
    return width > 0 && height > 0;
}

std::vector<BookImage> ReadBookImages(const PdfDocument& pdf) {
    std::vector<BookImage> images;
    size_t total = 0;
    const std::string prefix = pagerecord::kImagePrefix;
    for (const std::string& name : pdf.EmbeddedNames()) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        BookImage image;
        // "NNNNN/name": the number is the picture's place in the page's order.
        const std::string rest = name.substr(prefix.size());
        const size_t slash = rest.find('/');
        // The first slash and the first character that is no digit must both be at 5, so exactly
        // five digits lead: "00012/a.jpg" gives order 12 and name "a.jpg". This also keeps
        // std::stoi from throwing.
        if (slash != 5 || rest.find_first_not_of("0123456789") != 5) continue;
        image.name = rest.substr(slash + 1);
        image.order = std::stoi(rest.substr(0, 5));
        // A picture that would pass the total is left out, but the loop goes on, so a smaller one
        // after it may still fit.
        if (!pdf.EmbeddedFile(name, kMaxBookImageBytes, image.bytes) || image.bytes.size() > kMaxBookImageBytes ||
            total + image.bytes.size() > kMaxBookImagesBytes)
            continue;
        if (!SniffImage(image.bytes, image.width, image.height, image.mediaType, image.extension)) {
            // A BMP is made PNG with its own pixels; one that cannot be decoded is left out, so
            // the renderer's copy stands for it.
            std::string png;
            if (!LooksLikeBmp(image.bytes) || !PngFromBmp(image.bytes, png, image.width, image.height) ||
                png.size() > kMaxBookImageBytes || total + png.size() > kMaxBookImagesBytes)
                continue;
            image.bytes = std::move(png);
            image.mediaType = "image/png";
            image.extension = ".png";
        }
        total += image.bytes.size();
        images.push_back(std::move(image));
    }
    // Stable, so pictures with the same number keep the order in which the PDF lists them.
    std::stable_sort(images.begin(), images.end(), [](auto& a, auto& b) { return a.order < b.order; });
    return images;
}

bool UseBookImages(const std::vector<BookImage>& own, const std::vector<ContentFile>& files,
                   std::vector<StoredImage>& images, std::string& coverHref, const std::string& dir, size_t& replaced,
                   std::string& error) {
    replaced = 0;
    if (own.empty() || images.empty()) return true;
    // Every document is read before anything is written, so a read failure here leaves the book as
    // it was. The texts are kept for the rewriting at the end.
    std::vector<std::string> texts(files.size());
    std::vector<std::string> shown;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadFile(files[i].filePath, texts[i])) {
            error = "cannot read " + files[i].filePath;
            return false;
        }
        ShownImages(texts[i], shown);
    }
    // Holds indexes into `images`, which therefore must not be reordered or shortened until the
    // new names are set.
    std::map<std::string, size_t> byHref;
    for (size_t i = 0; i < images.size(); ++i) byHref[images[i].href] = i;

    // Pair the renderer's pictures with the book's in order, by shape: a book picture the
    // renderer did not draw may be passed over, a few at a time.
    constexpr size_t kLookAhead = 4;
    constexpr double kShapeTolerance = 0.03;
    std::map<std::string, size_t> chosen;  // renderer href -> book picture
    size_t next = 0;
    for (const std::string& href : shown) {
        if (chosen.count(href) != 0) continue;
        const auto it = byHref.find(href);
        if (it == byHref.end()) continue;
        std::string bytes, type, extension;
        int w = 0, h = 0;
        if (!ReadFile(images[it->second].filePath, bytes) || !SniffImage(bytes, w, h, type, extension)) continue;
        const double shape = static_cast<double>(w) / h;
        auto fits = [&](size_t k) {
            // The tolerance is relative: for a 600 by 800 picture (0.75) it is 0.0225, so a shape
            // of 0.76 fits and 0.71 does not.
            return std::fabs(static_cast<double>(own[k].width) / own[k].height - shape) <= kShapeTolerance * shape;
        };
        // The next few in order first; then any, for a picture shown out of the page's order
        // (the cover, drawn on a page of its own).
        size_t found = own.size();
        for (size_t k = next; k < own.size() && k < next + kLookAhead && found == own.size(); ++k)
            if (fits(k)) found = k;
        for (size_t k = 0; k < own.size() && found == own.size(); ++k)
            if (fits(k)) found = k;
        if (found == own.size()) continue;
        chosen[href] = found;
        // Only moves forward: with `next` at 5, a match at 0 leaves it there, so one picture out
        // of order does not pull the pairing back.
        if (found >= next) next = found + 1;
    }
    if (chosen.empty()) return true;

    std::map<std::string, std::string> newHref;
    for (const auto& [href, k] : chosen) {
        StoredImage& image = images[byHref[href]];
        char name[32];
        // Named by the book picture's index, not the renderer's: two hrefs paired with k = 0 both
        // become book_0001, the same path with the same bytes.
        std::snprintf(name, sizeof name, "book_%04zu", k + 1);
        const std::string path = dir + "/" + name + own[k].extension;
        if (!WriteFile(path, own[k].bytes)) {
            error = "cannot write " + path;
            return false;
        }
        newHref[href] = std::string("images/") + name + own[k].extension;
        image.id = name;
        image.href = newHref[href];
        image.mediaType = own[k].mediaType;
        image.filePath = path;
        image.width = own[k].width;
        image.height = own[k].height;
        if (coverHref == href) coverHref = image.href;
        ++replaced;
    }
    // The same book picture may stand for two of the renderer's: one manifest item each.
    std::map<std::string, size_t> firstOfHref;
    std::vector<StoredImage> kept;
    // Entries that now share an href are cut to the first. `replaced` has counted each of them.
    for (StoredImage& image : images)
        if (firstOfHref.emplace(image.href, kept.size()).second) kept.push_back(std::move(image));
    images = std::move(kept);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string text = texts[i];
        // The quotes on both sides make only a whole attribute value match, not a longer name that
        // begins or ends the same way.
        for (const auto& [from, to] : newHref) text = ReplaceAll(text, "\"../" + from + "\"", "\"../" + to + "\"");
        if (text != texts[i] && !WriteFile(files[i].filePath, text)) {
            error = "cannot write " + files[i].filePath;
            return false;
        }
    }
    return true;
}

}  // namespace pdf2epub
