#include "pdfprint.h"

#include <QPageLayout>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One print under way.
struct Job
{
    QPointer<QObject> owner;
    QWebEnginePage *page;
    QPageLayout layout;
    std::function<void(const QByteArray &)> done;
};

// Starts reading the document again when it is a PDF file; false when it is not.
QString startReadingScript()
{
    return uR"(
        (() => {
            if (document.contentType !== 'application/pdf')
                return false;
            window.cuilingPdf = {state: 'reading'};
            fetch(location.href).then(r => r.ok ? r.blob() : Promise.reject())
                .then(blob => new Promise((resolve, reject) => {
                    const reader = new FileReader();
                    reader.onload = () => resolve(reader.result);
                    reader.onerror = reject;
                    reader.readAsDataURL(blob);
                }))
                .then(data => { window.cuilingPdf = {state: 'read', data: data.split(',')[1]}; },
                      () => { window.cuilingPdf = {state: 'failed'}; });
            return true;
        })()
    )"_s;
}

// The page as the engine shows it.
void printShown(const std::shared_ptr<const Job> &job)
{
    job->page->printToPdf([done = job->done](const QByteArray &pdf) { done(pdf); }, job->layout);
}

// runJavaScript does not wait for promises: asked again until the file is read.
void awaitFile(const std::shared_ptr<const Job> &job)
{
    job->page->runJavaScript(u"window.cuilingPdf"_s, QWebEngineScript::ApplicationWorld,
                             [job](const QVariant &result) {
                                 if (!job->owner)
                                     return;
                                 const QVariantMap state = result.toMap();
                                 if (state.value(u"state"_s) == u"reading"_s) {
                                     QTimer::singleShot(20, job->owner, [job] { awaitFile(job); });
                                     return;
                                 }
                                 const QByteArray pdf = QByteArray::fromBase64(
                                         state.value(u"data"_s).toString().toLatin1());
                                 // What cannot be read again is printed as the engine shows it.
                                 if (pdf.startsWith("%PDF"))
                                     job->done(pdf);
                                 else
                                     printShown(job);
                             });
}

} // namespace

namespace pdfprint {

void print(QWebEnginePage *page, QObject *owner, const QPageLayout &layout,
           std::function<void(const QByteArray &)> done)
{
    // The engine's PDF viewer prints its own frame, not the paper it shows: a PDF document is
    // printed as the file it is, read again by the page (with its cookies) in a world of the
    // program's own.
    const auto job = std::make_shared<const Job>(Job{owner, page, layout, std::move(done)});
    page->runJavaScript(startReadingScript(), QWebEngineScript::ApplicationWorld,
                        [job](const QVariant &isPdf) {
                            if (!job->owner)
                                return;
                            if (isPdf.toBool())
                                awaitFile(job);
                            else
                                printShown(job);
                        });
}

} // namespace pdfprint
