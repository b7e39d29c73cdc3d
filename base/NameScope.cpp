#include "base/NameScope.h"

#include "base/NameCase.h"

#include <cstdint>
#include <cstdio>

namespace base {

namespace {

// FNV-1a over the name and the attempt: a stable suffix for a given name.
uint32_t hashOf(const std::string& name, unsigned attempt)
{
    uint32_t hash = 2166136261u;
    auto add = [&](unsigned char c) { hash = (hash ^ c) * 16777619u; };
    for (unsigned char c : name) add(c);
    for (unsigned i = 0; i < attempt; ++i) add(0xFF);
    return hash;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string NameScope::lowerAscii(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

std::string NameScope::key(const std::string& name) const
{
    switch (rules_.letters) {
    case Letters::Lowered: return name;
    case Letters::AsciiInsensitive: return lowerAscii(name);
    case Letters::Insensitive: return NameCase::foldUtf8(name);
    }
    return name;
}

std::size_t NameScope::length(const std::string& name) const
{
    if (!rules_.countsCharacters) return name.size();
    std::size_t characters = 0;
    for (char c : name) characters += continuation(c) ? 0 : 1;
    return characters;
}

// The longest prefix of at most `units` bytes or characters that ends between two UTF-8 characters.
std::string NameScope::prefixOf(const std::string& name, std::size_t units) const
{
    std::size_t cut = 0, counted = 0;
    while (cut < name.size()) {
        std::size_t next = cut + 1;
        while (next < name.size() && continuation(name[next])) ++next;
        const std::size_t after = counted + (rules_.countsCharacters ? 1 : next - cut);
        if (after > units) break;
        counted = after;
        cut = next;
    }
    return name.substr(0, cut);
}

std::string NameScope::unchanged(const std::string& name) const
{
    return rules_.letters == Letters::Lowered ? lowerAscii(name) : name;
}

std::string NameScope::take(const std::string& name)
{
    std::string wanted = unchanged(name);
    const std::string& reserved = rules_.reservedPrefix;
    if (!reserved.empty() && lowerAscii(wanted.substr(0, reserved.size())) == lowerAscii(reserved)) wanted = "_" + wanted;
    std::string candidate = wanted;
    const std::size_t longest = rules_.longest;
    for (unsigned attempt = 0; (longest && length(candidate) > longest) || has(candidate); ++attempt) {
        char suffix[10];
        std::snprintf(suffix, sizeof suffix, "_%08x", unsigned(hashOf(wanted, attempt)));
        candidate = (longest ? prefixOf(wanted, longest - 9) : wanted) + suffix;
    }
    taken_.insert(key(candidate));
    return candidate;
}

} // namespace base
