#include "grid/TCanvas.h"

#include <QFontMetrics>

TCanvas::TCanvas(QPainter* painter) : m_painter(painter), m_font(painter->font()) {}

void TCanvas::FillRect(const QRect& rect)
{
    if (m_held && rect.contains(m_held->covered))
        m_held.reset();
    drawHeldText();
    m_painter->fillRect(rect, m_brushColor);
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    drawHeldText();
    textOut(m_painter, {x, y, text, QRect(), m_brushColor, m_fontColor, m_font});
}

void TCanvas::TextOutUnlessCovered(int x, int y, const QString& text, const QRect& covered)
{
    drawHeldText();
    m_held = HeldText{x, y, text, covered, m_brushColor, m_fontColor, m_font};
}

void TCanvas::drawHeldText() const
{
    if (!m_held)
        return;
    const HeldText held = std::move(*m_held);
    m_held.reset();
    textOut(m_painter, held);
}

void TCanvas::textOut(QPainter* painter, const HeldText& text)
{
    const QFontMetrics metrics(text.font);
    painter->fillRect(QRect(text.x, text.y, metrics.horizontalAdvance(text.text), metrics.height()), text.brushColor);
    painter->setFont(text.font);
    painter->setPen(text.fontColor);
    painter->drawText(QPoint(text.x, text.y + metrics.ascent()), text.text);
}

void TCanvas::Draw(int x, int y, const QPixmap& image)
{
    drawHeldText();
    m_painter->drawPixmap(x, y, image);
}

int TCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(m_font).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString& text) const
{
    return QFontMetrics(m_font).boundingRect(text).height();
}
