/*
 * Lays out a row of labels by hand, with m_panels and m_widths sharing one index. Changes of
 * panels, width or bar size all end in placePanels, which computes every position anew.
 */
#include "window/tstatusbar.h"

#include <QLabel>
#include <QSizeGrip>

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent)
{}

void TStatusBar::setPanels(const QList<Panel> &panels)
{
    qDeleteAll(m_panels);
    m_panels.clear();
    m_widths.clear();
    for (const Panel &panel : panels) {
        auto *label = new QLabel(panel.text, this);
        // The name takes the bar's own objectName, so that must be set before the panels.
        label->setObjectName(objectName() + QStringLiteral("_panel")
                             + QString::number(m_panels.size()));
        label->setAlignment(panel.alignment | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A child added to a parent already visible stays hidden until shown.
        label->show();
        m_panels.append(label);
        m_widths.append(qMax(0, panel.width));
    }
    placePanels();
}

QString TStatusBar::panelText(int index) const
{
    const QLabel *label = panel(index);
    return label ? label->text() : QString();
}

void TStatusBar::setPanelText(int index, const QString &text)
{
    if (QLabel *label = panel(index))
        label->setText(text);
}

void TStatusBar::setPanelWidth(int index, int width)
{
    if (index < 0 || index >= panelCount())
        return;
    m_widths[index] = qMax(0, width);
    placePanels();
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    placePanels();
}

void TStatusBar::placePanels()
{
    const auto *grip = findChild<QSizeGrip *>();
    const int right = width() - (grip && grip->isVisible() ? grip->width() : 0);
    int x = 0;
    for (int i = 0; i < panelCount(); ++i) {
        const bool last = i == panelCount() - 1;
        // With widths 300, 120, 260 and 100, the last panel starts at 686: if right is 940 it gets
        // 254, if right is 700 it keeps its 100 and runs past the edge.
        const int w = last ? qMax(m_widths[i], right - x) : m_widths[i];
        m_panels[i]->setGeometry(x, 1, w, height() - 1);
        x += w + 2;
    }
}
