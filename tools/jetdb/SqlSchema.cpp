#include "SqlSchema.h"

#include "jet/Format.h"
#include "jet/PropertyMap.h"

namespace jetdb {

std::string SqlSchema::shown(const std::string& text)
{
    std::string out;
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (out.size() > 80) {
        std::size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

SqlSchema::SqlSchema(jet::Database& db, const std::vector<std::string>& names, const SqlDialect& dialect)
{
    auto quoted = [&](const std::string& name) { return dialect.identifier(name); };
    // Tables first: an index or sequence never takes a table's name.
    base::NameScope relations(dialect.relationNames());
    const SqlDialect::RelationName relation = [&](const std::string& wanted) {
        std::string name = relations.take(wanted);
        m_relations.push_back(name);
        return name;
    };
    auto noteRename = [&](const base::NameScope& scope, const std::string& what, const std::string& wanted,
                          const std::string& given) {
        if (given != scope.unchanged(wanted)) m_renamed.push_back(what + " is \"" + shown(given) + "\" in the database");
    };
    for (const std::string& name : names) {
        Table table;
        table.fileName = db.table(name).def().name;
        table.name = relation(table.fileName);
        noteRename(relations, "table '" + shown(table.fileName) + "'", table.fileName, table.name);
        m_tables.push_back(std::move(table));
    }

    for (Table& server : m_tables) {
        const jet::TableDef& def = db.table(server.fileName).def();
        const jet::PropertyMap& properties = db.properties(server.fileName);
        const std::string where = "table '" + shown(def.name) + "'";
        base::NameScope columns(dialect.columnNames());
        for (const jet::ColumnDef& column : def.columns) {
            server.columns.push_back(columns.take(column.utf8Name));
            noteRename(columns, "column '" + shown(column.utf8Name) + "' of " + where, column.utf8Name, server.columns.back());
        }
        auto at = [&](const jet::IndexColumn& key) -> std::ptrdiff_t {
            const jet::ColumnDef* column = def.columnByNumber(key.columnNumber);
            return column ? column - def.columns.data() : -1;
        };

        // The autonumber, and whether it is the whole primary key (or the table has none).
        std::ptrdiff_t autonumber = -1;
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (def.columns[i].flags & jet::kColumnAutoLong && autonumber < 0) autonumber = std::ptrdiff_t(i);
        std::vector<std::ptrdiff_t> primary;
        for (const jet::LogicalIndex& index : def.indexes)
            if (index.isPrimaryKey())
                for (const jet::IndexColumn& key : def.realIndexes[index.realIndex].columns)
                    if (at(key) >= 0) primary.push_back(at(key));
        const SqlDialect::Autonumber standing =
            autonumber < 0                                          ? SqlDialect::Autonumber::None
            : primary.empty() || primary == std::vector{autonumber} ? SqlDialect::Autonumber::IsTheKey
                                                                    : SqlDialect::Autonumber::Apart;

        std::string create = "create table " + quoted(server.name) + " (";
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const jet::ColumnDef& column = def.columns[i];
            create += i == 0 ? "\n  " : ",\n  ";
            create += quoted(server.columns[i]) + " ";
            const bool isAutonumber = std::ptrdiff_t(i) == autonumber;
            if (isAutonumber) create += dialect.autonumberColumn(server.name, server.columns[i], relation);
            else create += dialect.columnType(def, column);
            std::string defaultValue;
            if (const jet::Property* property = properties.find(column.utf8Name, "DefaultValue"); property && !isAutonumber) {
                const std::string expression = jet::toUtf8(property->text());
                const AccessDefault value = AccessDefault::read(expression, column.type);
                std::string refusal = value.refusal;
                if (refusal.empty()) defaultValue = dialect.defaultExpression(value, column, refusal);
                if (!refusal.empty())
                    m_warnings.push_back(where + ", column '" + shown(column.utf8Name) + "': its default value '" +
                                         shown(expression) + "' is left out in the database: " + refusal);
            }
            if (column.type == jet::ColumnType::Boolean && defaultValue.empty()) defaultValue = dialect.booleanDefault();
            if (!defaultValue.empty()) create += " default " + defaultValue;
            if (column.type == jet::ColumnType::Boolean || (!(column.flags & jet::kColumnNullable) && !isAutonumber))
                create += " not null";
        }

        base::NameScope perTable(dialect.indexNames());
        if (!dialect.reservedIndexName().empty()) perTable.take(dialect.reservedIndexName());
        bool autonumberIndexed = false;
        std::vector<std::string> indexes;
        for (const jet::LogicalIndex& index : def.indexes) {
            if (index.isForeignKey()) continue;
            const jet::RealIndex& real = def.realIndexes[index.realIndex];
            std::string keyColumns, keyNames;
            for (const jet::IndexColumn& key : real.columns) {
                const std::ptrdiff_t column = at(key);
                if (column < 0) continue;
                if (keyColumns.empty() && column == autonumber) autonumberIndexed = true;
                if (!keyColumns.empty()) keyColumns += ", ", keyNames += ", ";
                const std::string name = dialect.keyColumn(quoted(server.columns[std::size_t(column)]), def, def.columns[std::size_t(column)]);
                keyColumns += name + (key.ascending ? "" : " desc");
                keyNames += name;
            }
            if (keyColumns.empty()) continue;
            if (index.isPrimaryKey()) {
                // A key constraint has no order of its own.
                const std::string key = dialect.primaryKey(server.name, keyNames, standing, relation);
                if (!key.empty()) create += ",\n  " + key;
                continue;
            }
            std::string indexName;
            if (dialect.indexNamesPerTable()) {
                indexName = perTable.take(index.utf8Name);
                noteRename(perTable, "index '" + shown(index.utf8Name) + "' of " + where, index.utf8Name, indexName);
            } else {
                // Index names are unique per database there, per table in Access.
                indexName = relation(server.name + "_" + index.utf8Name);
                noteRename(relations, "index '" + shown(index.utf8Name) + "' of " + where, def.name + "_" + index.utf8Name,
                           indexName);
            }
            indexes.push_back(std::string(real.isUnique() ? "create unique index " : "create index ") + quoted(indexName) +
                              " on " + quoted(server.name) + " (" + keyColumns + ")");
        }
        if (autonumber >= 0 && !autonumberIndexed) {
            const std::string key = dialect.autonumberIndex(quoted(server.columns[std::size_t(autonumber)]));
            if (!key.empty()) create += ",\n  " + key;
        }
        create += "\n)" + dialect.tableOptions();
        server.statements.push_back(create);
        server.statements.insert(server.statements.end(), indexes.begin(), indexes.end());
    }
}

} // namespace jetdb
