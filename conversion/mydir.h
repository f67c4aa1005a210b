#ifndef MYDIR_H
#define MYDIR_H

#include <QDir>
#include <QString>

// A folder whose path may begin with "~/", which stands for the user's home folder. Only a
// leading "~" followed by the separator is expanded: "~" alone or a "~" elsewhere stays.
class MyDir : public QDir
{
public:
    explicit MyDir(const QString& path);
};

#endif // MYDIR_H
