// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/wkhtmltopdf/PdfJoin.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace wrapper {

namespace {

// Whether a page draws nothing: no text and no image or form in its content.
bool DrawsNothing(QPDFPageObjectHelper& page) {
    Pl_Buffer buffer("page content");
    page.pipeContents(&buffer);
    std::unique_ptr<Buffer> content(buffer.getBuffer());
    const std::string text(reinterpret_cast<const char*>(content->getBuffer()), content->getSize());
    for (const char* op : {"Tj", "TJ", "'", "\"", "Do", "BI"}) {
        if (text.find(op) != std::string::npos) return false;
    }
    return true;
}

// One part: its file's bytes (which its document reads from), its document, and, for the
// parts after the first, its pages once copied into the first part's document.
struct Part {
    std::string path;
    std::string data;
    std::unique_ptr<QPDF> pdf;
    bool copied = false;
    std::vector<QPDFObjectHandle> pages;
};

}  // namespace

struct PdfJoiner::State {
    std::vector<Part> parts;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::size_t> ready;  // given, not yet read
    bool finishing = false;         // no more parts come
    bool abandoned = false;
    std::string error;  // the first failure, where the joiner's thread met one
    std::thread worker;
    std::shared_future<DocumentInfo> info;  // added to the first part once both are there
    bool infoAdded = false;

    void AddInfo() {
        if (info.valid() && !infoAdded && parts.front().pdf) {
            ApplyDocumentInfo(*parts.front().pdf, info.get());
            infoAdded = true;
        }
    }

    // Reads part `index` and copies what can be copied: a later part's pages as soon as the
    // first part is read.
    void Read(std::size_t index) {
        Part& part = parts[index];
        part.pdf = std::make_unique<QPDF>();
        OpenPdf(*part.pdf, part.path, part.data);
        if (!parts.front().pdf) return;
        AddInfo();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].pdf && !parts[i].copied) CopyPages(parts[i]);
        }
    }

    void CopyPages(Part& part) {
        QPDF& base = *parts.front().pdf;
        // What a page inherits from the page tree goes onto the page, as a page added to
        // another document takes it along.
        part.pdf->pushInheritedAttributesToPage();
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*part.pdf).getAllPages();
        // A later part begins where the page asked for a new printed page; the renderer
        // honours that break even at the start of a document, with an empty page.
        std::size_t first = 0;
        if (pages.size() > 1 && DrawsNothing(pages.front())) first = 1;
        for (std::size_t p = first; p < pages.size(); ++p)
            part.pages.push_back(base.copyForeignObject(pages[p].getObjectHandle()));
        part.copied = true;
    }

    // Takes the parts given until Finish says no more come (or the join is given up).
    void Work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return abandoned || finishing || !ready.empty(); });
                if (abandoned || !error.empty() || ready.empty()) return;
                index = ready.front();
                ready.pop_front();
            }
            try {
                Read(index);
            } catch (const std::exception& e) {
                const std::lock_guard<std::mutex> lock(mutex);
                error = e.what();
            }
        }
    }
};

PdfJoiner::PdfJoiner(std::size_t parts, std::shared_future<DocumentInfo> info) : m_state(std::make_unique<State>()) {
    m_state->parts.resize(parts);
    m_state->info = std::move(info);
    try {
        m_state->worker = std::thread([state = m_state.get()] { state->Work(); });
    } catch (const std::system_error&) {
        // Finish reads every part itself.
    }
}

PdfJoiner::~PdfJoiner() {
    if (m_state->worker.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->abandoned = true;
        }
        m_state->wake.notify_one();
        m_state->worker.join();
    }
}

void PdfJoiner::PartReady(std::size_t index, const std::string& path) {
    if (index >= m_state->parts.size()) return;
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->parts[index].path = path;
        m_state->ready.push_back(index);
    }
    m_state->wake.notify_one();
}

bool PdfJoiner::Finish(const std::string& output, const DocumentInfo* info, std::string& error) {
    State& state = *m_state;
    if (state.worker.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            state.finishing = true;
        }
        state.wake.notify_one();
        state.worker.join();
    }
    // From here on only this thread uses the parts.
    try {
        if (!state.error.empty()) throw std::runtime_error(state.error);
        for (const std::size_t index : state.ready) state.Read(index);
        state.ready.clear();
        if (state.parts.empty()) throw std::runtime_error("no PDF to join");
        for (const Part& part : state.parts) {
            if (!part.pdf) throw std::runtime_error("a part's PDF is missing");
        }
        state.AddInfo();
        QPDF& joined = *state.parts.front().pdf;
        QPDFPageDocumentHelper pages(joined);
        for (std::size_t i = 1; i < state.parts.size(); ++i) {
            for (const QPDFObjectHandle& page : state.parts[i].pages) pages.addPage(QPDFPageObjectHelper(page), false);
        }
        if (info != nullptr) ApplyDocumentInfo(joined, *info);
        QPDFWriter writer(joined, output.c_str());
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot join the rendered parts: ") + e.what();
        return false;
    }
}

bool JoinPdfs(const std::vector<std::string>& parts, const std::string& output, std::string& error,
              const DocumentInfo* info) {
    if (parts.empty()) {
        error = "no PDF to join";
        return false;
    }
    PdfJoiner joiner(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) joiner.PartReady(i, parts[i]);
    return joiner.Finish(output, info, error);
}

}  // namespace wrapper
