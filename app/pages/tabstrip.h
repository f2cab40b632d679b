#pragma once

#include "pages/tabstripaccessible.h"

#include <QList>
#include <QRect>
#include <QWidget>

class QStyleOptionTab;
class TPageControl;

// Paints the tabs in rows, left to right, wrapping at the strip's width. Like a tab bar, it takes
// keyboard focus with Tab (not with a click) and then moves the active page with the arrow keys.
class TabStrip : public QWidget
{
    Q_OBJECT

public:
    explicit TabStrip(TPageControl *control);
    void relayout();
    QRect rect(int index) const { return m_rects.value(index); }
    int rows() const { return m_rows; }
    int tabAt(const QPoint &pos) const;
    QSize sizeHint() const override { return {0, height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }

    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void returnFocusLater();
    QStyleOptionTab tabOption(int index) const;
    QSize tabSize(int index) const;
    int emptyHeight() const { return fontMetrics().height() + 8; }

    TPageControl *m_control;
    QList<QRect> m_rects;
    int m_rows = 0;
    TabStripReporter m_reporter;
    // Focus came to the strip only because the focused widget went away.
    bool m_focusLent = false;
};
