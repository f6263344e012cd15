// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/Sandbox.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/wkhtmltopdf/ChildProcess.h"

namespace wrapper {

namespace fs = std::filesystem;

namespace {

// Every request is sent to a closed port on the machine itself: refused at once. Inside the
// sandbox there is no network at all; this also covers the run without one.
constexpr const char* kNowhereProxy = "http://127.0.0.1:9";

std::vector<std::string> BaseEnvironment(const std::string& home) {
    return {"QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + home};
}

std::vector<std::string> WkhtmltopdfArgv(const RenderRequest& request) {
    std::vector<std::string> argv = {kRealWkhtmltopdf};
    for (const std::string& option : SafeOptions(request.pageFolder)) argv.push_back(option);
    argv.insert(argv.end(), request.options.begin(), request.options.end());
    argv.push_back(request.page);
    argv.push_back(request.outputPdf);
    return argv;
}

// System folders the renderer needs to start and to find fonts, bound read-only. The merged
// /usr layout has /bin, /lib ... as links into /usr; otherwise they are bound as they are.
void AddSystemView(std::vector<std::string>& argv) {
    argv.insert(argv.end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(top, ec);
        if (ec || !fs::exists(status)) continue;
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(top, ec);
            if (!ec) argv.insert(argv.end(), {"--symlink", target.string(), top});
        } else {
            argv.insert(argv.end(), {"--ro-bind", top, top});
        }
    }
    for (const char* path : {"/etc/fonts", "/etc/ld.so.cache", "/var/cache/fontconfig", "/etc/localtime"})
        argv.insert(argv.end(), {"--ro-bind-try", path, path});
}

}  // namespace

std::vector<std::string> SafeOptions(const std::string& pageFolder) {
    // With JavaScript off there is nothing to wait for once the page has loaded.
    return {"--disable-javascript",
            "--javascript-delay",
            "0",
            "--disable-local-file-access",
            "--allow",
            pageFolder,
            "--disable-plugins",
            "--proxy",
            kNowhereProxy,
            "--load-error-handling",
            "ignore",
            "--load-media-error-handling",
            "ignore"};
}

WaitedChild StartSandboxCheck() {
    if (access(kBubblewrap, X_OK) != 0) return {};
    std::vector<std::string> argv = {kBubblewrap, "--unshare-all", "--die-with-parent", "--new-session"};
    AddSystemView(argv);
    argv.insert(argv.end(), {"--proc", "/proc", "--dev", "/dev", "/usr/bin/true"});
    std::string error;
    return StartWaitedChild(argv, BaseEnvironment("/"), /*quiet=*/true, error);
}

bool SandboxCheckPassed(WaitedChild& check) {
    std::string error;
    const ChildResult result = WaitChild(check, 30, error);
    return result.started && result.exited && result.exitCode == 0;
}

bool SandboxWorks() {
    WaitedChild check = StartSandboxCheck();
    return SandboxCheckPassed(check);
}

Command SandboxedCommand(const RenderRequest& request) {
    Command command;
    command.argv = {kBubblewrap, "--unshare-all", "--die-with-parent", "--new-session", "--clearenv"};
    AddSystemView(command.argv);
    command.argv.insert(command.argv.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    // The page's folder is visible read-only; the output folder (fresh and empty) writable.
    // Shorter paths are mounted first so that a nested one is not hidden by its parent.
    std::vector<std::pair<std::string, bool>> mounts = {{request.pageFolder, false}, {request.outputFolder, true}};
    if (mounts[1].first.size() < mounts[0].first.size()) std::swap(mounts[0], mounts[1]);
    for (const auto& [path, writable] : mounts)
        command.argv.insert(command.argv.end(), {writable ? "--bind" : "--ro-bind", path, path});
    for (const std::string& variable : BaseEnvironment("/tmp")) {
        const std::size_t eq = variable.find('=');
        command.argv.insert(command.argv.end(), {"--setenv", variable.substr(0, eq), variable.substr(eq + 1)});
    }
    command.argv.insert(command.argv.end(), {"--chdir", request.outputFolder});
    const std::vector<std::string> inner = WkhtmltopdfArgv(request);
    command.argv.insert(command.argv.end(), inner.begin(), inner.end());
    command.env = BaseEnvironment("/tmp");
    return command;
}

Command DirectCommand(const RenderRequest& request) {
    Command command;
    command.argv = WkhtmltopdfArgv(request);
    command.env = BaseEnvironment(request.outputFolder);
    return command;
}

}  // namespace wrapper
