// Pdf2Epub PDF EPUB: turns a PDF into a reflowable EPUB book.
#include <csignal>
#include <cstdio>

#include "tools/pdf2epub/Converter.h"

namespace {

std::atomic<bool> g_cancel{false};

extern "C" void OnTerminate(int) { g_cancel = true; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: Pdf2Epub PDF EPUB\n");
        return 2;
    }
    // A stop request ends the work at the next page and removes every partial file.
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);

    std::string error;
    if (!pdf2epub::ConvertPdfToEpub(argv[1], argv[2], &g_cancel, error)) {
        std::fprintf(stderr, "Pdf2Epub: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
