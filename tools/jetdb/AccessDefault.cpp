#include "AccessDefault.h"

#include "sql/Lexer.h"
#include "sql/Session.h"
#include "sql/StatementText.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace jetdb {

namespace {

using jet::ColumnType;

bool isNumberColumn(ColumnType type)
{
    switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Numeric: return true;
    default: return false;
    }
}

bool isTextColumn(ColumnType type) { return type == ColumnType::Text || type == ColumnType::Memo; }

AccessDefault doesNotFit(const char* what) { return AccessDefault::refused(std::string(what) + " does not fit the column's type"); }

AccessDefault of(AccessDefault::Kind kind)
{
    AccessDefault d;
    d.kind = kind;
    return d;
}

AccessDefault numberOf(std::string digits)
{
    AccessDefault d = of(AccessDefault::Kind::Number);
    d.number = std::move(digits);
    return d;
}

AccessDefault textOf(std::string utf8)
{
    AccessDefault d = of(AccessDefault::Kind::Text);
    d.text = std::move(utf8);
    return d;
}

AccessDefault booleanOf(bool yes)
{
    AccessDefault d = of(AccessDefault::Kind::Boolean);
    d.yes = yes;
    return d;
}

// A number token's value as SQL number text.
std::string numberText(const jet::Value& value, bool negative)
{
    std::string digits;
    if (const auto* i = std::get_if<int64_t>(&value)) digits = std::to_string(*i);
    else if (const auto* d = std::get_if<jet::Decimal>(&value)) digits = jet::decimalToString(*d);
    else {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(value));
        digits = buffer;
    }
    return negative ? "-" + digits : digits;
}

bool isZero(const jet::Value& value)
{
    if (const auto* i = std::get_if<int64_t>(&value)) return *i == 0;
    if (const auto* d = std::get_if<double>(&value)) return *d == 0;
    return jet::decimalToString(std::get<jet::Decimal>(value)).find_first_not_of("0.-") == std::string::npos;
}

} // namespace

AccessDefault AccessDefault::refused(std::string why)
{
    AccessDefault d;
    d.refusal = std::move(why);
    return d;
}

AccessDefault AccessDefault::read(const std::string& accessExpression, jet::ColumnType type)
{
    std::vector<sql::Token> tokens;
    try {
        const sql::StatementText statement(accessExpression);
        tokens = sql::Lexer(statement).tokenize();
    } catch (const sql::SqlError&) {
        return refused("it is not an expression the translation reads");
    }
    tokens.pop_back(); // End
    std::size_t at = 0;
    if (at < tokens.size() && tokens[at].isSymbol("=")) ++at;
    const std::size_t left = tokens.size() - at;
    const sql::Token* first = at < tokens.size() ? &tokens[at] : nullptr;
    if (!first) return refused("it is empty");
    auto function = [&](const char* name) {
        return left == 3 && first->isKeyword(name) && tokens[at + 1].isSymbol("(") && tokens[at + 2].isSymbol(")");
    };
    if (function("now")) return type == ColumnType::DateTime ? of(Kind::Now) : doesNotFit("Now()");
    if (function("date")) return type == ColumnType::DateTime ? of(Kind::Today) : doesNotFit("Date()");
    if (function("genguid")) return type == ColumnType::Guid ? of(Kind::NewGuid) : doesNotFit("GenGUID()");

    // A signed number: two tokens.
    const bool signedNumber = left == 2 && (first->isSymbol("-") || first->isSymbol("+")) &&
                              (tokens[at + 1].kind == sql::TokenKind::Integer ||
                               tokens[at + 1].kind == sql::TokenKind::Decimal || tokens[at + 1].kind == sql::TokenKind::Real);
    if (left != 1 && !signedNumber) return refused("it is not an expression the translation knows");
    const sql::Token& token = signedNumber ? tokens[at + 1] : *first;
    const bool negative = signedNumber && first->isSymbol("-");

    switch (token.kind) {
    case sql::TokenKind::Integer:
    case sql::TokenKind::Decimal:
    case sql::TokenKind::Real: {
        if (const auto* d = std::get_if<double>(&token.value); d && !std::isfinite(*d)) return refused("the number is out of range");
        if (type == ColumnType::Boolean) return booleanOf(!isZero(token.value));
        if (isNumberColumn(type)) return numberOf(numberText(token.value, negative));
        if (isTextColumn(type)) return textOf(numberText(token.value, negative));
        return doesNotFit("a number");
    }
    case sql::TokenKind::Text: {
        if (!isTextColumn(type)) return doesNotFit("a text");
        std::string utf8 = jet::toUtf8(std::get<std::u16string>(token.value));
        if (utf8.find('\0') != std::string::npos) return refused("its text holds a NUL character, which SQL text cannot hold");
        return textOf(std::move(utf8));
    }
    case sql::TokenKind::Date: {
        if (type != ColumnType::DateTime) return doesNotFit("a date");
        AccessDefault d = of(Kind::Date);
        d.date = std::get<jet::DateTime>(token.value);
        return d;
    }
    case sql::TokenKind::Name:
        if (token.bracketed) break;
        if (token.isKeyword("null")) return of(Kind::Null);
        if (token.isKeyword("true") || token.isKeyword("yes") || token.isKeyword("false") || token.isKeyword("no")) {
            const bool yes = token.isKeyword("true") || token.isKeyword("yes");
            if (type == ColumnType::Boolean) return booleanOf(yes);
            if (isNumberColumn(type)) return numberOf(yes ? "-1" : "0"); // Access's True is -1
            return doesNotFit(yes ? "True" : "False");
        }
        break;
    default: break;
    }
    return refused("it is not an expression the translation knows");
}

} // namespace jetdb
