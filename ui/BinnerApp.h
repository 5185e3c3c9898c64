#pragma once
// The application: starts the program, shows the main dialog until it closes, and ends.

#include <QString>

class QWidget;

class CBinnerApp
{
public:
    CBinnerApp() = default;
    ~CBinnerApp() = default;

    // The dialog's life; true when matrix windows that it opened are still open, and the
    // program runs on until the last of them closes. A run named here is surveyed as soon as
    // the dialog is up.
    bool InitInstance(const QString& strRun = QString());

    // The Help command (F1): what the fields mean and what the input looks like.
    static void OnHelp(QWidget* pParent);
};
