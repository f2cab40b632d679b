/*
 * Decides when a browser page may go and when it is deleted. A close request gathers listeners,
 * and the page's agreement, its refusal, the time-out or the end of its renderer answers them
 * together through answerClose(). Deletion is a separate step: it needs both the closed mark and a
 * hold count of zero, so close() and release() each check for it. PageHold keeps one hold for its
 * own lifetime and tells afterwards what the page lost meanwhile.
 */
#include "pagelife.h"

#include "twebbrowser.h"

#include <QDialog>

PageLife::PageLife(TWebBrowser *browser)
    : QObject(browser)
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(AnswerTimeoutMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { answerClose(true); });
}

PageLife *PageLife::of(TWebBrowser *browser)
{
    if (!browser)
        return nullptr;
    if (auto *life = browser->findChild<PageLife *>(QString(), Qt::FindDirectChildrenOnly))
        return life;
    return new PageLife(browser);
}

TWebBrowser *PageLife::browser() const
{
    return static_cast<TWebBrowser *>(parent());
}

void PageLife::release()
{
    Q_ASSERT(m_holds > 0);
    --m_holds;
    deleteIfFree();
}

void PageLife::close(Deletion deletion)
{
    if (m_closed)
        return;
    // Set before the dialogs are dismissed: code that resumes when its dialog is rejected already
    // finds the page closed, and a nested close() returns at once.
    m_closed = true;
    m_deletion = deletion;
    m_closeTimer.stop();
    dismissDialogs();
    deleteIfFree();
}

void PageLife::rendererEnded()
{
    ++m_rendererEnds;
    dismissDialogs();
    // A page without a renderer has nothing left to ask.
    m_closeOutstanding = false;
    answerClose(true);
}

void PageLife::dismissDialogs()
{
    const auto dialogs = browser()->findChildren<QDialog *>();
    for (QDialog *dialog : dialogs) {
        if (dialog->isVisible())
            dialog->reject();
    }
}

void PageLife::deleteIfFree()
{
    // Later, and from the event loop: whoever closed the page may be running inside it.
    if (m_closed && m_holds == 0 && m_deletion == Deletion::WhenFree) {
        if (QWidget *page = browser()->parentWidget())
            page->deleteLater();
        else
            browser()->deleteLater();
    }
}

void PageLife::askToClose(std::function<void(bool mayGo)> answer,
                          const std::function<void()> &send)
{
    // Read before the append, which makes isAskedToClose() true; read afterwards, send() would
    // never run.
    const bool waiting = isAskedToClose();
    m_closeListeners.append(std::move(answer));
    if (waiting)
        return;
    // The flag and the clock are set before send(), so an answer that arrives inside send() is
    // still recognised and stops the clock.
    m_closeOutstanding = true;
    // A page that is asking the user already is not hanging: the clock starts once it is done.
    if (!m_questionOpen)
        m_closeTimer.start();
    send();
}

bool PageLife::closeAgreed()
{
    // After a time-out the flag is still set: an agreement at 5000 ms finds no listeners left, yet
    // returns true.
    if (!m_closeOutstanding)
        return false;
    m_closeOutstanding = false;
    answerClose(true);
    return true;
}

bool PageLife::questionStarted()
{
    m_questionOpen = true;
    m_closeTimer.stop();
    return isAskedToClose();
}

void PageLife::questionAnswered(bool leave, bool forClose)
{
    m_questionOpen = false;
    if (forClose && !leave) {
        // The engine answers a refused close with nothing more.
        m_closeOutstanding = false;
        answerClose(false);
        return;
    }
    if (isAskedToClose() && !m_closed)
        m_closeTimer.start();
}

void PageLife::answerClose(bool mayGo)
{
    m_closeTimer.stop();
    // Taken out of the member first, so a listener that calls askToClose() starts a new request
    // instead of changing the list being walked.
    const auto listeners = std::move(m_closeListeners);
    m_closeListeners.clear();
    for (const auto &listener : listeners)
        listener(mayGo);
}

PageHold::PageHold(TWebBrowser *browser)
    : m_life(PageLife::of(browser))
    , m_hadPage(browser != nullptr)
{
    if (m_life) {
        m_life->hold();
        m_rendererEnds = m_life->rendererEnds();
    }
}

PageHold::PageHold(PageHold &&other) noexcept
    : m_life(std::move(other.m_life))
    , m_hadPage(other.m_hadPage)
    , m_rendererEnds(other.m_rendererEnds)
{
    // The hold changes owner without a change in the count; a source left pointing at the page
    // would release it a second time.
    other.m_life.clear();
}

PageHold &PageHold::operator=(PageHold &&other) noexcept
{
    if (this != &other) {
        if (m_life)
            m_life->release();
        m_life = std::move(other.m_life);
        other.m_life.clear();
        m_hadPage = other.m_hadPage;
        m_rendererEnds = other.m_rendererEnds;
    }
    return *this;
}

PageHold::~PageHold()
{
    if (m_life)
        m_life->release();
}

TWebBrowser *PageHold::browser() const
{
    return m_life && !m_life->isClosed() ? m_life->browser() : nullptr;
}

PageLife::Loss PageHold::loss() const
{
    if (!m_life)
        return m_hadPage ? PageLife::Loss::Closed : PageLife::Loss::None;
    if (m_life->isClosed())
        return PageLife::Loss::Closed;
    // Held at a count of 2 and now at 3, the renderer ended during the hold; earlier ends don't
    // count.
    return m_life->rendererEnds() != m_rendererEnds ? PageLife::Loss::RendererEnded
                                                    : PageLife::Loss::None;
}
