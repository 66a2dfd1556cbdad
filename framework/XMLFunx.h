#pragma once
// The three escapes of the stored-file XML dialect: &amp; &gt; &lt; and nothing else.
#include <string>

namespace orvex {

// & > < become &amp; &gt; &lt;; quotes and everything else are copied unchanged.
std::string EscapeXMLText(const std::string& text);
// Exactly "&amp;", "&gt;" and "&lt;" are decoded, in one pass; any other "&" stays as it is.
std::string UnescapeXMLText(const std::string& text);

} // namespace orvex
