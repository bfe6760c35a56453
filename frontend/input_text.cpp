/*
 * Trims and lower-cases text byte by byte; the casts to unsigned char are needed because isspace
 * and tolower are undefined for negative char values.
 */
#include "frontend/input_text.h"

#include <cctype>

std::string input_text_trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string input_text_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
