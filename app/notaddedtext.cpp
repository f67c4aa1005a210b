#include "notaddedtext.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString notAddedText(const QStringList& lstUnsupported, const QStringList& lstMissing)
{
    // A few names say which files are meant; a long list would only hide the button.
    constexpr int maxNames = 5;
    auto namesText = [](const QStringList& lstFiles) {
        QString strNames;
        for (const QString& strPath : lstFiles.mid(0, maxNames))
            strNames += QStringLiteral("\n") + QFileInfo(strPath).fileName();
        if (lstFiles.size() > maxNames)
            strNames += QStringLiteral("\n") + tr("and %1 more").arg(lstFiles.size() - maxNames);
        return strNames;
    };
    QString strText;
    if (!lstUnsupported.isEmpty()) {
        const int nFiles = int(lstUnsupported.size());
        strText = nFiles == 1 ? tr("This file was not added, because its type is not supported:")
                              : tr("%1 files were not added, because their type is not "
                                   "supported:")
                                    .arg(nFiles);
        strText += QStringLiteral("\n") + namesText(lstUnsupported);
    }
    if (!lstMissing.isEmpty()) {
        const int nFiles = int(lstMissing.size());
        if (!strText.isEmpty())
            strText += QStringLiteral("\n\n");
        strText += nFiles == 1
                       ? tr("This file was not added, because it was not found:")
                       : tr("%1 files were not added, because they were not found:").arg(nFiles);
        strText += QStringLiteral("\n") + namesText(lstMissing);
    }
    return strText;
}
