// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/FuzzFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace fuzz {

std::string InputAsFile(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("fuzz-input", 0);
    // The one descriptor stays open and serves later inputs too; truncating first keeps a longer
    // earlier input's tail out of a shorter one.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz
