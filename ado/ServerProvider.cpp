#include "ado/ServerProvider.h"

#include "ado/ConnectionLog.h"
#include "ado/EDatabaseError.h"
#include "ado/PostgresDialect.h"
#include "sql/Lexer.h"
#include "sql/Session.h"
#include "sql/StatementText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QAtomicInt>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFileInfo>
#include <QThread>
#include <libpq-fe.h>
#include <cmath>
#include <ctime>
#include <utility>

namespace {

// The table a select reads its rows from (the name after its first `from`) and
// whether it is the only table (no join, no second table after a comma): the
// server says nothing of it, so it is read from the statement's words.
struct SourceTable {
    QString name;
    bool single = false;
    // A select that only reads (no `into`, no `for update`, one statement):
    // a server cursor may hold its rows.
    bool readOnlySelect = false;
    // The statement without its closing `order by`, which counting its rows
    // does not need (the statement itself when it has none, or a `top`).
    QString unordered;
};

SourceTable sourceTableOf(const QString& statement)
{
    // Read by the statements' own lexer, so that names, texts and #dates#
    // mean here what they mean to the file's engine; a statement it cannot
    // read names no table (its rows are then read-only).
    const std::string utf8 = statement.toStdString();
    std::vector<sql::Token> lexed;
    try {
        lexed = sql::Lexer(sql::StatementText(utf8)).tokenize();
    } catch (const sql::SqlError&) {
        return {};
    }
    QStringList tokens;       // names as written (brackets removed), symbols, and "'" for every literal
    std::vector<bool> keyword; // an unbracketed name, which may be a keyword
    for (const sql::Token& token : lexed) {
        if (token.kind == sql::TokenKind::End) break;
        const bool named = token.kind == sql::TokenKind::Name || token.kind == sql::TokenKind::Symbol;
        tokens << (named ? QString::fromStdString(token.text) : QStringLiteral("'"));
        keyword.push_back(token.kind == sql::TokenKind::Name && !token.bracketed);
    }
    auto is = [&](int i, const char* word) {
        return keyword[std::size_t(i)] && tokens[i].compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    SourceTable result;
    result.unordered = statement;
    {
        int depth = 0;
        int orderBy = -1;
        bool top = false;
        for (int i = 0; i < tokens.size(); ++i) {
            if (tokens[i] == u"(") ++depth;
            else if (tokens[i] == u")") --depth;
            else if (depth == 0 && is(i, "top")) top = true;
            else if (depth == 0 && is(i, "order") && i + 1 < tokens.size() && is(i + 1, "by")) orderBy = i;
        }
        if (orderBy > 0 && !top)
            result.unordered = QString::fromUtf8(utf8.data(), qsizetype(lexed[std::size_t(orderBy)].offset));
    }
    result.readOnlySelect = !tokens.isEmpty() && is(0, "select");
    for (int i = 0; i < tokens.size(); ++i)
        if (is(i, "into") || is(i, "for") || tokens[i] == u";") result.readOnlySelect = false;
    int depth = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == u"(") ++depth;
        else if (tokens[i] == u")") --depth;
        else if (depth == 0 && is(i, "from") && i + 1 < tokens.size()) {
            result.name = tokens[i + 1];
            result.single = true;
            for (int j = i + 2; j < tokens.size(); ++j) {
                if (is(j, "where") || is(j, "order") || is(j, "group") || is(j, "having")) break;
                if (is(j, "join") || tokens[j] == u"," || tokens[j] == u"(") result.single = false;
            }
            break;
        }
    }
    return result;
}


// Tags of records that name no row: the high bit and the record's position.
constexpr uint64_t kNoRow = uint64_t(1) << 63;

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("usbkey-server-%1").arg(counter.fetchAndAddRelaxed(1));
}

TFieldType fieldTypeOf(const QSqlField& field)
{
    switch (field.metaType().id()) {
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int: return ftInteger;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ftLargeint;
    case QMetaType::Float:
    case QMetaType::Double: return ftFloat;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::QByteArray: return ftBlob;
    default: return field.length() > 0 ? ftWideString : ftWideMemo;
    }
}

base::DateTime dateTimeOf(const QDate& date, const QTime& time)
{
    base::CivilTime civil;
    if (date.isValid()) {
        civil.year = date.year();
        civil.month = date.month();
        civil.day = date.day();
    }
    if (time.isValid()) {
        civil.hour = time.hour();
        civil.minute = time.minute();
        civil.second = time.second();
        civil.millisecond = time.msec();
    }
    return base::fromCivil(civil);
}

base::Value valueOf(const QVariant& v)
{
    if (v.isNull()) return std::monostate{};
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return int64_t(v.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dateTimeOf(dt.date(), dt.time());
    }
    case QMetaType::QDate: return dateTimeOf(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return dateTimeOf(QDate(), v.toTime());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return base::Bytes(bytes.begin(), bytes.end());
    }
    default: {
        const QString text = v.toString();
        return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    }
    }
}

QVariant variantOf(const base::Value& value)
{
    struct Visitor {
        QVariant operator()(std::monostate) const { return QVariant(); }
        QVariant operator()(bool b) const { return b; }
        QVariant operator()(int64_t i) const { return qlonglong(i); }
        QVariant operator()(double d) const { return d; }
        QVariant operator()(base::Currency c) const { return QString::fromStdString(base::currencyToString(c)); }
        QVariant operator()(base::DateTime dt) const
        {
            const base::CivilTime c = base::toCivil(dt);
            return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.millisecond));
        }
        QVariant operator()(const std::u16string& text) const
        {
            return QString::fromUtf16(text.data(), qsizetype(text.size()));
        }
        QVariant operator()(const base::Bytes& bytes) const
        {
            return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        QVariant operator()(const base::Guid& g) const { return QString::fromStdString(base::guidToString(g)); }
        QVariant operator()(const base::Decimal& d) const { return QString::fromStdString(base::decimalToString(d)); }
    };
    return std::visit(Visitor{}, value);
}

// A parameter's value as the driver binds it. Dates go as their text (the
// driver would send a QDateTime as a moment in UTC, which the server turns
// into its own zone's time); numbers the driver has no type for as text.
QVariant boundValueOf(const base::Value& value)
{
    if (const auto* date = std::get_if<base::DateTime>(&value)) {
        const base::CivilTime c = base::toCivil(*date);
        return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
            .arg(c.year, 4, 10, QLatin1Char('0'))
            .arg(c.month, 2, 10, QLatin1Char('0'))
            .arg(c.day, 2, 10, QLatin1Char('0'))
            .arg(c.hour, 2, 10, QLatin1Char('0'))
            .arg(c.minute, 2, 10, QLatin1Char('0'))
            .arg(c.second, 2, 10, QLatin1Char('0'))
            .arg(c.millisecond, 3, 10, QLatin1Char('0'));
    }
    return variantOf(value);
}

// A statement with every parameter mark written as ?, the form the driver
// binds, and the values in the order of the marks (a :name used twice
// gives its value twice). The marks are found by the SQL layer's lexer
// and take their values by its rule.
struct BoundStatement {
    QString text;
    QVariantList values;
    std::vector<base::Value> given; // the values as given, mark by mark
};

BoundStatement withPositionalMarks(const QString& statement, const sql::ParameterValues& parameters)
{
    const std::string utf8 = statement.toStdString();
    const sql::StatementText text(utf8);
    const std::vector<sql::ParameterMark> marks = sql::ParameterBinding::marksOf(utf8);
    sql::ParameterBinding binding(parameters);
    BoundStatement bound;
    std::string positional;
    positional.reserve(utf8.size());
    std::size_t copied = 0;
    for (const sql::ParameterMark& mark : marks) {
        const base::Value& value = binding.valueFor(mark.name, mark.offset, text);
        bound.values << boundValueOf(value);
        bound.given.push_back(value);
        positional.append(utf8, copied, mark.offset - copied);
        positional += '?';
        copied = mark.end;
    }
    binding.checkAllTaken(text);
    positional.append(utf8, copied, std::string::npos);
    bound.text = QString::fromStdString(positional);
    return bound;
}

// Whether the driver's text says the session itself is gone.
bool saysConnectionLost(const QSqlError& error)
{
    if (error.type() == QSqlError::ConnectionError) return true;
    const QString text = error.text();
    return text.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not send data to server"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not receive data from server"), Qt::CaseInsensitive);
}

// Qt's PostgreSQL driver makes a local date and time of every timestamp it
// reads. With TZ unset, the C library looks at /etc/localtime again for each
// one (two thirds of a listing's time); naming that same file in TZ lets it
// read the zone once. The zone stays the same.
void readTimeZoneOnce()
{
#ifndef Q_OS_WIN
    static const bool done = [] {
        if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
            qputenv("TZ", ":/etc/localtime");
            ::tzset();
        }
        return true;
    }();
    (void)done;
#endif
}

// libpq's session behind Qt's PostgreSQL driver; null for another driver.
PGconn* postgresSessionOf(const QSqlDatabase& db)
{
    if (!db.isOpen()) return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type by the struct behind libpq's typedef.
    const char* type = handle.typeName();
    if (!type || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

} // namespace

bool ServerProvider::serves(const QString& providerName)
{
    return providerName.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0 ||
           providerName.compare(QLatin1String("MSDASQL"), Qt::CaseInsensitive) == 0;
}

QString ServerProvider::providerNames()
{
    return QStringLiteral("PostgreSQL (or MSDASQL for an ODBC data source)");
}

ServerProvider::ServerProvider(const QMap<QString, QString>& parts)
    : m_parts(parts),
      m_driver(parts.value(QStringLiteral("provider")).compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("QPSQL")
                   : QStringLiteral("QODBC")),
      m_connectionName(nextConnectionName())
{
    readTimeZoneOnce();
}

ServerProvider::~ServerProvider()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) db.close(); // a transaction left running is undone by the server
    }
    if (QSqlDatabase::contains(m_connectionName)) QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ServerProvider::database()
{
    awaitListingCommit();
    return QSqlDatabase::database(m_connectionName, false);
}

PGconn* ServerProvider::postgresSession()
{
    return postgresSessionOf(database());
}

QString ServerProvider::scrubbed(const QString& driverText) const
{
    QString reason = driverText.trimmed();
    for (const QString& secret : m_secrets)
        if (!secret.isEmpty()) reason.replace(secret, QStringLiteral("***"));
    return reason;
}

void ServerProvider::fail(const QString& what, const QString& driverText, bool connectionLost,
                          EDatabaseError::Kind kind)
{
    m_connectionLost = m_connectionLost || connectionLost;
    const QString reason = scrubbed(driverText);
    const QString message = reason.isEmpty() ? what : what + QStringLiteral(": ") + reason;
    if (connectionLost) qCWarning(connectionLog, "%s", qUtf8Printable(message));
    throw EDatabaseError(message, connectionLost ? EDatabaseError::Kind::ConnectionLost : kind);
}

void ServerProvider::failOn(const QString& what, const QSqlError& error)
{
    // PostgreSQL's SQLSTATEs: 40P01 deadlock detected, 40001 serialization
    // failure (both end the transaction, which may run again); 55P03 lock
    // not available.
    const QString state = error.nativeErrorCode();
    EDatabaseError::Kind kind = EDatabaseError::Kind::Other;
    if (state == QLatin1String("40P01") || state == QLatin1String("40001")) kind = EDatabaseError::Kind::Retry;
    else if (state == QLatin1String("55P03")) kind = EDatabaseError::Kind::Locked;
    fail(what, error.text(), saysConnectionLost(error), kind);
}

void ServerProvider::connect(const QString& userName, const QString& password)
{
    const QString package = isPostgres() ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-odbc");
    const QString providerName = m_parts.value(QStringLiteral("provider"));
    if (!QSqlDatabase::isDriverAvailable(m_driver))
        throw EDatabaseError(QStringLiteral("Provider=%1 needs Qt's %2 database driver, which is not installed "
                                            "(on Debian: the package %3)")
                                 .arg(providerName, m_driver, package));
    m_secrets = {password};
    // An ODBC string may carry its own password (PWD=...).
    static const QRegularExpression odbcPassword(QStringLiteral("(?:^|;)\\s*pwd\\s*=\\s*([^;]*)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch inExtended = odbcPassword.match(m_parts.value(QStringLiteral("extended properties")));
    if (inExtended.hasMatch()) m_secrets << inExtended.captured(1).trimmed();
    QString where;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, m_connectionName);
        if (isPostgres()) {
            const QString host = m_parts.value(QStringLiteral("data source"));
            QString name = m_parts.value(QStringLiteral("location"));
            if (name.isEmpty()) name = m_parts.value(QStringLiteral("initial catalog"));
            if (host.isEmpty())
                throw EDatabaseError(QStringLiteral("The connection string names no Data Source (the server's host name)"));
            if (name.isEmpty())
                throw EDatabaseError(QStringLiteral("The connection string names no Location (the database on the server)"));
            db.setHostName(host);
            db.setDatabaseName(name);
            const QString port = m_parts.value(QStringLiteral("port"));
            if (!port.isEmpty()) {
                bool isNumber = false;
                const int number = port.toInt(&isNumber);
                if (!isNumber || number <= 0 || number > 65535)
                    throw EDatabaseError(QStringLiteral("The connection string's Port '%1' is not a port number").arg(port));
                db.setPort(number);
            }
            // An unreachable server is reported after a while, not waited for.
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
            where = QStringLiteral("database '%1' on '%2'").arg(name, host);
        } else {
            QString source = m_parts.value(QStringLiteral("extended properties"));
            if (source.isEmpty() && m_parts.contains(QStringLiteral("dsn")))
                source = QStringLiteral("DSN=") + m_parts.value(QStringLiteral("dsn"));
            if (source.isEmpty())
                throw EDatabaseError(QStringLiteral("The connection string names no ODBC data source: give it as "
                                                    "Extended Properties=\"DSN=NAME\""));
            db.setDatabaseName(source);
            where = QStringLiteral("the ODBC data source");
        }
        if (!userName.isEmpty()) db.setUserName(userName);
        if (!password.isEmpty()) db.setPassword(password);
        if (!userName.isEmpty()) where += QStringLiteral(" as '%1'").arg(userName);
        if (db.open()) {
            ++m_session;
            return;
        }
        const QString reason = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        fail(QStringLiteral("Cannot connect to %1").arg(where), reason, true);
    }
}

QString ServerProvider::serverStatement(const QString& accessStatement) const
{
    return isPostgres() ? PostgresDialect::translate(accessStatement) : accessStatement;
}

QString ServerProvider::tableName(const QString& table) const
{
    return isPostgres() ? PostgresDialect::identifier(table) : table;
}

QString ServerProvider::keyColumnOf(const QString& table)
{
    const QString key = table.toLower();
    auto known = m_keyColumns.constFind(key);
    if (known != m_keyColumns.constEnd()) return *known;
    // Only plain names are looked up (the driver puts the name into its
    // catalog query as it is).
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plainName.match(table).hasMatch()) return QString();
    const QSqlIndex index = database().primaryIndex(isPostgres() ? table.toLower() : table);
    const QString column = index.count() == 1 ? index.fieldName(0) : QString();
    m_keyColumns.insert(key, column);
    return column;
}

void ServerProvider::run(QSqlQuery& query)
{
    if (!query.exec())
        failOn(QStringLiteral("The database server refused the statement"), query.lastError());
}

bool ServerProvider::runStatement(QSqlQuery& query, const QString& statement, const sql::ParameterValues& parameters)
{
    if (parameters.empty()) return query.exec(serverStatement(statement));
    // Values go to the driver as bound values, never into the text.
    BoundStatement bound = withPositionalMarks(statement, parameters);
    QString text = bound.text;
    if (isPostgres()) {
        // A like's pattern becomes the server's here, where its value is known.
        const PostgresDialect::Translation translation = PostgresDialect::translateStatement(bound.text);
        text = translation.text;
        for (int mark : translation.likeMarks) {
            const base::Value& pattern = bound.given[std::size_t(mark)];
            if (base::isNull(pattern)) continue;
            const auto* patternText = std::get_if<std::u16string>(&pattern);
            if (!patternText)
                throw EDatabaseError(QStringLiteral("The value for the pattern of LIKE ? must be a text"));
            bound.values[mark] = PostgresDialect::likeRegex(*patternText);
        }
    }
    if (!query.prepare(text)) return false;
    for (const QVariant& value : bound.values) query.addBindValue(value);
    return query.exec();
}

std::optional<std::vector<uint32_t>> ServerProvider::rankTexts(const std::vector<std::u16string_view>& texts)
{
    if (!isPostgres()) return std::nullopt;
    // The texts travel as one bound value, a JSON array, and come back
    // ranked by the same comparison an `order by` of a text column makes.
    QJsonArray array;
    for (std::u16string_view text : texts)
        array.append(QString::fromUtf16(text.data(), qsizetype(text.size())));
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select (e.i - 1)::int4, (dense_rank() over (order by e.t))::int4 "
                                      "from jsonb_array_elements_text(cast(? as jsonb)) with ordinality as e(t, i)")))
        fail(QStringLiteral("The database server refused to sort texts"), query.lastError().text(),
             saysConnectionLost(query.lastError()));
    query.addBindValue(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    run(query);
    std::vector<uint32_t> ranks(texts.size(), 0);
    while (query.next()) {
        const int index = query.value(0).toInt();
        if (index >= 0 && std::size_t(index) < ranks.size()) ranks[std::size_t(index)] = uint32_t(query.value(1).toInt());
    }
    return ranks;
}

// A select given in steps: its rows stay on the server in a cursor declared
// WITH HOLD, which keeps the select's result (one committed state) past the
// statement that made it, so no transaction stays open while the operator
// looks; the dataset reads on from it as it reaches the records.
class ServerProvider::HeldListing : public Provider::TagWalk {
public:
    ~HeldListing() override
    {
        if (const std::shared_ptr<ServerProvider*> owner = provider.lock()) (*owner)->closeListing(*this);
    }

    std::weak_ptr<ServerProvider*> provider;
    QString cursor;
    int session = 0;      // the provider's session the cursor lives in
    int keyField = -1;
    std::size_t fieldCount = 0;
    uint64_t given = 0;   // records given so far
    uint64_t total = 0;
    bool open = true;
    QString refused;      // why the server did not keep the rows, when it did not
};

void ServerProvider::awaitListingCommit()
{
    if (!m_listingCommitRunning) return;
    m_listingCommitRunning = false;
    PGconn* session = postgresSessionOf(QSqlDatabase::database(m_connectionName, false));
    if (!session) return;
    QString refused;
    while (PGresult* result = PQgetResult(session)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && refused.isEmpty())
            refused = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    if (refused.isEmpty()) {
        m_committingListing = nullptr;
        return;
    }
    // The transaction ended without its cursor. The session serves on if it
    // still can.
    if (PQstatus(session) != CONNECTION_OK) m_connectionLost = true;
    refused = scrubbed(refused);
    logConnectionEvent(QStringLiteral("The database server did not keep a listing's rows: ") + refused);
    if (HeldListing* listing = std::exchange(m_committingListing, nullptr)) {
        listing->open = false;
        listing->refused = refused;
    }
}

std::vector<TFieldDef> ServerProvider::fieldDefsOf(const QSqlRecord& record, const QString& fromTable, bool onlyTable,
                                                   const QString& keyColumn, int& keyField) const
{
    keyField = -1;
    std::vector<TFieldDef> defs;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        TFieldDef def;
        def.name = field.name();
        def.type = fieldTypeOf(field);
        if (def.type == ftWideString) def.size = field.length();
        // Where the driver does not name a column's table, the columns of a
        // select from one table are taken as that table's; a join's cannot
        // be told apart and are left read-only.
        def.baseTable = field.tableName();
        if (def.baseTable.isEmpty() && onlyTable) def.baseTable = fromTable;
        if (!def.baseTable.isEmpty()) def.baseColumn = field.name();
        if (keyField < 0 && !keyColumn.isEmpty() && def.name.compare(keyColumn, Qt::CaseInsensitive) == 0 &&
            (def.baseTable.isEmpty() || def.baseTable.compare(fromTable, Qt::CaseInsensitive) == 0) &&
            (def.type == ftInteger || def.type == ftLargeint))
            keyField = i;
        defs.push_back(def);
    }
    return defs;
}

void ServerProvider::appendRows(QSqlQuery& query, int keyField, std::size_t fieldCount, uint64_t& position,
                                RowTarget& target)
{
    std::vector<base::Value> values(fieldCount);
    while (query.next()) {
        for (int i = 0; i < int(values.size()); ++i) values[std::size_t(i)] = valueOf(query.value(i));
        uint64_t tag = kNoRow | position;
        if (keyField >= 0) {
            const auto* key = std::get_if<int64_t>(&values[std::size_t(keyField)]);
            if (key && *key >= 0) tag = uint64_t(*key);
        }
        target.appendRecord(values, tag);
        ++position;
    }
    if (query.lastError().isValid())
        failOn(QStringLiteral("Reading the rows from the database server failed"), query.lastError());
}

void ServerProvider::query(const QString& statement, const sql::ParameterValues& parameters, RowTarget& target)
{
    const SourceTable source = sourceTableOf(statement);
    const QString& fromTable = source.name;
    const bool onlyTable = source.single;
    target.setSource(fromTable, onlyTable);
    // Looked up first: the driver's session runs one query at a time.
    const QString keyColumn = fromTable.isEmpty() ? QString() : keyColumnOf(fromTable);
    // Inside a transaction a select must see the transaction's own changes
    // as they come: it is read whole.
    if (isPostgres() && source.readOnlySelect && parameters.empty() && m_transactionId == 0) {
        queryInSteps(statement, source.unordered, fromTable, onlyTable, keyColumn, target);
        return;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!runStatement(query, statement, parameters))
        failOn(QStringLiteral("The database server refused the statement"), query.lastError());
    if (!query.isSelect()) return;
    int keyField = -1;
    const std::vector<TFieldDef> defs = fieldDefsOf(query.record(), fromTable, onlyTable, keyColumn, keyField);
    target.setFieldDefs(defs);
    if (query.size() > 0) target.reserveRecords(query.size());
    uint64_t position = 0;
    appendRows(query, keyField, defs.size(), position, target);
}

// The listing is opened in a transaction of its own: the cursor, the count
// of its rows and its first records see one snapshot, and the first records
// come as soon as the server has them. Its commit keeps the rest (the server
// runs the select to its end then), and is not waited for: the session's
// next statement waits for it (database()), so the window is shown while
// the server works.
void ServerProvider::queryInSteps(const QString& statement, const QString& unordered, const QString& fromTable,
                                  bool onlyTable, const QString& keyColumn, RowTarget& target)
{
    static QAtomicInt cursors;
    auto listing = std::make_unique<HeldListing>();
    listing->provider = m_self;
    listing->session = m_session;
    listing->cursor = QStringLiteral("usbkey_listing_%1").arg(cursors.fetchAndAddRelaxed(1));
    QSqlDatabase db = database();
    auto rollBack = [&] { QSqlQuery(db).exec(QStringLiteral("rollback")); };
    {
        // Qt's driver reads what is left of its last query's results when
        // that query goes: this one has gone before the commit is sent.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        const QString select = serverStatement(statement);
        auto refusedWith = [&](const QString& what) {
            const QSqlError error = query.lastError();
            query.finish();
            rollBack();
            failOn(what, error);
        };
        if (!query.exec(QStringLiteral("begin isolation level repeatable read read only")))
            failOn(QStringLiteral("The database server refused the statement"), query.lastError());
        if (!query.exec(QStringLiteral("declare %1 no scroll cursor with hold for %2").arg(listing->cursor, select)))
            refusedWith(QStringLiteral("The database server refused the statement"));
        if (!query.exec(QStringLiteral("select count(*) from (%1) as listing_rows").arg(serverStatement(unordered))) ||
            !query.next())
            refusedWith(QStringLiteral("The database server refused the statement"));
        listing->total = uint64_t(std::max<qlonglong>(0, query.value(0).toLongLong()));
        if (!query.exec(QStringLiteral("fetch forward %1 from %2").arg(kFirstRecords).arg(listing->cursor)))
            refusedWith(QStringLiteral("Reading the rows from the database server failed"));
        const std::vector<TFieldDef> defs =
            fieldDefsOf(query.record(), fromTable, onlyTable, keyColumn, listing->keyField);
        listing->fieldCount = defs.size();
        target.setFieldDefs(defs);
        target.reserveRecords(int(std::min<uint64_t>(listing->total, kFirstRecords)));
        try {
            appendRows(query, listing->keyField, listing->fieldCount, listing->given, target);
        } catch (const EDatabaseError&) {
            query.finish();
            rollBack();
            throw;
        }
    }
    if (listing->given >= listing->total) {
        // Every row came at once: the cursor goes with the transaction.
        listing->open = false;
        QSqlQuery end(db);
        if (!end.exec(QStringLiteral("rollback")))
            failOn(QStringLiteral("The database server refused the statement"), end.lastError());
        return;
    }
    PGconn* session = postgresSessionOf(db);
    if (session)
        while (PGresult* left = PQgetResult(session)) PQclear(left);
    if (!session || !PQsendQuery(session, "commit")) {
        const QString reason = session ? QString::fromUtf8(PQerrorMessage(session)) : QString();
        rollBack();
        fail(QStringLiteral("Reading the rows from the database server failed"), reason,
             !session || PQstatus(session) != CONNECTION_OK);
    }
    m_listingCommitRunning = true;
    m_committingListing = listing.get();
    const std::size_t total = std::size_t(listing->total);
    target.setRecordsInSteps(total, std::move(listing));
}

void ServerProvider::readRecords(TagWalk& rest, std::size_t count, RowTarget& target)
{
    auto* listing = dynamic_cast<HeldListing*>(&rest);
    if (listing) awaitListingCommit();
    if (listing && !listing->refused.isEmpty())
        fail(QStringLiteral("The rest of the records cannot be read (read the list again): the database server did "
                            "not keep them"),
             listing->refused, m_connectionLost);
    if (!listing || !listing->open) throw EDatabaseError(QStringLiteral("The records were all read already"));
    const std::shared_ptr<ServerProvider*> owner = listing->provider.lock();
    if (!owner || *owner != this || listing->session != m_session)
        throw EDatabaseError(QStringLiteral("The rest of the records cannot be read: the session with the database "
                                            "server that listed them has ended; read the list again"));
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("fetch forward %1 from %2").arg(count).arg(listing->cursor)))
        failOn(QStringLiteral("Reading the rows from the database server failed"), query.lastError());
    const uint64_t before = listing->given;
    appendRows(query, listing->keyField, listing->fieldCount, listing->given, target);
    query.finish();
    if (listing->given >= listing->total || listing->given - before < count) closeListing(*listing);
}

void ServerProvider::closeListing(HeldListing& listing)
{
    if (m_committingListing == &listing) m_committingListing = nullptr;
    if (!listing.open) return;
    listing.open = false;
    // A cursor of an ended session went with it.
    if (listing.session != m_session || m_connectionLost) return;
    QSqlDatabase db = database();
    if (!db.isOpen()) return;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("close %1").arg(listing.cursor)))
        logConnectionEvent(QStringLiteral("The database server did not close a listing's cursor: ") +
                           scrubbed(query.lastError().text()));
}

int64_t ServerProvider::execute(const QString& statement, const sql::ParameterValues& parameters)
{
    QSqlQuery query(database());
    if (!runStatement(query, statement, parameters))
        failOn(QStringLiteral("The database server refused the statement"), query.lastError());
    return query.numRowsAffected();
}

void ServerProvider::updateRow(const QString& table, uint64_t tag,
                               const std::vector<std::pair<QString, base::Value>>& columns)
{
    const QString keyColumn = keyColumnOf(table);
    if (keyColumn.isEmpty() || (tag & kNoRow))
        throw EDatabaseError(QStringLiteral("Rows of '%1' cannot be changed here: the query does not show the "
                                            "table's primary key (one whole-number column)")
                                 .arg(table));
    if (columns.empty()) return;
    QSqlDatabase db = database();
    QString statement = QStringLiteral("update ") + tableName(table) + QStringLiteral(" set ");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) statement += QStringLiteral(", ");
        statement += db.driver()->escapeIdentifier(columns[i].first, QSqlDriver::FieldName) + QStringLiteral(" = ?");
    }
    statement += QStringLiteral(" where ") + db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName) +
                 QStringLiteral(" = ?");
    QSqlQuery query(db);
    query.prepare(statement);
    for (const auto& column : columns) query.addBindValue(variantOf(column.second));
    query.addBindValue(qlonglong(tag));
    run(query);
    if (query.numRowsAffected() == 0)
        throw EDatabaseError(QStringLiteral("The row to change is no longer in '%1': another user deleted it. "
                                            "Refresh the listing.")
                                 .arg(table));
}

void ServerProvider::deleteRow(const QString& table, uint64_t tag)
{
    const QString keyColumn = keyColumnOf(table);
    if (keyColumn.isEmpty() || (tag & kNoRow))
        throw EDatabaseError(QStringLiteral("Rows of '%1' cannot be deleted here: the query does not show the "
                                            "table's primary key (one whole-number column)")
                                 .arg(table));
    QSqlDatabase db = database();
    const QString statement = QStringLiteral("delete from ") + tableName(table) + QStringLiteral(" where ") +
                              db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName) + QStringLiteral(" = ?");
    QSqlQuery query(db);
    query.prepare(statement);
    query.addBindValue(qlonglong(tag));
    run(query);
    // The operator asked to delete the entry shown: one that another user
    // deleted meanwhile is reported, as an Access file reports it, so that
    // the listing is read again.
    if (query.numRowsAffected() == 0)
        throw EDatabaseError(QStringLiteral("The row to delete is no longer in '%1': another user deleted it. "
                                            "Refresh the listing.")
                                 .arg(table));
}

void ServerProvider::checkConnection()
{
    // No statement asks every ODBC data source alike; a session known lost is reported.
    if (!isPostgres()) {
        if (m_connectionLost) throw EDatabaseError(QStringLiteral("The connection to the ODBC data source was lost"));
        return;
    }
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("select 1")))
        fail(QStringLiteral("The database server does not answer"), query.lastError().text(), true);
}

void ServerProvider::beginTransaction()
{
    QSqlDatabase db = database();
    m_transactionId = 0;
    if (!db.transaction()) fail(QStringLiteral("The database server did not start a transaction"), db.lastError().text(),
                                saysConnectionLost(db.lastError()));
    if (!isPostgres()) return;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select txid_current()")) || !query.next()) {
        const QSqlError error = query.lastError();
        db.rollback();
        fail(QStringLiteral("The database server did not start a transaction"), error.text(), saysConnectionLost(error));
    }
    m_transactionId = query.value(0).toLongLong();
}

void ServerProvider::commitTransaction()
{
    QSqlDatabase db = database();
    const qint64 transaction = std::exchange(m_transactionId, 0);
    if (db.commit()) return;
    const QSqlError error = db.lastError();
    if (!saysConnectionLost(error))
        fail(QStringLiteral("The database server did not commit the transaction"), error.text(), false);
    m_connectionLost = true;
    const QString reason = scrubbed(error.text());
    logConnectionEvent(QStringLiteral("The connection to the database server was lost while a transaction was committed: ") +
                       reason);
    switch (transaction != 0 ? outcomeOfLostCommit(transaction) : Outcome::Unknown) {
    case Outcome::Committed:
        logConnectionEvent(QStringLiteral("The server says it committed the transaction"));
        return;
    case Outcome::Aborted:
        logConnectionEvent(QStringLiteral("The server says it did not commit the transaction"));
        throw EDatabaseError(QStringLiteral("The connection to the database server was lost while the changes were "
                                            "committed, and the server did not commit them: nothing was saved (%1)")
                                 .arg(reason));
    case Outcome::Unknown:
        break;
    }
    throw ECommitInDoubt(QStringLiteral("The connection to the database server was lost while the changes were "
                                        "committed, and the server could not be asked whether it committed them (%1)")
                             .arg(reason));
}

ServerProvider::Outcome ServerProvider::outcomeOfLostCommit(qint64 transaction)
{
    QSqlDatabase db = database();
    db.close();
    ++m_session;
    if (!db.open()) {
        logConnectionEvent(QStringLiteral("Cannot ask the database server what became of the transaction: ") +
                           scrubbed(db.lastError().text()));
        return Outcome::Unknown;
    }
    m_connectionLost = false;
    auto ask = [&](const QString& statement, QString& answer) {
        QSqlQuery query(db);
        if (query.exec(statement) && query.next()) {
            answer = query.value(0).toString();
            return true;
        }
        logConnectionEvent(QStringLiteral("Cannot ask the database server what became of the transaction: ") +
                           scrubbed(query.lastError().text()));
        if (saysConnectionLost(query.lastError())) m_connectionLost = true;
        return false;
    };
    // A server that went down before its log held anything of the
    // transaction does not know its id at all (past the next id it gives
    // out): its commit never reached the log, so it was not committed.
    QString next;
    if (!ask(QStringLiteral("select txid_snapshot_xmax(txid_current_snapshot())"), next)) return Outcome::Unknown;
    if (transaction >= next.toLongLong()) return Outcome::Aborted;
    // A session the server has not noticed is gone yet may still hold the
    // transaction for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QString status;
        if (!ask(QStringLiteral("select txid_status(%1)").arg(transaction), status)) return Outcome::Unknown;
        if (status == QLatin1String("committed")) return Outcome::Committed;
        if (status == QLatin1String("aborted")) return Outcome::Aborted;
        if (status != QLatin1String("in progress")) return Outcome::Unknown; // too old for the server to tell
        QThread::msleep(100);
    }
    return Outcome::Unknown;
}

void ServerProvider::rollbackTransaction()
{
    m_transactionId = 0;
    QSqlDatabase db = database();
    if (!db.rollback()) fail(QStringLiteral("The database server did not roll the transaction back"),
                             db.lastError().text(), saysConnectionLost(db.lastError()));
}

bool ServerProvider::isConnectionFault(const std::exception&) const
{
    return m_connectionLost;
}
