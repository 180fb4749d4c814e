// An LED bar meter: a row of NumDigits segments that light up from the bottom (mdUp) or the left (mdRight) as
// Position rises from Min to Max, in up to three colour zones.
//
// Segment i (0-based, from the bottom or the left) stands for the value v(i) = Min + (Max - Min) * (i + 1) /
// NumDigits, the position at which it comes on: it is lit while Position > Min + (Max - Min) * i / NumDigits.
// Its colour is ColorLED1 while v(i) < StartColor2, ColorLED2 while v(i) < StartColor3, ColorLED3 from there;
// an unlit segment shows a dark shade of its colour (UnlitColor). Segments are separated by lines of
// ColorSeparator. All arithmetic is exact (integers), so a segment's state never depends on rounding.
//
// Every setter clamps its value, keeps Min <= Max and Min <= Position <= Max, and repaints only when something
// changed. Runs on the GUI thread like every widget.
#pragma once

#include <QColor>
#include <QWidget>

enum class TMeterDirection { mdUp, mdRight };
enum class TBevel { bvNone, bvLowered };

class TLEDMeter : public QWidget {
    Q_OBJECT

public:
    explicit TLEDMeter(QWidget* parent = nullptr);

    [[nodiscard]] int NumDigits() const { return m_numDigits; }
    void SetNumDigits(int value);  // at least 1, at most 256
    [[nodiscard]] int Min() const { return m_min; }
    void SetMin(int value);  // at most Max
    [[nodiscard]] int Max() const { return m_max; }
    void SetMax(int value);  // at least Min
    [[nodiscard]] int Position() const { return m_position; }
    void SetPosition(int value);  // clamped into [Min, Max]
    [[nodiscard]] TMeterDirection Direction() const { return m_direction; }
    void SetDirection(TMeterDirection value);
    [[nodiscard]] int StartColor2() const { return m_startColor2; }
    void SetStartColor2(int value);
    [[nodiscard]] int StartColor3() const { return m_startColor3; }
    void SetStartColor3(int value);
    [[nodiscard]] QColor ColorLED1() const { return m_colorLED1; }
    void SetColorLED1(const QColor& value);
    [[nodiscard]] QColor ColorLED2() const { return m_colorLED2; }
    void SetColorLED2(const QColor& value);
    [[nodiscard]] QColor ColorLED3() const { return m_colorLED3; }
    void SetColorLED3(const QColor& value);
    [[nodiscard]] QColor ColorSeparator() const { return m_colorSeparator; }
    void SetColorSeparator(const QColor& value);
    [[nodiscard]] TBevel Bevel() const { return m_bevel; }
    void SetBevel(TBevel value);

    // Whether segment i is lit and the colour of its zone, as described above.
    [[nodiscard]] bool SegmentLit(int index) const;
    // How many segments are lit: they are lit from the first on.
    [[nodiscard]] int LitSegments() const;
    [[nodiscard]] QColor SegmentColor(int index) const;
    // The dark shade in which an unlit segment of that colour is drawn.
    [[nodiscard]] static QColor UnlitColor(const QColor& lit);
    // The rectangle segment i occupies, in widget coordinates.
    [[nodiscard]] QRect SegmentRect(int index) const;

    // The designed size: 17 x (9 per segment + 1) upward, (16 per segment + 1) x 16 to the right.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRect innerRect() const;

    int m_numDigits = 16;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    TMeterDirection m_direction = TMeterDirection::mdUp;
    int m_startColor2 = 60;
    int m_startColor3 = 80;
    QColor m_colorLED1 = Qt::green;
    QColor m_colorLED2 = Qt::yellow;
    QColor m_colorLED3 = Qt::red;
    QColor m_colorSeparator = Qt::black;
    TBevel m_bevel = TBevel::bvNone;
};
