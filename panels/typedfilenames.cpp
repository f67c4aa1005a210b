/*
 * Reads the text of a file dialog's name field, splits it into names and resolves each against the
 * folder the dialog shows.
 */
#include "typedfilenames.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

QStringList typedFileNames(const QFileDialog& dialog)
{
    // The field is looked up by object name; a dialog without such a child gives an empty list.
    const auto* edit = dialog.findChild<const QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return QStringList();
    const QString strText = edit->text();
    // The dialog's own reading: "a.mp3" "b.flac" names two files, text without quotes one.
    QStringList lstNames;
    if (!strText.contains(QLatin1Char('"'))) {
        if (!strText.trimmed().isEmpty())
            lstNames << strText;
    } else {
        // Splitting "a.mp3" "b.flac" at the quotes gives five parts, with the names at indexes 1
        // and 3 and the text between them at even indexes.
        const QStringList lstParts = strText.split(QLatin1Char('"'));
        for (int indx = 1; indx < lstParts.size(); indx += 2)
            if (!lstParts.at(indx).isEmpty())
                lstNames << lstParts.at(indx);
    }
    const QDir folder = dialog.directory();
    QStringList lstPaths;
    for (QString strName : std::as_const(lstNames)) {
        if (strName == QLatin1String("~") || strName.startsWith(QLatin1String("~/")))
            strName = QDir::homePath() + strName.mid(1);
        // An absolute name ignores the folder, so the home path must be filled in before this.
        // Cleaning makes x/../a.mp3 and a.mp3 compare equal.
        const QString strPath = QDir::cleanPath(folder.absoluteFilePath(strName));
        if (!lstPaths.contains(strPath))
            lstPaths << strPath;
    }
    return lstPaths;
}
