/*
 * Decodes text one UTF-8 sequence at a time, to check it or to make it printable. Both uses rest
 * on SequenceLength, whose 0 marks a malformed sequence: IsValidUtf8 stops there, while Printable
 * escapes that one byte and goes on.
 */
#include "app/outside_text.h"

#include <cstdio>

namespace ebs {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is not a well-formed one.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out, as they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the bytes after the lead are read, or a sequence cut off by the end would
    // be read past it.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

void AppendEscaped(std::string* out, unsigned char c) {
    switch (c) {
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        case 0x1B:
            *out += "\\e";
            return;
        // Doubled so that a backslash in the text cannot be mistaken for the start of an escape.
        case '\\':
            *out += "\\\\";
            return;
        default:
            break;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    *out += hex;
}

}  // namespace

bool IsValidUtf8(std::string_view text, std::size_t* bad_offset) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceLength(text, i);
        if (length == 0) {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        i += length;
    }
    return true;
}

std::string Printable(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    // The limit is tested only where a character starts: with 200, a three-byte character starting
    // at byte 199 is kept whole and the cut falls at 202.
    while (i < text.size() && i < limit) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(text, i);
        if (length == 0 || c < 0x20 || c == 0x7F || c == '\\') {
            AppendEscaped(&out, c);
            // Only one byte is skipped, so what follows is still read: 0xC3 before "A" gives
            // \xc3A.
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // C1 controls (U+0080..U+009F) act on terminals too.
            AppendEscaped(&out, c);
            AppendEscaped(&out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string Quote(std::string_view text, std::size_t limit) {
    return "\"" + Printable(text, limit) + "\"";
}

}  // namespace ebs
