// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PageReader.h"

#include <system_error>

namespace pdf2epub {

// Starts a thread per document; each claims the next position under m_lock, reads that page
// unlocked and parks the result in m_ready under its position. Next takes results out in position
// order, and each one taken lets the readers go one page further. Both sides sleep on m_changed. A
// window of 0 is raised to 1, as otherwise no reader could ever start.
PageReader::PageReader(const std::vector<const PdfDocument*>& documents, std::vector<int> pages, ReadFunction read,
                       size_t window)
    : m_pages(std::move(pages)), m_read(std::move(read)), m_window(std::max<size_t>(window, 1)) {
    // With few resources left, fewer readers than documents do the work too.
    for (const PdfDocument* d : documents) {
        try {
            m_threads.emplace_back(&PageReader::Work, this, d);
        } catch (const std::system_error&) {
            if (m_threads.empty()) throw;
            break;
        }
    }
}

PageReader::~PageReader() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so a reader about to sleep cannot miss it.
        m_stop = true;
    }
    m_changed.notify_all();
    for (auto& t : m_threads) t.join();
}

void PageReader::Work(const PdfDocument* document) {
    for (;;) {
        size_t position;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] {
                // With a window of 16 and nothing handed out, positions 0 to 15 can be claimed; 16
                // waits until Next has taken position 0.
                return m_stop || m_nextToRead >= m_pages.size() || m_nextToRead < m_nextToHand + m_window;
            });
            if (m_stop || m_nextToRead >= m_pages.size()) return;
            position = m_nextToRead++;
        }
        PageContent page;
        bool ok = false;
        std::exception_ptr error;
        try {
            ok = m_read(*document, m_pages[position], page);
        } catch (...) {
            error = std::current_exception();  // handed to the consumer with this page
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (error && !m_error) m_error = error;
            try {
                m_ready.emplace(position, std::make_pair(ok, std::move(page)));
            } catch (...) {
                // No memory to hand the page over: the consumer gets the failure instead of
                // waiting for a page that never comes.
                if (!m_error) m_error = std::current_exception();
                m_lost = true;
            }
        }
        // Wakes all, since a single wake-up could go to a waiting reader instead of the consumer.
        m_changed.notify_all();
    }
}

bool PageReader::Next(PageContent& out, bool& ok) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_nextToHand >= m_pages.size()) return false;
    m_changed.wait(hold, [&] { return m_lost || m_ready.count(m_nextToHand) > 0; });
    if (m_lost) std::rethrow_exception(m_error);
    auto it = m_ready.find(m_nextToHand);
    // Pages read successfully before the failure are still handed out; the stored exception
    // surfaces at a page whose read did not succeed.
    if (!it->second.first && m_error) std::rethrow_exception(m_error);
    ok = it->second.first;
    out = std::move(it->second.second);
    m_ready.erase(it);
    ++m_nextToHand;
    hold.unlock();
    m_changed.notify_all();
    return true;
}

}  // namespace pdf2epub
