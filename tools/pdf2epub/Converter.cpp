// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/Converter.h"

#include <glib.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <optional>
#include <thread>

#include "tools/pdf2epub/BookImages.h"
#include "tools/pdf2epub/BookMetadataReader.h"
#include "tools/pdf2epub/BookToc.h"
#include "tools/pdf2epub/ChapterWriter.h"
#include "tools/pdf2epub/EpubPackage.h"
#include "tools/pdf2epub/FlowBuilder.h"
#include "tools/pdf2epub/ImageStore.h"
#include "tools/pdf2epub/LayoutProfile.h"
#include "tools/pdf2epub/PlaceRestorer.h"
#include "tools/pdf2epub/PageFurniture.h"
#include "tools/pdf2epub/PageReader.h"
#include "tools/pdf2epub/PdfDocument.h"
#include "tools/pdf2epub/ScratchGuard.h"
#include "tools/pdf2epub/TreeChapters.h"
#include "tools/pagerecord/PageWalk.h"
#include "platform/CoreSlots.h"
#include "platform/UsableCores.h"

namespace fs = std::filesystem;

namespace pdf2epub {

namespace {

// Pages read up front to learn the body text's measures; spread over the whole book.
// They are kept for the main pass, so this also bounds the memory they take.
constexpr int kProfilePages = 60;
constexpr unsigned kMaxReaders = 4;
// More comparable characters than a page holds even in the smallest legible type.
constexpr size_t kMaxCharsPerPage = 50000;

// How many threads read pages: one per processor, up to kMaxReaders. Run by a batch that
// shares its cores (see platform/CoreSlots.h), the reader on the book's own core and one
// more for each free core it can take, held in `cores` until the pages are read.
unsigned ReaderCount(std::vector<platform::CoreSlot>& cores) {
    const unsigned most = std::clamp(static_cast<unsigned>(platform::UsableCores()), 1u, kMaxReaders);
    const char* folder = std::getenv(platform::kCoreSlotsVariable);
    if (folder == nullptr || *folder != '/') return most;
    while (cores.size() + 1 < most) {
        platform::CoreSlot core;
        if (!core.TryTake(folder)) break;
        cores.push_back(std::move(core));
    }
    return static_cast<unsigned>(cores.size()) + 1;
}
const char* const kStopped = "stopped on request; nothing was written";

// A scratch folder beside the target that is removed whatever happens.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& target) {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        if (char* made = mkdtemp(pattern.data())) {
            // Short of memory, keeping the name may fail: the empty folder goes with it.
            try {
                m_path = made;
                GuardScratchFolder(m_path);
            } catch (...) {
                ::rmdir(made);
                throw;
            }
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
        // remove_all needs memory of its own: where it failed, the guard's way, which needs none.
        RemoveGuardedScratchFolder();
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string UtcTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The book's own contents where the PDF carries them (each entry naming the id of the page's
// tree it leads to), else none.
std::vector<pagerecord::ContentsEntry> ReadContents(const PdfDocument& pdf, bool verbose) {
    std::string data;
    std::vector<pagerecord::ContentsEntry> entries;
    if (pdf.EmbeddedFile(pagerecord::kContentsName, pagerecord::kMaxContentsBytes, data) &&
        !pagerecord::ParseContents(data, entries) && verbose)
        std::fprintf(stderr, "Pdf2Epub: the PDF's contents are damaged; using its headings\n");
    return entries;
}

}  // namespace

std::string NormalizeLanguage(const std::string& value) {
    std::string tag = value;
    for (char& c : tag)
        if (c == '_') c = '-';
    static const std::regex wellFormed("^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$");
    return std::regex_match(tag, wellFormed) ? tag : "en";
}

bool ConvertPdfToEpub(const std::string& pdfPath, const std::string& epubPath, const std::atomic<bool>* cancel,
                      std::string& error, bool verbose) {
    std::string reason;
    auto pdf = PdfDocument::Open(pdfPath, reason);
    if (!pdf) {
        error = "cannot read PDF \"" + pdfPath + "\": " + reason;
        return false;
    }
    int pages = pdf->PageCount();
    if (pages <= 0) {
        error = "cannot read PDF \"" + pdfPath + "\": it has no pages";
        return false;
    }

    // Read before the scratch folder exists: short of memory, nothing is left behind.
    const BookMetadata meta = ReadBookMetadata(*pdf, pdfPath, UtcTimestamp());

    fs::path target = fs::absolute(fs::path(epubPath));
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        error = "cannot write \"" + epubPath + "\": it is a folder";
        return false;
    }
    ScratchFolder scratch(target);
    if (scratch.Path().empty() || !fs::create_directory(fs::path(scratch.Path()) / "images", ec)) {
        error = "cannot write in the folder of \"" + epubPath + "\"";
        return false;
    }

    // Readers: this document and further copies, one per processor, up to a few.
    std::vector<std::unique_ptr<PdfDocument>> copies;
    std::vector<const PdfDocument*> readers = {pdf.get()};
    std::vector<platform::CoreSlot> cores;
    const unsigned wanted = ReaderCount(cores);
    while (readers.size() < wanted && static_cast<int>(readers.size()) < pages) {
        auto copy = pdf->Copy();
        if (!copy) break;
        readers.push_back(copy.get());
        copies.push_back(std::move(copy));
    }

    // First pass over a sample of pages: the measures of the body text. The sampled
    // pages are kept (a bounded number) so the main pass need not read them again.
    LayoutProfile profile;
    ChapterWriter chapters(scratch.Path(), meta.title, meta.language);
    // The page's tree, when the PDF carries one, rebuilds the book; the places of links and
    // block starts (from the tree, or from a record of an older format) serve the geometry
    // where the tree does not match. Either is used only if it could describe the text of
    // pages this many.
    pagerecord::Record links;
    pagerecord::PageTree tree;
    // The tree's walk: its record serves the geometry, its text and node places the rebuilding.
    pagerecord::PageWalk treeWalk;
    // The places the book's own contents lead to are targets of the record too, so that the
    // geometry's writer marks them where the tree cannot be used.
    const std::vector<pagerecord::ContentsEntry> bookContents = ReadContents(*pdf, verbose);
    std::vector<std::string> contentIds;
    for (const pagerecord::ContentsEntry& entry : bookContents) contentIds.push_back(entry.target);
    std::vector<long> contentTargets(bookContents.size(), -1);
    const size_t maxText = static_cast<size_t>(pages) * kMaxCharsPerPage;
    bool hasTree = false;
    if (!pdf->PageTreeRecord().empty()) {
        // A text node's bytes give it at least as many comparable characters, but for the
        // few characters that unfold: a tree of more bytes than that is not walked at all.
        hasTree = pagerecord::ParseTree(pdf->PageTreeRecord(), tree) && tree.text.size() <= 4 * maxText;
        if (hasTree) {
            treeWalk = pagerecord::WalkPage(tree, contentIds);
            hasTree = treeWalk.text.size() <= maxText;
            if (hasTree) {
                links = std::move(treeWalk.record);
                contentTargets = std::move(treeWalk.targetOf);
            }
        }
        if (!hasTree) {
            tree = {};
            treeWalk = {};
        }
        if (!hasTree && verbose)
            std::fprintf(stderr, "Pdf2Epub: the PDF's page record is damaged; converting without it\n");
    } else if (!pdf->LinkRecord().empty() && !pagerecord::Parse(pdf->LinkRecord(), maxText, links) && verbose) {
        std::fprintf(stderr, "Pdf2Epub: the PDF's link record is damaged; converting without it\n");
    }
    // A page our renderer made draws its text in the order of its source, the order of the
    // page's tree. The geometry reads a table's cells column by column; where the record has
    // tables or a tree, the lines are taken as drawn.
    const bool hasTables = hasTree || std::any_of(links.blockStarts.begin(), links.blockStarts.end(),
                                                  [](const auto& b) { return b.tableStart; });
    const auto order = hasTables ? PdfDocument::LineOrder::Drawn : PdfDocument::LineOrder::Reading;
    PlaceRestorer placer(std::move(links), chapters);
    // With a tree, the geometry's blocks are kept until the tree has been matched with them.
    FlowRecorder recorder;
    FlowBuilder flow(profile, hasTree ? static_cast<BlockSink&>(recorder) : static_cast<BlockSink&>(placer));
    placer.UseKnownWords(&flow.KnownWords());
    ImageStore images(scratch.Path() + "/images");
    auto readPage = [&images, order](const PdfDocument& d, int i, PageContent& p) {
        return d.ReadPage(i, &images, p, order);
    };
    std::vector<int> sample;
    for (int i = 0; i < pages; i += std::max(1, pages / kProfilePages)) sample.push_back(i);
    std::map<int, PageContent> sampled;
    // Pages whose words the flow learnt in the first pass: learning a page again adds
    // nothing (a page's lines without its furniture are some of the lines learnt).
    std::vector<bool> learnt(static_cast<size_t>(pages), false);
    auto addPage = [&](const PageContent& page) {
        const bool known = page.index >= 0 && page.index < pages && learnt[static_cast<size_t>(page.index)];
        flow.AddPage(page, known);
    };
    {
        PageReader reader(readers, sample, readPage);
        PageContent page;
        bool ok;
        while (reader.Next(page, ok)) {
            if (Cancelled(cancel)) {
                error = kStopped;
                return false;
            }
            if (!ok) continue;
            profile.AddPage(page);
            for (auto& line : page.lines) flow.LearnWords(line.Text());
            learnt[static_cast<size_t>(page.index)] = true;
            sampled.emplace(page.index, std::move(page));
        }
    }
    profile.Finish();

    // Main pass, in page order: furniture dropped, text reflowed, chapters written.
    PageFurniture furniture(profile);
    {
        // The readers read the pages the first pass did not; a sampled page is handed over
        // in its place in the order, moved rather than copied, and no reader starts at all
        // where every page was sampled.
        std::vector<int> rest;
        for (int i = 0; i < pages; ++i)
            if (sampled.count(i) == 0) rest.push_back(i);
        std::optional<PageReader> reader;
        if (!rest.empty()) reader.emplace(readers, rest, readPage);
        for (int i = 0; i < pages; ++i) {
            PageContent page;
            bool ok = true;
            if (auto it = sampled.find(i); it != sampled.end()) {
                page = std::move(it->second);
                sampled.erase(it);
            } else if (!reader->Next(page, ok)) {
                ok = false;  // the reader ran out before its pages did
            }
            if (Cancelled(cancel)) {
                error = kStopped;
                return false;
            }
            if (!ok) {
                error = "cannot read page " + std::to_string(i + 1) + " of \"" + pdfPath + "\"";
                return false;
            }
            furniture.Push(std::move(page));
            while (auto ready = furniture.Pop(false)) addPage(*ready);
        }
    }
    while (auto ready = furniture.Pop(true)) addPage(*ready);
    flow.Finish();
    TreeBook book;
    bool rebuilt = false;
    if (hasTree) {
        std::string reason;
        rebuilt = RebuildFromTree(tree, treeWalk, recorder, scratch.Path(), meta.title, meta.language, book, reason);
        if (!rebuilt && !reason.empty()) {
            error = "cannot write the book's pages in the folder of \"" + epubPath + "\": " + reason;
            return false;
        }
        if (!rebuilt && verbose)
            std::fprintf(stderr,
                         "Pdf2Epub: the page's tree matches %.0f %% of its text; converting from the geometry\n",
                         book.matched * 100);
        if (!rebuilt) recorder.Replay(placer);
    }
    if (!rebuilt) {
        placer.Finish();
        if (!chapters.Finish()) {
            error = "cannot write the book's pages in the folder of \"" + epubPath + "\"";
            return false;
        }
    }

    PackageContents contents;
    contents.metadata = meta;
    contents.files = rebuilt ? book.files : chapters.Files();
    contents.images = images.Images();
    // Readers store pictures in whatever order they meet them; list them in a fixed one.
    std::sort(contents.images.begin(), contents.images.end(), [](auto& a, auto& b) { return a.href < b.href; });
    contents.coverImageHref = rebuilt ? book.coverHref : chapters.CoverImageHref();
    // The book's own pictures where the PDF carries them, in place of the renderer's copies.
    size_t ownImages = 0;
    if (!UseBookImages(ReadBookImages(*pdf), contents.files, contents.images, contents.coverImageHref,
                       scratch.Path() + "/images", ownImages, reason)) {
        error = reason;
        return false;
    }
    std::sort(contents.images.begin(), contents.images.end(), [](auto& a, auto& b) { return a.href < b.href; });
    // The book's own contents, else the PDF's outline, else the headings found in the text.
    const std::vector<TocEntry>& headings = rebuilt ? book.toc : chapters.Toc();
    if (!bookContents.empty()) {
        std::vector<std::string> placed;
        if (rebuilt) {
            for (const pagerecord::ContentsEntry& entry : bookContents) {
                const auto it = book.idHref.find(entry.target);
                placed.push_back(it != book.idHref.end() ? it->second : std::string());
            }
        } else {
            placed = PlacesOfTargets(contentTargets, chapters.TargetFiles());
        }
        contents.toc = TocFromContents(bookContents, placed, headings, contents.files);
    } else if (!pdf->Outline().empty()) {
        contents.toc = TocFromOutline(pdf->Outline(), headings, contents.files);
    } else {
        contents.toc = headings;
    }
    contents.bodyMatterHref = BodyMatterHref(contents.toc);
    contents.bookStyleSheet = book.styleSheet;
    contents.hasBookStyleSheet = rebuilt;
    std::string packed = scratch.Path() + "/book.epub";
    if (!WriteEpub(packed, contents, cancel, reason)) {
        error = Cancelled(cancel) ? kStopped : reason;
        return false;
    }
    if (Cancelled(cancel)) {
        error = kStopped;
        return false;
    }
    fs::rename(packed, target, ec);
    if (ec) {
        error = "cannot write \"" + epubPath + "\": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace pdf2epub
