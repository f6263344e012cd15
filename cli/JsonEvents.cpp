// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the --json lines with nlohmann/json.
#include "cli/JsonEvents.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "pipeline/BatchReport.h"

namespace {

// Now in UTC, ISO 8601 with milliseconds: 2026-12-14T23:05:09.123Z.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps only the part within the current second: 5123 ms since the epoch gives
    // 123. Both parts come from the same clock reading, so they cannot straddle a second.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];  // room for any year the formats can print
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

// Starts a line with the two keys both kinds of event share; ordered_json keeps insertion order,
// so they come first.
nlohmann::ordered_json Event(const char* name) {
    nlohmann::ordered_json event;
    event["event"] = name;
    event["time"] = UtcNow();
    return event;
}

// A default-constructed json value is null, so the key stays in the line even without text.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// One line; file names are bytes, and JSON text must be UTF-8.
std::string Line(const nlohmann::ordered_json& event) {
    // An indent of -1 keeps the object on one line, and the replace handler substitutes invalid
    // bytes where the default one would throw.
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string BookEventJson(const BookReport& report) {
    nlohmann::ordered_json event = Event("book");
    event["book"] = report.book;
    event["status"] = report.status;
    event["reason"] = TextOrNull(report.reason);
    event["output"] = TextOrNull(report.output);
    event["warning"] = TextOrNull(report.warning);
    // Figures that are present but have bChecked false also give null.
    event["check"] =
        report.check && report.check->bChecked ? CheckFiguresJson(*report.check) : nlohmann::ordered_json();
    return Line(event);
}

std::string BatchEventJson(const BatchReport& report) {
    nlohmann::ordered_json event = Event("batch");
    event["status"] = report.status;
    for (const BatchOutcome::Figure& figure : report.outcome.Figures()) event[figure.key] = figure.value;
    return Line(event);
}
