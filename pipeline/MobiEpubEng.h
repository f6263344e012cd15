// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one concrete converter: a .mobi book into an .epub book through the three
// tools in the tool folder (book to HTML, HTML to PDF, PDF to EPUB).
#include <cstdint>
#include <string>

#include "bookcheck/BookCheck.h"
#include "engine/TomewrightEng.h"
#include "pipeline/LineWatch.h"
#include "pipeline/ToolOutputTail.h"
#include "settings/PageSizes.h"

// What one tool run may take: wall-clock seconds (a base plus so many per megabyte of the
// book, since a bigger book takes longer) and memory for each of its processes.
inline constexpr int64_t TOOL_SECONDS_BASE = 120;
inline constexpr int64_t TOOL_SECONDS_PER_MEGABYTE = 60;
inline constexpr uint64_t TOOL_MEMORY_LIMIT = 768ull * 1024 * 1024;

class MobiEpubEng : public TomewrightEng {
public:
    MobiEpubEng() = default;
    // The worker must not run Convert on a half-destroyed converter.
    ~MobiEpubEng() override { WaitForWorker(); }

    // The Mobipocket family as it is sold and kept: old MOBI and KF8 books under each of
    // their names.
    const char* GetSourceExtensions() const override { return "mobi;azw3;azw;prc"; }
    const char* GetTargetExtension() const override { return "epub"; }
    // Runs on the worker thread. The output is replaced in one step and only by a
    // complete, non-empty EPUB; it is left as it was on any failure or stop. The source
    // is only read. On a failure while the engine runs, GetFailureReason tells why: the
    // failing tool's own last word on it, or else which step failed.
    bool Convert(const std::string& source, const std::string& output) override;
    void OnToolOutput(const char* text) override;
    // The open-file dialog's filter: the source extensions above, as patterns.
    virtual const char* GetFileFilter() const { return "Files (*.mobi *.azw3 *.azw *.prc)"; }
    // The page size in millimetres (the settings' default page until set); front ends set it
    // from their settings before each batch. Ignored while a batch runs: the worker threads
    // read it without a lock, so it must not change under them.
    void SetPageSize(int32_t nWidth, int32_t nHeight);
    // The wall-clock limit of each tool run: base seconds plus so many per started
    // megabyte of the book. Ignored while a batch runs.
    void SetToolTimeLimit(int64_t nBaseSeconds, int64_t nSecondsPerMegabyte);
    // With true, a book whose page cannot be rendered inside the sandbox fails; with false
    // (the default) it is rendered with the safe settings only and finishes with the warning
    // "converted without the sandbox". Ignored while a batch runs.
    void SetRequireSandbox(bool bRequire);

protected:
    // Removes what dead instances left in the scratch folder and in the output folder.
    void PrepareBatch(const std::string& outputFolder) override;
    // Keeps the tail of the running tool's output, whatever OnToolOutput does.
    void RecordToolOutput(const char* text) final;

private:
    struct ScratchNames;
    // Copy, the three tools with the fix-up between the first two, and the output put in
    // place; false when no EPUB could be put in place or the engine stops running. As
    // the tools run even after an earlier one has failed, failure gets the reason of the
    // first step that failed.
    bool RunStages(ScratchNames& names, const std::string& source, const std::string& output, std::string& failure);

    // The tail of the running stage's output, kept per worker thread: each book being
    // converted runs all its tools on one thread.
    static ToolOutputTail& StageOutput();
    // Whether the renderer said, during this worker thread's conversion, that it ran
    // without the sandbox.
    static LineWatch& UnsandboxedNotice();
    // What the renderer's wrapper last warned of during this worker thread's conversion
    // (characters no installed font draws), to be shown on the book.
    static LineAfterWatch& RendererWarning();
    // What the check of the EPUB found, the time since the conversion started and the
    // warning for the user ("" for none).
    struct OutputCheck {
        BookCheckResult check;
        int64_t convertMs = 0;
        std::string warning;
    };
    // The check reads the EPUB's text documents on this thread and on as many of the cores
    // the batch leaves free (coreSlots) as pay.
    static OutputCheck CheckOutput(BookPageCheck& pageCheck, const ScratchNames& names, const std::string& coreSlots,
                                   int64_t startedMs);

    int32_t m_nPageWidth = DEFAULT_PAGE_WIDTH;
    int32_t m_nPageHeight = DEFAULT_PAGE_HEIGHT;
    int64_t m_nToolSecondsBase = TOOL_SECONDS_BASE;
    int64_t m_nToolSecondsPerMegabyte = TOOL_SECONDS_PER_MEGABYTE;
    bool m_bRequireSandbox = false;
};
