/*
 * Builds a modal list of numbered runs and reports the picked ones as indices. The items are added
 * in the order of names and not sorted, so a row of the list is also the index into names that
 * Chosen returns. Ok follows the selection, and a double click accepts like Ok.
 */
#include "RunPicker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CRunPicker::CRunPicker(const QString& strFile, const std::vector<std::string>& names,
                       QWidget* pParent)
    : QDialog(pParent)
{
    auto* pText = new QLabel(QString("%1 holds %2 runs. Pick one to show it, or several to "
                                     "compare them side by side (Ctrl or Shift and click).")
                                 .arg(strFile)
                                 .arg(names.size()),
                             this);
    pText->setWordWrap(true);
    m_pList = new QListWidget(this);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (size_t i = 0; i < names.size(); ++i)
        m_pList->addItem(QString("%1. %2").arg(i + 1).arg(QString::fromStdString(names[i])));
    // Selects the first run, so that Ok has something to accept from the start; the handler below
    // only hears of later changes.
    m_pList->setCurrentRow(0);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(
        m_pList, &QListWidget::itemSelectionChanged, this,
        [this, pButtons] {
            pButtons->button(QDialogButtonBox::Ok)->setEnabled(!m_pList->selectedItems().isEmpty());
        });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pText);
    pLayout->addWidget(m_pList, 1);
    pLayout->addWidget(pButtons);
    setWindowTitle("Pick Runs");
    resize(520, 420);
}

std::vector<size_t> CRunPicker::Chosen() const
{
    std::vector<size_t> chosen;
    // Walks the rows instead of using selectedItems(), which promises no order, so the result is
    // ascending however the runs were clicked.
    for (int i = 0; i < m_pList->count(); ++i)
        if (m_pList->item(i)->isSelected())
            chosen.push_back(size_t(i));
    return chosen;
}
