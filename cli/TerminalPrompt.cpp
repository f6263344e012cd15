// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the replace question on the terminal.
#include "cli/TerminalPrompt.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

// Longest answer that is kept; the rest of a line is dropped.
const size_t kMaxAnswerLength = 16;

}  // namespace

PromptAnswer ReplaceAnswerOf(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    if (line == "y" || line == "Y") return PromptAnswer::Yes;
    if (line == "n") return PromptAnswer::No;
    if (line == "a" || line == "A") return PromptAnswer::All;
    if (line == "N") return PromptAnswer::None;
    // Folding case waits until the single letters are settled: done earlier, "N" would become "n"
    // and keep one book instead of all the rest.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    if (line == "yes") return PromptAnswer::Yes;
    if (line == "no") return PromptAnswer::No;
    if (line == "all") return PromptAnswer::All;
    if (line == "none") return PromptAnswer::None;
    // An empty line lands here too, so Enter alone picks no default; the asking loop below takes
    // this value as a cue to ask again.
    return PromptAnswer::EndOfInput;
}

PromptAnswer AskReplaceOnTerminal(const std::string& question, int stopFd) {
    for (;;) {
        std::fputs((question + " " + REPLACE_CHOICES + " ").c_str(), stderr);
        std::fflush(stderr);
        std::string line;
        for (;;) {
            // Waits without a time limit; poll skips a negative stopFd, which leaves only standard
            // input.
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return PromptAnswer::EndOfInput;
            }
            // Tested before the input, so a stop wins over an answer that is ready too.
            if (fds[1].revents & POLLIN) {
                std::fputs("\n", stderr);
                return PromptAnswer::Stopped;
            }
            char c = 0;
            // Bypasses stdio and takes one byte at a time: bytes after the newline stay in the
            // descriptor, where the next poll still sees them.
            ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Letters without a closing newline are dropped: "y" and then end of input is no yes.
            if (n <= 0) {
                std::fputs("\n", stderr);
                return PromptAnswer::EndOfInput;
            }
            if (c == '\n') break;
            if (line.size() < kMaxAnswerLength) line += c;  // an endless line stays small
        }
        const PromptAnswer answer = ReplaceAnswerOf(line);
        if (answer != PromptAnswer::EndOfInput) return answer;
    }
}
