// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report of a batch for the user to keep: one self-contained HTML page (a table of
// every book with its status, check figures, reason and output, sortable, the books that
// need a look first) or the same as JSON. No GUI: both front ends write it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bookcheck/BookCheck.h"
#include "engine/EngineTypes.h"

// The check's result as the engine carries it to the front ends: its figures and its words.
CheckFigures FiguresOfCheck(const BookCheckResult& check);

// What a finished book's row and line say after its status: the check's figures, then the
// warning where it says more than they do ("96 % of the text, 3 links lost; converted
// without the sandbox"). Both front ends show this one text.
std::string FinishedDetail(const CheckFigures& check, const std::string& warning);

// The check's figures as JSON, under the same names in the report and in the batch
// command's --json events.
nlohmann::ordered_json CheckFiguresJson(const CheckFigures& check);

// The report as a page or as JSON.
std::string BatchReportHtml(const std::vector<ConvertItem>& items);
std::string BatchReportJson(const std::vector<ConvertItem>& items);

// The report path that stands for standard output.
inline constexpr const char* REPORT_TO_STDOUT = "-";

// Whether a report could be written to path, asked before a batch starts: "" when it can,
// else the reason in a few words ("the folder does not exist", "Permission denied").
std::string ReportPathProblem(const std::string& path);

// Writes the report to path, as JSON when its name ends in ".json" (any case), else as
// HTML. "-" (REPORT_TO_STDOUT), a terminal, a character device or a FIFO is written in
// place; a regular file, or none, through a new file beside it renamed over it, so that a
// reader never sees half a report. An existing file keeps its owner and mode; a file the
// user could not write, or one whose owner could not be kept, is left alone. False with
// the reason in problem when it cannot be written.
bool WriteBatchReport(const std::string& path, const std::vector<ConvertItem>& items, std::string& problem);
