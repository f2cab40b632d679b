#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The program's settings file, where what the user chose is kept
// (~/.config/cuiling/cuiling.ini), opened on one of its groups.
std::unique_ptr<QSettings> openSettings(const QString &group);
