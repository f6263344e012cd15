// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of tomewright-cli --json: one JSON object a line for each event of a batch,
// so that scripts and schedulers can follow it.
#include <optional>
#include <string>

#include "engine/BatchOutcome.h"
#include "engine/EngineTypes.h"

// What one line says about a book. A new fact about a book is a field here and one line
// in BookEventJson.
struct BookReport {
    std::string book;                     // the book's path
    std::string status;                   // running, finished, failed, stopped, kept or skipped
    std::string reason;                   // why it failed, was kept or skipped; empty otherwise
    std::string output;                   // the EPUB's path; empty while unknown
    std::optional<CheckFigures> check{};  // what the check of a finished book found
    std::string warning{};                // why a finished book needs a look; empty for none
};

// The end of the batch: how it ended and how many books ended each way.
struct BatchReport {
    std::string status;  // finished or stopped
    BatchOutcome outcome;
};

// {"event":"book","time":...,"book":...,"status":...,"reason":...,"output":...,
// "warning":...,"check":{...}}; reason, output and warning are null when empty, check
// when the book was not checked. Bytes that are not UTF-8 become U+FFFD.
std::string BookEventJson(const BookReport& report);
// {"event":"batch","time":...,"status":...,"finished":...,"warnings":...,"failed":...,"kept":...,"stopped":...}
std::string BatchEventJson(const BatchReport& report);
