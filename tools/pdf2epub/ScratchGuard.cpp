// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/ScratchGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace pdf2epub {

namespace {

// Written before the folder exists and read only by the handlers: a plain buffer, as the
// handlers must not allocate.
char g_folder[4096];
// True only while g_folder holds a complete path; whoever swaps it to false does the removal, so
// it runs once per guarded folder.
std::atomic<bool> g_guarding{false};
std::atomic<bool>* g_stop = nullptr;

void Say(const char* text) { [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); }

// Removes everything below the open folder `dir` (depth-limited), with system calls only.
void EmptyFolder(int dir, int depth) {
    alignas(8) char buffer[4096];
    // Deleting entries while listing can make the listing skip some, so the folder is rewound and
    // read again until a pass removes nothing, three passes at most.
    for (int pass = 0; pass < 3; ++pass) {
        lseek(dir, 0, SEEK_SET);
        long got;
        bool removedAny = false;
        // The raw call fills the stack buffer, where opendir would allocate memory.
        while ((got = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                struct Entry {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
                // Records vary in length; stepping on here keeps the continues below from reading
                // the same one again.
                at += entry->reclen;
                if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
                // Without AT_REMOVEDIR this fails on a folder, which is then emptied and removed
                // below.
                if (unlinkat(dir, entry->name, 0) == 0) {
                    removedAny = true;
                    continue;
                }
                if (depth > 0) {
                    const int sub = openat(dir, entry->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) {
                        EmptyFolder(sub, depth - 1);
                        close(sub);
                    }
                    // The call stands first in the || so that an earlier success cannot skip it.
                    removedAny = unlinkat(dir, entry->name, AT_REMOVEDIR) == 0 || removedAny;
                }
            }
        }
        if (!removedAny) break;
    }
}

void RemoveGuardedFolder() {
    if (!g_guarding.exchange(false)) return;
    const int dir = open(g_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        // Depth 4 clears files up to four folders down; a folder deeper than that stays, and the
        // rmdir below then fails.
        EmptyFolder(dir, 4);
        close(dir);
    }
    rmdir(g_folder);
}

extern "C" void OnTerminationRequest(int) {
    if (g_stop != nullptr) g_stop->store(true);
}

extern "C" void OnGraceOver(int) {
    RemoveGuardedFolder();
    Say("Pdf2Epub: stopped on request; nothing was written\n");
    // Unlike exit, _exit runs no atexit handlers or static destructors, which a signal handler
    // must not enter.
    _exit(1);
}

extern "C" void OnFatalSignal(int sig) {
    RemoveGuardedFolder();
    if (sig == SIGABRT) {
        // poppler aborts when an allocation fails: an ordinary failure for the caller.
        Say("Pdf2Epub: not enough memory to convert the PDF; nothing was written\n");
        _exit(1);
    }
    Say("Pdf2Epub: crashed; nothing was written\n");
    // The signal is blocked while its handler runs, so the raised one takes effect on return and
    // the process ends with that signal's own status.
    signal(sig, SIG_DFL);
    raise(sig);
}

unsigned g_graceSeconds = 0;

extern "C" void OnTerminationWithGrace(int sig) {
    OnTerminationRequest(sig);
    // A repeated request restarts the countdown; 0 sets no alarm at all.
    alarm(g_graceSeconds);
}

}  // namespace

void GuardScratchFolder(const std::string& path) {
    // Cleared before the copy, so a signal arriving midway never acts on a half-written path.
    g_guarding = false;
    // The longest path that fits is 4095 bytes plus its terminating null.
    if (path.empty() || path.size() >= sizeof g_folder) return;
    std::memcpy(g_folder, path.c_str(), path.size() + 1);
    g_guarding = true;
}

void InstallScratchGuard(std::atomic<bool>* stop, unsigned graceSeconds) {
    // Both values are set before any handler that reads them is installed.
    g_stop = stop;
    g_graceSeconds = graceSeconds;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnTerminationWithGrace;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    action.sa_handler = OnGraceOver;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND;
    for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &action, nullptr);
}

void RemoveGuardedScratchFolder() { RemoveGuardedFolder(); }

}  // namespace pdf2epub
