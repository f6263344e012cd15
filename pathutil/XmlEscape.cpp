// Escaping text from outside for XML and HTML.
#include "pathutil/XmlEscape.h"

#include "pathutil/Utf8.h"

// Walks the text by whole sequences, so a multi-byte character is kept or dropped as one. Text
// that is already escaped is escaped again: "&amp;" becomes "&amp;amp;".
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {  // not UTF-8: the byte is dropped
            ++pos;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (length == 1) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Tabs and line breaks lie below 0x20, so they are dropped as well.
                if (c >= 0x20 && c != 0x7f)
                    out += static_cast<char>(c);
            }
        } else if (!(c == 0xc2 && static_cast<unsigned char>(text[pos + 1]) < 0xa0)) {  // C1 controls go
            // C2 A0, the no-break space, is copied; C2 85, which is U+0085, is not.
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}
