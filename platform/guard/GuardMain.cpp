// tomewright-guard MEMORY_BYTES PROGRAM [ARGUMENT]...
//
// Runs PROGRAM as its child and watches descriptor 3, the read end of a pipe whose write
// end only the program that started the guard holds. It exits with the child's status
// (128 + the signal number when a signal ended it); when the pipe reports that its write
// end has gone - the starter died, even by kill -9 - it kills its whole process group,
// itself included. The starter puts the guard at the head of a new process group, so
// that group is the child and everything the child started.
//
// A program of its own, started without copying the starter's memory, so that a large
// program with threads can start many tools without pausing on a copy of itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kLifeFd = 3;
// Started with default signals, the guard ignores these, and its child takes them back.
constexpr int kIgnoredSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE};

[[noreturn]] void RunChild(char* const argv[], uint64_t memoryBytes) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig : kIgnoredSignals) sigaction(sig, &byDefault, nullptr);
    if (memoryBytes > 0) {
        const rlimit memory{memoryBytes, memoryBytes};
        setrlimit(RLIMIT_DATA, &memory);
    }
    close(kLifeFd);
    execv(argv[0], argv);
    _exit(127);
}

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3 || fcntl(kLifeFd, F_GETFD) < 0) return 127;
    const uint64_t memoryBytes = std::strtoull(argv[1], nullptr, 10);

    // A stop's SIGTERM is for the child and its tools; the guard goes when they have gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : kIgnoredSignals) sigaction(sig, &ignore, nullptr);

    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) RunChild(argv + 2, memoryBytes);

    // The guard keeps no end of the child's pipes: their ends must show when the child's go.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null > 2) close(null);

    int childEnd = -1;
#ifdef SYS_pidfd_open
    childEnd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#endif
    for (;;) {
        pollfd fds[2] = {{kLifeFd, POLLIN, 0}, {childEnd, POLLIN, 0}};
        const int ready = poll(fds, childEnd >= 0 ? 2 : 1, childEnd >= 0 ? -1 : 100);
        if (ready > 0 && fds[0].revents != 0) {
            // Nothing is ever written to the pipe: any event is its end, the starter's death.
            kill(0, SIGKILL);
            _exit(137);
        }
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return StatusOf(status);
        if (done < 0 && errno != EINTR) return 127;
    }
}
