#pragma once
// Scratch workspace and tool command lines.
#include <string>

// Folder of the running executable + "/core/" + name (name may be null).
std::string GetToolPath(const char* name);
// The scratch folder: $XDG_DATA_HOME or ~/.local/share, + "/Tomewright"; not created.
// Empty when the data folder is unknown.
std::string GetScratchFolder();
// Scratch folder ($XDG_DATA_HOME or ~/.local/share, + "/Tomewright", mode 0700) + '/' +
// prefix + tick. The name is reserved across processes: a folder of that name is created
// exclusively (the tick number moves on while the name is taken), and its user removes it.
// Empty when no name can be made. Use ScratchReservation: a folder nobody holds locked
// counts as a dead instance's leftover.
std::string MakeScratchName(const std::string& prefix);
// Removes a folder with all its contents, never following links. 1 when path is not an
// existing folder (nothing is done), else 0.
int RemoveFolder(const std::string& path);
// "tool" + ' ' + args + ' ' + "input" + ' ' + "output", for /bin/sh: the quoted parts have
// $ ` " \ escaped so that a path never changes what the command does.
std::string BuildToolCommand(const std::string& tool, const std::string& args,
                             const std::string& input, const std::string& output);
// "NAME=" + "value" + ' ' + command: the command run with one more environment variable,
// the value quoted as above. name must be a plain variable name.
std::string WithToolEnvironment(const std::string& name, const std::string& value, const std::string& command);
