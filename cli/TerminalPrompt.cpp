// Asking a yes/no question on the terminal.
#include "cli/TerminalPrompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Longest answer that is kept; the rest of a line is dropped.
const size_t kMaxAnswerLength = 16;

}  // namespace

PromptAnswer AskYesNoOnTerminal(const std::string& question, int stopFd) {
    for (;;) {
        std::fputs((question + " [y/n] ").c_str(), stderr);
        std::fflush(stderr);
        std::string line;
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return PromptAnswer::EndOfInput;
            }
            // Checked before standard input, so a stop wins over an answer that arrives at the
            // same time.
            if (fds[1].revents & POLLIN) {
                std::fputs("\n", stderr);
                return PromptAnswer::Stopped;
            }
            char c = 0;
            // Reads single bytes without stdio buffering, so anything typed after the line feed
            // stays available for the next question.
            ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                std::fputs("\n", stderr);
                return PromptAnswer::EndOfInput;
            }
            if (c == '\n') break;
            // Characters beyond the limit are still read, so the rest of a long line is not taken
            // as the next answer.
            if (line.size() < kMaxAnswerLength) line += c;  // an endless line stays small
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        // The match is exact: "Yes" or an empty line matches neither test, and the outer loop asks
        // again.
        if (line == "y" || line == "Y" || line == "yes") return PromptAnswer::Yes;
        if (line == "n" || line == "N" || line == "no") return PromptAnswer::No;
    }
}
