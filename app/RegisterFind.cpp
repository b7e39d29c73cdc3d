#include "app/RegisterFind.h"

#include "ado/TDataSet.h"
#include "ado/TField.h"
#include "base/NameCase.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A backward search walks forward through pieces of this many records: a
// lazily read dataset reads ahead of the index it is asked for, so a walk
// one record back at a time would read each batch again and again.
constexpr int kBackwardPiece = 4096;

// Most searches stop within the first screens of records: those are read
// whole, as the grid reads them. A walk that goes on past this many reads
// the two fields alone, for every record at once (a lazily read dataset
// then reads no whole record it passes).
constexpr int kWholeRecordWalk = 1024;

bool beginsWith(std::u16string_view text, const std::u16string& foldedText)
{
    if (text.size() < foldedText.size()) return false;
    for (std::size_t i = 0; i < foldedText.size(); ++i)
        if (base::NameCase::fold(text[i]) != foldedText[i]) return false;
    return true;
}

bool beginsWith(const base::Value& value, const std::u16string& foldedText)
{
    const auto* text = std::get_if<std::u16string>(&value);
    return text && beginsWith(std::u16string_view(*text), foldedText);
}

bool beginsWith(const std::optional<std::u16string_view>& text, const std::u16string& foldedText)
{
    return text && beginsWith(*text, foldedText);
}

} // namespace

RegisterFind::RegisterFind(const TDataSet& dataSet, const QString& text)
    : m_dataSet(dataSet),
      m_foldedText(base::NameCase::fold(text.trimmed().toStdU16String()))
{
    if (!dataSet.Active()) return;
    m_serial = dataSet.FindField(QStringLiteral("USBKEY_SERIAL"));
    m_userName = dataSet.FindField(QStringLiteral("username"));
}

bool RegisterFind::isEmpty() const
{
    return m_foldedText.empty() || !m_dataSet.Active() || (!m_serial && !m_userName);
}

bool RegisterFind::matches(int index) const
{
    if (m_serial && beginsWith(m_serial->ValueAt(index), m_foldedText)) return true;
    return m_userName && beginsWith(m_userName->ValueAt(index), m_foldedText);
}

bool RegisterFind::matchesInColumns(int index) const
{
    if (!m_columnsRead) {
        std::vector<int> fields;
        if (m_serial) fields.push_back(m_serial->Index());
        if (m_userName) fields.push_back(m_userName->Index());
        m_dataSet.readColumns(fields);
        m_columnsRead = true;
    }
    if (m_serial && beginsWith(m_dataSet.columnTextAt(index, m_serial->Index()), m_foldedText)) return true;
    return m_userName && beginsWith(m_dataSet.columnTextAt(index, m_userName->Index()), m_foldedText);
}

bool RegisterFind::matchesOnWalk(int index, int& walked) const
{
    return ++walked <= kWholeRecordWalk ? matches(index) : matchesInColumns(index);
}

int RegisterFind::next(int from, Direction direction) const
{
    if (isEmpty()) return -1;
    const int count = m_dataSet.RecordCount();
    if (direction == Direction::Forward) {
        if (from < 0 || from >= count) from = -1;
        const int found = firstIn(from + 1, count);
        return found >= 0 ? found : firstIn(0, from + 1);
    }
    if (from < 0 || from >= count) from = count;
    const int found = lastIn(0, from);
    return found >= 0 ? found : lastIn(from, count);
}

int RegisterFind::firstIn(int begin, int end) const
{
    // Another program's change read meanwhile may leave fewer records.
    int walked = 0;
    for (int i = begin; i < std::min(end, m_dataSet.RecordCount()); ++i)
        if (matchesOnWalk(i, walked)) return i;
    return -1;
}

int RegisterFind::lastIn(int begin, int end) const
{
    int walked = 0;
    for (int pieceEnd = end; pieceEnd > begin; pieceEnd -= kBackwardPiece) {
        const int pieceBegin = std::max(begin, pieceEnd - kBackwardPiece);
        int last = -1;
        for (int i = pieceBegin; i < std::min(pieceEnd, m_dataSet.RecordCount()); ++i)
            if (matchesOnWalk(i, walked)) last = i;
        if (last >= 0) return last;
    }
    return -1;
}
