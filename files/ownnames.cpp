/*
 * Makes names of one form and recognises them again by scanning the bytes. Both checks rest on the
 * one parser and then narrow down which prefixes and suffixes pass.
 */
#include "ownnames.h"

#include <QRandomGenerator>

namespace ownfiles {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

QString ownName(const QString& prefix, const QString& suffix)
{
    // generate() gives 32 bits, so at most eight hex digits; a short value such as 1f0c is padded
    // to 00001f0c, since the parser takes no fewer than eight.
    return prefix
           + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0')
           + suffix;
}

bool parseOwnName(const QByteArray& path, QByteArray* pPrefix, QByteArray* pSuffix)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dash = name.indexOf('-');
    if (!name.startsWith('.') || dash < 1)
        return false;
    qsizetype at = dash + 1;
    for (int digit = 0; digit < 8; ++digit, ++at)
        if (at >= name.size() || !isHexDigit(name.at(at)))
            return false;
    // A ninth digit is refused here, while a name that ends here has an empty suffix.
    if (at < name.size() && name.at(at) != '.')
        return false;
    *pPrefix = name.left(dash + 1);
    *pSuffix = name.mid(at);
    return true;
}

bool isOurName(const QByteArray& path)
{
    QByteArray prefix;
    QByteArray suffix;
    return parseOwnName(path, &prefix, &suffix) && (prefix == ".sonquill-" || prefix == ".tags-");
}

bool isHalfMadeRecord(const QByteArray& name)
{
    QByteArray prefix;
    QByteArray suffix;
    if (!parseOwnName(name, &prefix, &suffix) || suffix != ".new")
        return false;
    if (prefix == ".sweep-")
        return true;
    // ".<pid>-": digits alone.
    for (qsizetype at = 1; at + 1 < prefix.size(); ++at)
        if (prefix.at(at) < '0' || prefix.at(at) > '9')
            return false;
    // The prefix ".-" gets this far, as the loop found no character in it to refuse.
    return prefix.size() > 2;
}

} // namespace ownfiles
