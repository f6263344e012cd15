#pragma once
// Helpers for the tools' tests (mobi2html, the wrapper, the record): paths of the built tools
// and the corpus, running a program with a time limit, temporary folders and small file utilities.
#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

std::filesystem::path CoreDir();
std::filesystem::path CorpusDir();

struct RunResult {
    int exitCode = -1;  // -1 when the program did not end normally
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] (a path) with the given arguments; ends it after `timeLimitSeconds`.
// `extraEnv` entries ("NAME=value") are added to this process's environment.
RunResult RunProgram(const std::vector<std::string>& argv, int timeLimitSeconds = 300,
                     const std::vector<std::string>& extraEnv = {});

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every path below `root` with its size (folders as -1), sorted: a snapshot to compare.
std::vector<std::string> Tree(const std::filesystem::path& root);

std::string ReadText(const std::filesystem::path& file);
void WriteText(const std::filesystem::path& file, const std::string& text);

}  // namespace tooltest
