#pragma once
// A yes/no question on the terminal: the question on standard error, the answer a line of
// standard input, asked again until it is one of y, Y, yes, n, N or no.
#include <string>

enum class PromptAnswer {
    Yes,
    No,
    EndOfInput,  // standard input ended or failed before an answer
    Stopped,     // stopFd became readable (a stop signal) while waiting
};

// Asks question + " [y/n] " and waits for an answer or for stopFd; a line stays short
// however long the user types. A newline ends the question's line on end of input and stop.
PromptAnswer AskYesNoOnTerminal(const std::string& question, int stopFd);
