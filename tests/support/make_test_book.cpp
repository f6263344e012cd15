// make_test_book BOOK.mobi: writes the small sample book of the test writer, for tests
// that drive the installed programs from a script.
#include <cstdio>

#include "tests/support/MobiBookWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_book BOOK.mobi\n");
        return 2;
    }
    if (!testsupport::WriteMobiFile(argv[1], testsupport::SampleBook())) {
        std::fprintf(stderr, "make_test_book: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
