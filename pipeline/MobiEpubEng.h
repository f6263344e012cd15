#pragma once
// The program's one concrete converter: a .mobi book into an .epub book through the three
// tools in the tool folder (book to HTML, HTML to PDF, PDF to EPUB).
#include <string>

#include "engine/TomewrightEng.h"

class MobiEpubEng : public TomewrightEng {
public:
    MobiEpubEng() = default;
    // The worker must not run Convert on a half-destroyed converter.
    ~MobiEpubEng() override { WaitForWorker(); }

    const char* GetSourceExtensions() const override { return "mobi"; }
    const char* GetTargetExtension() const override { return "epub"; }
    // Runs on the worker thread. The output is replaced in one step and only by a
    // complete, non-empty EPUB; it is left as it was on any failure or stop. The source
    // is only read.
    bool Convert(const std::string& source, const std::string& output) override;
    void OnToolOutput(const char* text) override;
    // Name filter for the open-file dialog, e.g. "Files (*.mobi)".
    virtual const char* GetFileFilter() const { return "Files (*.mobi)"; }

private:
    struct ScratchNames;
    // Copy, the three tools with the fix-up between the first two, and the output put in
    // place; false at the first step that fails or when the engine stops running.
    bool RunStages(ScratchNames& names, const std::string& source, const std::string& output);
};
