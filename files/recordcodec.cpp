/*
 * Turns the bytes of a record into the files still held and the folders made, and such content
 * back into lines. Reading replays the lines in order: a folder's id waits in a hash until the "+"
 * line of the same path takes it, and a "-" line takes an entry out again. Paths are encoded when
 * written and decoded when read, so a line break, blank or colon in a name is never mistaken for a
 * separator.
 */
#include "recordcodec.h"

#include <QHash>

#include <algorithm>

namespace ownfiles {

namespace {

// A device and an inode as "<device>:<inode>" in that base: hex on "=" lines, decimal on "^".
QByteArray idPair(quint64 device, quint64 inode, int nBase)
{
    return QByteArray::number(device, nBase) + ':' + QByteArray::number(inode, nBase);
}

bool parseIdPair(const QByteArray& text, int nBase, quint64* pDevice, quint64* pInode)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool bDevice = false;
    bool bInode = false;
    *pDevice = text.left(colon).toULongLong(&bDevice, nBase);
    *pInode = text.mid(colon + 1).toULongLong(&bInode, nBase);
    return bDevice && bInode;
}

QByteArray encodedPath(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}

QByteArray entryLine(char mark, const QByteArray& path)
{
    return mark + encodedPath(path) + '\n';
}

// The lines of a record: up to the room of zeros at its end, if it has one.
QList<QByteArray> recordLines(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return (end < 0 ? bytes : bytes.left(end)).split('\n');
}

// An "=" line: "=<device>:<node> <path>", in hex.
bool parseFolderIdLine(const QByteArray& line, FolderId* id, QByteArray* path)
{
    const qsizetype blank = line.indexOf(' ');
    // The mark and the blank are cut off: "=1f:2a /a" leaves "1f:2a", which is device 31 and node
    // 42.
    if (blank < 0 || !parseIdPair(line.mid(1, blank - 1), 16, &id->device, &id->node))
        return false;
    id->known = true;
    *path = QByteArray::fromPercentEncoding(line.mid(blank + 1));
    return true;
}

// A "^" line: "^<device>:<inode>:<path>", in decimal, the path absolute.
bool parseMadeFolderLine(const QByteArray& line, MadeFolder* folder)
{
    const qsizetype first = line.indexOf(':');
    const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
    // An encoded path writes its own colons as %3A, so a third colon means the line is not of this
    // form.
    if (second < 0 || line.indexOf(':', second + 1) >= 0
        || !parseIdPair(line.mid(1, second - 1), 10, &folder->device, &folder->inode))
        return false;
    folder->path = QByteArray::fromPercentEncoding(line.mid(second + 1));
    return folder->path.startsWith('/');
}

} // namespace

RecordContent parseRecord(const QByteArray& bytes)
{
    RecordContent content;
    content.identity = recordIdentity(bytes);
    QHash<QByteArray, FolderId> ids;
    for (const QByteArray& line : recordLines(bytes)) {
        if (line.startsWith('^')) {
            MadeFolder folder;
            if (parseMadeFolderLine(line, &folder))
                content.folders.append(folder);
            continue;
        }
        // split() leaves an empty piece after the last line break, and a mark alone names no path.
        if (line.size() < 2)
            continue;
        if (line.at(0) == '=') {
            FolderId id;
            QByteArray path;
            if (parseFolderIdLine(line, &id, &path))
                ids.insert(path, id);
            continue;
        }
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(1));
        if (line.at(0) == '+') {
            // take() uses the id up: a later "+" line for the same path without an "=" line of its
            // own gets an unknown folder.
            content.entries.append({path, ids.take(path)});
        } else if (line.at(0) == '-') {
            for (qsizetype at = 0; at < content.entries.size(); ++at) {
                // One "-" line undoes one "+" line: after two "+" and one "-" for a path, one
                // entry is still held.
                if (content.entries.at(at).path == path) {
                    content.entries.removeAt(at);
                    break;
                }
            }
        }
    }
    // A folder's path is longer than that of any folder above it, so the longest first puts inner
    // folders before outer ones, the order in which rmdir() can empty them.
    std::sort(
        content.folders.begin(), content.folders.end(),
        [](const MadeFolder& a, const MadeFolder& b) { return a.path.size() > b.path.size(); });
    return content;
}

QByteArray encodeRecord(const RecordContent& content)
{
    QByteArray bytes = content.identity.isEmpty() ? QByteArray() : identityLine(content.identity);
    // Only entries still held are written, so a file made and let go leaves no line in the new
    // record.
    for (const Entry& entry : content.entries)
        bytes += madeLines(entry);
    for (const MadeFolder& folder : content.folders)
        bytes += folderLine(folder);
    return bytes;
}

QByteArray recordIdentity(const QByteArray& bytes)
{
    return bytes.startsWith('@') ? bytes.mid(1, bytes.indexOf('\n') - 1) : QByteArray();
}

QByteArray identityLine(const QByteArray& identity)
{
    return '@' + identity + '\n';
}

QByteArray madeLines(const Entry& entry)
{
    QByteArray lines;
    // The "=" line has to come first, since parseRecord() gives an entry only an id it has already
    // read.
    if (entry.folder.known)
        lines = '=' + idPair(entry.folder.device, entry.folder.node, 16) + ' '
                + encodedPath(entry.path) + '\n';
    return lines + entryLine('+', entry.path);
}

QByteArray droppedLine(const QByteArray& path)
{
    return entryLine('-', path);
}

QByteArray folderLine(const MadeFolder& folder)
{
    return '^' + idPair(folder.device, folder.inode, 10) + ':' + encodedPath(folder.path) + '\n';
}

} // namespace ownfiles
