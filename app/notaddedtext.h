#ifndef NOTADDEDTEXT_H
#define NOTADDEDTEXT_H

#include <QString>
#include <QStringList>

// One message naming the files left out for their type and those not found, a few of each.
QString notAddedText(const QStringList& lstUnsupported, const QStringList& lstMissing);

#endif // NOTADDEDTEXT_H
