// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The replace question on the terminal: the question on standard error, the answer a line
// of standard input, asked again until it is one of the answers offered.
#include <string>

enum class PromptAnswer {
    Yes,         // y, Y, yes: replace this one
    No,          // n, no: keep this one
    All,         // a, A, all: replace this one and every one after it
    None,        // N, none: keep this one and every one after it
    EndOfInput,  // standard input ended or failed before an answer
    Stopped,     // stopFd became readable (a stop signal) while waiting
};

// The choices as the question offers them.
inline constexpr const char* REPLACE_CHOICES = "[y]es / [n]o / [a]ll / [N]one";

// The answer a line stands for (spaces around it aside); EndOfInput for any other line.
// A lone letter counts by its case ("n" is no, "N" is none); a word in any case.
PromptAnswer ReplaceAnswerOf(const std::string& line);

// Asks question + " " + REPLACE_CHOICES + " " and waits for an answer or for stopFd; a line
// stays short however long the user types. A newline ends the question's line on end of
// input and stop.
PromptAnswer AskReplaceOnTerminal(const std::string& question, int stopFd);
