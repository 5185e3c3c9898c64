#pragma once
// The program's file chooser. It tells files apart by their names only: Qt's own chooser
// reads a file's first bytes to find its type, and a read of a file such as /proc/kmsg
// never returns, which would freeze the program for good. An open chooser takes a typed
// name as it is when that file exists, and adds its default suffix only when it does not.

#include <QFileDialog>

class CFileChooser : public QFileDialog
{
    Q_OBJECT
public:
    CFileChooser(QWidget* pParent, const QString& strCaption);

    // A modal chooser's answer: the chosen file, or an empty string.
    static QString OpenFile(QWidget* pParent, const QString& strCaption,
                            const QString& strStartPath, const QString& strFilter);
    static QString SaveFile(QWidget* pParent, const QString& strCaption,
                            const QString& strStartPath, const QString& strFilter);

    void accept() override;
};
