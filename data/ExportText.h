#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The export text as its file holds it: GBK bytes, every line ended by
// CR LF, the last one included. A large export is built, shown and saved in
// this form, so that it is held once, at the size of its file, and never as
// a second text of twice that size. Lines are decoded only when asked for
// (the text box shows a screenful).
//
// Characters that GBK lacks are already numeric character references here
// (&#x20AC;), as the file has them.
class ExportText {
public:
    ExportText() = default;
    // Bytes as a file holds them; a last line without CR LF is ended.
    explicit ExportText(QByteArray fileBytes);

    // The text of a text box: lines separated by LF, U+2028 or U+2029 (a CR
    // just before one belongs to the break); a final break does not start
    // another line, and an empty text has no lines.
    static ExportText fromText(const QString& text);

    const QByteArray& fileBytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    qsizetype lineCount() const;
    // Line i without its CR LF, decoded; i < lineCount().
    QString line(qsizetype i) const;
    // Its bytes, without the CR LF.
    QByteArrayView lineBytes(qsizetype i) const;
    // The longest line's length in bytes.
    qsizetype longestLineBytes() const;
    // The whole text, lines separated by LF (none after the last).
    QString toText() const;

private:
    void indexLines() const;

    QByteArray m_bytes;
    // Where each line starts, and the end; made on first use (one pass over
    // the bytes, 8 bytes a line).
    mutable std::vector<qsizetype> m_lineStarts;
    mutable qsizetype m_longestLine = 0;
};
