// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small archives for the check's tests, written with libzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>

namespace bookcheck_test {

// Writes entries (in name order, "mimetype" first where there is one) as a ZIP archive.
inline void WriteZip(const std::string& path, const std::map<std::string, std::string>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, archive);
    auto add = [archive](const std::string& name, const std::string& bytes) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    };
    if (entries.count("mimetype")) add("mimetype", entries.at("mimetype"));
    for (const auto& [name, bytes] : entries)
        if (name != "mimetype") add(name, bytes);
    ASSERT_EQ(0, zip_close(archive));
}

}  // namespace bookcheck_test
