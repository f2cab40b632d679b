#pragma once

#include <QPointer>
#include <QWidget>

class BrowserPage;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class TWebBrowser;

// Finds text in a page: a bar under the page, one per page (BrowserPage::openFindBar), opened
// with Ctrl+F. It finds as the user types; Enter and F3 go to the next match, Shift+Enter and
// Shift+F3 to the previous one, Esc closes it and puts the keyboard back into the page. Closed, it
// is hidden and takes no key.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // Under the page, finding in the browser; hidden until opened.
    FindBar(TWebBrowser *browser, QWidget *page);

    // The find keys, wherever the focus is in the window: Ctrl+F opens the active page's bar; F3
    // and Shift+F3 step while it is open, Esc closes the bar that has the focus. False when the
    // key is not the bar's now (then the page or the window's commands have it).
    static bool keyPressed(BrowserPage *activePage, const QKeyEvent *key, QWidget *focus);

    // Shows the bar with the keyboard in its field; over text already there, finds it again.
    void open();

    QLineEdit *field() const { return m_field; }
    // "第 n 个，共 m 个", "无匹配", or empty before a search.
    QString resultText() const;

    void findNext();
    void findPrevious();
    // Hides the bar, ends the search and gives the keyboard back to the page.
    void closeBar();

signals:
    void resultChanged(const QString &text);

private:
    void find(bool backward);
    void showResult(int active, int count);

    QPointer<TWebBrowser> m_browser;
    QLineEdit *m_field;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_close;
    QLabel *m_result;
    // Only the newest search's answer counts.
    int m_search = 0;
};
