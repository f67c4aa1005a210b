#ifndef CONSOLEPATH_H
#define CONSOLEPATH_H

#include <QList>
#include <QString>
#include <QStringList>

// Follows the converter's console for the lines in which it prints one file's path. A path
// that holds line ends spans as many console lines, and a message about the file is whole
// only on the line where its path ends.
class ConsolePath
{
public:
    // What the line just taken makes of the path.
    enum class Naming {
        None,    // it ends no printing of the path
        Subject, // "<path>: <reason>", the path from the start of the line (after blanks)
        Mention  // "... <path>: ..." or "... '<path>'"
    };

    ConsolePath() = default;
    explicit ConsolePath(const QString& path);

    // Takes the next console line, as received, without its line end.
    Naming take(const QString& line);
    // Of the line taken last: whether it is one of the path's own lines before its last one,
    // inside a printing of it that began on an earlier line (so it is the file's name, not a
    // line of the converter's).
    bool inPath() const { return bInPath; }
    // Of a Subject: the text after "<path>: ", and the whole message as the converter printed
    // it, line ends and all.
    QString reason() const { return strReason; }
    QString message() const;

private:
    // A printing of the path begun on an earlier line: its kind and its next line.
    struct Open
    {
        Naming naming;
        int next;
    };

    QString path;
    QStringList pieces; // the path's lines, as the console shows them
    QList<Open> open;
    bool bInPath = false;
    QString strReason;
};

#endif // CONSOLEPATH_H
