#pragma once
// The quick way to a plain decimal text for what most drivers give: digits with at most a point
// and a sign, nothing around them. Beside NormalizeDecimalText, which takes every form.
#include <string>
#include <string_view>

namespace orvex {

// NormalizeDecimalText's text of `text` into out, where text is a sign (or none), digits and at
// most one point or comma with digits (at least one digit in all). False (out unspecified) for
// anything else: blanks, exponents, other characters; NormalizeDecimalText decides those.
bool NormalizePlainDecimalText(std::string_view text, std::string& out);

} // namespace orvex
