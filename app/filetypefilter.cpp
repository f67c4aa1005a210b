/*
 * Builds the file dialogs' name filter and the pattern lists from two static tables. A table row
 * becomes one filter entry of label, translated word and patterns; the pattern lists are then read
 * back out of the finished entries. Nothing but the regular expression is kept between calls, so a
 * call after a change of language gives the texts in the new one.
 */
#include "filetypefilter.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// One entry of the accepted file types: its label, the word after it (translated in the
// main window's context) and its patterns.
struct FileType
{
    // Ends in a space because the word is appended directly: "MP3 " and "files" give "MP3 files".
    const char* label;
    // Points to the untranslated text; the translation is looked up when the entry is built, as
    // the tables exist before any translator is installed.
    const char* word;
    // Several patterns are separated by a space, the form that both QFileDialog and
    // entryPatterns() split.
    const char* patterns;
};

// QT_TRANSLATE_NOOP only marks the text for lupdate; its context must match the one later given to
// translate().
const char* const filesWord = QT_TRANSLATE_NOOP("MainWindow", "files");
const char* const videoFilesWord = QT_TRANSLATE_NOOP("MainWindow", "Video files");
const char* const recordingWord = QT_TRANSLATE_NOOP("MainWindow", "video recording");

// The row order is the order of the entries in the dialog's list and of the patterns in lstAudio.
const FileType audioTypes[] = {
    {"WAV ", filesWord, "*.wav"},       {"WMA ", filesWord, "*.wma"},
    {"OGG ", filesWord, "*.ogg"},       {"MP3 ", filesWord, "*.mp3"},
    {"MP2 ", filesWord, "*.mp2"},       {"AAC ", filesWord, "*.aac *.m4a"},
    {"M4B ", filesWord, "*.m4b"},       {"FLAC ", filesWord, "*.flac"},
    {"APE ", filesWord, "*.ape"},       {"AIFF ", filesWord, "*.aiff *.aif"},
    {"RealAudio ", filesWord, "*.ra"},  {"Rington ", filesWord, "*.m4r"},
    {"AMR ", filesWord, "*.amr"},       {"aLaw ", filesWord, "*.alaw"},
    {"MusePack ", filesWord, "*.mpc"},  {"WavPack ", filesWord, "*.wv"},
    {"TrueAudio ", filesWord, "*.tta"}, {"SHN ", filesWord, "*.shn"},
    {"AC3 ", filesWord, "*.ac3"},       {"DTS ", filesWord, "*.dts"},
};

// A pattern may stand in several rows, as *.vob and *.mpg do; entryPatterns() then keeps the
// first.
const FileType videoTypes[] = {
    {"3GPP ", filesWord, "*.3gp"},
    {"3GPP2 ", filesWord, "*.3g2"},
    {"Advanced System Format ", filesWord, "*.asf"},
    {"Audio Video Interleave ", filesWord, "*.avi"},
    {"Digital ", videoFilesWord, "*.dv *.dif"},
    {"DVD ", videoFilesWord, "*.vob"},
    {"Flash ", videoFilesWord, "*.flv"},
    {"H.264/MPEG 4 AVC ", videoFilesWord, "*.m2ts *.mts"},
    {"iTunes ", videoFilesWord, "*.m4v"},
    {"Macromedia Flash ", filesWord, "*.swf"},
    {"Matroska ", videoFilesWord, "*.mkv"},
    {"Microsoft Digital ", recordingWord, "*.dvr-ms"},
    {"MJPEG ", videoFilesWord, "*.mjpg *.mjpeg"},
    {"JVC Recorded ", videoFilesWord, "*.mod"},
    {"MPEG ", videoFilesWord, "*.mpg *.mpeg *.mpa *.dat *.vob"},
    {"MPEG2 HD ", videoFilesWord, "*.mpg *.mpeg"},
    {"MPEG4 TS HD ", videoFilesWord, "*.ts"},
    {"MPEG-4 ", videoFilesWord, "*.mp4"},
    {"Windows Media ", videoFilesWord, "*.wmv"},
    {"MPV ", filesWord, "*.mpv"},
    {"NUT ", filesWord, "*.nut"},
    {"Nullsoft stream ", videoFilesWord, "*.nsv"},
    {"QuickTime ", videoFilesWord, "*.mov *.qt"},
    {"Raw h261 ", videoFilesWord, "*.261"},
    {"Raw h264 ", videoFilesWord, "*.264"},
    {"RealMedia ", filesWord, "*.rm"},
};

// The filter entries of a group, "MP3 files (*.mp3)", in table order.
template <size_t N>
QStringList filterEntries(const FileType (&types)[N])
{
    // The table is passed as a reference to an array, so its length comes from the type and a new
    // row needs no count.
    QStringList lst;
    for (const FileType& type : types)
        lst << QLatin1String(type.label) + QCoreApplication::translate("MainWindow", type.word)
                   + QStringLiteral(" (") + QLatin1String(type.patterns) + QLatin1Char(')');
    return lst;
}

// Each pattern of the entries once, in the order first seen: a stored filter's pattern
// text then reads the same in every run.
QStringList entryPatterns(const QStringList& lstEntries)
{
    // The first group is greedy, so the last opening bracket is the one that counts: "X (a) (*.x)"
    // yields "*.x", and a translated word may hold brackets of its own.
    static const QRegularExpression reEntry(QStringLiteral("^(.*)\\((.*)\\)$"));
    QStringList lstPatterns;
    for (const QString& strEntry : lstEntries) {
        const QRegularExpressionMatch match = reEntry.match(strEntry);
        if (!match.hasMatch())
            continue;
        for (const QString& strPattern :
             match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!lstPatterns.contains(strPattern))
                lstPatterns << strPattern;
    }
    return lstPatterns;
}

} // namespace

FileTypeFilter fileTypeFilter()
{
    const QStringList lstAudioEntries = filterEntries(audioTypes);
    const QStringList lstVideoEntries = filterEntries(videoTypes);
    FileTypeFilter filter;
    filter.lstAudio = entryPatterns(lstAudioEntries);
    filter.lstVideo = entryPatterns(lstVideoEntries);
    // Plain joining keeps each pattern once because the two tables share none; a pattern added to
    // both would appear twice here.
    filter.lstAll = filter.lstAudio + filter.lstVideo;
    auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    const QString strSpace = QStringLiteral(" ");
    // QFileDialog splits this text at ";;" and starts on the first entry, so the group of all
    // supported types has to lead.
    filter.strFilter = tr("All supported") + QStringLiteral(" (") + filter.lstAll.join(strSpace)
                       + QStringLiteral(");;") + tr("Audio files") + QStringLiteral(" (")
                       + filter.lstAudio.join(strSpace) + QStringLiteral(");;") + tr("Video files")
                       + QStringLiteral(" (") + filter.lstVideo.join(strSpace)
                       + QStringLiteral(");;") + lstAudioEntries.join(QStringLiteral(";;"))
                       + QStringLiteral(";;") + lstVideoEntries.join(QStringLiteral(";;"));
    return filter;
}
