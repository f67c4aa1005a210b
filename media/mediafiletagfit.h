#ifndef MEDIAFILETAGFIT_H
#define MEDIAFILETAGFIT_H

#include <QString>
#include <QStringList>

namespace TagLib {
class File;
}

// The limits of each kind of tag an output holds, and the cutting of what passes them, with a
// note for the row. (The fitting that needs a value's edits is MediaFileTags::fitOutputTag.)
namespace tagfit {

// A text cut to at most nLength UTF-16 units, at the end of a character as the reader sees
// it (never inside a surrogate pair, nor between a letter and its accent).
QString cutText(const QString& text, int nLength);

// A FLAC file keeps the length of each block of its tags in 24 bits: with a longer Vorbis
// comment block it can be read no more, which TagLib's save does not see. Its largest fields
// are left out until the block fits, with a note for each.
void fitFlacComments(TagLib::File* file, QStringList* lstNotes);

} // namespace tagfit

#endif // MEDIAFILETAGFIT_H
