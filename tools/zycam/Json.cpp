/*
 * Quotes text for JSON, escaping it byte by byte.
 */
#include "Json.h"

#include <cstdio>

std::string jsonString(const std::string &text) {
    std::string s = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up do not fall below 0x20 and pass through unescaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            s += esc;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}
