#ifndef BENCHFILES_H
#define BENCHFILES_H

// Many media files for the benchmarks: one file of each kind made by the real ffmpeg, then
// as many names for them as asked, as hard links.

#include "testkit.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

namespace benchkit {

struct FileKind
{
    const char* name; // the extension
    testkit::MediaSpec spec;
};

// A fifth each of WAV, MP3, FLAC, M4A and MKV with video of the given length, the MP3 with
// a 300x300 cover when asked.
inline QList<FileKind> fileKinds(double duration, bool mp3Cover = false)
{
    QList<FileKind> list;
    testkit::MediaSpec spec;
    spec.duration = duration;
    list.append({"wav", spec});
    spec.codec = "libmp3lame";
    spec.bitrate = "192k";
    spec.tags = {{"title", "Bench"}, {"artist", "Sonquill"}};
    if (mp3Cover) {
        spec.cover = "png";
        spec.coverSize = QSize(300, 300);
    }
    list.append({"mp3", spec});
    spec.cover.clear();
    spec.codec = "flac";
    spec.bitrate.clear();
    list.append({"flac", spec});
    spec.codec = "aac";
    spec.bitrate = "160k";
    list.append({"m4a", spec});
    spec.video = true;
    spec.videoSize = QSize(640, 360);
    list.append({"mkv", spec});
    return list;
}

// Writes one file of each kind into dir and then count files "<number> track.<ext>", the
// kinds taking turns; videos gets those of the kinds with video. False, with the reason on
// the standard error, when a file could not be made.
inline bool makeFiles(const QString& dir, const QList<FileKind>& kinds, int count,
                      QStringList* files, QStringList* videos = nullptr)
{
    QStringList sources;
    for (const FileKind& kind : kinds) {
        const QString path = dir + "/template." + kind.name;
        QString error;
        if (!testkit::writeMedia(path, kind.spec, &error)) {
            std::fprintf(stderr, "could not make the %s file: %s\n", kind.name, qPrintable(error));
            return false;
        }
        sources << path;
    }
    // Each file gets its own name; a hard link keeps the folder small.
    for (int i = 0; i < count; ++i) {
        const int kind = i % kinds.size();
        const QString path =
            QString("%1/%2 track.%3").arg(dir).arg(i, 5, 10, QChar('0')).arg(kinds[kind].name);
        if (::link(QFile::encodeName(sources[kind]).constData(),
                   QFile::encodeName(path).constData())
                != 0
            && !QFile::copy(sources[kind], path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
        *files << path;
        if (videos && kinds[kind].spec.video)
            *videos << path;
    }
    return true;
}

} // namespace benchkit

#endif // BENCHFILES_H
