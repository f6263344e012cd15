// make_hostile_pdf PDF: writes a one-page PDF of about 1.4 KB whose one image declares
// 40000 x 40000 grey pixels over 500 bytes of data; trusting the declared size costs gigabytes.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/pdf2epub/PdfFixture.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_pdf PDF\n");
        return 2;
    }
    const std::string pdf = fixture::PdfWithImage(
        "Hello hostile world", "/Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(500, '\x10'));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << pdf;
    out.close();
    if (out.fail()) {
        std::fprintf(stderr, "make_hostile_pdf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
