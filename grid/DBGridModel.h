#pragma once

#include <QAbstractTableModel>

class TDBGrid;

// The grid's rows and columns as an item model: row r is the record at
// position r of the dataset's current order, column c is the grid's column c.
// Values are read from the dataset when asked for; nothing is copied. The
// record count is taken when the rows are reset, so that the view and the
// model agree between a change of the dataset and its notification.
//
// The model shows the records from the first up to the furthest the grid has
// reached, not all of them: the view keeps an item per row in its header, and
// a register of millions must open at the cost of the rows on screen. The
// grid's scroll bar still spans every record; scrolling or moving further
// adds rows, at least doubling them, so that reaching record n costs in
// proportion to n once.
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(TDBGrid* grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Re-reads the record and column counts. Shows at least the first
    // InitialRows records and at least shownRows when there are that many.
    void resetAll(int shownRows = 0);
    // Makes rows up to and including this record exist.
    void showRecordsUpTo(int record);
    // Records of the dataset as of the last reset; rowCount() is those shown.
    int recordCount() const { return m_recordCount; }

    static constexpr int InitialRows = 1024;

    // Row count unchanged, contents changed (re-sorted, values changed).
    void rowsChanged();
    void rowChanged(int row);
    void columnTitleChanged(int column);

private:
    int currentRecordCount() const;

    TDBGrid* m_grid;
    int m_rowCount = 0;
    int m_recordCount = 0;
    int m_columnCount = 0;
};
