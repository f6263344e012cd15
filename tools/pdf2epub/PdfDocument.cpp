#include "tools/pdf2epub/PdfDocument.h"

#include <fcntl.h>
#include <poppler.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cpp/poppler-document.h>
#include <cpp/poppler-global.h>

#include "tools/pdf2epub/TextLines.h"

namespace pdf2epub {

namespace {

void IgnorePopplerMessage(const std::string&, void*) {}

std::string Utf8(const poppler::ustring& s) {
    poppler::byte_array bytes = s.to_utf8();
    std::string out(bytes.begin(), bytes.end());
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::string Trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

void QuietPoppler() {
    poppler::set_debug_error_function(IgnorePopplerMessage, nullptr);
}

std::unique_ptr<PdfDocument> PdfDocument::Open(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = std::filesystem::exists(path, ec) ? "not a regular file" : "no such file";
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    GError* gerror = nullptr;
    PopplerDocument* doc = poppler_document_new_from_fd(fd, nullptr, &gerror);  // takes the descriptor
    if (!doc) {
        if (gerror && gerror->domain == POPPLER_ERROR && gerror->code == POPPLER_ERROR_ENCRYPTED)
            error = "the PDF is password-protected";
        else
            error = std::string("not a readable PDF") + (gerror && gerror->message ? std::string(" (") + gerror->message + ")" : "");
        if (gerror) g_error_free(gerror);
        return nullptr;
    }
    std::unique_ptr<PdfDocument> pdf(new PdfDocument);
    pdf->m_doc = doc;

    // The document information, custom keys included, through poppler's C++ interface.
    std::unique_ptr<poppler::document> info(poppler::document::load_from_file(path));
    if (info && !info->is_locked()) {
        pdf->m_title = Trim(Utf8(info->info_key("Title")));
        pdf->m_author = Trim(Utf8(info->info_key("Author")));
        pdf->m_language = Trim(Utf8(info->info_key("Language")));
    } else {
        if (gchar* t = poppler_document_get_title(doc)) { pdf->m_title = Trim(t); g_free(t); }
        if (gchar* a = poppler_document_get_author(doc)) { pdf->m_author = Trim(a); g_free(a); }
    }
    return pdf;
}

PdfDocument::~PdfDocument() {
    if (m_doc) g_object_unref(m_doc);
}

int PdfDocument::PageCount() const { return poppler_document_get_n_pages(m_doc); }

bool PdfDocument::ReadText(int index, PageContent& out) const {
    PopplerPage* page = poppler_document_get_page(m_doc, index);
    if (!page) return false;
    out.index = index;
    poppler_page_get_size(page, &out.width, &out.height);
    out.lines.clear();

    char* text = poppler_page_get_text(page);
    PopplerRectangle* rects = nullptr;
    guint count = 0;
    if (text && *text && poppler_page_get_text_layout(page, &rects, &count)) {
        std::vector<CharBox> boxes(count);
        for (guint i = 0; i < count; ++i) boxes[i] = CharBox{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
        std::vector<FontRange> fonts;
        GList* attributes = poppler_page_get_text_attributes(page);
        for (GList* l = attributes; l; l = l->next) {
            auto* a = static_cast<PopplerTextAttributes*>(l->data);
            fonts.push_back(FontRange{a->start_index, a->end_index, a->font_name ? a->font_name : "", a->font_size});
        }
        poppler_page_free_text_attributes(attributes);
        out.lines = BuildTextLines(text, boxes, fonts);
    }
    g_free(rects);
    g_free(text);
    g_object_unref(page);
    return true;
}

bool PdfDocument::ReadImages(int index, ImageStore& images, PageContent& out) const {
    PopplerPage* page = poppler_document_get_page(m_doc, index);
    if (!page) return false;
    out.images.clear();
    GList* mapping = poppler_page_get_image_mapping(page);
    for (GList* l = mapping; l; l = l->next) {
        auto* m = static_cast<PopplerImageMapping*>(l->data);
        cairo_surface_t* surface = poppler_page_get_image(page, m->image_id);
        if (!surface) continue;
        PlacedImage placed;
        placed.x0 = m->area.x1;
        placed.y0 = m->area.y1;
        placed.x1 = m->area.x2;
        placed.y1 = m->area.y2;
        placed.href = images.Store(surface, placed.hash);
        cairo_surface_destroy(surface);
        out.images.push_back(std::move(placed));
    }
    poppler_page_free_image_mapping(mapping);
    g_object_unref(page);
    return true;
}

}  // namespace pdf2epub
