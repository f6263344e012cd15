// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The HTML image fix-up: a copy of a page ("new_" + its name, beside it) in which every
// src="..." value that names a GIF file points to a JPEG copy ("__" + the value with
// ".gif" made ".jpg"), and those copies. Works on the page's bytes; nothing is parsed.
#include <functional>
#include <string>
#include <vector>

// Asked between two images whether to go on; the fix-up gives up when it says false.
using FixupKeepGoing = std::function<bool()>;

// Writes the rewritten page and the JPEG copies; returns the rewritten page's path, also
// when the page could not be read (the rewritten file is then empty). A page without a
// title gets fallbackTitle (see FillEmptyTitle) when one is given.
// threads: how many threads convert the images (0: a few, as many as there are cores up to
// four).
std::string FixHtmlImages(const std::string& page, const FixupKeepGoing& keepGoing = {},
                          const std::string& fallbackTitle = {}, size_t threads = 0);

// Rewrites every GIF-naming src="..." value of text in place and appends the values
// (with ".GIF" spelt ".gif") to gifList, in page order, duplicates kept.
void ReplaceGifSources(std::string& text, std::vector<std::string>& gifList);

// Makes folder + "/__" + value-with-".jpg" from folder + "/" + value for each distinct
// value, once however often it is listed. Values that would reach outside folder
// (absolute, or with a ".." step) are skipped, and so are images that cannot be loaded;
// failures are silent. The images are converted on `threads` threads at once (0: a few, as
// many as there are cores up to four); keepGoing is asked (from any of them) before each
// image, and the conversion stops early when it says false.
void ConvertGifImages(const std::string& folder, const std::vector<std::string>& gifList,
                      const FixupKeepGoing& keepGoing = {}, size_t threads = 0);
