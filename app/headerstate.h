#ifndef HEADERSTATE_H
#define HEADERSTATE_H

#include <QByteArray>

// The number of sections a header state (QHeaderView::saveState) was saved with; -1 when
// the bytes are no header state.
int headerStateSections(const QByteArray& baState);

#endif // HEADERSTATE_H
