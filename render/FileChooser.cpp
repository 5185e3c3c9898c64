#include "FileChooser.h"

#include <QAbstractItemView>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>

namespace
{
class CNameOnlyIconProvider : public QFileIconProvider
{
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(Folder);
        const QMimeType type = MimeType(info);
        return QIcon::fromTheme(type.iconName(), QFileIconProvider::icon(File));
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QMimeType type = MimeType(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    static QMimeType MimeType(const QFileInfo& info)
    {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
};

// Shared by every chooser, and never destroyed: a chooser's model may still ask it while
// the chooser itself is being destroyed.
QFileIconProvider* NameOnlyIconProvider()
{
    static auto* pProvider = new CNameOnlyIconProvider;
    return pProvider;
}

QString Chosen(CFileChooser& chooser, const QString& strStartPath, const QString& strFilter)
{
    const QFileInfo start(strStartPath);
    chooser.setNameFilters(strFilter.split(QStringLiteral(";;")));
    if (!strStartPath.isEmpty())
    {
        chooser.setDirectory(start.absolutePath());
        chooser.selectFile(start.fileName());
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return {};
    return chooser.selectedFiles().constFirst();
}
} // namespace

CFileChooser::CFileChooser(QWidget* pParent, const QString& strCaption)
    : QFileDialog(pParent, strCaption)
{
    setIconProvider(NameOnlyIconProvider());
}

QString CFileChooser::OpenFile(QWidget* pParent, const QString& strCaption,
                               const QString& strStartPath, const QString& strFilter)
{
    CFileChooser chooser(pParent, strCaption);
    chooser.setAcceptMode(AcceptOpen);
    chooser.setFileMode(ExistingFile);
    return Chosen(chooser, strStartPath, strFilter);
}

QString CFileChooser::SaveFile(QWidget* pParent, const QString& strCaption,
                               const QString& strStartPath, const QString& strFilter)
{
    CFileChooser chooser(pParent, strCaption);
    chooser.setAcceptMode(AcceptSave);
    chooser.setFileMode(AnyFile);
    return Chosen(chooser, strStartPath, strFilter);
}

void CFileChooser::accept()
{
    // Qt's chooser adds the suffix to a name without one before it looks for the file, and
    // selects in its list what it found that way; the name as typed is read from its edit.
    const auto* pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString strTyped = pNameEdit ? pNameEdit->text() : QString();
    if (acceptMode() == AcceptOpen && !defaultSuffix().isEmpty() && !strTyped.isEmpty())
    {
        const QFileInfo typed(directory(), strTyped);
        if (typed.isFile())
        {
            // The suffix stays off: the chosen files are read again from the typed name,
            // which is what they are once nothing is selected in the list.
            setDefaultSuffix(QString());
            if (auto* pList = findChild<QAbstractItemView*>(QStringLiteral("listView")))
                pList->clearSelection();
        }
    }
    QFileDialog::accept();
}
