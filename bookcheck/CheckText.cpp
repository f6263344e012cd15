// SPDX-License-Identifier: GPL-3.0-or-later
// The check's figures in words for the user, in one place for every front end.
#include <string>

#include "bookcheck/BookCheck.h"

namespace {

std::string Counted(int32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A count with its thousands grouped: "2,240".
std::string Grouped(int64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t end = digits.size(); end > 3; end -= 3) digits.insert(end - 3, ",");
    return digits;
}

// The share of the text: whole percents, with one decimal from 99 % up so that a share
// just under the bar does not read as 100 %. Rounded down, never up to "all".
std::string TextShare(const BookCheckResult& result) {
    if (result.nWordsFound >= result.nBookWords) return "all text";
    const uint32_t permille = result.TextPermille();
    if (permille >= 990) return "99." + std::to_string(permille - 990) + " % of the text";
    return std::to_string(permille / 10) + " % of the text";
}

}  // namespace

std::string DescribeCheck(const BookCheckResult& result) {
    if (!result.bChecked) return "not checked" + (result.strProblem.empty() ? std::string() : ": " + result.strProblem);
    std::string text = TextShare(result);
    auto add = [&text](const std::string& part) { text += ", " + part; };
    if (result.LinksLost() > 0)
        add(Counted(result.LinksLost(), "link lost", "links lost"));
    else if (result.nBookLinks > 0)
        add(std::to_string(result.nLinksKept) + " of " + Counted(result.nBookLinks, "link", "links"));
    if (result.ImagesLost() > 0)
        add(Counted(result.ImagesLost(), "image lost", "images lost"));
    else if (result.nBookImages > 0)
        add(Counted(result.nBookImages, "image", "images"));
    for (const BlockLoss& loss : result.Blocks())
        if (BelowBlockBar(loss)) add(Grouped(loss.Lost()) + " " + BlockKindName(loss.kind, loss.Lost()) + " lost");
    if (result.FieldsLost() > 0) {
        std::string lost;
        for (const std::string& field : result.lostFields) lost += (lost.empty() ? "" : ", ") + field;
        add("metadata lost: " + lost);
    }
    if (result.EntriesLost() > 0) add(Counted(result.EntriesLost(), "contents entry lost", "contents entries lost"));
    for (const std::string& problem : result.packageProblems) add(problem);
    return text;
}
