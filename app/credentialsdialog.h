#pragma once

#include <QString>

class QWidget;

// Asks for a user name and password for a sign-in challenge. Returns false when the user
// cancels. What is typed is handed on, never kept.
bool askCredentials(QWidget *parent, const QString &prompt, QString *user, QString *password);
