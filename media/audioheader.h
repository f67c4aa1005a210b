#ifndef AUDIOHEADER_H
#define AUDIOHEADER_H

// What the header of an uncompressed audio file (RIFF/WAVE, RF64, BW64, Wave64, AIFF, AIFF-C)
// declares about its sound data, against what the file holds. Read by hand from the file's
// chunks; nothing is guessed for other formats.

#include <QString>

namespace audioheader {

// Whether the sound data runs past what the header declares: after the declared data the
// file holds more bytes than the chunks that follow account for (a recorder that lost power
// before its last header update). A reader that trusts the header stops early there, so
// the file's length is not known; so is it when the file cannot be read. False for a file
// whose header declares no size (a stream written to a pipe is read to its end), for a cut
// file, and for every other format.
bool dataRunsPastHeader(const QString& path);

} // namespace audioheader

#endif // AUDIOHEADER_H
