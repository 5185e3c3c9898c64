// Opening matrix files: read at once for the tests, or on a worker thread for the user while
// the window shows how far it has come and every window stays responsive. A study's runs are
// picked from a list before they are read.

#include "MatrixWindow.h"

#include "FileChooser.h"
#include "MatrixWindowRun.h"
#include "RunPicker.h"
#include "RunSource.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>

#include <new>

namespace
{
// Qt splits this at each ";;" into one entry of the chooser's type list, and the brackets hold the
// patterns of that entry.
const char* const MATRIX_FILTER = "Matrix files (*.csv *.npy *.npz *.h5);;CSV matrices (*.csv);;"
                                  "NumPy arrays and studies (*.npy);;SciPy sparse matrices "
                                  "(*.npz);;Study files (*.h5 *.hdf5);;All files (*)";

const char* const TEXT_NO_MEMORY = "not enough memory to read it";

// The readers take a plain byte string, so the path is put into the encoding Qt uses for file
// names on this system.
std::string LocalName(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}
} // namespace

// Reads on the caller's thread and takes run 0 alone. An empty reason counts as success. The
// window is made only after the read has succeeded, so a failure leaves no half-built window
// behind.
CMatrixWindow* CMatrixWindow::FromFile(const QString& strPath, QWidget* pParent, QString& strError)
{
    std::string strReason;
    const std::unique_ptr<CRunSource> pSource = OpenRunSource(LocalName(strPath), strReason);
    CMatrix matrix;
    if (pSource)
        strReason = pSource->LoadRun(0, matrix, {});
    if (!strReason.empty())
    {
        strError = QString::fromStdString(strReason);
        return nullptr;
    }
    auto* pWindow = new CMatrixWindow(strPath, pParent);
    // The first run sets the grid that AddRun holds later runs to, so it goes straight to AddPane
    // without a check.
    pWindow->AddPane(std::move(matrix), QString::fromStdString(pSource->RunName(0)), false);
    pWindow->ShowLoading(false);
    return pWindow;
}

// Hidden windows are left out, among them one that FailToOpen has hidden while its message is
// still up.
std::vector<CMatrixWindow*> CMatrixWindow::OpenWindows()
{
    std::vector<CMatrixWindow*> windows;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pWindow = qobject_cast<CMatrixWindow*>(pWidget); pWindow && pWindow->isVisible())
            windows.push_back(pWindow);
    return windows;
}

// Returns before the file is read: the answer comes back through the event loop. The opener is
// stored before the reading starts because FailToOpen uses it as the parent of its message.
CMatrixWindow* CMatrixWindow::Open(QWidget* pParent, const QString& strPath)
{
    // No parent: the window stays when the dialog that opened it is closed.
    auto* pWindow = new CMatrixWindow(strPath, nullptr);
    pWindow->m_pOpener = pParent;
    pWindow->show();
    pWindow->StartOpening(strPath);
    return pWindow;
}

// Serves a new, empty window as well as one that already shows runs and gets more. The work goes
// in two trips to the thread pool: this one opens the source, then OnSourceOpened chooses the runs
// and LoadRuns reads them.
void CMatrixWindow::StartOpening(const QString& strPath)
{
    setCursor(Qt::BusyCursor);
    ShowLoading(true);
    m_pLoadingText->setText(QString("Reading %1...").arg(QFileInfo(strPath).fileName()));
    // The window may be closed before the file has been read: the answer then finds no one.
    const QPointer<CMatrixWindow> pAnswerTo(this);
    const std::string strFile = LocalName(strPath);
    QThreadPool::globalInstance()->start(
        [pAnswerTo, strFile, strPath]
        {
            std::string strReason;
            std::shared_ptr<const CRunSource> pSource;
            // An exception that left this function on a pool thread would end the program, so lack
            // of memory is turned into a reason like any other.
            try
            {
                pSource = OpenRunSource(strFile, strReason);
            }
            catch (const std::bad_alloc&)
            {
                strReason = TEXT_NO_MEMORY;
            }
            // Queued to the application object, the answer runs on the GUI thread. Windows are
            // destroyed there too, so the window cannot vanish between the test of pAnswerTo and
            // the call.
            QMetaObject::invokeMethod(
                qApp,
                [pAnswerTo, pSource, strReason, strPath]
                {
                    if (pAnswerTo)
                        pAnswerTo->OnSourceOpened(pSource, QString::fromStdString(strReason),
                                                  strPath);
                },
                Qt::QueuedConnection);
        });
}

void CMatrixWindow::OnSourceOpened(std::shared_ptr<const CRunSource> pSource,
                                   const QString& strError, const QString& strPath)
{
    if (!pSource)
    {
        FailToOpen(strPath, strError);
        return;
    }
    // A source with a single run needs no question and goes on with run 0.
    std::vector<size_t> runs = {0};
    if (pSource->RunCount() > 1)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < pSource->RunCount(); ++i)
            names.push_back(pSource->RunName(i));
        CRunPicker picker(QFileInfo(strPath).fileName(), names, this);
        // Cancelling or choosing nothing is no error: the empty reason makes FailToOpen clear up
        // without a message.
        if (picker.exec() != QDialog::Accepted || picker.Chosen().empty())
        {
            FailToOpen(strPath, QString());
            return;
        }
        runs = picker.Chosen();
    }
    LoadRuns(std::move(pSource), std::move(runs), strPath);
}

void CMatrixWindow::LoadRuns(std::shared_ptr<const CRunSource> pSource, std::vector<size_t> runs,
                             const QString& strPath)
{
    const QPointer<CMatrixWindow> pAnswerTo(this);
    // The worker shares ownership of the counter, so it can go on storing its progress after the
    // window has been closed.
    const std::shared_ptr<std::atomic<int>> pnPermille = m_pnPermille;
    QThreadPool::globalInstance()->start(
        [pAnswerTo, pSource, runs, strPath, pnPermille]
        {
            // The closure below holds only a pointer to the loaded runs, so copying it copies no
            // matrix, and the GUI thread can move them out.
            auto pLoaded = std::make_shared<std::vector<std::pair<CMatrix, QString>>>();
            std::string strReason;
            // The first failure ends the loop, and OnRunsLoaded then adds none of this batch.
            for (size_t k = 0; k < runs.size() && strReason.empty(); ++k)
            {
                CMatrix matrix;
                // The sources fail a load that the memory cannot hold; this catches what
                // they do not foresee, which would otherwise end the program.
                try
                {
                    strReason =
                        pSource->LoadRun(runs[k], matrix,
                                         [pnPermille, k, &runs](double dShare) {
                                             // Each run counts for an equal share of the bar:
                                             // halfway through the second of four runs, k = 1 and
                                             // dShare = 0.5 give 1000 * 1.5 / 4 = 375.
                                             pnPermille->store(int(1000.0 * (double(k) + dShare) /
                                                                   double(runs.size())));
                                         });
                    if (strReason.empty())
                        pLoaded->emplace_back(std::move(matrix),
                                              QString::fromStdString(pSource->RunName(runs[k])));
                }
                catch (const std::bad_alloc&)
                {
                    strReason = TEXT_NO_MEMORY;
                }
            }
            QMetaObject::invokeMethod(
                qApp,
                [pAnswerTo, pLoaded, strReason, strPath]
                {
                    if (pAnswerTo)
                        pAnswerTo->OnRunsLoaded(std::move(*pLoaded),
                                                QString::fromStdString(strReason), strPath);
                },
                Qt::QueuedConnection);
        });
}

void CMatrixWindow::OnRunsLoaded(std::vector<std::pair<CMatrix, QString>> runs,
                                 const QString& strError, const QString& strPath)
{
    if (!strError.isEmpty())
    {
        FailToOpen(strPath, strError);
        return;
    }
    // Runs join in the order they were read. If one has another grid, those added before it stay
    // and those after it are dropped.
    for (auto& [matrix, strName] : runs)
    {
        const QString strReason = AddRun(std::move(matrix), strName);
        if (!strReason.isEmpty())
        {
            FailToOpen(strPath, strReason);
            return;
        }
    }
    unsetCursor();
    ShowLoading(false);
}

// Ends a failed or cancelled opening. A window without runs is hidden and finally closed; one that
// already shows runs keeps them and only loses its loading display.
void CMatrixWindow::FailToOpen(const QString& strPath, const QString& strError)
{
    unsetCursor();
    const bool bEmpty = !IsLoaded();
    if (bEmpty)
        hide();
    else
        ShowLoading(false);
    if (!strError.isEmpty())
    {
        // The empty window is hidden by now, so the message belongs to the opener, or to no window
        // if the opener is gone.
        QWidget* pParent = bEmpty ? m_pOpener.data() : this;
        QMessageBox::warning(pParent, "Show Matrix",
                             QString("%1 cannot be shown:\n%2").arg(strPath, strError));
    }
    if (bEmpty)
        close();
}

void CMatrixWindow::ChooseAndShow(QWidget* pParent, const QString& strStartPath)
{
    const QString strPath =
        CFileChooser::OpenFile(pParent, "Show Matrix", strStartPath, MATRIX_FILTER);
    if (!strPath.isEmpty())
        Open(pParent, strPath);
}

// Takes the same path as a first opening. As the window already has runs, a failure on the way
// leaves it open.
void CMatrixWindow::ChooseAndAddRuns()
{
    const QString strPath = CFileChooser::OpenFile(this, "Add Run", m_strPath, MATRIX_FILTER);
    if (!strPath.isEmpty())
        StartOpening(strPath);
}
