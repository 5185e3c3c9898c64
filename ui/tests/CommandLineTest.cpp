// The desktop program's command line and desktop entry: --help and --version answer without
// a display, more than one run is refused, and the entry hands a file to the program.

#include "Version.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

// Runs the built program as a child process, once per row of arguments, and compares its exit code
// and output; then searches the desktop entry in the source tree for fixed text. Qt Test pairs
// each slot with its _data slot and runs it once per row.
class CCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void Answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("nExitCode");
        QTest::addColumn<QString>("strOutput"); // on stdout, or stderr for an error
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "[RUN]";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "mzML";
        // The closing newline makes the match fail if anything follows the version number.
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "orvanto " ORVANTO_FILE_VERSION "\n";
        QTest::newRow("two runs") << QStringList{"a.mzML", "b.mzML"} << 1 << "at most one run";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 1 << "frobnicate";
    }
    void Answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, nExitCode);
        QFETCH(QString, strOutput);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // An inherited platform setting could hide a need for a display, so rows expecting 0 run
        // without one.
        if (nExitCode != 0)
            environment.insert("QT_QPA_PLATFORM",
                               "offscreen"); // errors come after the window system
        else
            environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);
        program.start(ORVANTO_BINARY, arguments);
        // Also false if the program could not be started.
        QVERIFY(program.waitForFinished(20000));
        // Checked first, since an exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), nExitCode);
        const QString strSeen = QString::fromUtf8(nExitCode == 0 ? program.readAllStandardOutput()
                                                                 : program.readAllStandardError());
        QVERIFY2(strSeen.contains(strOutput), qPrintable(strSeen));
    }

    void DesktopEntry_data()
    {
        QTest::addColumn<QString>("strLine");
        // The newline rules out further arguments after %f; the keywords row has none, so more
        // keywords may follow.
        QTest::newRow("a file") << "Exec=orvanto %f\n";
        QTest::newRow("mzML and mzXML") << "MimeType=application/x-mzml;application/x-mzxml;\n";
        QTest::newRow("keywords") << "Keywords=LC-MS;";
        QTest::newRow("comment") << "Comment=Bin an LC-MS run (mzML, mzXML or a text export)";
    }
    void DesktopEntry()
    {
        QFETCH(QString, strLine);
        QFile entry(ORVANTO_SOURCE_DIR "/ui/resources/orvanto.desktop");
        // Text mode turns CRLF into "\n", which the rows ending in a newline rely on.
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(QString::fromUtf8(entry.readAll()).contains(strLine));
    }
};

// No GUI application is created, so the test itself needs no display.
QTEST_GUILESS_MAIN(CCommandLineTest)
#include "CommandLineTest.moc"
