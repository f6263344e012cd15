// SPDX-License-Identifier: GPL-3.0-or-later
// Pdf2Epub [-v] PDF EPUB: turns a PDF into a reflowable EPUB book; -v notes on standard error
// what of the PDF was left out.
#include <sys/mman.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "tools/pdf2epub/Converter.h"
#include "tools/pdf2epub/ScratchGuard.h"

namespace {

std::atomic<bool> g_cancel{false};

// How long a stop request may wait for the page being read before the work is abandoned.
constexpr unsigned kStopGraceSeconds = 5;

// Address space the conversion needs before it starts: poppler meets a failed allocation
// with a message of its own on standard error, so a limit that leaves less than this is
// refused here, in one line, before the PDF is opened.
constexpr size_t kHeadroomBytes = 16u << 20;

int Fail(const std::string& reason) {
    std::fprintf(stderr, "Pdf2Epub: %s\n", reason.c_str());
    return 1;
}

bool HeadroomAvailable() {
    void* reserved = mmap(nullptr, kHeadroomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return false;
    munmap(reserved, kHeadroomBytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool verbose = argc == 4 && std::string_view(argv[1]) == "-v";
    if (argc != 3 && !verbose) {
        std::fprintf(stderr, "usage: Pdf2Epub [-v] PDF EPUB\n");
        return 2;
    }
    const char* pdf = argv[argc - 2];
    const char* epub = argv[argc - 1];
    // A stop request ends the work at the next page and removes every partial file.
    pdf2epub::InstallScratchGuard(&g_cancel, kStopGraceSeconds);

    // Every error ends here, after the destructors on its way removed the partial files.
    std::string error;
    if (!HeadroomAvailable()) return Fail("not enough memory to convert the PDF; nothing was written");
    try {
        if (!pdf2epub::ConvertPdfToEpub(pdf, epub, &g_cancel, error, verbose)) return Fail(error);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory to convert the PDF; nothing was written");
    } catch (const std::system_error& e) {
        return Fail(std::string("not enough memory or other resources (") + e.what() + "); nothing was written");
    } catch (const std::exception& e) {
        return Fail(std::string("internal error (") + e.what() + "); nothing was written");
    } catch (...) {
        return Fail("internal error; nothing was written");
    }
    return 0;
}
