// SPDX-License-Identifier: GPL-3.0-or-later
// Writes small PDFs for the tests with cairo: text in DejaVu Serif at chosen places,
// sizes and styles, wrapped paragraphs that run on over page ends, and images.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace fixture {

struct Style {
    double size = 11;
    bool bold = false;
    bool italic = false;
};

class PdfWriter {
public:
    static constexpr double kWidth = 420, kHeight = 595;  // A5 in points
    static constexpr double kLeft = 50, kRight = 370, kTop = 60, kBottom = 540;

    explicit PdfWriter(const std::string& path);
    ~PdfWriter();

    void SetTitleAuthor(const std::string& title, const std::string& author);
    void Text(double x, double baseline, const std::string& text, Style style = {});
    double TextWidth(const std::string& text, Style style = {});
    // Wraps `text` between kLeft and kRight from the current position, moving to a new
    // page at the bottom; the first line is indented by `indent`.
    // With `justify`, every line but the last ends exactly at kRight.
    void Paragraph(const std::string& text, Style style = {}, double indent = 0, double gapAfter = 0,
                   bool justify = false);
    // Called with the page number (from 1) whenever a page starts, e.g. to draw furniture.
    std::function<void(int)> onPageStart;
    void Heading(const std::string& text, double size);
    // One line at the cursor whose words are spread to end exactly at kRight (or set
    // ragged when `justify` is false), starting at kLeft + indent. Words are never
    // spread wider than three spaces: a short line stays ragged.
    void Line(const std::string& text, Style style = {}, double indent = 0, bool justify = true);
    void Image(double x, double y, double w, double h, cairo_surface_t* image);
    void NextPage();
    double& Cursor() { return m_y; }  // baseline of the next line
    void Close();

private:
    void Select(Style style);
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    double m_y = kTop;
    int m_page = 0;
    void StartPageIfNeeded();
};

// A solid-colour picture with a mark so pictures of the same colour and size differ by
// `seed`; with `alpha` below 1 it is see-through (the PDF then carries a soft mask).
cairo_surface_t* MakePicture(int w, int h, double r, double g, double b, int seed = 0, double alpha = 1);

// A minimal hand-written PDF of one page whose document information holds the given
// entries (a raw PDF dictionary body such as "/Title (T) /Language (de)").
std::string MinimalPdf(const std::string& infoEntries, const std::string& pageText);

// A one-page PDF with a line of text and one image XObject drawn below it, whose dictionary
// holds `imageEntries` (size, colour space, filter; /Length is added) over `imageData`.
std::string PdfWithImage(const std::string& pageText, const std::string& imageEntries, const std::string& imageData);

// A one-page PDF with a line of text and a file embedded under `name`, whose stream
// dictionary holds `streamEntries` (e.g. a filter; /Length is added) over `data`.
std::string PdfWithEmbeddedFile(const std::string& pageText, const std::string& name, const std::string& streamEntries,
                                const std::string& data);

// A stream object: its dictionary holds `entries` and the /Length of `data`.
std::string StreamObject(const std::string& entries, const std::string& data);

// A one-page PDF: the page dictionary (a Letter page) holds `pageEntries` (its /Resources,
// /Contents, /Annots ...), and `objects` are numbered from 5 on (1 to 4 are the catalog,
// the page tree, the page and the document information).
std::string PdfWithPage(const std::string& pageEntries, const std::vector<std::string>& objects);

// A classic PDF file (a cross-reference table, no compression) around `objects`, numbered
// from 1; its trailer holds /Size and `trailerEntries` (/Root, /Info, /ID ...).
std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& trailerEntries);

}  // namespace fixture
