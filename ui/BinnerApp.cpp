#include "BinnerApp.h"

#include "BinnerDialog.h"
#include "MatrixWindow.h"
#include "Resource.h"
#include "Resources.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

bool CBinnerApp::InitInstance(const QString& strRun)
{
    QApplication::setWindowIcon(LoadIconResource(IDR_MAINICON));
    CBinnerDialog dlg;
    if (!strRun.isEmpty())
        QTimer::singleShot(0, &dlg, [&dlg, strRun] { dlg.SurveyFile(strRun); });
    dlg.DoModal();
    // Matrix windows opened from the dialog outlive it: the program ends with the last one.
    return !CMatrixWindow::OpenWindows().empty();
}

void CBinnerApp::OnHelp(QWidget* pParent)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("%1 Help").arg(APP_TITLE),
                    LoadHelpText(), QMessageBox::Ok, pParent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}
