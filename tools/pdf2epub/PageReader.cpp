#include "tools/pdf2epub/PageReader.h"

namespace pdf2epub {

PageReader::PageReader(const std::vector<const PdfDocument*>& documents, std::vector<int> pages, ReadFunction read,
                       size_t window)
    : m_pages(std::move(pages)), m_read(std::move(read)), m_window(std::max<size_t>(window, 1)) {
    for (const PdfDocument* d : documents) m_threads.emplace_back(&PageReader::Work, this, d);
}

PageReader::~PageReader() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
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
                return m_stop || m_nextToRead >= m_pages.size() || m_nextToRead < m_nextToHand + m_window;
            });
            if (m_stop || m_nextToRead >= m_pages.size()) return;
            position = m_nextToRead++;
        }
        PageContent page;
        bool ok = m_read(*document, m_pages[position], page);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ready.emplace(position, std::make_pair(ok, std::move(page)));
        }
        m_changed.notify_all();
    }
}

bool PageReader::Next(PageContent& out, bool& ok) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_nextToHand >= m_pages.size()) return false;
    m_changed.wait(hold, [&] { return m_ready.count(m_nextToHand) > 0; });
    auto it = m_ready.find(m_nextToHand);
    ok = it->second.first;
    out = std::move(it->second.second);
    m_ready.erase(it);
    ++m_nextToHand;
    hold.unlock();
    m_changed.notify_all();
    return true;
}

}  // namespace pdf2epub
