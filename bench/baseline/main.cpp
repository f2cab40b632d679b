// The least program that does the client's job on the same engine: one window, a tab widget,
// one web view on a named disk profile, and every new window the content opens becomes a tab
// that closes again when its content calls window.close(). The bench measures the client
// against it, so it stays as plain as Qt WebEngine allows.
//
//   cuiling-baseline <url>

#include "stallmeter.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

class View : public QWebEngineView
{
public:
    View(QTabWidget *tabs, QWebEngineProfile *profile)
        : m_tabs(tabs)
    {
        setPage(new QWebEnginePage(profile, this));
        connect(page(), &QWebEnginePage::windowCloseRequested, this, [this] {
            // The first tab stays, like the client's main page.
            const int index = m_tabs->indexOf(this);
            if (index <= 0)
                return;
            m_tabs->removeTab(index);
            deleteLater();
        });
    }

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType) override
    {
        auto *view = new View(m_tabs, page()->profile());
        m_tabs->setCurrentIndex(m_tabs->addTab(view, u"new"_s));
#ifdef CUILING_BASELINE_QUERY_HISTORY
        // Experiment only: asks the new page's history before the engine hands it the new
        // window, which makes the engine start a page (and a renderer) of its own first.
        (void)view->page()->history()->canGoBack();
#endif
        return view;
    }

private:
    QTabWidget *m_tabs;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"cuiling-baseline"_s);
    stallmeter::startFromEnvironment();
    stallmeter::watchFirstPaint();

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        qWarning("usage: cuiling-baseline <url>");
        return 2;
    }

    // A named profile keeps its data on disk, as the client's does.
    auto *profile = new QWebEngineProfile(u"cuiling-baseline"_s);
    profile->setPersistentStoragePath(
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                    .filePath(u"webengine"_s));
    profile->setCachePath(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .filePath(u"webengine"_s));

    int result = 0;
    {
        QTabWidget tabs;
        // The client's designed size; without a window manager neither is maximised.
        tabs.resize(948, 521);
        auto *view = new View(&tabs, profile);
        tabs.addTab(view, u"main"_s);
        view->load(QUrl::fromUserInput(arguments.at(1)));
        tabs.show();
        result = QApplication::exec();
    }
    delete profile;
    return result;
}
