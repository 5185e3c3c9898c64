#pragma once
// Shared pieces of the desktop program's tests: a gate that holds a worker at an exact
// point, a job observer that uses it, a closer that answers modal boxes, and an action on
// a window that runs inside that window's own loop.

#include "BinningJob.h"
#include "HostServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Holds the thread that calls Wait until the test opens it; tells whether one waits.
class CGate
{
public:
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_bReached = true;
        m_cv.wait(lock, [this] { return m_bOpen; });
    }
    bool Reached()
    {
        std::lock_guard guard(m_mutex);
        return m_bReached;
    }
    void Open()
    {
        {
            std::lock_guard guard(m_mutex);
            m_bOpen = true;
        }
        m_cv.notify_all();
    }
    ~CGate() { Open(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bReached = false;
    bool m_bOpen = false;
};

// Holds a pass at its first progress point, just before it looks for a stop request.
class CGateObserver : public CJobObserver
{
public:
    CGate m_gate;
    void OnProgressPoint(CBinningJob&, float) override
    {
        if (!m_bPassed)
        {
            m_bPassed = true;
            m_gate.Wait();
        }
    }

private:
    bool m_bPassed = false; // the worker's alone
};

// Closes every modal window that appears while it lives, and records what each showed.
// Create it before the action that opens the box: the box's own loop then runs its timer.
class CModalCloser
{
public:
    struct CSeen
    {
        QString m_strClass;
        QString m_strTitle;
        QString m_strText;
    };
    std::vector<CSeen> m_seen;

    CModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             QWidget* pModal = QApplication::activeModalWidget();
                             if (!pModal || !pModal->isVisible())
                                 return;
                             auto* pBox = qobject_cast<QMessageBox*>(pModal);
                             m_seen.push_back({pModal->metaObject()->className(),
                                               pModal->windowTitle(),
                                               pBox ? pBox->text() : QString()});
                             pModal->close();
                         });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

// Acts once on the first visible window of type T. A chooser or box runs its own loop, so
// the test's code cannot act while it is open: this timer's runs inside that loop.
template <class T>
class CWindowAction
{
public:
    explicit CWindowAction(std::function<void(T&)> fnAct)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, fnAct]
                         {
                             for (QWidget* pWidget : QApplication::topLevelWidgets())
                             {
                                 auto* pWindow = qobject_cast<T*>(pWidget);
                                 if (pWindow && pWindow->isVisible() && !m_bActed)
                                 {
                                     m_bActed = true;
                                     fnAct(*pWindow);
                                 }
                             }
                         });
        m_timer.start(10);
    }
    bool m_bActed = false;

private:
    QTimer m_timer;
};

template <class T>
bool AnyVisible()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
    {
        if (qobject_cast<T*>(pWidget) && pWidget->isVisible())
            return true;
    }
    return false;
}

// Answers a chooser with a path, as typing it and pressing OK would. The chooser leaves a
// name being typed alone, so the typing field must not have the focus.
inline void AnswerChooser(QFileDialog& chooser, const QString& strPath)
{
    if (QWidget* pFocus = chooser.focusWidget())
        pFocus->clearFocus();
    chooser.selectFile(strPath);
    static_cast<QDialog&>(chooser).accept(); // accept() itself is not public on a chooser
}

// A small run: three scans, peaks on the axis values of m/z 100 to 102 in three bins.
inline const char* FIXTURE_RUN = "Scan\t\t1\n"
                                 "Retention Time\t0.5\n"
                                 "100.0\t10\n"
                                 "101.0\t20\n"
                                 "Scan\t\t2\n"
                                 "Retention Time\t1.0\n"
                                 "100.0\t5\n"
                                 "Scan\t\t3\n"
                                 "Retention Time\t1.5\n"
                                 "102.0\t7\n"
                                 "102.0\t3\n";
