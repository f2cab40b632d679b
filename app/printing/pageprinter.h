#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

class BrowserPage;
class BrowserPages;
class QPageLayout;
class QPrinter;
class PageHold;
class QWidget;
class TWebBrowser;

// Printing a page with the header and footer of the page setup: the engine renders the page as
// PDF, and the bands are painted around it.
namespace printing {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the page-setup codes stand for.
struct PrintContext
{
    QString title;
    QUrl url;
    QDate date;
};

// A header or footer line: left-, centre- and right-aligned parts.
struct Band
{
    QString left;
    QString center;
    QString right;

    bool isEmpty() const { return left.isEmpty() && center.isEmpty() && right.isEmpty(); }
    friend bool operator==(const Band &, const Band &) = default;
};

// Expands "&w" title, "&u" address, "&d" date, "&p" page, "&P" page count and "&&"; "&b" moves
// on to the next part. Unknown codes stand as they are.
Band expandCodes(const QString &codes, const PrintContext &context, int page, int pageCount);

// The layout the engine renders with: the printer's paper, with room for the bands there are.
QPageLayout engineLayout(const QPrinter &printer, bool header, bool footer);

// Prints the engine's PDF, rendered with the given layout, on the printer with the bands; throws
// Error when it cannot.
void printPdf(QPrinter *printer, const QByteArray &pdf, const QPageLayout &layout,
              const PrintContext &context, const QString &header, const QString &footer);

} // namespace printing

// Prints what a browser shows: asks where and how, reads the page setup's header and footer as
// they are now, has the engine lay the page out once and prints it with the bands. Failures are
// reported, never thrown. The page is held until the engine has laid it out; a page closed (or
// whose renderer ended) while the user is asked is not printed, and the user is told. What the
// pages ask to print (window.print()) is printed so too.
class PagePrinter : public QObject
{
    Q_OBJECT

public:
    using Dialog = std::function<bool(QWidget *parent, QPrinter *printer)>;

    PagePrinter(Dialog dialog, BrowserPages *pages, QObject *parent = nullptr);

    // Prints the page once the call that asked is over: the print dialog runs an event loop of
    // its own, which must not run inside the engine's call. Nothing for a page gone meanwhile.
    void printLater(BrowserPage *page);
    void print(PageHold hold);

private:
    Dialog m_dialog;
};
