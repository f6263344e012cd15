// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests of Pdf2Epub, the record and the wrapper: the Pdf2Epub built with them,
// memory limits and sanitizer reports of the programs they run, reading an EPUB.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TestSupport.h"

namespace support {

using testsupport::RunMeasured;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::WriteFile;
using TempDir = ::TempDir;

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

}  // namespace support
