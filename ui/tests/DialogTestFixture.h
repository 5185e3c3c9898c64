#pragma once
// A main dialog under test: shown, headless, with fake choosers that answer with a small
// run and a matrix path in a fresh folder, and gates that can hold its worker.

#include "BinnerDialog.h"
#include "Resource.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The nine fields in template order: m/z, scan and time rows; Start, End, Number.
constexpr int FIELD_IDS[] = {IDC_MZ_START,   IDC_MZ_END,   IDC_MZ_COUNT,
                             IDC_SCAN_START, IDC_SCAN_END, IDC_SCAN_COUNT,
                             IDC_TIME_START, IDC_TIME_END, IDC_TIME_COUNT};

class CDialogFixture
{
public:
    void SetUp()
    {
        m_pDir = std::make_unique<CTempDir>();
        m_strFixture = m_pDir->Write("run.txt", FIXTURE_RUN);
        m_pHost = std::make_unique<CFakeHost>();
        m_pHost->m_strOpenAnswer = m_strFixture;
        m_pHost->m_strSaveAnswer = m_pDir->Path("matrix.csv");
        m_pObserver = std::make_unique<CGateObserver>();
        m_pChooserGate = std::make_unique<CGate>();
        m_pDlg = std::make_unique<CBinnerDialog>(nullptr, m_pHost.get());
        m_pDlg->show();
    }
    void TearDown()
    {
        // A test that failed early may have left its worker at a gate.
        m_pObserver->m_gate.Open();
        m_pChooserGate->Open();
        m_pDlg.reset();
        m_pObserver.reset();
        m_pChooserGate.reset();
        m_pHost.reset();
        m_pDir.reset();
    }

    QLineEdit* Field(int nId) { return qobject_cast<QLineEdit*>(m_pDlg->GetDlgItem(nId)); }
    QPushButton* Button(int nId) { return qobject_cast<QPushButton*>(m_pDlg->GetDlgItem(nId)); }
    QString Status() { return m_pDlg->m_editStatus->text(); }
    // Clicks a command's button; true once the caption is back, the command ended.
    bool RunCommand(int nId)
    {
        const QString strCaption = Button(nId)->text();
        Button(nId)->click();
        return QTest::qWaitFor([&] { return Button(nId)->text() == strCaption; }, 10000);
    }
    void SetFields(const QStringList& texts)
    {
        for (size_t i = 0; i < std::size(FIELD_IDS); ++i)
            Field(FIELD_IDS[i])->setText(texts[int(i)]);
    }
    QStringList Fields()
    {
        QStringList texts;
        for (int nId : FIELD_IDS)
            texts << Field(nId)->text();
        return texts;
    }

    std::unique_ptr<CTempDir> m_pDir;
    std::unique_ptr<CFakeHost> m_pHost;
    // Hold a worker in its pass or in its chooser.
    std::unique_ptr<CGateObserver> m_pObserver;
    std::unique_ptr<CGate> m_pChooserGate;
    std::unique_ptr<CBinnerDialog> m_pDlg;
    std::string m_strFixture;
};
