#pragma once

#include "data/ExportText.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QPointer>

#include <compare>


// A multi-line text box for texts as large as the export of every register
// entry. It shows its text straight from the file's bytes and lays out only
// the lines on screen, so a text of a million lines appears at once and is
// held once, at the size of its file. Scrolling, the caret, selecting (keys
// and mouse) and copying work on those bytes.
//
// The first edit (typing, Delete, Backspace, Enter, a paste, an input
// method) hands the text to an ordinary editor, with the caret, the
// selection and the scroll position where they were, and the edit goes on
// there, as do all later ones (undo included). Only an operator who edits
// pays for a whole editable document.
class TMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Shows this text, unedited, from its first line.
    void setExportText(ExportText text);
    void setPlainText(const QString& text);
    void clear();

    // The text as the box holds it now, as its file is written: the bytes
    // shown, or the edited text encoded.
    ExportText exportText() const;
    // The lines separated by LF.
    QString toPlainText() const;
    int blockCount() const;

    // The editor that took the first edit; nullptr while the text is unedited.
    QPlainTextEdit* editor() const { return m_editor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    qsizetype lineCount() const;
    QString lineText(qsizetype line) const;
    int lineHeight() const;
    int linesOnScreen() const;
    int leftMargin() const;
    Position endOfText() const;
    Position positionAt(const QPoint& point) const;
    int columnX(const QString& line, qsizetype column) const;
    qsizetype columnAtX(const QString& line, int x) const;
    void moveCaret(Position to, bool extendSelection);
    bool navigate(QKeyEvent* event);
    QString selectedText() const;
    void updateScrollBars();
    void ensureCaretVisible();
    void beginEditing();
    void forwardToEditor(QEvent* event);
    void selectAll();
    void copy();
    void paste();

    ExportText m_text;
    Position m_caret;
    Position m_anchor;      // the other end of the selection; equal to m_caret without one
    qsizetype m_wantedX = -1; // the caret's x kept over up and down moves
    mutable int m_widest = 0; // pixels of the widest line known
    QPointer<QPlainTextEdit> m_editor;
    bool m_forwarding = false;
};
