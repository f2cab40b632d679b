#include "pages/browserpage.h"

#include "pages/findbar.h"
#include "prompts/errorreporter.h"
#include "twebbrowser.h"

#include <QAuthenticator>
#include <QDialog>
#include <QLayout>

BrowserPage::BrowserPage(Kind kind, BrowserProfile *profile, const Prompts &prompts)
    : m_kind(kind)
    , m_prompts(prompts)
    , m_browser(new TWebBrowser(profile))
{
    insertControl(m_browser);
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(AnswerTimeoutMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { answerClose(true); });
    connect(m_browser, &TWebBrowser::WindowClosing, this, &BrowserPage::windowClosing);
    connect(m_browser, &TWebBrowser::RendererTerminated, this, &BrowserPage::rendererEnded);
    connectQuestions();
}

BrowserPage::~BrowserPage()
{
    // The browser goes while the page it reports to is whole.
    delete m_browser;
}

BrowserPage *BrowserPage::of(const TWebBrowser *browser)
{
    return browser ? qobject_cast<BrowserPage *>(browser->parentWidget()) : nullptr;
}

FindBar *BrowserPage::openFindBar()
{
    if (!m_findBar) {
        m_findBar = new FindBar(m_browser, this);
        // Under the page.
        layout()->addWidget(m_findBar);
    }
    m_findBar->open();
    return m_findBar;
}

PageSnapshot BrowserPage::save() const
{
    // Still coming back: what it comes back as, not the page it replaces.
    if (m_restoring)
        return {isMain(), m_restoring->address, m_restoring->state, m_browser->answers()};
    return {isMain(), m_browser->url(), m_browser->saveState(), m_browser->answers()};
}

void BrowserPage::restore(const PageSnapshot &saved)
{
    // Into the site's own state once the page has loaded, whichever way it comes back.
    m_browser->putAnswers(saved.answers);
    // Until it has loaded its address, a crash keeps it as it was saved.
    m_restoring = saved;
    const auto loaded = std::make_shared<QMetaObject::Connection>();
    *loaded = connect(m_browser, &TWebBrowser::DownloadComplete, this, [this, loaded] {
        if (m_restoring
            && m_browser->url().adjusted(QUrl::RemoveFragment)
                    != m_restoring->address.adjusted(QUrl::RemoveFragment))
            return;
        m_restoring.reset();
        disconnect(*loaded);
    });
    QTimer::singleShot(RestoreLoadMs, this, [this, loaded] {
        m_restoring.reset();
        disconnect(*loaded);
    });
    if (m_browser->restoreState(saved.state) || !saved.address.isValid())
        return;
    // A state this build cannot read: the page at its address, at least.
    reportErrors([&] { m_browser->Navigate(saved.address.toString()); });
}

bool BrowserPage::isSeen() const
{
    return m_browser->isVisible() && !window()->isMinimized();
}

void BrowserPage::release()
{
    Q_ASSERT(m_holds > 0);
    --m_holds;
    deleteIfFree();
}

void BrowserPage::dispose(Disposal disposal)
{
    if (m_closed)
        return;
    m_closed = true;
    m_disposal = disposal;
    m_closeTimer.stop();
    dismissDialogs();
    deleteIfFree();
}

void BrowserPage::rendererEnded()
{
    ++m_rendererEnds;
    dismissDialogs();
    // A page without a renderer has nothing left to ask.
    m_closeOutstanding = false;
    answerClose(true);
}

void BrowserPage::dismissDialogs()
{
    const auto dialogs = m_browser->findChildren<QDialog *>();
    for (QDialog *dialog : dialogs) {
        if (dialog->isVisible())
            dialog->reject();
    }
}

void BrowserPage::deleteIfFree()
{
    // Later, and from the event loop: whoever closed the page may be running inside it.
    if (m_closed && m_holds == 0 && m_disposal == Disposal::WhenFree)
        deleteLater();
}

void BrowserPage::askToClose(std::function<void(bool mayGo)> answer)
{
    // A page without a renderer has no leave-page handler to run.
    if (m_browser->hasCrashed()) {
        answer(true);
        return;
    }
    const bool waiting = isAskedToClose();
    m_closeListeners.append(std::move(answer));
    if (waiting)
        return;
    m_closeOutstanding = true;
    // A page that is asking the user already is not hanging: the clock starts once it is done.
    if (!m_questionOpen)
        m_closeTimer.start();
    m_browser->RequestClose();
}

void BrowserPage::windowClosing()
{
    // The answer to a close the program asked for.
    if (m_closeOutstanding) {
        m_closeOutstanding = false;
        answerClose(true);
        return;
    }
    emit closingItself();
}

void BrowserPage::answerClose(bool mayGo)
{
    m_closeTimer.stop();
    const auto listeners = std::move(m_closeListeners);
    m_closeListeners.clear();
    for (const auto &listener : listeners)
        listener(mayGo);
}

template<typename Ask>
void BrowserPage::askHeld(Ask &&ask)
{
    const PageHold hold(this);
    ask(static_cast<QWidget *>(m_browser));
}

void BrowserPage::connectQuestions()
{
    connect(m_browser, &TWebBrowser::ScriptAlert, this, [this](const QString &message) {
        askHeld([&](QWidget *parent) { m_prompts.alert(parent, message); });
    });
    connect(m_browser, &TWebBrowser::ScriptConfirm, this,
            [this](const QString &message, bool *accepted) {
                askHeld([&](QWidget *parent) { *accepted = m_prompts.confirm(parent, message); });
            });
    connect(m_browser, &TWebBrowser::ScriptPrompt, this,
            [this](const QString &message, const QString &defaultText, QString *result,
                   bool *accepted) {
                askHeld([&](QWidget *parent) {
                    *accepted = m_prompts.prompt(parent, message, defaultText, result);
                });
            });
    connect(m_browser, &TWebBrowser::LeavePage, this,
            [this](bool *leave) { *leave = askLeavePage(); });
    connect(m_browser, &TWebBrowser::ResendFormRequested, this, [this](bool *resend) {
        const PageHold hold(this);
        const bool agreed = m_prompts.resendForm(m_browser);
        // A page that went, or lost its renderer, meanwhile sends nothing.
        *resend = agreed && hold.loss() == Loss::None;
    });
    connect(m_browser, &TWebBrowser::ChooseFiles, this,
            [this](bool multiple, const QStringList &mimeTypes, QStringList *files) {
                askHeld([&](QWidget *parent) {
                    *files = m_prompts.chooseFiles(parent, multiple, mimeTypes);
                });
            });
    connect(m_browser, &TWebBrowser::AuthenticationRequired, this, &BrowserPage::signIn);
    connect(m_browser, &TWebBrowser::ExternalSchemeRequested, this,
            [this](const QUrl &url, bool *open) { *open = askExternalScheme(url); });
}

bool BrowserPage::askExternalScheme(const QUrl &url)
{
    // Only the page the user sees and clicked in; a page behind asks nothing, nor one whose
    // question was cancelled since it last loaded.
    const TPageControl *control = pageControl();
    if (m_closed || !control || control->activePage() != this || !isSeen()
        || m_externalRefusedAtLoad == m_browser->loadCount())
        return false;
    const PageHold hold(this);
    const bool agreed = m_prompts.openExternal(m_browser, url, m_browser->url());
    if (hold.loss() != Loss::None)
        return false;
    if (!agreed)
        m_externalRefusedAtLoad = m_browser->loadCount();
    return agreed;
}

bool BrowserPage::askLeavePage()
{
    const QPointer<BrowserPage> self(this);
    // The answer counts for a close only if that close was asked before the question came, never
    // for a navigation's question.
    const bool forClose = isAskedToClose();
    m_questionOpen = true;
    m_closeTimer.stop();
    // The user sees what is at stake.
    if (TPageControl *control = pageControl())
        control->setActivePage(this);
    bool leave = false;
    askHeld([&](QWidget *parent) { leave = m_prompts.leavePage(parent); });
    if (!self)
        return leave;
    m_questionOpen = false;
    if (forClose && !leave) {
        // The engine answers a refused close with nothing more.
        m_closeOutstanding = false;
        answerClose(false);
    } else if (isAskedToClose() && !m_closed) {
        m_closeTimer.start();
    }
    return leave;
}

void BrowserPage::signIn(const QUrl &url, QAuthenticator *authenticator, const QString &proxyHost)
{
    const QString realm =
            authenticator->realm().isEmpty() ? QString() : tr("（%1）").arg(authenticator->realm());
    const QString prompt = proxyHost.isEmpty()
            ? tr("网站 %1 要求登录%2。").arg(url.host(), realm)
            : tr("代理服务器 %1 要求登录%2。").arg(proxyHost, realm);
    QString user = authenticator->user();
    QString password;
    bool accepted = false;
    askHeld([&](QWidget *parent) {
        accepted = m_prompts.signIn(parent, prompt, &user, &password);
    });
    if (accepted) {
        authenticator->setUser(user);
        authenticator->setPassword(password);
    } else {
        // A null authenticator tells the engine the user declined.
        *authenticator = QAuthenticator();
    }
}

PageHold::PageHold(BrowserPage *page)
    : m_page(page)
    , m_hadPage(page != nullptr)
{
    if (m_page) {
        m_page->hold();
        m_rendererEnds = m_page->rendererEnds();
    }
}

PageHold::PageHold(PageHold &&other) noexcept
    : m_page(std::move(other.m_page))
    , m_hadPage(other.m_hadPage)
    , m_rendererEnds(other.m_rendererEnds)
{
    other.m_page.clear();
}

PageHold &PageHold::operator=(PageHold &&other) noexcept
{
    if (this != &other) {
        if (m_page)
            m_page->release();
        m_page = std::move(other.m_page);
        other.m_page.clear();
        m_hadPage = other.m_hadPage;
        m_rendererEnds = other.m_rendererEnds;
    }
    return *this;
}

PageHold::~PageHold()
{
    if (m_page)
        m_page->release();
}

BrowserPage *PageHold::page() const
{
    return m_page && !m_page->isClosed() ? m_page.data() : nullptr;
}

TWebBrowser *PageHold::browser() const
{
    const BrowserPage *held = page();
    return held ? held->browser() : nullptr;
}

BrowserPage::Loss PageHold::loss() const
{
    if (!m_page)
        return m_hadPage ? BrowserPage::Loss::Closed : BrowserPage::Loss::None;
    if (m_page->isClosed())
        return BrowserPage::Loss::Closed;
    return m_page->rendererEnds() != m_rendererEnds ? BrowserPage::Loss::RendererEnded
                                                    : BrowserPage::Loss::None;
}
