/*
 * Matches console lines against a path cut at its line ends, carrying unfinished printings from
 * one take() to the next. Each call first advances or closes the printings in open, then looks for
 * one that begins on this line. Lines must therefore come in order, with none left out.
 */
#include "consolepath.h"

#include <QRegularExpression>

namespace {

QString withoutLeadingBlanks(const QString& line)
{
    qsizetype n = 0;
    while (n < line.size() && line.at(n).isSpace())
        ++n;
    return line.mid(n);
}

} // namespace

ConsolePath::ConsolePath(const QString& strPath)
    : path(strPath)
{
    // The console's lines end at either kind of line end, so "\r\n" in a name makes an empty
    // line between its two halves.
    if (!path.isEmpty())
        pieces = path.split(QRegularExpression(QStringLiteral("[\r\n]")));
}

QString ConsolePath::message() const
{
    return path + QLatin1String(": ") + strReason;
}

ConsolePath::Naming ConsolePath::take(const QString& line)
{
    bInPath = false;
    strReason.clear();
    // An empty path has no pieces, and the index of the last one would be -1.
    if (pieces.isEmpty())
        return Naming::None;
    const qsizetype last = pieces.size() - 1;
    const QString subject = pieces.at(last) + QLatin1String(": ");
    const QString quoted = pieces.at(last) + QLatin1Char('\'');
    Naming found = Naming::None;
    QList<Open> stillOpen;
    for (const Open& printing : std::as_const(open)) {
        // A middle line must match its piece exactly; otherwise the printing is dropped by not
        // being carried over.
        if (printing.next < last) {
            if (line == pieces.at(printing.next)) {
                stillOpen.append({printing.naming, printing.next + 1});
                bInPath = true;
            }
        } else if (printing.naming == Naming::Subject && line.startsWith(subject)) {
            // A Subject replaces a Mention found earlier in the loop, since only it carries a
            // reason.
            found = Naming::Subject;
            strReason = line.mid(subject.size());
        } else if (found == Naming::None && (line.startsWith(subject) || line.startsWith(quoted))) {
            found = Naming::Mention;
        }
    }

    // A printing of the path that begins on this line.
    const QString fromStart = withoutLeadingBlanks(line);
    // For "a.wav", the line "  a.wav: bad" is a Subject with the reason "bad", and "in 'a.wav'" a
    // Mention.
    if (last == 0) {
        if (found == Naming::None && fromStart.startsWith(subject)) {
            found = Naming::Subject;
            strReason = fromStart.mid(subject.size());
        } else if (found == Naming::None
                   && (line.contains(QLatin1Char(' ') + subject)
                       || line.contains(QLatin1Char('\'') + quoted))) {
            found = Naming::Mention;
        }
    } else if (fromStart == pieces.first()) {
        // For a path of the lines "a" and "b", the line "a" opens this, and "b: bad" next
        // completes it.
        stillOpen.append({Naming::Subject, 1});
    } else if (line.endsWith(QLatin1Char(' ') + pieces.first())
               || line.endsWith(QLatin1Char('\'') + pieces.first())) {
        stillOpen.append({Naming::Mention, 1});
    }
    open = stillOpen;
    return found;
}
