#include "testsupport.h"

#include "application.h"
#include "browserpages.h"
#include "browserprofile.h"
#include "errorreporter.h"
#include "tpagecontrol.h"
#include "twebbrowser.h"
#include "unit1.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace testsupport {

void useTemporaryHome(const QTemporaryDir &home)
{
    const QByteArray path = home.path().toLocal8Bit();
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
}

namespace {
std::unique_ptr<BrowserProfile> s_profile;
} // namespace

void prepareApplication()
{
    configureApplication();
    // Errors reported with no window open are heard (ErrorReporter::reported), not shown.
    ErrorReporter::instance()->setPrompt(headlessPrompts().error);
}

void finishApplication()
{
    s_profile.reset();
}

BrowserProfile *profile()
{
    if (!s_profile)
        s_profile = std::make_unique<BrowserProfile>();
    return s_profile.get();
}

Prompts headlessPrompts()
{
    Prompts prompts;
    prompts.print = [](QWidget *, QPrinter *) {
        return false;
    };
    prompts.signIn = [](QWidget *, const QString &, QString *, QString *) {
        return false;
    };
    prompts.saveAs = [](QWidget *, const QString &) {
        return QString();
    };
    prompts.alert = [](QWidget *, const QString &) {
    };
    prompts.confirm = [](QWidget *, const QString &) {
        return false;
    };
    prompts.prompt = [](QWidget *, const QString &, const QString &, QString *) {
        return false;
    };
    prompts.leavePage = [](QWidget *) {
        return false;
    };
    prompts.chooseFiles = [](QWidget *, bool, const QStringList &) {
        return QStringList();
    };
    prompts.error = [](QWidget *, const QString &, Prompts::Wait) {
    };
    prompts.restorePages = [](QWidget *, int) {
        return false;
    };
    return prompts;
}

Prompts answeredBy(const Prompts *answers)
{
    Prompts prompts;
    prompts.print = [answers](auto... args) {
        return answers->print(args...);
    };
    prompts.signIn = [answers](auto... args) {
        return answers->signIn(args...);
    };
    prompts.saveAs = [answers](auto... args) {
        return answers->saveAs(args...);
    };
    prompts.alert = [answers](auto... args) {
        answers->alert(args...);
    };
    prompts.confirm = [answers](auto... args) {
        return answers->confirm(args...);
    };
    prompts.prompt = [answers](auto... args) {
        return answers->prompt(args...);
    };
    prompts.leavePage = [answers](auto... args) {
        return answers->leavePage(args...);
    };
    prompts.chooseFiles = [answers](auto... args) {
        return answers->chooseFiles(args...);
    };
    prompts.error = [answers](auto... args) {
        answers->error(args...);
    };
    prompts.restorePages = [answers](auto... args) {
        return answers->restorePages(args...);
    };
    return prompts;
}

// QTest::qWaitFor() spins the event loop with its whole time-out as the limit, and the engine,
// whose work reaches this thread as a stream of events, then takes seconds to load a page; short
// turns, as QTRY_* takes them, keep it as quick as in the program.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QByteArray page(const QString &title, const QString &body)
{
    return (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title
            + u"</title></head><body>"_s + body + u"</body></html>"_s)
            .toUtf8();
}

std::unique_ptr<TForm1> openForm(const QUrl &start, const QString &title, Prompts prompts,
                                 Show show)
{
    auto form = std::make_unique<TForm1>(profile(), std::move(prompts), start.toString());
    if (show == Show::Normal)
        form->showNormal();
    else
        form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        qWarning("The main window was not exposed");
        return nullptr;
    }
    TWebBrowser *browser = form->mainBrowser();
    if (!waitFor([&] { return browser->title() == title; }, 20000)) {
        qWarning("The main page's title is \"%s\", not \"%s\"", qPrintable(browser->title()),
                 qPrintable(title));
        return nullptr;
    }
    if (!waitFor([&] { return !browser->Busy(); }, 20000)) {
        qWarning("The main page stays busy");
        return nullptr;
    }
    return form;
}

QVariant evaluate(TWebBrowser *browser, const QString &script, int timeoutMs)
{
    struct State
    {
        QVariant result;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    browser->runJavaScript(script, [state](const QVariant &value) {
        state->result = value;
        state->loop.quit();
    });
    // A real event loop: QTest's waits nap between turns, which a script that talks to the
    // program many times over (window.open in a loop) would feel as seconds.
    QTimer::singleShot(timeoutMs, &state->loop, &QEventLoop::quit);
    state->loop.exec();
    return state->result;
}

bool waitUntilDrawn(TWebBrowser *browser, int timeoutMs)
{
    evaluate(
            browser,
            u"window.drawnTwice = false;"
            u"requestAnimationFrame(() => requestAnimationFrame(() => { window.drawnTwice = true; }))"_s);
    return waitFor([browser] { return evaluate(browser, u"window.drawnTwice"_s).toBool(); },
                   timeoutMs);
}

bool waitUntilTakesInput(TWebBrowser *browser, int timeoutMs)
{
    evaluate(browser,
             u"window.tookInput = false;"
             u"document.addEventListener('mousedown', () => { window.tookInput = true; }, "
             u"{once: true})"_s);
    return waitFor(
            [&] {
                // A corner the tests' pages leave empty, clear of a scroll bar.
                QWidget *input = browser->inputWidget();
                click(input, Qt::LeftButton, input->rect().bottomLeft() + QPoint(5, -5));
                return evaluate(browser, u"window.tookInput"_s).toBool();
            },
            timeoutMs);
}

TWebBrowser *browserOf(TTabSheet *page)
{
    return page ? page->firstControl<TWebBrowser>() : nullptr;
}

TWebBrowser *waitForNewPage(TForm1 *form, int count)
{
    const TPageControl *pages = form->pages()->pageControl();
    if (!waitFor([&] { return pages->pageCount() == count; }, 15000))
        return nullptr;
    return browserOf(pages->page(count - 1));
}

TWebBrowser *openWindow(TForm1 *form, const QString &address, TWebBrowser *opener)
{
    const int count = form->pages()->pageControl()->pageCount() + 1;
    evaluate(opener ? opener : form->mainBrowser(), u"window.open('%1')"_s.arg(address));
    return waitForNewPage(form, count);
}

TWebBrowser *openLoadedWindow(TForm1 *form, const QString &address, const QString &title)
{
    TWebBrowser *browser = openWindow(form, address, form->activeBrowser());
    if (!browser || !waitFor([&] { return browser->title() == title && !browser->Busy(); }, 15000))
        return nullptr;
    return browser;
}

QStringList pageNames(TForm1 *form)
{
    QStringList names;
    const auto *pages = form->findChild<TPageControl *>(u"PageControl1"_s);
    for (int i = 0; i < pages->pageCount(); ++i)
        names.append(pages->page(i)->objectName());
    return names;
}

namespace {
QWindow *windowOf(QWidget *widget, const QPoint &pos, QPoint *windowPos)
{
    QWidget *top = widget->window();
    *windowPos = widget->mapTo(top, pos);
    return top->windowHandle();
}
} // namespace

void click(QWidget *widget, Qt::MouseButton button, const QPoint &pos)
{
    QPoint at;
    QWindow *window = windowOf(widget, pos, &at);
    QTest::mouseClick(window, button, {}, at);
}

void doubleClick(QWidget *widget, Qt::MouseButton button, const QPoint &pos)
{
    QPoint at;
    QWindow *window = windowOf(widget, pos, &at);
    QTest::mouseDClick(window, button, {}, at);
}

void closePopups()
{
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

namespace {
QString state(bool button, bool entry)
{
    return u"button %1, entry %2"_s.arg(button ? u"on"_s : u"off"_s, entry ? u"on"_s : u"off"_s);
}
} // namespace

QString stateOf(TForm1 *form, Command command)
{
    const bool back = command == Command::Back;
    const auto *button = form->findChild<QToolButton *>(back ? u"btn_back"_s : u"btn_prov"_s);
    const auto *entry = form->findChild<QAction *>(back ? u"N2"_s : u"N3"_s);
    if (!button || !entry)
        return u"missing"_s;
    return state(button->isEnabled(), entry->isEnabled());
}

QString shown(bool enabled)
{
    return state(enabled, enabled);
}

} // namespace testsupport
