// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML image fix-up, byte for byte on the page text.
#include "pipeline/HtmlFixup.h"

#include <fstream>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "pipeline/ImageLayer.h"
#include "pipeline/PageTitle.h"
#include "stdutil/PathHelpers.h"
#include "platform/UsableCores.h"

namespace {

const char kSourceOpen[] = "src=\"";
// The most threads that convert one page's images.
const size_t kMaxFixupThreads = 4;
const size_t kSourceOpenLength = sizeof kSourceOpen - 1;

// Replaces every occurrence of from (scanning left to right, going on after each inserted
// replacement, so that replacements never overlap).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// A value names a file inside the page's folder: not absolute, no ".." step, no NUL.
bool StaysInFolder(const std::string& value) {
    if (value.empty() || value.front() == '/' || value.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = value.find('/', start);
        std::string step = value.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

void ReplaceGifSources(std::string& text, std::vector<std::string>& gifList) {
    size_t searchFrom = 0;
    for (;;) {
        size_t open = text.find(kSourceOpen, searchFrom);
        if (open == std::string::npos) return;
        size_t valueStart = open + kSourceOpenLength;
        size_t close = text.find('"', valueStart);
        if (close == std::string::npos) return;

        std::string value = ReplaceAll(text.substr(valueStart, close - valueStart), ".GIF", ".gif");
        if (value.find(".gif") == std::string::npos) {
            searchFrom = valueStart;  // the ".GIF" spelling is not written back
            continue;
        }
        gifList.push_back(value);
        std::string newValue = "__" + ReplaceAll(value, ".gif", ".jpg");
        text.replace(valueStart, close - valueStart, newValue);
        searchFrom = valueStart + newValue.size() + 1;
    }
}

void ConvertGifImages(const std::string& folder, const std::vector<std::string>& gifList,
                      const FixupKeepGoing& keepGoing, size_t threads) {
    // One conversion per JPEG copy: two values that name the same copy ("x.gif.jpg" and
    // "x.jpg.gif") are converted once, by the first, so no two threads write one file.
    std::vector<std::string> values;
    std::unordered_set<std::string> targets;
    for (const std::string& value : gifList) {
        if (StaysInFolder(value) && targets.insert(ReplaceAll(value, ".gif", ".jpg")).second) values.push_back(value);
    }
    // Each image is decoded and encoded on its own, so the images are shared out among a
    // few threads: a book with many pictures does not keep the others waiting on one core.
    std::atomic<size_t> next{0};
    auto convertSome = [&] {
        for (size_t i = next++; i < values.size(); i = next++) {
            if (keepGoing && !keepGoing()) return;
            std::string source = folder + "/" + values[i];
            std::string target = folder + "/__" + ReplaceAll(values[i], ".gif", ".jpg");
            ImageFile image;
            if (image.Load(source) && !image.IsNull()) image.SaveJpeg(target);
        }
    };
    if (threads == 0) threads = std::min<size_t>(static_cast<size_t>(platform::UsableCores()), kMaxFixupThreads);
    threads = std::min(threads, values.size());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(convertSome);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    convertSome();
    for (std::thread& helper : helpers) helper.join();
}

std::string FixHtmlImages(const std::string& page, const FixupKeepGoing& keepGoing, const std::string& fallbackTitle,
                          size_t threads) {
    std::string folder = GetFolderPart(page);
    std::string rewritten = folder + "/new_" + GetFileNamePart(page);

    // Created first, so that the caller gets an existing (if empty) page in every case.
    std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
    std::ifstream in(page, std::ios::binary);
    if (!in) return rewritten;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    std::vector<std::string> gifList;
    ReplaceGifSources(text, gifList);
    ConvertGifImages(folder, gifList, keepGoing, threads);
    if (!fallbackTitle.empty()) FillEmptyTitle(text, fallbackTitle);

    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return rewritten;
}
