/*
 * Shows a row of text panels as sunken labels in a status bar. setPanels replaces the whole row;
 * the text and width calls then reach a panel by its position. The labels and the widths asked for
 * are kept in two lists under the same index, so both must grow and empty together.
 */
#include "tstatusbar.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
}

void TStatusBar::setPanels(const QList<Panel> &panels)
{
    qDeleteAll(m_panels);
    m_panels.clear();
    m_widths.clear();
    for (const Panel &spec : panels) {
        auto *label = new QLabel(spec.text, this);
        label->setObjectName(objectName() + QStringLiteral("_panel")
                             + QString::number(m_panels.size()));
        label->setAlignment(spec.alignment | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        const bool last = m_panels.size() == panels.size() - 1;
        addWidget(label, last ? 1 : 0);
        m_panels.append(label);
        // Makes the entry that setPanelWidth overwrites by index on the next line; -1 never stays,
        // as widths are raised to at least 0.
        m_widths.append(-1);
        setPanelWidth(int(m_panels.size()) - 1, spec.width);
    }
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
    width = qMax(0, width);
    m_widths[index] = width;
    QLabel *label = m_panels[index];
    // Texts never widen a panel; the last one only starts at its width and stretches.
    label->setMinimumWidth(width);
    label->setMaximumWidth(index == panelCount() - 1 ? QWIDGETSIZE_MAX : width);
}
