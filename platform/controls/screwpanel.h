// A raised panel, like the front plate of a rack unit, with a screw head drawn in each corner. Children are
// placed by absolute coordinates (no layout), as on a designed form.
//
// Margin is the gap in pixels between the panel's frame and a screw; ScrewSize sets the screw head's diameter,
// 4 + 2 * ScrewSize pixels. Setters clamp to sensible values and repaint only on a change.
#pragma once

#include <QFrame>

class TScrewPanel : public QFrame {
    Q_OBJECT

public:
    explicit TScrewPanel(QWidget* parent = nullptr);

    [[nodiscard]] bool ShowScrews() const { return m_showScrews; }
    void SetShowScrews(bool value);
    [[nodiscard]] int Margin() const { return m_margin; }
    void SetMargin(int value);  // 0 to 50
    [[nodiscard]] int ScrewSize() const { return m_screwSize; }
    void SetScrewSize(int value);  // 0 to 20

    // Where the screw heads sit: top left, top right, bottom left, bottom right.
    [[nodiscard]] QList<QRect> ScrewRects() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showScrews = true;
    int m_margin = 2;
    int m_screwSize = 2;
};
