#include "sql/LikePattern.h"

#include "jet/TextCollation.h"

#include <algorithm>
#include <cstring>

namespace sql {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The character at `i` (a surrogate pair counts as one).
std::u16string_view characterAt(std::u16string_view s, size_t i)
{
    const size_t n = i + 1 < s.size() && isHighSurrogate(s[i]) ? 2 : 1;
    return s.substr(i, n);
}

std::string positionText(size_t position) { return std::to_string(position + 1); }

// Keys compare bytewise as unsigned.
bool notAfter(const jet::Bytes& a, const jet::Bytes& b)
{
    const size_t n = std::min(a.size(), b.size());
    const int order = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return order < 0 || (order == 0 && a.size() <= b.size());
}

} // namespace

LikePattern LikePattern::parse(std::u16string_view p)
{
    LikePattern pattern;
    for (size_t i = 0; i < p.size();) {
        Element e;
        const char16_t c = p[i];
        if (c == u'*' || c == u'%') {
            e.kind = Element::Kind::AnyRun;
            ++i;
            // Runs next to each other are one run.
            if (!pattern.elements_.empty() && pattern.elements_.back().kind == Element::Kind::AnyRun) continue;
        } else if (c == u'?' || c == u'_') {
            e.kind = Element::Kind::OneCharacter;
            ++i;
        } else if (c == u'#') {
            e.kind = Element::Kind::Digit;
            ++i;
        } else if (c == u'[') {
            const size_t open = i++;
            e.kind = Element::Kind::Set;
            if (i < p.size() && p[i] == u'!' && i + 1 < p.size() && p[i + 1] != u']') {
                e.negated = true;
                ++i;
            }
            while (true) {
                if (i >= p.size())
                    throw Error("Invalid pattern string: the '[' at character " + positionText(open) +
                                    " has no closing ']' (write [[] for the character '[').",
                                open);
                if (p[i] == u']') break;
                Range r;
                r.low = std::u16string(characterAt(p, i));
                i += r.low.size();
                r.high = r.low;
                // a-z is a range; a '-' first or last in the brackets is itself.
                if (i + 1 < p.size() && p[i] == u'-' && p[i + 1] != u']') {
                    r.high = std::u16string(characterAt(p, i + 1));
                    i += 1 + r.high.size();
                    if (jet::TextCollation::compare(r.low, r.high) > 0)
                        throw Error("Invalid pattern string: the range [" + jet::toUtf8(r.low) + "-" +
                                        jet::toUtf8(r.high) + "] at character " + positionText(open) +
                                        " has its ends reversed.",
                                    open);
                }
                e.set.push_back(std::move(r));
            }
            if (e.set.empty())
                throw Error("Invalid pattern string: the '[]' at character " + positionText(open) +
                                " holds no character.",
                            open);
            ++i; // ]
            // [x] is the character x (a wildcard taken literally).
            if (!e.negated && e.set.size() == 1 && e.set[0].low == e.set[0].high) {
                e.kind = Element::Kind::Character;
                e.character = std::move(e.set[0].low);
                e.set.clear();
            }
        } else {
            e.kind = Element::Kind::Character;
            e.character = std::u16string(characterAt(p, i));
            i += e.character.size();
        }
        pattern.elements_.push_back(std::move(e));
    }
    for (const Element& e : pattern.elements_) {
        std::vector<std::pair<jet::Bytes, jet::Bytes>> keys;
        if (e.kind == Element::Kind::Character) keys.emplace_back(jet::TextCollation::key(e.character), jet::Bytes{});
        for (const Range& r : e.set)
            keys.emplace_back(jet::TextCollation::key(r.low), jet::TextCollation::key(r.high));
        pattern.keys_.push_back(std::move(keys));
    }
    return pattern;
}

bool LikePattern::isPlain() const
{
    for (const Element& e : elements_)
        if (e.kind == Element::Kind::Digit || e.kind == Element::Kind::Set) return false;
    return true;
}

bool LikePattern::elementMatches(const Element& e, std::u16string_view c) const
{
    switch (e.kind) {
    case Element::Kind::AnyRun:
    case Element::Kind::OneCharacter: return true;
    case Element::Kind::Digit: return c.size() == 1 && c[0] >= u'0' && c[0] <= u'9';
    case Element::Kind::Character:
    case Element::Kind::Set: break;
    }
    if (e.kind == Element::Kind::Character && c == e.character) return true;
    const auto& keys = keys_[size_t(&e - elements_.data())];
    scratch_.clear();
    jet::TextCollation::appendKey(scratch_, c);
    if (e.kind == Element::Kind::Character) return scratch_ == keys[0].first;
    bool inSet = false;
    for (const auto& [low, high] : keys) {
        if (notAfter(low, scratch_) && notAfter(scratch_, high)) {
            inSet = true;
            break;
        }
    }
    return inSet != e.negated;
}

bool LikePattern::matches(std::u16string_view text) const
{
    // One element per character but runs; a run backs off one character at
    // a time from the last run met.
    const size_t m = elements_.size();
    size_t p = 0, t = 0;
    size_t runElement = SIZE_MAX, runText = 0;
    while (t < text.size()) {
        if (p < m && elements_[p].kind == Element::Kind::AnyRun) {
            runElement = p++;
            runText = t;
            continue;
        }
        const std::u16string_view c = characterAt(text, t);
        if (p < m && elementMatches(elements_[p], c)) {
            ++p;
            t += c.size();
            continue;
        }
        if (runElement == SIZE_MAX) return false;
        p = runElement + 1;
        runText += characterAt(text, runText).size();
        t = runText;
    }
    while (p < m && elements_[p].kind == Element::Kind::AnyRun) ++p;
    return p == m;
}

} // namespace sql
