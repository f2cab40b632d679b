#pragma once

#include "pages/useraction.h"
#include "window/keyboardcommands.h"

#include <QObject>

class BrowserPages;
class FullScreen;
class PagePrinter;
class QAction;
class QEvent;
class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;

// The window's input, in one place: every event of the application passes here first (through
// the window's application events), and what happens inside the window is told to whoever needs
// to know that the user is at work (acted). Here too: the program's menu in place of the pages'
// own, the keys of a page's fullscreen, of the find bar and of the window's keyboard commands,
// and Ctrl+wheel zoom. A key that runs one of them never reaches the page.
class WindowInput : public QObject
{
    Q_OBJECT

public:
    // back, forward: the menu's entries, enabled as the toolbar's buttons are.
    struct Parts
    {
        BrowserPages *pages;
        FullScreen *fullScreen;
        PagePrinter *printer;
        QMenu *menu;
        QAction *back;
        QAction *forward;
    };

    WindowInput(QWidget *window, Parts parts);

    // An event on its way to receiver: true when it was handled here and must not be delivered.
    bool filter(QObject *receiver, QEvent *event);
    // The program's menu, unless it shows already.
    void showMenu(const QPoint &globalPos);

signals:
    // The user did something inside the window (told before the window's own keys run).
    void acted(UserAction action);

private:
    bool isInside(const QObject *receiver) const;
    bool keyPressed(const QKeyEvent *key, QWidget *focus);
    // Carries out a keyboard command on the active page; false when it does not apply now.
    bool run(keyboard::Command command, QWidget *focus);

    QWidget *m_window;
    Parts m_parts;
};
