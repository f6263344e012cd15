// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// State codes, event kinds, the job record and the callback type shared by the
// engine, the converter and every front end.
#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    STATE_NONE = 0,
    STATE_WAITING = 1,
    STATE_RUNNING = 2,
    STATE_PAUSING = 3,
    STATE_STOPPED = 4,
    STATE_FINISHED = 5,
    STATE_FAILED = 6,
};

enum : int32_t {
    EVENT_ASK_REPLACE = 1,
    EVENT_ENGINE_STATE = 2,
    EVENT_ITEM_STATE = 3,
};

// What the check of a written output found, as the engine and the front ends know it: the
// figures only, filled by the converter that ran the check. bChecked is false until a book
// was checked.
struct CheckFigures {
    bool bChecked = false;
    // The figures in a few words for the user ("all text, 66 of 66 links, 5 images").
    std::string strSummary;
    // Share of the book's words found in the output, in thousandths, and the counts behind it.
    uint32_t nTextPermille = 0;
    uint64_t nBookWords = 0;
    uint64_t nWordsFound = 0;
    // Links inside the book, how many of them the output keeps, and the output's links
    // that lead nowhere.
    int32_t nBookLinks = 0;
    int32_t nLinksKept = 0;
    int32_t nBrokenLinks = 0;
    // Distinct images of the book and of the output's reading order.
    int32_t nBookImages = 0;
    int32_t nEpubImages = 0;
    // Headings of the book and entries of the output's contents.
    int32_t nBookHeadings = 0;
    int32_t nContentsEntries = 0;
    // Metadata fields of the book and how many the output keeps; entries of the book's own
    // contents and how many the output keeps.
    int32_t nBookFields = 0;
    int32_t nFieldsKept = 0;
    int32_t nBookEntries = 0;
    int32_t nEntriesKept = 0;
    // Per kind of block the book's page has (its key: "paragraphs", "line_breaks"...): how
    // many, and how many of them the output keeps.
    struct BlockFigure {
        std::string key;
        int64_t nBook = 0;
        int64_t nKept = 0;
    };
    std::vector<BlockFigure> blocks;
    // Package rules the output breaks, each in a few words.
    std::vector<std::string> packageProblems;
    int64_t nCheckMs = 0;

    int32_t ImagesLost() const { return nBookImages > nEpubImages ? nBookImages - nEpubImages : 0; }
};

// One conversion job.
struct ConvertItem {
    std::string strSource;  // full path as given to AddItem
    std::string strOutput;  // derived by the worker; empty until a batch reaches the job
    int32_t nState = STATE_NONE;
    // Why the job failed or was left alone, in a few words for the user; "" when nothing
    // is known. Cleared when a batch reaches the job.
    std::string strReason;
    // True when the job ended as stopped because an existing output was kept.
    bool bKept = false;
    // What the check of the written output found (check.bChecked is false until a book was
    // checked), and how long its conversion took in milliseconds, check included.
    CheckFigures check;
    int64_t nConvertMs = 0;
    // A finished job whose output needs a look (below the check's bar, or converted with
    // less protection than usual): it stays STATE_FINISHED, and strWarning says why in a
    // few words. All four are cleared when a batch reaches the job.
    bool bWarning = false;
    std::string strWarning;
};

// Answers to EVENT_ASK_REPLACE: ANSWER_REPLACE lets the job replace the existing output
// file; any other value, ANSWER_KEEP among them, keeps that file and skips the job.
enum : int32_t {
    ANSWER_KEEP = 0,
    ANSWER_REPLACE = 1,
};

// Raised for every event; the return value matters only for EVENT_ASK_REPLACE (see
// ANSWER_REPLACE).
using ConvertCallback = int32_t (*)(void* pUserData, int32_t nKind, int32_t nIndex, int32_t nValue);
