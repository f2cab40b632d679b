#pragma once

#include "prompts/prompts.h"
#include "startup/renderer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

class BrowserProfile;
class DemoServer;
class QTimer;
class QUrl;
class TForm1;
class TTabSheet;
class TWebBrowser;

namespace testsupport {

// Fails the running test with this message at where: helpers pass on their caller's place, so
// the failure names the test's line.
void fail(const QString &message,
          const std::source_location &where = std::source_location::current());

// Waits until predicate() holds, in short turns of the event loop; false after the time-out.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 15000);
// The same for what must come: after the time-out the test fails, saying what it waited for and
// how long.
bool waitFor(const QString &what, const std::function<bool()> &predicate, int timeoutMs = 15000,
             const std::source_location &where = std::source_location::current());

// A home of its own for each test program, so no test sees another's profile or settings.
// Must run before the application object exists.
void useTemporaryHome(const QTemporaryDir &home);
// Turns what the program shows into what a headless test can check.
void prepareApplication();
void finishApplication();

// The test program's browser profile, made on first use and gone after the last test.
BrowserProfile *profile();
// A person who cancels every question and reads no error box: what a headless run answers.
Prompts headlessPrompts();
// Prompts that ask *answers as they are at the time of asking, so a test can script its answers
// case by case. *answers must outlive the window.
Prompts answeredBy(const Prompts *answers);

// A page with this title and body, as a test serves it.
QByteArray page(const QString &title, const QString &body = QString());

// The pages built with the real web libraries (tests/web/pages), served by name, and the
// libraries under lib/ as npm installed them (scripts/install-deps.sh). False when they are not
// there, and the test fails saying what is missing.
bool serveWebPages(DemoServer &server,
                   const std::source_location &where = std::source_location::current());
// One of those pages as it is on disk.
QByteArray webPage(const QString &name);

// How a test's main window shows: as it shows itself (maximized), or at its designed size, which
// a display without a window manager needs to lay the window out.
enum class Show { AsItself, Normal };
// A test's main window on start: shown and exposed, its main page loaded (with this title) and
// idle. Null after a time-out, and the test fails saying what did not come.
std::unique_ptr<TForm1>
openForm(const QUrl &start, const QString &title, Prompts prompts, Show show = Show::AsItself,
         const std::source_location &where = std::source_location::current());

// Runs a script in the browser's page and returns its result; nothing when the page did not
// answer in time. (A page that goes away answers with an invalid value.)
std::optional<QVariant> tryEvaluate(TWebBrowser *browser, const QString &script,
                                    int timeoutMs = 15000);
// The same for a script that must answer: a value of undefined is an invalid QVariant, and no
// answer in time fails the test, with the script and the time waited (the result is invalid then
// too).
QVariant evaluate(TWebBrowser *browser, const QString &script, int timeoutMs = 15000,
                  const std::source_location &where = std::source_location::current());

// Waits until the page has drawn itself twice over: the engine may drop input that comes sooner.
// These waits on a page fail the test after the time-out, saying what did not come.
bool waitUntilDrawn(TWebBrowser *browser, int timeoutMs = 15000,
                    const std::source_location &where = std::source_location::current());
// Clicks an empty place of the page (by default near its bottom-left corner) until the page sees
// it. The engine may drop mouse presses to a page for a while after it has drawn (after a
// navigation from an idle page, or in a page just opened).
bool waitUntilTakesInput(TWebBrowser *browser, int timeoutMs = 15000,
                         const std::source_location &where = std::source_location::current());
// Presses Shift in the page until the page sees it: the engine drops the first keys a page just
// shown is sent.
bool waitUntilTakesKeys(TWebBrowser *browser, int timeoutMs = 15000);

// The browser of a page.
TWebBrowser *browserOf(TTabSheet *page);
// Waits until the main window has count pages and returns the last one's browser (null after a
// time-out, which fails the test).
TWebBrowser *waitForNewPage(TForm1 *form, int count,
                            const std::source_location &where = std::source_location::current());
// Opens a window as a site does, window.open(address) in the opener's page (the main page's by
// default), and returns the browser of the page it becomes (null after a time-out, which fails
// the test).
TWebBrowser *openWindow(TForm1 *form, const QString &address, TWebBrowser *opener = nullptr,
                        const std::source_location &where = std::source_location::current());
// The same, from the active page, and waits until the new page has loaded with this title and is
// idle.
TWebBrowser *openLoadedWindow(TForm1 *form, const QString &address, const QString &title,
                              const std::source_location &where = std::source_location::current());
// The pages of the main window's page control, by object name, in tab order.
QStringList pageNames(TForm1 *form);
// Mouse input as the window system delivers it: through the window, with the presses, releases
// and double-click events a real mouse makes.
void click(QWidget *widget, Qt::MouseButton button, const QPoint &pos);
void doubleClick(QWidget *widget, Qt::MouseButton button, const QPoint &pos);
// Closes any popup menu left open, so it does not take the next test's mouse input.
void closePopups();
// An input method's events as a real one sends them to the widget with the focus: the text being
// composed (pinyin, a candidate), shown underlined; the text chosen, which ends the composition;
// and an empty event, which cancels it (Esc).
void compose(QWidget *widget, const QString &preedit);
void commit(QWidget *widget, const QString &text);
void cancelComposition(QWidget *widget);

// Answers dialogs for a call that waits in an event loop of its own until they are closed
// (exec(), a local QEventLoop), for as long as it lives: answer() is given each visible top-level
// widget, in short turns, and returns whether it answered it. Such a call never returns while its
// dialog fails to show, so when the answerer still lives after timeoutMs, the test program ends
// there (as QtTest's own watchdog does, only sooner), saying what it waited for.
class AnswerWhenShown
{
public:
    AnswerWhenShown(const QString &what, std::function<bool(QWidget *)> answer,
                    int timeoutMs = 15000);
    ~AnswerWhenShown();
    AnswerWhenShown(const AnswerWhenShown &) = delete;
    AnswerWhenShown &operator=(const AnswerWhenShown &) = delete;
    // How many widgets were answered so far.
    int answered() const { return m_answered; }

private:
    std::unique_ptr<QTimer> m_timer;
    int m_answered = 0;
};

// Back and Forward each drive a toolbar button and a menu entry.
enum class Command { Back, Forward };
// How a command shows, its button and its entry each on its own: "button on, entry off". A check
// against shown() fails when either part is wrong, not only when both are.
QString stateOf(TForm1 *form, Command command);
// What stateOf() reads when button and entry both show the command enabled, or both disabled.
QString shown(bool enabled);

} // namespace testsupport

#define CUILING_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QTemporaryDir home;                                                                        \
        testsupport::useTemporaryHome(home);                                                       \
        renderer::chooseAtStart(argc, argv);                                                       \
        QApplication application(argc, argv);                                                      \
        testsupport::prepareApplication();                                                         \
        int result = 0;                                                                            \
        {                                                                                          \
            TestObject test;                                                                       \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            result = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        testsupport::finishApplication();                                                          \
        return result;                                                                             \
    }
