#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

// A status bar of fixed panels, each with its own text, alignment and width; the last panel
// runs on to the right edge whatever its width. Panels are placed by hand, left to right: like
// the native control they never make the window wider, they are cut off at its edge.
class TStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    struct Panel
    {
        QString text;
        Qt::Alignment alignment;
        int width;
    };

    explicit TStatusBar(QWidget *parent = nullptr);

    void setPanels(const QList<Panel> &panels);
    int panelCount() const { return int(m_panels.size()); }
    QLabel *panel(int index) const { return m_panels.value(index); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    int panelWidth(int index) const { return m_widths.value(index); }
    void setPanelWidth(int index, int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanels();

    QList<QLabel *> m_panels;
    QList<int> m_widths;
};
