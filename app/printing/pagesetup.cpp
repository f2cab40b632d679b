/*
 * Reads and writes page-setup values in a store opened anew per call; both run steps go through
 * the one checked write.
 */
#include "printing/pagesetup.h"

#include "prompts/settings.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace pagesetup {

namespace {

std::unique_ptr<QSettings> openStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(
            u"HKEY_CURRENT_USER\\SoftWare\\Microsoft\\Internet Explorer\\PageSetup"_s,
            QSettings::NativeFormat);
#else
    return openSettings(u"PageSetup"_s);
#endif
}

} // namespace

void WritePageSetupValue(const QString &name, const QString &value)
{
    const auto store = openStore();
    store->setValue(name, value);
    // setValue() may only cache the value and reports nothing; sync() writes it out, so status()
    // can show a failure.
    store->sync();
    if (store->status() != QSettings::NoError)
        throw Error(u"Failed to set data for '%1'"_s.arg(name).toStdString());
}

QString readPageSetupValue(const QString &name)
{
    return openStore()->value(name).toString();
}

void beginRun()
{
    // When the header is refused this throws, and the footer stays as it was.
    WritePageSetupValue(u"header"_s, QString());
    WritePageSetupValue(u"footer"_s, QString());
}

void endRun()
{
    WritePageSetupValue(u"header"_s, StandardHeader.toString());
    WritePageSetupValue(u"footer"_s, StandardFooter.toString());
}

} // namespace pagesetup
