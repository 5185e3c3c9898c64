/*
 * Builds the About box from its dialog template, then puts the version into the labels and lets OK
 * close it; both steps need the controls already created.
 */
#include "AboutDialog.h"

#include "DialogTemplate.h"
#include "Resource.h"
#include "Version.h"

#include <QLabel>
#include <QPushButton>

CAboutDialog::CAboutDialog(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    const std::map<int, QWidget*> controls =
        CreateControls(*this, CDialogTemplate::Load(IDD_ABOUT));
    for (QLabel* pLabel : findChildren<QLabel*>())
    {
        // QString::arg warns when the text has no place marker, so other labels are left alone.
        if (pLabel->text().contains(QLatin1String("%1")))
            pLabel->setText(pLabel->text().arg(QLatin1String(ORVANTO_SHORT_VERSION)));
    }
    if (const auto ok = controls.find(IDOK); ok != controls.end())
        connect(qobject_cast<QPushButton*>(ok->second), &QPushButton::clicked, this,
                &QDialog::accept);
}
