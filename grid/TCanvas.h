#pragma once

#include "grid/TColor.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRect>

#include <optional>

// The drawing surface a grid hands to its cell-paint hook: a brush colour
// for fills and text backgrounds, a font with its colour, and the few
// operations the hook needs. Valid only while the grid paints.
class TCanvas {
public:
    explicit TCanvas(QPainter* painter);

    // For drawing of one's own; what the canvas held back is drawn first.
    QPainter* Painter() const
    {
        drawHeldText();
        return m_painter;
    }

    QColor BrushColor() const { return m_brushColor; }
    void setBrushColor(const QColor& color) { m_brushColor = color; }
    void setBrushColor(TColor color) { m_brushColor = ColorToQColor(color); }

    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color) { m_fontColor = color; }
    void setFontColor(TColor color) { m_fontColor = ColorToQColor(color); }

    const QFont& Font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

    void FillRect(const QRect& rect);
    // Writes text with the top-left corner of its line at (x, y), on a
    // background of the brush colour.
    void TextOut(int x, int y, const QString& text);
    // Draws an image opaque with its top-left corner at (x, y).
    void Draw(int x, int y, const QPixmap& image);

    // TextOut held back until the next drawing on the canvas, and dropped
    // when that drawing is a fill of the whole of `covered`, which hides it:
    // the grid's default painting of a cell, which a paint hook mostly paints
    // over (shaping text is most of what painting a grid costs).
    void TextOutUnlessCovered(int x, int y, const QString& text, const QRect& covered);
    // Draws what is held back.
    void drawHeldText() const;

    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

private:
    struct HeldText {
        int x = 0, y = 0;
        QString text;
        QRect covered;
        QColor brushColor, fontColor;
        QFont font;
    };
    static void textOut(QPainter* painter, const HeldText& text);

    QPainter* m_painter;
    mutable std::optional<HeldText> m_held;
    QColor m_brushColor = Qt::white;
    QColor m_fontColor = Qt::black;
    QFont m_font;
};
