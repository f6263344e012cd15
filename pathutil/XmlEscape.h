#pragma once
// Escaping text from outside (book titles, file names, reasons) for XML and HTML.
#include <string>

// text as character data or a quoted attribute value: & < > " and ' escaped; control
// characters (C0, DEL, C1) and bytes that begin no valid UTF-8 sequence dropped.
std::string XmlEscaped(const std::string& text);
