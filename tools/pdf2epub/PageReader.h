// SPDX-License-Identifier: GPL-3.0-or-later
// Reads pages on several threads, each with its own open copy of the document (one
// poppler document must not be shared between threads), and hands them out in page
// order. Readers run at most a small window of pages ahead of the consumer, so memory
// stays bounded however long the book is.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pdf2epub/PageModel.h"
#include "tools/pdf2epub/PdfDocument.h"

namespace pdf2epub {

class PageReader {
public:
    using ReadFunction = std::function<bool(const PdfDocument&, int page, PageContent&)>;

    PageReader(const std::vector<const PdfDocument*>& documents, std::vector<int> pages, ReadFunction read,
               size_t window = 16);
    ~PageReader();  // stops the readers and waits for them
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The next page in order; false once every page was handed out. `ok` is false for a
    // page that could not be read. An exception a reader met (such as std::bad_alloc) is
    // thrown again here, on the consumer's thread.
    bool Next(PageContent& out, bool& ok);

private:
    void Work(const PdfDocument* document);

    std::vector<int> m_pages;
    ReadFunction m_read;
    size_t m_window;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_nextToRead = 0;
    size_t m_nextToHand = 0;
    bool m_stop = false;
    std::exception_ptr m_error;  // the first exception a reader met
    bool m_lost = false;         // a page read could not be handed over
    std::map<size_t, std::pair<bool, PageContent>> m_ready;
    std::vector<std::thread> m_threads;
};

}  // namespace pdf2epub
