// SPDX-License-Identifier: GPL-3.0-or-later
// Output paths: folder, '/', the source's file name with its extension replaced.
#include <gtest/gtest.h>

#include "tests/support/TestEngine.h"

namespace {

// Checks the paths MakeOutputPath builds from a table of sources, folders and target extensions,
// then the limit on a whole path's length. The extension is set on the engine before each table
// call, since MakeOutputPath takes just the source and the folder.
struct OutputCase {
    std::string source;
    std::string folder;
    const char* target;  // may be null
    // Empty when the path is refused.
    std::string expected;
};

// With ".epub" this makes exactly 255 bytes, the longest name accepted; two more make 257. It must
// stay above kOutputCases, which reads it while being initialised.
const std::string kLongName(250, 'n');

// A source extension that already matches the target apart from case keeps its spelling; a null or
// empty target drops the extension with its dot.
const OutputCase kOutputCases[] = {
    {"/books/a.mobi", "/out", "epub", "/out/a.epub"},
    {"/books/a.mobi", "/out/", "epub", "/out/a.epub"},
    {"/books/a.mobi", "/out///", "epub", "/out/a.epub"},
    {"/books/a.mobi", "/", "epub", "/a.epub"},
    {"/books/a.mobi", "//", "epub", "/a.epub"},
    {"/books/A.MOBI", "/out", "epub", "/out/A.epub"},
    {"/books/a.b.c.mobi", "/out", "epub", "/out/a.b.c.epub"},
    {"/books/noext", "/out", "epub", "/out/noext.epub"},
    {"/books.d/noext", "/out.d", "epub", "/out.d/noext.epub"},  // dots in folders do not count
    {"a.mobi", "/out", "epub", "/out/a.epub"},
    {"/books/a.mobi", "/out", "", "/out/a"},
    {"/books/a.mobi", "/out", nullptr, "/out/a"},
    {"/books/noext", "/out", "", "/out/noext"},
    {"/books/noext", "/out", nullptr, "/out/noext"},
    {"/books/a.EPUB", "/out", "epub", "/out/a.EPUB"},
    {"/books/a.ePub", "/out", "epub", "/out/a.ePub"},
    {"/books/My Book (1).mobi", "/home/u/E-Books", "epub", "/home/u/E-Books/My Book (1).epub"},
    {"/books/Wells – Máquina.mobi", "/out", "epub", "/out/Wells – Máquina.epub"},
    // Limits of the file system: a name of at most 255 bytes, a path below 4096.
    {"/b/" + kLongName + ".mobi", "/out", "epub", "/out/" + kLongName.substr(0, 250) + ".epub"},
    {"/b/" + kLongName + "xx.mobi", "/out", "epub", ""},
    {"/b/a.mobi", "/" + kLongName + "xxxxxx/" + kLongName, "epub", ""},
};

TEST(EngineOutputPath, MakeOutputPathCases) {
    for (const OutputCase& c : kOutputCases) {
        TestEngine engine;
        engine.targetExtension = c.target;
        // Streaming a null char pointer is undefined, hence the "(null)" text.
        EXPECT_EQ(engine.MakeOutputPath(c.source, c.folder), c.expected)
            << "source " << c.source << ", folder " << c.folder << ", target " << (c.target ? c.target : "(null)");
    }
}

TEST(EngineOutputPath, WholePathAtPathMaxIsRefused) {
    TestEngine engine;
    // Ends after 21 rounds of 201 bytes, at 4221. Each folder name has 200 bytes, so only the
    // total length can be refused.
    std::string folder;
    while (folder.size() < 4096 - 20) folder += "/" + std::string(200, 'f');
    EXPECT_EQ(engine.MakeOutputPath("/b/a.mobi", folder), "");
    // The same folder cut to 3000 bytes gives a path of 3007, which is accepted.
    EXPECT_EQ(engine.MakeOutputPath("/b/a.mobi", folder.substr(0, 3000)), folder.substr(0, 3000) + "/a.epub");
}

}  // namespace
