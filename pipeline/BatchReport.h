#pragma once
// The report of a batch for the user to keep: one self-contained HTML page (a table of
// every book with its status, reason, check figures and output, sortable, the books that
// need a look first) or the same as JSON. No GUI: both front ends write it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineTypes.h"

// What a finished book's row and line say after its status: the check's figures, then the
// warning where it says more than they do ("96 % of the text, 3 links lost; converted
// without the sandbox"). Both front ends show this one text.
std::string FinishedDetail(const BookCheckResult& check, const std::string& warning);

// The check's figures as JSON, under the same names in the report and in the batch
// command's --json events.
nlohmann::ordered_json CheckFiguresJson(const BookCheckResult& check);

// The report as a page or as JSON.
std::string BatchReportHtml(const std::vector<ConvertItem>& items);
std::string BatchReportJson(const std::vector<ConvertItem>& items);

// Writes the report to path, as JSON when its name ends in ".json" (any case), else as
// HTML, replacing the file in one step. False with the system's reason in problem when it
// cannot be written.
bool WriteBatchReport(const std::string& path, const std::vector<ConvertItem>& items, std::string& problem);
