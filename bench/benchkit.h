#ifndef BENCHKIT_H
#define BENCHKIT_H

#include <QString>

#include <memory>

class QCoreApplication;

namespace benchkit {

// What every benchmark sets up before its figures, in the order it needs: a home of its own
// with its own data, settings and music folders (the tests' isolated HOME), so that nothing
// of the user's is read or written; the application object, its windows on the offscreen
// platform unless another is named; the resources; the debug lines dropped, several for every
// file, which would bury the figures; FFmpeg's libraries and the meta types of the queue's
// signals. Made first in main() and kept to its end.
class Bench
{
public:
    enum Kind { Headless, Widgets };

    Bench(int& argc, char** argv, Kind kind = Headless);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The temporary home, removed when the program ends.
    QString home() const;
    QCoreApplication& application() const;

private:
    std::unique_ptr<QCoreApplication> app;
};

} // namespace benchkit

#endif // BENCHKIT_H
