// Text helpers shared by the input file readers: trimming by C isspace and
// ASCII lower-casing, both byte-wise so that any bytes (UTF-8 or garbage)
// pass through unchanged.
#pragma once

#include <string>

// `text` without the leading and trailing bytes for which isspace is true.
std::string input_text_trim(const std::string& text);
// `text` with A-Z lowered; other bytes unchanged.
std::string input_text_lower(std::string text);
