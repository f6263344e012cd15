// SPDX-License-Identifier: GPL-3.0-or-later
// One writer for every XML document Pdf2Epub produces (package document, NCX,
// navigation document, chapters), over libxml2's xmlTextWriter. Markup characters in
// text and attribute values are escaped and characters XML forbids are dropped, so the
// output is well-formed whatever text comes in; names are checked before they are
// written. There is no way to write raw markup. The first failure is kept and every
// later call does nothing, so a caller checks once, at Finish.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

typedef struct _xmlTextWriter xmlTextWriter;
typedef xmlTextWriter* xmlTextWriterPtr;
typedef struct _xmlBuffer xmlBuffer;
struct _xmlOutputBuffer;

namespace pdf2epub {

class XmlWriter {
public:
    // Writes into memory; Finish hands the document over.
    XmlWriter();
    // Writes straight to the file at `path` (created or truncated), so memory does not
    // grow with the document.
    explicit XmlWriter(const std::string& path);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // The XML declaration (version 1.0, UTF-8); first, before any element.
    void StartDocument();
    // A document type declaration with no public or system identifier: <!DOCTYPE name>.
    void Doctype(const std::string& name);
    void StartElement(const std::string& name);
    // An attribute of the element just started, before its content.
    void Attribute(const std::string& name, const std::string& value);
    void Text(const std::string& text);
    // Text whose line feeds and tabs are kept as they are (the lines of preformatted text).
    void PreformattedText(const std::string& text);
    // Closes the innermost open element; an element without content is written <x/>.
    void EndElement();
    // StartElement, Text, EndElement.
    void Element(const std::string& name, const std::string& text);
    // A line break between elements, for readable documents; only where whitespace
    // does not matter.
    void Newline();

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    // Bytes handed to the output so far.
    size_t BytesWritten();
    // Number of elements open.
    size_t Depth() const { return m_open.size(); }

    // Ends the document. Fails (with the reason in `error`) if any call failed, if an
    // element is still open, or if the output could not be written. The in-memory form
    // puts the document in `out`; the file form leaves `out` untouched.
    bool Finish(std::string& out, std::string& error);
    bool Finish(std::string& error);

private:
    bool Check(int result, const char* what);
    bool ValidName(const std::string& name, const char* what);
    void Fail(std::string reason);

    xmlTextWriterPtr m_writer = nullptr;
    xmlBuffer* m_buffer = nullptr;
    std::string m_path;
    std::vector<std::string> m_open;
    std::string m_error;
    std::string m_messages;  // what libxml2 reported
    std::FILE* m_file = nullptr;
    ::_xmlOutputBuffer* m_output = nullptr;
    bool m_started = false;
    bool m_finished = false;
};

// The start of every XHTML document of the book: the XML declaration, the doctype, <html>
// with its namespaces and language, and the whole <head> (charset, title, a link to each of
// `styleSheets`). <body> is the caller's.
void WriteXhtmlHead(XmlWriter& x, const std::string& title, const std::string& language,
                    std::initializer_list<const char*> styleSheets);

}  // namespace pdf2epub
