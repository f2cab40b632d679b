#pragma once

#include <QString>

class QWebEngineProfile;

namespace browser {

// The one disk-backed profile every page shares, so cookies and sign-ins survive a restart.
// Created on first use; releaseProfile() must run after the last page is gone.
QWebEngineProfile *sharedProfile();
// Why the profile keeps nothing on disk this time (its folder cannot be used); empty when it does.
QString profileProblem();
void releaseProfile();

} // namespace browser
