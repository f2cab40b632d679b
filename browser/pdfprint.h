#pragma once

#include <QByteArray>

#include <functional>

class QObject;
class QPageLayout;
class QWebEnginePage;

namespace pdfprint {

// Renders the page as PDF on pages of the given layout; done gets the bytes, empty when the
// engine could not render it. The page is asked nothing more once owner, which it goes with, is
// gone.
void print(QWebEnginePage *page, QObject *owner, const QPageLayout &layout,
           std::function<void(const QByteArray &)> done);

} // namespace pdfprint
