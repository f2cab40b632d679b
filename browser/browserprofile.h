#pragma once

class QWebEngineProfile;

namespace browser {

// The one disk-backed profile every page shares, so cookies and sign-ins survive a restart.
// Created on first use; releaseProfile() must run after the last page is gone.
QWebEngineProfile *sharedProfile();
void releaseProfile();

} // namespace browser
