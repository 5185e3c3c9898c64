#pragma once
// The application: starts the program, shows the main dialog until it closes, and ends.

class QWidget;

class CBinnerApp
{
public:
    CBinnerApp() = default;
    ~CBinnerApp() = default;

    // The program's whole life; false, as nothing runs after the dialog has closed.
    bool InitInstance();

    // The Help command (F1): what the fields mean and what the input looks like.
    static void OnHelp(QWidget* pParent);
};
