// SPDX-License-Identifier: GPL-3.0-or-later
// make_hostile_pdf PDF: writes a one-page PDF of about 1.4 KB whose one image declares
// 40000 x 40000 grey pixels over 500 bytes of data; trusting the declared size costs gigabytes.
// make_hostile_pdf --declared-size N PDF: writes a sound one-page PDF of about 640 KB (an
// 800 x 800 grey image) whose trailer declares N objects instead of its 8.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/PdfFixture.h"

int main(int argc, char** argv) {
    std::string pdf;
    if (argc == 2) {
        pdf = fixture::PdfWithImage("Hello hostile world",
                                    "/Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                    std::string(500, '\x10'));
    } else if (argc == 4 && std::strcmp(argv[1], "--declared-size") == 0) {
        pdf = fixture::PdfWithImage("Hello hostile world",
                                    "/Width 800 /Height 800 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                    std::string(800 * 800, '\x80'));
        const std::string sound = "/Size 8 ";
        const size_t at = pdf.rfind(sound);
        if (at == std::string::npos) {
            std::fprintf(stderr, "make_hostile_pdf: the fixture has no /Size 8\n");
            return 1;
        }
        pdf.replace(at, sound.size(), "/Size " + std::string(argv[2]) + " ");
    } else {
        std::fprintf(stderr, "usage: make_hostile_pdf [--declared-size N] PDF\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << pdf;
    out.close();
    if (out.fail()) {
        std::fprintf(stderr, "make_hostile_pdf: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
