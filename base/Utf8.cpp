#include "base/Utf8.h"

#include <cstdint>

namespace base {

std::string Utf8::fromUtf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    appendFromUtf16(out, s);
    return out;
}

void Utf8::appendFromUtf16(std::string& out, std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c < 0x80) {  // most text: one byte, no surrogate test
            out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

std::u16string Utf8::toUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                c = b & (0xFF >> (len + 1));
                bool ok = true;
                for (size_t k = 1; k < len; ++k) {
                    unsigned char cb = static_cast<unsigned char>(s[i + k]);
                    if ((cb & 0xC0) != 0x80) { ok = false; break; }
                    c = (c << 6) | (cb & 0x3F);
                }
                if (!ok) { c = 0xFFFD; len = 1; }
            }
        }
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string Utf8::fromWide(std::wstring_view text)
{
    if constexpr (sizeof(wchar_t) == 2)
        return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
    std::u16string utf16;
    utf16.reserve(text.size());
    for (const wchar_t w : text) {
        const auto c = uint32_t(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            utf16.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            utf16.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            utf16.push_back(c > 0x10FFFF ? u'\uFFFD' : char16_t(c));
        }
    }
    return fromUtf16(utf16);
}

std::wstring Utf8::toWide(std::string_view text)
{
    const std::u16string utf16 = toUtf16(text);
    if constexpr (sizeof(wchar_t) == 2)
        return std::wstring(utf16.begin(), utf16.end());
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(wchar_t(c));
    }
    return out;
}

} // namespace base
