// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PdfFixture.h"

#include <cairo-pdf.h>

#include <sstream>
#include <vector>

namespace fixture {

// Builds test PDFs in two separate ways: PdfWriter lays out text and pictures on a cairo PDF
// surface, while the free functions join hand-written objects into a file held in a string. In
// PdfWriter a shared cursor, m_y, holds the next baseline; Paragraph, Heading and Line move it on,
// and their text goes through Text, which starts the first page on demand. The hand-written
// builders list objects in number order, since references such as 5 0 R depend on position, and
// end in PdfOfObjects, which works out the byte offsets.
PdfWriter::PdfWriter(const std::string& path) {
    m_surface = cairo_pdf_surface_create(path.c_str(), kWidth, kHeight);
    m_cr = cairo_create(m_surface);
}

PdfWriter::~PdfWriter() { Close(); }

void PdfWriter::Close() {
    // A null m_cr marks the writer as closed, so the destructor can follow an explicit Close
    // without releasing anything twice.
    if (!m_cr) return;
    cairo_destroy(m_cr);
    // Finishing the surface writes out the rest of the file, so it is complete after Close even
    // while the writer object lives on.
    cairo_surface_finish(m_surface);
    cairo_surface_destroy(m_surface);
    m_cr = nullptr;
}

void PdfWriter::SetTitleAuthor(const std::string& title, const std::string& author) {
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_AUTHOR, author.c_str());
}

void PdfWriter::Select(Style style) {
    cairo_select_font_face(m_cr, "DejaVu Serif", style.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, style.size);
}

void PdfWriter::Text(double x, double baseline, const std::string& text, Style style) {
    StartPageIfNeeded();
    Select(style);
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    cairo_move_to(m_cr, x, baseline);
    cairo_show_text(m_cr, text.c_str());
}

// Measures without starting a page, so layout can be worked out before onPageStart runs. The
// result is the advance, not the inked width, which is why a lone space has a width here.
double PdfWriter::TextWidth(const std::string& text, Style style) {
    Select(style);
    cairo_text_extents_t ext;
    cairo_text_extents(m_cr, text.c_str(), &ext);
    return ext.x_advance;
}

void PdfWriter::StartPageIfNeeded() {
    if (m_page == 0) {
        // Set before the callback: onPageStart may draw through Text, which comes back here and
        // would otherwise call it again without end.
        m_page = 1;
        if (onPageStart) onPageStart(m_page);
    }
}

void PdfWriter::Paragraph(const std::string& text, Style style, double indent, double gapAfter, bool justify) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    double space = TextWidth(" ", style);
    double lineHeight = style.size * 1.3;
    size_t i = 0;
    bool first = true;
    while (i < words.size()) {
        double x0 = kLeft + (first ? indent : 0);
        std::string line = words[i++];
        // Greedy fill: words join while the line still ends at or before kRight. The first word is
        // taken unmeasured, so an over-wide word gets a line of its own and the loop still
        // advances.
        while (i < words.size() && x0 + TextWidth(line, style) + space + TextWidth(words[i], style) <= kRight)
            line += " " + words[i++];
        // Words left over mean this is not the paragraph's last line. Line does its own page break
        // and moves the cursor by the same 1.3 times the size, so both branches keep one line
        // pitch.
        if (justify && i < words.size()) {
            Line(line, style, x0 - kLeft, true);
        } else {
            if (m_y > kBottom) NextPage();
            StartPageIfNeeded();
            Text(x0, m_y, line, style);
            m_y += lineHeight;
        }
        first = false;
    }
    m_y += gapAfter;
}

void PdfWriter::Heading(const std::string& text, double size) {
    // With size 20 and the cursor at 100, the cursor goes to 110, the baseline lands at 120 and
    // the next line is at 150.
    m_y += size * 0.5;
    Text(kLeft, m_y + size * 0.5, text, Style{size, true, false});
    m_y += size * 2;
}

void PdfWriter::Line(const std::string& text, Style style, double indent, bool justify) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    double x = kLeft + indent;
    double total = 0;
    for (auto& w : words) total += TextWidth(w, style);
    double space = TextWidth(" ", style);
    if (justify && words.size() > 1) {
        // The room left is shared among the gaps. Six words totalling 290 from x 50 leave 30
        // points for 5 gaps, so 6 each; with a normal space of 3.5 the limit is 10.5 and 6 is
        // taken. Three such words would need 15 each and keep 3.5. A single word has no gap to
        // divide by.
        double spread = (kRight - x - total) / static_cast<double>(words.size() - 1);
        if (spread <= 3 * space) space = spread;
    }
    if (m_y > kBottom) NextPage();
    StartPageIfNeeded();
    for (auto& w : words) {
        Text(x, m_y, w, style);
        x += TextWidth(w, style) + space;
    }
    m_y += style.size * 1.3;
}

void PdfWriter::Image(double x, double y, double w, double h, cairo_surface_t* image) {
    cairo_save(m_cr);
    cairo_translate(m_cr, x, y);
    // Scales pixels to points: a picture 100 pixels wide drawn at w = 50 gets the factor 0.5. The
    // save and restore keep this scale out of later drawing.
    cairo_scale(m_cr, w / cairo_image_surface_get_width(image), h / cairo_image_surface_get_height(image));
    cairo_set_source_surface(m_cr, image, 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void PdfWriter::NextPage() {
    // Gives an untouched first page its number and callback before it is ended, so the new page is
    // 2 and not 1.
    StartPageIfNeeded();
    cairo_show_page(m_cr);
    m_y = kTop;
    ++m_page;
    if (onPageStart) onPageStart(m_page);
}

// The caller owns the returned surface and must destroy it.
cairo_surface_t* MakePicture(int w, int h, double r, double g, double b, int seed, double alpha) {
    cairo_surface_t* s = cairo_image_surface_create(alpha < 1 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, alpha);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The mark is an opaque white column one pixel wide. Seeds that differ by a multiple of w give
    // the same picture: at w = 40, seeds 3 and 43 both mark column 3.
    cairo_rectangle(cr, seed % w, 0, 1, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

namespace {

// A classic PDF file around the given objects (numbered from 1): catalog in 1, Info in `info`.
std::string AssemblePdf(const std::vector<std::string>& objects, size_t info) {
    return PdfOfObjects(objects, "/Root 1 0 R /Info " + std::to_string(info) + " 0 R");
}

}  // namespace

std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& trailerEntries) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its number; the first
        // is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // Object 0 is the head of the free list, so the table and /Size count one more than the
    // objects given.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, as readers find entries by multiplication; the
        // blank before the newline makes up the length.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailerEntries + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string StreamObject(const std::string& entries, const std::string& data) {
    // /Length counts only the data, not the newline added before endstream: "abc" gives 3.
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string PdfWithPage(const std::string& pageEntries, const std::vector<std::string>& objects) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageEntries + " >>",
        "<< /Title (Page) >>",
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return AssemblePdf(all, 4);
}

std::string MinimalPdf(const std::string& infoEntries, const std::string& pageText) {
    // The text becomes a raw PDF string, so parentheses and backslashes in it must come already
    // escaped.
    std::string content = "BT /F1 12 Tf 72 720 Td (" + pageText + ") Tj ET";
    return AssemblePdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 "
            "R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            StreamObject("", content),
            "<< " + infoEntries + " >>",
        },
        6);
}

std::string PdfWithImage(const std::string& pageText, const std::string& imageEntries, const std::string& imageData) {
    // The cm matrix stretches the unit-square image to 200 by 200 points with its lower left
    // corner at (72, 400), so its top at 600 stays below the text at 720.
    std::string content = "BT /F1 12 Tf 72 720 Td (" + pageText + ") Tj ET q 200 0 0 200 72 400 cm /Im1 Do Q";
    return AssemblePdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
            "/XObject << /Im1 7 0 R >> >> /Contents 5 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            StreamObject("", content),
            "<< /Title (Hostile) >>",
            StreamObject("/Type /XObject /Subtype /Image " + imageEntries, imageData),
        },
        6);
}

std::string PdfWithEmbeddedFile(const std::string& pageText, const std::string& name, const std::string& streamEntries,
                                const std::string& data) {
    // The file is reached from the catalog's name tree through the file specification, object 7,
    // to the data stream, object 8; moving either in the list breaks that path.
    std::string content = "BT /F1 12 Tf 72 720 Td (" + pageText + ") Tj ET";
    return AssemblePdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(" + name + ") 7 0 R] >> >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 "
            "R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            StreamObject("", content),
            "<< /Title (Embedded) >>",
            "<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F 8 0 R >> >>",
            StreamObject("/Type /EmbeddedFile " + streamEntries, data),
        },
        6);
}

}  // namespace fixture
