/*
 * Keeps the browser pages in the tab row and sees to their coming and going. open() builds a page,
 * notes it in m_made and puts it in the row; pageOpened then lets the watchers connect to its
 * browser. A page leaves through remove(), which takes it out of the row, cuts its signals,
 * announces pageClosed and disposes of it. A close by the user asks the page first and gets there
 * through closePage(). m_made outlasts the row, so the destructor also finds closed pages that are
 * still held.
 */
#include "pages/browserpages.h"

#include "pages/tpagecontrol.h"
#include "twebbrowser.h"

using namespace Qt::StringLiterals;

namespace {

const QString MainPageName = u"jasfirst"_s;
const QString MainPageCaption = u"主界面"_s;

} // namespace

BrowserPages::BrowserPages(TPageControl *pageControl, BrowserProfile *profile, Prompts prompts,
                           QObject *parent)
    : QObject(parent)
    , m_pageControl(pageControl)
    , m_profile(profile)
    , m_prompts(std::move(prompts))
{
    connect(m_pageControl, &TPageControl::activePageChanged, this,
            [this] { emit activePageChanged(activePage()); });
    // A double-click on the tabs closes the page in front (its first click brought it there).
    connect(m_pageControl, &TPageControl::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, bool doubleClick) {
                if (button == Qt::LeftButton && doubleClick)
                    requestClose(activePage());
            });
}

QList<BrowserPage *> BrowserPages::pages() const
{
    // The list is a fresh copy, so a caller may take pages out of the row while walking it. The
    // reserved tab is a plain TTabSheet and fails the cast.
    QList<BrowserPage *> pages;
    for (int i = 0; i < m_pageControl->pageCount(); ++i) {
        if (auto *page = qobject_cast<BrowserPage *>(m_pageControl->page(i)))
            pages.append(page);
    }
    return pages;
}

BrowserPage *BrowserPages::activePage() const
{
    return qobject_cast<BrowserPage *>(m_pageControl->activePage());
}

TWebBrowser *BrowserPages::activeBrowser() const
{
    const BrowserPage *page = activePage();
    return page ? page->browser() : nullptr;
}

void BrowserPages::setActivePage(BrowserPage *page)
{
    m_pageControl->setActivePage(page);
}

void BrowserPages::reserveMainPage()
{
    if (m_reserved || newtabsheet)
        return;
    m_reserved = new TTabSheet;
    m_reserved->setCaption(MainPageCaption);
    // The engine's view shows white until the page draws.
    m_reserved->setAutoFillBackground(true);
    QPalette palette = m_reserved->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_reserved->setPalette(palette);
    m_pageControl->addPage(m_reserved);
}

BrowserPage *BrowserPages::open(BrowserPage::Kind kind)
{
    Q_ASSERT(m_profile);
    auto *page = new BrowserPage(kind, m_profile, m_prompts);
    // Pages deleted since the last call are null by now; dropping them keeps the list from growing
    // with every page opened.
    m_made.removeAll(nullptr);
    m_made.append(page);
    page->setAnswerTimeout(m_answerTimeoutMs);
    // The content's own window.close(): a new-window page closes like the window it stands for.
    connect(page, &BrowserPage::closingItself, this, [this, page] { closePage(page); });
    m_pageControl->addPage(page);
    return page;
}

BrowserPage *BrowserPages::openMainPage(const QString &address)
{
    m_pageControl->setEnabled(true);
    if (newtabsheet)
        remove(newtabsheet);

    newtabsheet = open(BrowserPage::Kind::Main);
    newtabsheet->setObjectName(MainPageName);
    webbrowser1 = newtabsheet->browser();
    m_pageControl->setActivePage(newtabsheet);
    // In the reserved tab's place, within this turn: no frame shows the row without it.
    if (m_reserved) {
        m_pageControl->removePage(m_reserved);
        delete m_reserved;
    }
    // Announced before Navigate(), so the watchers are already connected when the first load sends
    // its signals.
    emit pageOpened(newtabsheet);
    webbrowser1->Navigate(address);
    newtabsheet->setCaption(MainPageCaption);
    return newtabsheet;
}

BrowserPage *BrowserPages::openNewWindowPage(Activation activation)
{
    ++sheeti;
    BrowserPage *page = open(BrowserPage::Kind::NewWindow);
    if (activation == Activation::Front)
        m_pageControl->setActivePage(page);
    // The count does not go down when a page closes, so names are not reused: after jasfirst1
    // closes, the next page is jasfirst2.
    page->setObjectName(MainPageName + QString::number(sheeti));
    page->setCaption(u"双击关闭"_s);
    emit pageOpened(page);
    return page;
}

bool BrowserPages::closePage(TTabSheet *sheet)
{
    auto *page = qobject_cast<BrowserPage *>(sheet);
    // A page already out of the row is refused, so a second close cannot run remove() on it again.
    if (!page || page->isMain() || m_pageControl->indexOf(page) < 0)
        return false;
    remove(page);
    return true;
}

BrowserPages::~BrowserPages()
{
    // The window goes: its pages with it, after the watchers; none is left to the page control,
    // and nobody hears of the row emptying.
    m_pageControl->disconnect(this);
    for (BrowserPage *page : pages())
        cutOff(page);
    for (const QPointer<BrowserPage> &page : std::as_const(m_made))
        delete page.data();
}

// The order matters: listeners of pageClosed still get a live page, but one whose browser no
// longer signals the watchers. dispose() comes last because the page may be deleted from then on.
void BrowserPages::remove(BrowserPage *page)
{
    m_pageControl->removePage(page);
    cutOff(page);
    emit pageClosed(page);
    // What waits on it ends first.
    page->dispose();
}

// Cuts the page off from this list, then its browser from the watchers and from the page itself.
// Only contexts registered through watchPages() are covered.
void BrowserPages::cutOff(BrowserPage *page)
{
    page->disconnect(this);
    TWebBrowser *browser = page->browser();
    for (const QPointer<QObject> &watcher : std::as_const(m_watchers)) {
        if (watcher)
            browser->disconnect(watcher);
    }
    browser->disconnect(page);
}

void BrowserPages::requestClose(TTabSheet *sheet)
{
    auto *page = qobject_cast<BrowserPage *>(sheet);
    if (!page || page->isMain())
        return;
    // The answer may come after the list or the page is gone, so both are held weakly. closePage()
    // checks the row again, in case the page closed meanwhile.
    page->askToClose([self = QPointer(this), page = QPointer(page)](bool mayGo) {
        if (mayGo && self && page)
            self->closePage(page);
    });
}

void BrowserPages::closeAllWithWindow()
{
    for (BrowserPage *page : pages())
        page->dispose(BrowserPage::Disposal::WithWindow);
}

void BrowserPages::setAnswerTimeout(int ms)
{
    m_answerTimeoutMs = ms;
    for (BrowserPage *page : pages())
        page->setAnswerTimeout(ms);
}

void BrowserPages::watchPages(QObject *context, const std::function<void(BrowserPage *)> &watch)
{
    m_watchers.removeAll(nullptr);
    if (!m_watchers.contains(context))
        m_watchers.append(context);
    // Pages already open are handed over here, later ones by the signal. watch has to connect with
    // context as the receiver, or cutOff() does not find the connection.
    for (BrowserPage *page : pages())
        watch(page);
    connect(this, &BrowserPages::pageOpened, context, watch);
}
