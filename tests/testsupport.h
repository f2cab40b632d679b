#pragma once

#include "prompts.h"
#include "renderer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <functional>

#include <memory>

class BrowserProfile;
class QUrl;
class TForm1;
class TTabSheet;
class TWebBrowser;

namespace testsupport {

// Waits until predicate() holds, in short turns of the event loop; false after the time-out.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 15000);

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

// How a test's main window shows: as it shows itself (maximized), or at its designed size, which
// a display without a window manager needs to lay the window out.
enum class Show { AsItself, Normal };
// A test's main window on start: shown and exposed, its main page loaded (with this title) and
// idle. Null after a time-out, with a warning that says what did not come.
std::unique_ptr<TForm1> openForm(const QUrl &start, const QString &title, Prompts prompts,
                                 Show show = Show::AsItself);

// Runs a script in the browser's page and returns its result (invalid after a time-out).
QVariant evaluate(TWebBrowser *browser, const QString &script, int timeoutMs = 15000);

// Waits until the page has drawn itself twice over: the engine may drop input that comes sooner.
bool waitUntilDrawn(TWebBrowser *browser, int timeoutMs = 15000);
// Clicks an empty place of the page (by default near its bottom-left corner) until the page sees
// it. The engine may drop mouse presses to a page for a while after it has drawn (after a
// navigation from an idle page, or in a page just opened).
bool waitUntilTakesInput(TWebBrowser *browser, int timeoutMs = 15000);

// The browser of a page.
TWebBrowser *browserOf(TTabSheet *page);
// Waits until the main window has count pages and returns the last one's browser (null after a
// time-out).
TWebBrowser *waitForNewPage(TForm1 *form, int count);
// Opens a window as a site does, window.open(address) in the opener's page (the main page's by
// default), and returns the browser of the page it becomes (null after a time-out).
TWebBrowser *openWindow(TForm1 *form, const QString &address, TWebBrowser *opener = nullptr);
// The same, from the active page, and waits until the new page has loaded with this title and is
// idle.
TWebBrowser *openLoadedWindow(TForm1 *form, const QString &address, const QString &title);
// The pages of the main window's page control, by object name, in tab order.
QStringList pageNames(TForm1 *form);
// Mouse input as the window system delivers it: through the window, with the presses, releases
// and double-click events a real mouse makes.
void click(QWidget *widget, Qt::MouseButton button, const QPoint &pos);
void doubleClick(QWidget *widget, Qt::MouseButton button, const QPoint &pos);
// Closes any popup menu left open, so it does not take the next test's mouse input.
void closePopups();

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
