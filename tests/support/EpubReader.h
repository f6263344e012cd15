// Helpers for the tests of Pdf2Epub, the record and the wrapper: running a program without a
// shell (measured, or with a memory limit), reading an EPUB, and a scratch folder per test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct RunResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string output;  // standard output and standard error together
    long peakKb = 0;     // RunMeasured: the program's largest resident memory
    double seconds = 0;  // and its time from start to end
};

RunResult RunProgram(const std::vector<std::string>& argv);
// RunProgram through GNU time, which measures the program alone (a child of this big test
// process would count this process's memory as its own); `tempFile` takes the figures.
RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& tempFile);

// The Pdf2Epub built with these tests.
std::string Pdf2EpubPath();

// Whether these tests, and the Pdf2Epub built with them, run under AddressSanitizer. Its
// shadow memory takes terabytes of address space, so no address-space limit can be set on
// the tool and its peaks say nothing of a release build: the memory checks are left out.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// `argv` run with its address space limited to `megabytes`; as it is under AddressSanitizer.
std::vector<std::string> WithMemoryLimit(unsigned megabytes, const std::vector<std::string>& argv);

// Whether a sanitizer reported a fault in `output`.
bool SanitizerReported(const std::string& output);

class Epub {
public:
    explicit Epub(const std::string& path);
    bool Ok() const { return m_ok; }
    std::vector<std::string> Names() const { return m_names; }
    std::string Read(const std::string& name) const;
    // The content documents of the spine, in reading order, concatenated.
    std::string SpineText() const;
    int Count(const std::string& prefix) const;

private:
    std::string m_path;
    bool m_ok = false;
    std::vector<std::string> m_names;
};

int Occurrences(const std::string& haystack, const std::string& needle);

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace support
