#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Runs a start once the window's first paint is on the screen: the user sees the window first,
// and the start may then hold the GUI thread. A window shown but not painted within the fallback
// (started minimized, on no screen) starts anyway. Nothing runs once the window has closed, nor
// after it is gone (this goes with it).
class AfterFirstPaint : public QObject
{
public:
    static constexpr int FallbackMs = 2000;

    AfterFirstPaint(QWidget *window, std::function<void()> start);

    bool isPending() const { return bool(m_start); }
    // The window closes first: the start never runs.
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run();

    QWidget *m_window;
    std::function<void()> m_start;
    QTimer m_fallback;
};
