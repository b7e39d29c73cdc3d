#include "data/ExportText.h"

#include "data/GbkTextFile.h"
#include "qtcommon/GbkText.h"

#include <algorithm>
#include <cstring>

ExportText::ExportText(QByteArray fileBytes) : m_bytes(std::move(fileBytes))
{
    if (!m_bytes.isEmpty() && !m_bytes.endsWith('\n'))
        m_bytes.append("\r\n");
}

ExportText ExportText::fromText(const QString& text)
{
    QByteArray bytes;
    GbkTextFile::appendLines(text, bytes);
    return ExportText(std::move(bytes));
}

// LF is never part of a two-byte GBK character (trail bytes are 0x40 and
// above), so the bytes split into lines without decoding them.
void ExportText::indexLines() const
{
    if (!m_lineStarts.empty() || m_bytes.isEmpty())
        return;
    const char* const begin = m_bytes.constData();
    const char* const end = begin + m_bytes.size();
    std::vector<qsizetype> starts;
    starts.reserve(std::size_t(m_bytes.size() / 64 + 2));
    starts.push_back(0);
    for (const char* at = begin; at != end;) {
        const void* found = std::memchr(at, '\n', std::size_t(end - at));
        if (!found)
            break;
        at = static_cast<const char*>(found) + 1;
        m_longestLine = std::max(m_longestLine, qsizetype(at - begin) - starts.back());
        starts.push_back(at - begin);
    }
    m_lineStarts = std::move(starts);
}

qsizetype ExportText::lineCount() const
{
    indexLines();
    return m_lineStarts.empty() ? 0 : qsizetype(m_lineStarts.size()) - 1;
}

QByteArrayView ExportText::lineBytes(qsizetype i) const
{
    indexLines();
    const qsizetype start = m_lineStarts[std::size_t(i)];
    qsizetype end = m_lineStarts[std::size_t(i) + 1] - 1; // the LF
    if (end > start && m_bytes[end - 1] == '\r')
        --end;
    return QByteArrayView(m_bytes.constData() + start, end - start);
}

QString ExportText::line(qsizetype i) const
{
    return GbkText::decode(lineBytes(i).toByteArray());
}

qsizetype ExportText::longestLineBytes() const
{
    indexLines();
    return m_longestLine;
}

QString ExportText::toText() const
{
    QString text = GbkText::decode(m_bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}
