#pragma once
// The lines of tomewright-cli --json: one JSON object a line for each event of a batch,
// so that scripts and schedulers can follow it.
#include <optional>
#include <string>

// What one line says about a book. A new fact about a book is a field here and one line
// in BookEventJson.
struct BookReport {
    std::string book;    // the book's path
    std::string status;  // running, finished, failed, stopped, kept or skipped
    std::string reason;  // why it failed, was kept or skipped; empty otherwise
    std::string output;  // the EPUB's path; empty while unknown
};

// The end of the batch: how it ended and how many books ended each way.
struct BatchReport {
    std::string status;  // finished or stopped
    int finished = 0, failed = 0, kept = 0, stopped = 0;
};

// {"event":"book","time":...,"book":...,"status":...,"reason":...,"output":...}; reason
// and output are null when empty. Bytes that are not UTF-8 become U+FFFD.
std::string BookEventJson(const BookReport& report);
// {"event":"batch","time":...,"status":...,"finished":...,"failed":...,"kept":...,"stopped":...}
std::string BatchEventJson(const BatchReport& report);
