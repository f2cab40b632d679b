#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class TTabSheet;
class TWebBrowser;

// Finds text in a page: a bar under the page, one per page, opened with Ctrl+F. It finds as the
// user types; Enter and F3 go to the next match, Shift+Enter and Shift+F3 to the previous one,
// Esc closes it and puts the keyboard back into the page. Closed, it is hidden and takes no key.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // The page's bar, or null when it never opened.
    static FindBar *of(const TTabSheet *page);
    // The page's bar, made on first use, shown with the keyboard in its field.
    static FindBar *open(TTabSheet *page);
    // The bar that holds this widget, or null.
    static FindBar *containing(const QWidget *widget);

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
    FindBar(TWebBrowser *browser, TTabSheet *page);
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
