#pragma once
// Asks which runs of a study to show: a list of the runs by name, the first one chosen; one
// run is shown alone, several side by side to be compared.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

class CRunPicker : public QDialog
{
    Q_OBJECT
public:
    CRunPicker(const QString& strFile, const std::vector<std::string>& names, QWidget* pParent);

    // The chosen runs, in the study's order.
    std::vector<size_t> Chosen() const;
    QListWidget& List() const { return *m_pList; }

private:
    QListWidget* m_pList = nullptr;
};
