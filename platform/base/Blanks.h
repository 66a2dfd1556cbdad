#pragma once
// What counts as a blank character, by meaning: each reader of a text format uses the meaning
// its format has, named, instead of a local "is blank" of its own.

namespace orvex {

// Space, tab, CR or LF: what separates the words of a statement, a script line or a
// connection string, and what is trimmed around their values.
inline bool IsSpaceOrLineBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A space or any ASCII control character (the bytes up to 32): what a trim of a line of text
// removes, as the platform's Trim does.
inline bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Space, tab, form feed or vertical tab: blanks that never end a line (CR and LF do).
inline bool IsBlankWithinLine(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

} // namespace orvex
