/*
 * Opens a per-user INI file with the group already entered, so callers use bare key names.
 */
#include "prompts/settings.h"

using namespace Qt::StringLiterals;

std::unique_ptr<QSettings> openSettings(const QString &group)
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                u"cuiling"_s, u"cuiling"_s);
    settings->beginGroup(group);
    return settings;
}
