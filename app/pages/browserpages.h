#pragma once

#include "pages/browserpage.h"
#include "prompts/prompts.h"
#include "twebbrowser.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class BrowserProfile;
class TPageControl;
class TTabSheet;

// The browser pages of the page control, in tab order: the main page, opened once and never
// closed by the user, and the pages new windows become. Which page is active, opening and closing
// pages. Features watch each page (watchPages), and the active page.
//
// A page that leaves the row, or the list itself going, cuts the page's browser off from every
// watcher and from the page: nothing of a page on its way out reaches the window any more. Every
// page dies by the list: later, once nothing holds it, when it closes; with the list when the
// window goes.
class BrowserPages : public QObject
{
    Q_OBJECT

public:
    // Pages open on the profile; without one, none opens until it is given (setProfile).
    BrowserPages(TPageControl *pageControl, BrowserProfile *profile, Prompts prompts,
                 QObject *parent = nullptr);
    ~BrowserPages() override;

    void setProfile(BrowserProfile *profile) { m_profile = profile; }
    // The main page's tab, shown while the engine starts: its caption and the page's background,
    // no page. openMainPage() puts the page in its place.
    void reserveMainPage();

    TPageControl *pageControl() const { return m_pageControl; }
    BrowserPage *mainPage() const { return newtabsheet; }
    TWebBrowser *mainBrowser() const { return webbrowser1; }
    // How many new-window pages were ever opened.
    qint32 newWindowCount() const { return sheeti; }

    // The open pages, in tab order.
    QList<BrowserPage *> pages() const;
    BrowserPage *activePage() const;
    // The browser of the active page, or null when there is none.
    TWebBrowser *activeBrowser() const;
    void setActivePage(BrowserPage *page);

    // Replaces the main page with a new one at the address, first in the row and active.
    BrowserPage *openMainPage(const QString &address);
    // Takes in a window the content asked for as a new page at the end of the row, active, or
    // behind the active page.
    enum class Activation { Front, Behind };
    BrowserPage *openNewWindowPage(Activation activation = Activation::Front);
    // Closes a new-window page with its browser; the page control activates the next one. The
    // main page never closes. False when nothing closed.
    bool closePage(TTabSheet *page);
    // The user closes a new-window page (a double-click on the tabs, Ctrl+W): the page is asked
    // first and closes only if it may go.
    void requestClose(TTabSheet *page);
    // The window goes with its pages: what waits on them ends, their dialogs as cancelled.
    void closeAllWithWindow();

    // Calls watch for every open page and for each page that opens later, while context lives;
    // watch connects the context to the page's browser.
    void watchPages(QObject *context, const std::function<void(BrowserPage *)> &watch);

    // How long a page that does not answer holds up a close (BrowserPage::AnswerTimeoutMs).
    void setAnswerTimeout(int ms);
    int answerTimeout() const { return m_answerTimeoutMs; }

signals:
    // A page is there, with its browser and name, before it loads anything (the main page gets
    // its caption once its load has begun).
    void pageOpened(BrowserPage *page);
    // A page left the row; it is deleted later.
    void pageClosed(BrowserPage *page);
    void activePageChanged(BrowserPage *page);

private:
    BrowserPage *open(BrowserPage::Kind kind);
    void remove(BrowserPage *page);
    void cutOff(BrowserPage *page);

    TPageControl *m_pageControl;
    BrowserProfile *m_profile;
    Prompts m_prompts;
    int m_answerTimeoutMs = BrowserPage::AnswerTimeoutMs;
    QList<QPointer<QObject>> m_watchers;
    QPointer<TTabSheet> m_reserved;
    // Every page made and not deleted yet: in the row, or closed and still held.
    QList<QPointer<BrowserPage>> m_made;
    // The main page and its browser, and how many new-window pages were ever opened.
    QPointer<BrowserPage> newtabsheet;
    QPointer<TWebBrowser> webbrowser1;
    qint32 sheeti = 0;
};
