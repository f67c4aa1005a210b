#ifndef STREAMRECORDS_H
#define STREAMRECORDS_H

#include "streaminfo.h"

#include <QList>

// The stream records of a probed file, in container order and owned: the records go with
// the list, and a copy holds records of its own (StreamInfo::clone), never the same ones.
// Read and filled as the list of pointers it is.
class StreamRecords : public QList<StreamInfo*>
{
public:
    StreamRecords() = default;
    StreamRecords(const StreamRecords& other);
    StreamRecords(StreamRecords&& other) noexcept = default;
    // A copy or a move swapped in: the records held before go with other, a self-copy included.
    StreamRecords& operator=(StreamRecords other) noexcept;
    ~StreamRecords();
};

#endif // STREAMRECORDS_H
