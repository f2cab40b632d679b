#include "window/windowclosing.h"

#include "pages/browserpages.h"
#include "pages/tpagecontrol.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>

#include <memory>
#include <optional>

WindowClosing::WindowClosing(BrowserPages *pages, std::function<void(End)> finished,
                             QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_finished(std::move(finished))
{
    // Logging out asks the pages, where the desktop lets us ask, and the close that follows does
    // not ask again.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &WindowClosing::commitData);
    // However the program ends normally, the window's end runs; without every page's agreement
    // unless a close got it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowClosing::programQuits);
}

bool WindowClosing::mayClose()
{
    // A page that holds typed answers is asked first; if the user stays, nothing closes.
    if (!agreeToCloseAll())
        return false;
    // Once: a close that joined one already asking is answered with it.
    finish(m_sessionUnasked ? End::Unasked : End::Agreed);
    m_pages->closeAllWithWindow();
    return true;
}

void WindowClosing::userActed(UserAction action)
{
    switch (action) {
    case UserAction::Click:
    case UserAction::Activation:
    case UserAction::Typing:
    case UserAction::Modifier:
        m_sessionAgreed = m_sessionUnasked = false;
        break;
    case UserAction::Pick:
        break;
    }
}

void WindowClosing::commitData(QSessionManager &manager)
{
    const bool agreed = endSession(manager.allowsInteraction());
    manager.release();
    if (!agreed)
        manager.cancel();
}

bool WindowClosing::endSession(bool mayAsk)
{
    // Without leave to ask, a question would hold up the logout for ever.
    m_sessionUnasked = !mayAsk;
    m_sessionAgreed = !mayAsk || agreeToCloseAll();
    return m_sessionAgreed;
}

bool WindowClosing::agreeToCloseAll()
{
    if (m_sessionAgreed)
        return true;
    // Shared with the answer, which may come after this returns (the program quit meanwhile).
    struct Wait
    {
        QEventLoop loop;
        std::optional<bool> agreed;
    };
    auto wait = std::make_shared<Wait>();
    requestCloseAll([wait](bool agreed) {
        wait->agreed = agreed;
        wait->loop.quit();
    });
    // Each page answers from its renderer, or is taken as agreeing after a while.
    if (!wait->agreed)
        wait->loop.exec(QEventLoop::ExcludeUserInputEvents);
    return wait->agreed.value_or(false);
}

void WindowClosing::requestCloseAll(std::function<void(bool agreed)> done)
{
    m_listeners.append(std::move(done));
    // Asking already: this one hears the same answer.
    if (m_listeners.size() > 1)
        return;
    m_activeBefore = m_pages->activePage();
    QList<QPointer<BrowserPage>> queue;
    for (BrowserPage *page : m_pages->pages()) {
        if (!page->isMain())
            queue.append(page);
    }
    if (BrowserPage *main = m_pages->mainPage())
        queue.append(main);
    askNext(queue);
}

void WindowClosing::askNext(QList<QPointer<BrowserPage>> queue)
{
    // Pages that went meanwhile have nothing left to say.
    while (!queue.isEmpty() && (!queue.first() || queue.first()->isClosed()))
        queue.removeFirst();
    if (queue.isEmpty()) {
        answered(true);
        return;
    }
    BrowserPage *page = queue.takeFirst();
    // A page that agrees stays as it is until every page has agreed.
    page->askToClose([self = QPointer(this), queue](bool mayGo) {
        if (!self)
            return;
        if (mayGo)
            self->askNext(queue);
        else
            self->answered(false);
    });
}

void WindowClosing::answered(bool agreed)
{
    if (!agreed && m_activeBefore)
        m_pages->setActivePage(m_activeBefore);
    const auto listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const auto &listener : listeners)
        listener(agreed);
}

void WindowClosing::finish(End end)
{
    if (m_done)
        return;
    m_done = true;
    emit windowGoes();
    m_finished(end);
}
