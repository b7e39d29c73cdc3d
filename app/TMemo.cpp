#include "app/TMemo.h"

#include "qtcommon/WaitCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace {

constexpr int kTopMargin = 2;

// Keys that change the text: the editor takes them.
bool changesText(const QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    const QString text = event->text();
    return !text.isEmpty() && !(event->modifiers() & Qt::ControlModifier) && text.at(0).isPrint();
}

bool inWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBars();
}

TMemo::~TMemo() = default;

void TMemo::setExportText(ExportText text)
{
    if (m_editor) {
        setFocusProxy(nullptr);
        const bool focused = m_editor->hasFocus();
        delete m_editor;
        if (focused)
            setFocus();
    }
    m_text = std::move(text);
    m_caret = m_anchor = {};
    m_wantedX = -1;
    m_widest = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void TMemo::setPlainText(const QString& text)
{
    setExportText(ExportText::fromText(text));
}

void TMemo::clear()
{
    setExportText({});
}

ExportText TMemo::exportText() const
{
    // The raw text keeps every character as typed (plain text would turn
    // no-break spaces into spaces).
    return m_editor ? ExportText::fromText(m_editor->document()->toRawText()) : m_text;
}

QString TMemo::toPlainText() const
{
    return m_editor ? m_editor->toPlainText() : m_text.toText();
}

int TMemo::blockCount() const
{
    return m_editor ? m_editor->blockCount() : int(std::max<qsizetype>(1, lineCount()));
}

// --- layout -------------------------------------------------------------------

qsizetype TMemo::lineCount() const
{
    return m_text.lineCount();
}

QString TMemo::lineText(qsizetype line) const
{
    return line >= 0 && line < lineCount() ? m_text.line(line) : QString();
}

int TMemo::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int TMemo::linesOnScreen() const
{
    return std::max(1, (viewport()->height() - kTopMargin) / lineHeight());
}

int TMemo::leftMargin() const
{
    return 4;
}

TMemo::Position TMemo::endOfText() const
{
    const qsizetype lines = lineCount();
    return lines == 0 ? Position{} : Position{lines - 1, lineText(lines - 1).size()};
}

int TMemo::columnX(const QString& line, qsizetype column) const
{
    return QFontMetrics(font()).horizontalAdvance(line.left(column));
}

TMemo::Position TMemo::positionAt(const QPoint& point) const
{
    const qsizetype lines = lineCount();
    if (lines == 0)
        return {};
    const qsizetype line = std::clamp<qsizetype>(
        verticalScrollBar()->value() + std::max(0, point.y() - kTopMargin) / lineHeight(), 0, lines - 1);
    return {line, columnAtX(lineText(line), point.x() - leftMargin() + horizontalScrollBar()->value())};
}

// The first column whose left edge is at or past x, or the one before when
// that is nearer.
qsizetype TMemo::columnAtX(const QString& line, int x) const
{
    qsizetype low = 0, high = line.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (columnX(line, middle) < x)
            low = middle + 1;
        else
            high = middle;
    }
    if (low > 0 && x - columnX(line, low - 1) < columnX(line, low) - x)
        --low;
    return low;
}

void TMemo::updateScrollBars()
{
    const QFontMetrics metrics(font());
    const int screenLines = linesOnScreen();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, int(std::max<qsizetype>(0, lineCount() - screenLines)));
    vertical->setPageStep(screenLines);
    vertical->setSingleStep(1);
    // Lines not yet shown are judged by their bytes: a byte is about a
    // character's width in the XML (a two-byte character is about two wide).
    const int estimate = int(std::min<qsizetype>(m_text.longestLineBytes() * metrics.averageCharWidth(), 1 << 24));
    const int width = std::max(m_widest, estimate) + 2 * leftMargin();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(metrics.averageCharWidth() * 2);
}

void TMemo::ensureCaretVisible()
{
    QScrollBar* vertical = verticalScrollBar();
    if (m_caret.line < vertical->value())
        vertical->setValue(int(m_caret.line));
    else if (m_caret.line >= vertical->value() + linesOnScreen())
        vertical->setValue(int(m_caret.line) - linesOnScreen() + 1);

    const int x = columnX(lineText(m_caret.line), m_caret.column);
    if (x > m_widest) {
        m_widest = x;
        updateScrollBars();
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const int room = viewport()->width() - 2 * leftMargin();
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - room / 3));
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room + room / 3);
}

// --- painting ---------------------------------------------------------------

void TMemo::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QFontMetrics metrics(font());
    const int height = lineHeight();
    const qsizetype first = verticalScrollBar()->value();
    const int x0 = leftMargin() - horizontalScrollBar()->value();
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    const QColor textColour = palette().color(QPalette::Text);
    int widest = m_widest;
    for (qsizetype line = first; line < lineCount(); ++line) {
        const int y = kTopMargin + int(line - first) * height;
        if (y >= viewport()->height())
            break;
        const QString text = lineText(line);
        const int width = metrics.horizontalAdvance(text);
        widest = std::max(widest, width);
        const QPoint baseline(x0, y + metrics.ascent());
        painter.setPen(textColour);
        painter.drawText(baseline, text);
        if (from != to && line >= from.line && line <= to.line) {
            const int left = line == from.line ? columnX(text, from.column) : 0;
            // A selection that goes on past the line's end takes its break too.
            const int right = line == to.line ? columnX(text, to.column) : width + metrics.horizontalAdvance(u' ');
            const QRect selected(x0 + left, y, right - left, height);
            painter.fillRect(selected, palette().brush(QPalette::Highlight));
            painter.save();
            painter.setClipRect(selected);
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(baseline, text);
            painter.restore();
        }
        if (line == m_caret.line && hasFocus())
            painter.fillRect(QRect(x0 + columnX(text, m_caret.column), y, 1, height), textColour);
    }
    if (widest > m_widest) {
        m_widest = widest;
        QMetaObject::invokeMethod(this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
    }
}

// --- keys and mouse -----------------------------------------------------------

void TMemo::moveCaret(Position to, bool extendSelection)
{
    m_caret = to;
    if (!extendSelection)
        m_anchor = to;
    ensureCaretVisible();
    viewport()->update();
}

bool TMemo::navigate(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    const qsizetype lines = lineCount();
    Position to = m_caret;
    qsizetype lineStep = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        if (to.column > 0)
            --to.column;
        else if (to.line > 0)
            to = {to.line - 1, lineText(to.line - 1).size()};
        break;
    case Qt::Key_Right:
        if (to.column < lineText(to.line).size())
            ++to.column;
        else if (to.line + 1 < lines)
            to = {to.line + 1, 0};
        break;
    case Qt::Key_Home:
        to = control ? Position{} : Position{to.line, 0};
        break;
    case Qt::Key_End:
        to = control ? endOfText() : Position{to.line, lineText(to.line).size()};
        break;
    case Qt::Key_Up:
        lineStep = -1;
        break;
    case Qt::Key_Down:
        lineStep = 1;
        break;
    case Qt::Key_PageUp:
        lineStep = -linesOnScreen();
        break;
    case Qt::Key_PageDown:
        lineStep = linesOnScreen();
        break;
    default:
        return false;
    }
    if (lineStep != 0 && lines > 0) {
        // Up and down keep the caret's x, as far as the lines allow.
        if (m_wantedX < 0)
            m_wantedX = columnX(lineText(m_caret.line), m_caret.column);
        to.line = std::clamp<qsizetype>(m_caret.line + lineStep, 0, lines - 1);
        to.column = columnAtX(lineText(to.line), int(m_wantedX));
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(lineStep));
    } else {
        m_wantedX = -1;
    }
    moveCaret(to, event->modifiers() & Qt::ShiftModifier);
    return true;
}

QString TMemo::selectedText() const
{
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    QString text;
    for (qsizetype line = from.line; line <= to.line && line < lineCount(); ++line) {
        const QString whole = lineText(line);
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : whole.size();
        text += whole.mid(start, end - start);
        if (line != to.line)
            text += u'\n';
    }
    return text;
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (m_editor) {
        forwardToEditor(event);
        return;
    }
    event->accept();
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (navigate(event)) {
    } else if (changesText(event)) {
        beginEditing();
        forwardToEditor(event);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TMemo::inputMethodEvent(QInputMethodEvent* event)
{
    if (!m_editor) {
        if (event->commitString().isEmpty() && event->preeditString().isEmpty())
            return;
        beginEditing();
    }
    forwardToEditor(event);
}

void TMemo::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_wantedX = -1;
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        moveCaret(positionAt(event->position().toPoint()), true);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer.
    const Position at = positionAt(event->position().toPoint());
    const QString text = lineText(at.line);
    qsizetype start = at.column, end = at.column;
    while (start > 0 && inWord(text.at(start - 1))) --start;
    while (end < text.size() && inWord(text.at(end))) ++end;
    m_anchor = {at.line, start};
    m_caret = {at.line, end};
    viewport()->update();
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_editor)
        m_editor->setGeometry(rect());
    updateScrollBars();
}

void TMemo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TMemo::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TMemo::selectAll()
{
    m_anchor = {};
    m_caret = endOfText();
    viewport()->update();
}

void TMemo::copy()
{
    if (m_anchor != m_caret)
        QApplication::clipboard()->setText(selectedText());
}

void TMemo::paste()
{
    beginEditing();
    m_editor->paste();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // The editor's own menu, as far as it applies before the first change;
    // its texts are the editor's, so they come translated alike.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, &TMemo::copy);
    copyAction->setEnabled(m_anchor != m_caret);
    QAction* pasteAction =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Paste"), this, &TMemo::paste);
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, &TMemo::selectAll);
    all->setEnabled(lineCount() > 0);
    menu->popup(event->globalPos());
}

bool TMemo::focusNextPrevChild(bool)
{
    // Tab is text here, as in the editor.
    return false;
}

// --- the first edit -------------------------------------------------------------

void TMemo::beginEditing()
{
    WaitCursor wait;
    auto* editor = new QPlainTextEdit(this);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    editor->setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
    editor->setPlainText(m_text.toText());

    QTextDocument* document = editor->document();
    const auto offset = [document](Position at) {
        const QTextBlock block = document->findBlockByNumber(int(at.line));
        return block.isValid() ? block.position() + int(std::min<qsizetype>(at.column, block.length() - 1)) : 0;
    };
    QTextCursor cursor(document);
    cursor.setPosition(offset(m_anchor));
    cursor.setPosition(offset(m_caret), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->setGeometry(rect());
    editor->show();
    editor->verticalScrollBar()->setValue(verticalScrollBar()->value());
    editor->horizontalScrollBar()->setValue(horizontalScrollBar()->value());

    const bool focused = hasFocus();
    m_editor = editor;
    setFocusProxy(editor);
    if (focused)
        editor->setFocus();
    // The editor holds the text now.
    m_text = {};
    m_widest = 0;
    updateScrollBars();
}

void TMemo::forwardToEditor(QEvent* event)
{
    // An event the editor leaves goes on to its parent, this box: it ends there.
    if (m_forwarding || !m_editor) {
        event->ignore();
        return;
    }
    m_forwarding = true;
    QCoreApplication::sendEvent(m_editor, event);
    m_forwarding = false;
}
