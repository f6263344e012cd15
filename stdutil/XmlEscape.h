// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Escaping text for XML and HTML, in two strengths: markup characters only, for text that is
// already clean (as an HTML parser hands it over); and outside text (book titles, file
// names, reasons), which is cleaned as well.
#include <string>
#include <string_view>

// Which quotes the escaped text must not hold as they are: none (element content), the double
// quote (an attribute value in double quotes), or both (a value that may go anywhere).
enum class EscapedQuotes { None, Double, Both };

// text with & < > and the chosen quotes escaped; every other byte copied as it is.
std::string MarkupEscaped(std::string_view text, EscapedQuotes quotes);

// Outside text as character data or a quoted attribute value: & < > " and ' escaped; control
// characters (C0, DEL, C1) and bytes that begin no valid UTF-8 sequence dropped.
std::string XmlEscaped(std::string_view text);
