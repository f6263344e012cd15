// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One process's line in /proc, read without allocating: shared by the program and the
// guard, which both look for processes by their parent or their process group.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

struct ProcStat {
    char state = 0;  // 'R', 'S', ... 'Z' for a process that has ended and is not reaped
    long parent = 0;
    long group = 0;
};

// Reads /proc/<pid>/stat; false when the process is gone.
inline bool ReadProcStat(long pid, ProcStat& stat) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and ')', so start after the last ')'.
    const char* commEnd = std::strrchr(buf, ')');
    return commEnd && std::sscanf(commEnd + 1, " %c %ld %ld", &stat.state, &stat.parent, &stat.group) == 3;
}

}  // namespace platform
