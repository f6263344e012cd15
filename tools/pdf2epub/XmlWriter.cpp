// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/XmlWriter.h"

#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/pdf2epub/XmlText.h"

namespace pdf2epub {

namespace {

// The pointer lives only as long as `s`. A temporary, as in X(XmlClean(value)), lasts until the
// end of the full expression, so through the libxml2 call it is passed to.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// libxml2 reports the cause of a failed write (a full disk, say) through its generic
// error handler, which prints to standard error. While a writer calls libxml2 the cause
// is kept instead, to be given with the writer's own error.
void KeepMessage(void* context, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    auto* kept = static_cast<std::string*>(context);
    // The limit is tested before adding, so `kept` can reach 511 + 255 = 766 bytes and then grows
    // no more, however often libxml2 reports.
    if (kept->size() < 512) *kept += line;
}

// Captures nest: StartDocument holds one while Newline makes another. Each puts back the handler
// it found, so the inner one returns to the outer one and the outermost to the handler set before
// the writer was called.
class MessageCapture {
public:
    explicit MessageCapture(std::string& kept) : m_handler(xmlGenericError), m_context(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(&kept, KeepMessage);
    }
    ~MessageCapture() { xmlSetGenericErrorFunc(m_context, m_handler); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    xmlGenericErrorFunc m_handler;
    void* m_context;
};

// libxml2's messages end in a line break; the first line is the cause.
std::string Cause(const std::string& messages) {
    std::string line = messages.substr(0, messages.find('\n'));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

XmlWriter::XmlWriter() {
    m_buffer = xmlBufferCreate();
    // `m_writer` stays null when the buffer could not be made, so the one test below covers both
    // failures.
    if (m_buffer) m_writer = xmlNewTextWriterMemory(m_buffer, 0);
    if (!m_writer) Fail("cannot start an XML document in memory");
}

XmlWriter::XmlWriter(const std::string& path) : m_path(path) {
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        Fail("cannot create " + path + ": " + std::strerror(errno));
        return;
    }
    // The output buffer writes to the file but leaves closing it to us, so that a
    // failed close is seen.
    m_output = xmlOutputBufferCreateFile(m_file, nullptr);
    if (m_output) m_writer = xmlNewTextWriter(m_output);
    if (!m_writer) {
        // A writer that was made owns the output buffer and frees it; without one, the buffer is
        // still ours to close. `m_file` stays open for Finish or the destructor.
        if (m_output) xmlOutputBufferClose(m_output);
        m_output = nullptr;
        Fail("cannot start the XML document " + path);
    }
}

XmlWriter::~XmlWriter() {
    MessageCapture capture(m_messages);
    // The writer goes first, because freeing it flushes into the buffer or the file. After Finish
    // in the file form both `m_writer` and `m_file` are null and nothing is released twice.
    if (m_writer) xmlFreeTextWriter(m_writer);
    if (m_buffer) xmlBufferFree(m_buffer);
    if (m_file) std::fclose(m_file);
}

void XmlWriter::Fail(std::string reason) {
    // Later failures are often consequences of the first, so only the first reason is kept. From
    // here on Ok() is false.
    if (m_error.empty()) m_error = std::move(reason);
}

bool XmlWriter::Check(int result, const char* what) {
    // libxml2 returns a byte count or -1, so 0 is a success.
    if (result >= 0) return true;
    std::string reason = std::string("cannot write ") + what + (m_path.empty() ? std::string() : " to " + m_path);
    if (!m_messages.empty()) reason += ": " + Cause(m_messages);
    Fail(std::move(reason));
    return false;
}

bool XmlWriter::ValidName(const std::string& name, const char* what) {
    // The NUL test is needed because libxml2 reads the name as a C string: an a, a NUL and a b
    // would pass as the valid name "a". A QName may have one prefix, as in "xml:lang".
    if (!name.empty() && name.find('\0') == std::string::npos && xmlValidateQName(X(name), 0) == 0) return true;
    Fail(std::string("not an XML name for ") + what + ": \"" + XmlClean(name) + "\"");
    return false;
}

void XmlWriter::StartDocument() {
    MessageCapture capture(m_messages);
    if (!Ok()) return;
    if (m_started || !m_open.empty()) return Fail("the XML declaration comes first");
    m_started = true;
    Check(xmlTextWriterStartDocument(m_writer, "1.0", "UTF-8", nullptr), "the XML declaration");
    Newline();
}

void XmlWriter::Doctype(const std::string& name) {
    MessageCapture capture(m_messages);
    if (!Ok() || !ValidName(name, "a document type")) return;
    if (!m_open.empty()) return Fail("a document type inside an element");
    Check(xmlTextWriterWriteDTD(m_writer, X(name), nullptr, nullptr, nullptr), "a document type");
    Newline();
}

void XmlWriter::StartElement(const std::string& name) {
    MessageCapture capture(m_messages);
    if (!Ok() || !ValidName(name, "an element")) return;
    if (m_finished) return Fail("an element after the end of the document");
    // The name is pushed only after libxml2 took the element, so `m_open` stays in step with
    // libxml2's own stack of open elements.
    if (Check(xmlTextWriterStartElement(m_writer, X(name)), "an element")) m_open.push_back(name);
}

void XmlWriter::Attribute(const std::string& name, const std::string& value) {
    MessageCapture capture(m_messages);
    if (!Ok() || !ValidName(name, "an attribute")) return;
    if (m_open.empty()) return Fail("an attribute outside an element");
    // The test above only asks for some open element. When content has already closed the start
    // tag, libxml2 refuses the attribute and Check records that.
    Check(xmlTextWriterWriteAttribute(m_writer, X(name), X(XmlClean(value))), "an attribute");
}

void XmlWriter::Text(const std::string& text) {
    MessageCapture capture(m_messages);
    if (!Ok()) return;
    if (m_open.empty()) return Fail("text outside an element");
    const std::string clean = XmlClean(text);
    // Even an empty write would make libxml2 close the start tag. Skipping it lets
    // Element("title", "") come out as <title/> and not as <title></title>.
    if (!clean.empty()) Check(xmlTextWriterWriteString(m_writer, X(clean)), "text");
}

void XmlWriter::PreformattedText(const std::string& text) {
    MessageCapture capture(m_messages);
    if (!Ok()) return;
    if (m_open.empty()) return Fail("text outside an element");
    const std::string clean = XmlClean(text, true);
    if (!clean.empty()) Check(xmlTextWriterWriteString(m_writer, X(clean)), "text");
}

void XmlWriter::EndElement() {
    MessageCapture capture(m_messages);
    if (!Ok()) return;
    if (m_open.empty()) return Fail("an end tag with no element open");
    if (Check(xmlTextWriterEndElement(m_writer), "an end tag")) m_open.pop_back();
}

void XmlWriter::Element(const std::string& name, const std::string& text) {
    // No checks are needed between the steps: if StartElement fails, the other two see the error
    // and do nothing, so the text cannot land in the parent element.
    StartElement(name);
    Text(text);
    EndElement();
}

void XmlWriter::Newline() {
    MessageCapture capture(m_messages);
    if (!Ok()) return;
    // Outside the root element text is not allowed; libxml2 ends the declaration's
    // line itself.
    if (m_open.empty()) return;
    // The break is written as text and so closes a start tag still open: attributes have to be
    // written before it.
    Check(xmlTextWriterWriteString(m_writer, X(std::string("\n"))), "a line break");
}

size_t XmlWriter::BytesWritten() {
    MessageCapture capture(m_messages);
    // In the file form Finish frees the writer, so the size has to be asked for before that;
    // afterwards this gives 0.
    if (!m_writer) return 0;
    // libxml2 holds back output in its own buffer, and without the flush the count would lag
    // behind what was written.
    Check(xmlTextWriterFlush(m_writer), "the document");
    if (m_buffer) return static_cast<size_t>(xmlBufferLength(m_buffer));
    return m_output && m_output->written > 0 ? static_cast<size_t>(m_output->written) : 0;
}

bool XmlWriter::Finish(std::string& error) {
    MessageCapture capture(m_messages);
    if (Ok() && !m_finished) {
        if (!m_open.empty())
            Fail("the element <" + m_open.back() + "> is still open at the end of the document");
        else if (!m_started)
            Fail("the document has no XML declaration");
    }
    // Ok() is asked again because the checks above may just have failed. `m_finished` is set
    // before writing, so a second Finish does not end the document again and only repeats the
    // result.
    if (Ok() && !m_finished) {
        m_finished = true;
        Check(xmlTextWriterEndDocument(m_writer), "the end of the document");
        if (Ok()) Check(xmlTextWriterFlush(m_writer), "the document");
    }
    // This runs after a failure too, so the file is closed in every case and a write error found
    // only now still makes Finish fail.
    if (m_file) {
        // Freeing the writer flushes what is left into the file, which stays ours.
        xmlFreeTextWriter(m_writer);
        m_writer = nullptr;
        m_output = nullptr;
        const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
        // fclose may change errno, so the cause of a failed flush is saved first.
        const int saved = errno;
        // Kept apart from the flush result, so that a failed flush does not skip the close.
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed) Fail("cannot write " + m_path + ": " + std::strerror(flushed ? errno : saved));
    }
    error = m_error;
    return Ok();
}

bool XmlWriter::Finish(std::string& out, std::string& error) {
    if (!Finish(error)) return false;
    // The file form has no buffer, which is why `out` stays as it was there; a failure returned
    // above leaves it untouched as well.
    if (m_buffer)
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(m_buffer)),
                   static_cast<size_t>(xmlBufferLength(m_buffer)));
    return true;
}

// Returns with <html> still open: the caller writes <body> and then ends both, or Finish reports
// the open element.
void WriteXhtmlHead(XmlWriter& x, const std::string& title, const std::string& language,
                    std::initializer_list<const char*> styleSheets) {
    x.StartDocument();
    x.Doctype("html");
    x.StartElement("html");
    x.Attribute("xmlns", "http://www.w3.org/1999/xhtml");
    x.Attribute("xmlns:epub", "http://www.idpf.org/2007/ops");
    x.Attribute("lang", language);
    x.Attribute("xml:lang", language);
    x.Newline();
    x.StartElement("head");
    x.Newline();
    x.StartElement("meta");
    x.Attribute("charset", "UTF-8");
    x.EndElement();
    x.Newline();
    x.Element("title", title);
    x.Newline();
    // The order of the links counts: where two rules weigh the same in CSS, the later sheet wins.
    for (const char* sheet : styleSheets) {
        x.StartElement("link");
        x.Attribute("rel", "stylesheet");
        x.Attribute("type", "text/css");
        x.Attribute("href", sheet);
        x.EndElement();
        x.Newline();
    }
    x.EndElement();  // head
    x.Newline();
}

}  // namespace pdf2epub
