/*
 * Reads a saved QHeaderView state field by field up to its section count.
 */
#include "headerstate.h"

#include <QBitArray>
#include <QDataStream>
#include <QHash>
#include <QList>

int headerStateSections(const QByteArray& baState)
{
    QDataStream stream(baState);
    // A fixed stream version keeps the decoding the same whichever Qt release is used.
    stream.setVersion(QDataStream::Qt_5_0);
    int nMarker = 0;
    int nVersion = -1;
    stream >> nMarker >> nVersion;
    if (stream.status() != QDataStream::Ok || nMarker != 0x00ff || nVersion != 0)
        return -1;
    int nOrientation = 0;
    int nOrder = 0;
    int nSortSection = 0;
    bool bSortShown = false;
    QList<int> lstVisual;
    QList<int> lstLogical;
    QBitArray hidden;
    QHash<int, int> hiddenSizes;
    int nLength = 0;
    int nSections = -1;
    // The count has no fixed offset, since the lists before it vary in length and must be read
    // first.
    stream >> nOrientation >> nOrder >> nSortSection >> bSortShown >> lstVisual >> lstLogical
        >> hidden >> hiddenSizes >> nLength >> nSections;
    return stream.status() == QDataStream::Ok ? nSections : -1;
}
