/*
 * Keeps one owner per record: copying clones it, assignment trades lists by swap, and destruction
 * deletes it.
 */
#include "streamrecords.h"

StreamRecords::StreamRecords(const StreamRecords& other)
    : QList<StreamInfo*>()
{
    reserve(other.size());
    for (const StreamInfo* stream : other)
        append(StreamInfo::clone(stream));
}

StreamRecords& StreamRecords::operator=(StreamRecords other) noexcept
{
    swap(other);
    return *this;
}

StreamRecords::~StreamRecords()
{
    qDeleteAll(*this);
}
