#pragma once

#include "pages/useraction.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class BrowserPage;
class BrowserPages;
class QSessionManager;

// How the window ends: closed by the user, by a logout (the session manager's commit request) or
// by the program quitting. Every page is asked first, the new-window pages in tab order and the
// main page last, each that asks brought to the front; nothing closes until all have agreed, and
// one that stays keeps every page as it was. Once the window may go, its pages go with it and
// finished() runs, once, however the program ends.
class WindowClosing : public QObject
{
    Q_OBJECT

public:
    // How the window ended: every page agreed (a close, or a logout that let the pages be asked),
    // or the program ends without that (a logout that let nothing be asked, a quit while a
    // question is open).
    enum class End { Agreed, Unasked };

    // finished: what the end of the window does (the page setup, the recovery record); while it
    // runs, the pages are still there.
    WindowClosing(BrowserPages *pages, std::function<void(End)> finished,
                  QObject *parent = nullptr);

    // The window is asked to close: true once every page agreed (or the session's end already
    // did), then the pages go with the window; false when a page stays. It waits for the pages'
    // answers; false when the program quits meanwhile.
    bool mayClose();

    // Asks every page; done(true) once all have agreed, done(false) as soon as one stays. Asked
    // again while it runs, the new request joins it.
    void requestCloseAll(std::function<void(bool agreed)> done);
    // The session is ending. With mayAsk the pages are asked (joining a close that is asking
    // already) and the answer is kept for the close that follows, which then asks nothing;
    // without, nothing is asked and the close that follows asks nothing either. True when the
    // session may end.
    bool endSession(bool mayAsk);
    // The user pressed a key or a mouse button in the window: the logout did not happen, and
    // closing asks again.
    void userActed(UserAction action);
    // The program quits (its aboutToQuit): the window ends without asking.
    void programQuits() { finish(End::Unasked); }

signals:
    // The window goes now, however it ends (every page agreed, or the program quits), while it
    // is still whole: what must not outlast it ends here (a page's fullscreen).
    void windowGoes();

private:
    void commitData(QSessionManager &manager);
    bool agreeToCloseAll();
    void askNext(QList<QPointer<BrowserPage>> queue);
    void answered(bool agreed);
    void finish(End end);

    BrowserPages *m_pages;
    std::function<void(End)> m_finished;
    bool m_done = false;
    bool m_sessionAgreed = false;
    // The session's end let nothing be asked.
    bool m_sessionUnasked = false;
    // Who waits for the close that is asking now.
    QList<std::function<void(bool)>> m_listeners;
    // The page in front when that close began, in front again if the user stays.
    QPointer<BrowserPage> m_activeBefore;
};
