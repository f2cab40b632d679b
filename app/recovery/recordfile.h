#pragma once

#include "recovery/recoveryrecord.h"

#include <QString>

#include <optional>

// The recovery record on disk: one file in the program's data folder, only the user's, replaced
// as a whole.
namespace recordfile {

QString path();
// Where a record that cannot be used is set aside.
QString setAsidePath();

struct Found
{
    bool found = false;
    std::optional<RecoveryRecord> record;
    // Why a record that was found cannot be used.
    RecoveryRecord::Problem problem = RecoveryRecord::Problem::None;
};
Found read();

// Replaces the record with these bytes; false with the reason in *error when it cannot.
bool write(const QByteArray &bytes, QString *error);
void remove();
// Moves a record that cannot be used out of the way, or deletes it when it cannot be moved; true
// when it was kept at setAsidePath().
bool setAside();

} // namespace recordfile
