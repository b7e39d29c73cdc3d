#include "ado/PostgresDialect.h"

#include "ado/EDatabaseError.h"
#include "ado/postgres/PostgresQuoting.h"
#include "sql/LikePattern.h"
#include "sql/Lexer.h"
#include "sql/Session.h"
#include "sql/StatementText.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

QString quotedText(const QString& text)
{
    try {
        return QString::fromStdString(postgres::Quoting::text(text.toStdString()));
    } catch (const postgres::QuotingError& e) {
        throw EDatabaseError(QString::fromStdString(e.what()));
    }
}

const char* const kTopError =
    "The TOP clause needs a whole number of rows greater than 0 after TOP, as in 'select top 10 * from t'";

sql::LikePattern parsedPattern(const std::u16string& pattern)
{
    try {
        return sql::LikePattern::parse(pattern);
    } catch (const sql::LikePattern::Error& e) {
        throw EDatabaseError(QString::fromUtf8(e.what()));
    }
}

QString fromUtf16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// A character of a regular expression as itself: ASCII punctuation and
// controls as \uXXXX escapes, which are never operators, also inside [ ].
QString regexCharacter(const std::u16string& c)
{
    const char16_t u = c[0];
    if (c.size() == 1 && u < 0x80 && !((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
        return QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    return fromUtf16(c);
}

bool isDigit(const std::u16string& c) { return c.size() == 1 && c[0] >= u'0' && c[0] <= u'9'; }

// A plain pattern for ILIKE (backslash its escape character).
QString ilikePattern(const sql::LikePattern& pattern)
{
    QString out;
    for (const sql::LikePattern::Element& e : pattern.elements()) {
        switch (e.kind) {
        case sql::LikePattern::Element::Kind::AnyRun: out += u'%'; break;
        case sql::LikePattern::Element::Kind::OneCharacter: out += u'_'; break;
        default: {
            const QString c = fromUtf16(e.character);
            if (c == u"%" || c == u"_" || c == u"\\") out += u'\\';
            out += c;
        }
        }
    }
    return out;
}

QString regexOf(const sql::LikePattern& pattern)
{
    QString out = QStringLiteral("^");
    for (const sql::LikePattern::Element& e : pattern.elements()) {
        switch (e.kind) {
        case sql::LikePattern::Element::Kind::AnyRun: out += QStringLiteral(".*"); break;
        case sql::LikePattern::Element::Kind::OneCharacter: out += u'.'; break;
        case sql::LikePattern::Element::Kind::Digit: out += QStringLiteral("[0-9]"); break;
        case sql::LikePattern::Element::Kind::Character: out += regexCharacter(e.character); break;
        case sql::LikePattern::Element::Kind::Set:
            out += e.negated ? QStringLiteral("[^") : QStringLiteral("[");
            for (const sql::LikePattern::Range& r : e.set) {
                out += regexCharacter(r.low);
                if (r.low == r.high) continue;
                if (!isDigit(r.low) || !isDigit(r.high))
                    throw EDatabaseError(QStringLiteral("The like pattern's range [%1-%2] holds what sorts between its "
                                                        "ends in Access's order, which the database server does not "
                                                        "know: list the characters instead, as [abc]")
                                             .arg(fromUtf16(r.low), fromUtf16(r.high)));
                out += u'-' + regexCharacter(r.high);
            }
            out += u']';
            break;
        }
    }
    return out + u'$';
}

} // namespace

QString PostgresDialect::identifier(const QString& name)
{
    try {
        return QString::fromStdString(postgres::Quoting::identifier(name.toStdString()));
    } catch (const postgres::QuotingError& e) {
        throw EDatabaseError(QString::fromStdString(e.what()));
    }
}

QString PostgresDialect::likeRegex(const std::u16string& pattern) { return regexOf(parsedPattern(pattern)); }

PostgresDialect::Translation PostgresDialect::translateStatement(const QString& accessStatement)
{
    const std::string utf8 = accessStatement.toStdString();
    const sql::StatementText statement(utf8);
    std::vector<sql::Token> tokens;
    try {
        tokens = sql::Lexer(statement, sql::Lexer::Mode::Server).tokenize();
    } catch (const sql::SqlError& e) {
        throw EDatabaseError(QString::fromUtf8(e.what()));
    }
    Translation result;
    QString& out = result.text;
    out.reserve(accessStatement.size() + 16);
    auto raw = [&](size_t from, size_t to) { return QString::fromUtf8(utf8.data() + from, qsizetype(to - from)); };
    int marks = 0;       // ? marks so far
    int depth = 0;       // parentheses
    int64_t top = 0;
    bool orderBy = false;
    size_t copied = 0;   // bytes of the statement written out (or skipped)
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const sql::Token& t = tokens[i];
        out += raw(copied, t.offset); // the spaces before
        copied = t.end;
        if (t.isSymbol("(")) ++depth;
        if (t.isSymbol(")")) --depth;
        if (depth == 0 && t.isKeyword("order") && tokens[i + 1].isKeyword("by")) orderBy = true;
        if (t.isKeyword("top") && depth == 0 && i > 0 &&
            (tokens[i - 1].isKeyword("select") || tokens[i - 1].isKeyword("distinct") || tokens[i - 1].isKeyword("all"))) {
            const sql::Token& n = tokens[i + 1];
            if (n.kind != sql::TokenKind::Integer || std::get<int64_t>(n.value) <= 0) throw EDatabaseError(QString::fromLatin1(kTopError));
            if (tokens[i + 2].isKeyword("percent"))
                throw EDatabaseError(QStringLiteral("TOP ... PERCENT is not supported; give a number of rows"));
            top = std::get<int64_t>(n.value);
            copied = n.end;
            ++i;
            continue;
        }
        const bool negatedLike = t.isKeyword("not") && tokens[i + 1].isKeyword("like");
        if (negatedLike || t.isKeyword("like")) {
            if (negatedLike) ++i;
            const sql::Token& p = tokens[i + 1];
            ++i;
            copied = p.end;
            if (p.kind == sql::TokenKind::Text) {
                const sql::LikePattern pattern = parsedPattern(std::get<std::u16string>(p.value));
                if (pattern.isPlain()) {
                    out += (negatedLike ? QStringLiteral("NOT ILIKE ") : QStringLiteral("ILIKE ")) +
                           quotedText(ilikePattern(pattern));
                } else {
                    out += (negatedLike ? QStringLiteral("!~* ") : QStringLiteral("~* ")) + quotedText(regexOf(pattern));
                }
            } else if (p.kind == sql::TokenKind::Parameter && p.text.empty()) {
                out += negatedLike ? QStringLiteral("!~* ?") : QStringLiteral("~* ?");
                result.likeMarks.push_back(marks++);
            } else if (p.isKeyword("null")) {
                out += negatedLike ? QStringLiteral("NOT ILIKE NULL") : QStringLiteral("ILIKE NULL");
            } else {
                throw EDatabaseError(QStringLiteral("LIKE takes a text pattern or a ? parameter here: '%1' is neither")
                                         .arg(raw(p.offset, p.end)));
            }
            continue;
        }
        switch (t.kind) {
        case sql::TokenKind::Name: out += t.bracketed ? identifier(QString::fromStdString(t.text)) : raw(t.offset, t.end); break;
        case sql::TokenKind::Text: out += quotedText(fromUtf16(std::get<std::u16string>(t.value))); break;
        case sql::TokenKind::Date:
            out += QStringLiteral("timestamp '%1'")
                       .arg(QString::fromStdString(base::formatIsoDateTime(std::get<base::DateTime>(t.value))));
            break;
        case sql::TokenKind::Parameter:
            if (t.text.empty()) ++marks;
            out += raw(t.offset, t.end);
            break;
        default: out += raw(t.offset, t.end);
        }
    }
    out += raw(copied, utf8.size());
    if (top > 0) {
        // At the end of the statement, before a closing ;.
        QString tail;
        while (!out.isEmpty() && (out.back().isSpace() || out.back() == u';')) {
            tail.prepend(out.back());
            out.chop(1);
        }
        out += orderBy ? QStringLiteral(" fetch first %1 rows with ties").arg(top) : QStringLiteral(" limit %1").arg(top);
        out += tail;
    }
    return result;
}

QString PostgresDialect::literal(const base::Value& value)
{
    struct Visitor {
        QString operator()(std::monostate) const { return QStringLiteral("NULL"); }
        QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(int64_t i) const { return QString::number(i); }
        QString operator()(double d) const
        {
            if (std::isnan(d)) return QStringLiteral("'NaN'::float8");
            if (std::isinf(d)) return d > 0 ? QStringLiteral("'Infinity'::float8") : QStringLiteral("'-Infinity'::float8");
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            return QStringLiteral("'%1'::float8").arg(QLatin1String(buffer));
        }
        QString operator()(base::Currency c) const { return QString::fromStdString(base::currencyToString(c)); }
        QString operator()(base::DateTime dt) const
        {
            const base::CivilTime c = base::toCivil(dt);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "timestamp '%04d-%02d-%02d %02d:%02d:%02d.%03d'", c.year, c.month, c.day,
                          c.hour, c.minute, c.second, c.millisecond);
            return QString::fromLatin1(buffer);
        }
        QString operator()(const std::u16string& text) const
        {
            return quotedText(QString::fromUtf16(text.data(), qsizetype(text.size())));
        }
        QString operator()(const base::Bytes& bytes) const
        {
            const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
            return quotedText(QStringLiteral("\\x") + QString::fromLatin1(hex)) + QStringLiteral("::bytea");
        }
        QString operator()(const base::Guid& g) const
        {
            return quotedText(QString::fromStdString(base::guidToString(g))) + QStringLiteral("::uuid");
        }
        QString operator()(const base::Decimal& d) const { return QString::fromStdString(base::decimalToString(d)); }
    };
    return std::visit(Visitor{}, value);
}
