// Tool folder, scratch names, silent folder removal and quoted tool command lines.
#include "workspace/Workspace.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/Platform.h"

namespace {

const char kScratchFolderName[] = "/Tomewright";
// How many numbers MakeScratchName tries past the tick before it gives up.
const uint32_t kMaxScratchAttempts = 100000;

// Creates every missing level of an absolute folder path with mode 0700. True when the
// folder exists afterwards.
bool MakeFolderTree(const std::string& folder)
{
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info{};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies text, putting a backslash before each character that stays special inside
// double quotes for /bin/sh.
void AppendShellQuoted(std::string& command, const std::string& text)
{
    command += '"';
    for (char c : text) {
        if (c == '$' || c == '`' || c == '"' || c == '\\')
            command += '\\';
        command += c;
    }
    command += '"';
}

}  // namespace

std::string GetToolPath(const char* name)
{
    std::string path = platform::GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash);
    path += "/core/";
    if (name)
        path += name;
    return path;
}

std::string GetScratchFolder()
{
    std::string dataFolder = platform::GetUserDataFolder();
    if (dataFolder.empty() || dataFolder.front() != '/')
        return {};
    return dataFolder + kScratchFolderName;
}

std::string MakeScratchName(const std::string& prefix)
{
    std::string scratch = GetScratchFolder();
    if (scratch.empty() || !MakeFolderTree(scratch))
        return {};

    // The name is reserved by creating a folder of that name: mkdir is exclusive, so two
    // threads or processes never get the same name. While a name is taken, the number
    // moves on by one.
    uint32_t tick = platform::GetTickCount();
    for (uint32_t attempt = 0; attempt < kMaxScratchAttempts; ++attempt, ++tick) {
        std::string name = scratch + "/" + prefix + std::to_string(static_cast<int32_t>(tick));
        if (::mkdir(name.c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

int RemoveFolder(const std::string& path)
{
    std::error_code ec;
    // symlink_status: a link to a folder is a link, not a folder, and is left alone.
    if (path.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return 1;
    std::filesystem::remove_all(path, ec);
    return 0;
}

std::string BuildToolCommand(const std::string& tool, const std::string& args,
                             const std::string& input, const std::string& output)
{
    std::string command;
    AppendShellQuoted(command, tool);
    command += ' ';
    command += args;
    command += ' ';
    AppendShellQuoted(command, input);
    command += ' ';
    AppendShellQuoted(command, output);
    return command;
}

std::string WithToolEnvironment(const std::string& name, const std::string& value, const std::string& command)
{
    std::string prefixed = name + "=";
    AppendShellQuoted(prefixed, value);
    return prefixed + ' ' + command;
}
