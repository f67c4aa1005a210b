/*
 * Gives tests a fixed table of expected profile values and a way to pick ids from it by device.
 * The table is a static inside an inline function, so it is built on the first call and the source
 * files of a program that include the header share one copy. builtinIds walks it from top to
 * bottom and keeps that order, so moving a row changes what both functions return.
 */
#ifndef BUILTINPROFILES_H
#define BUILTINPROFILES_H

// The 40 built-in profiles as the program ships them, in the order the profile model
// reads them, with the codec name ffprobe reports for what each one writes.

#include <QList>
#include <QString>
#include <QStringList>

namespace testkit {

// The rows fill these fields by position. The first seven are all const char*, so two swapped
// values would still compile and only show up as wrong expectations.
struct BuiltinProfile
{
    const char* file;
    // Not always the file's stem in capitals: ac3.pf goes with AC-3.
    const char* device;
    // To be taken as a whole, not parsed for its numbers: ac3-2-44100-152 goes with 256K. The ALAC
    // ids also contain a space.
    const char* id;
    const char* name;
    // Does not tell the codec by itself, as the AAC and ALAC rows both have m4a.
    const char* ext;
    const char* acodec; // as stored in the profile
    const char* ab;     // empty for the lossless formats
    int ar;
    // 2 for stereo, 6 for the 5.1 rows, which all run at 48000 Hz.
    int ac;
    // Differs from acodec where that names an encoder library: libfaac gives aac, libmp3lame gives
    // mp3 and libvorbis gives vorbis. In the other rows the two are equal.
    const char* probedCodec;
};

inline const QList<BuiltinProfile>& builtinProfiles()
{
    // Initialised once, even when several threads call, and const afterwards, so callers can keep
    // the returned reference while the program runs. Nothing here reads the .pf files, so a change
    // to a shipped profile has to be repeated in its row.
    static const QList<BuiltinProfile> profiles = {
        {"aac.pf", "AAC", "aac-2-44100-96", "stereo, 44100Hz, 96 kbps", "m4a", "libfaac", "96K",
         44100, 2, "aac"},
        {"aac.pf", "AAC", "aac-2-44100-128", "stereo, 44100Hz, 128 kbps", "m4a", "libfaac", "128K",
         44100, 2, "aac"},
        {"aac.pf", "AAC", "aac-2-44100-192", "stereo, 44100Hz, 192 kbps", "m4a", "libfaac", "192K",
         44100, 2, "aac"},
        {"aac.pf", "AAC", "aac-2-44100-256", "stereo, 44100Hz, 256 kbps", "m4a", "libfaac", "256K",
         44100, 2, "aac"},
        {"aac.pf", "AAC", "aac-2-44100-320", "stereo, 44100Hz, 320 kbps", "m4a", "libfaac", "320K",
         44100, 2, "aac"},
        {"ac3.pf", "AC-3", "ac3-2-44100-128", "stereo, 44100Hz, 128 kbps", "ac3", "ac3", "128K",
         44100, 2, "ac3"},
        {"ac3.pf", "AC-3", "ac3-2-44100-152", "stereo, 44100Hz, 256 kbps", "ac3", "ac3", "256K",
         44100, 2, "ac3"},
        {"ac3.pf", "AC-3", "ac3-6-48000-384", "5.1, 48000Hz, 384 kbps", "ac3", "ac3", "384K", 48000,
         6, "ac3"},
        {"ac3.pf", "AC-3", "ac3-6-48000-448", "5.1, 48000Hz, 448 kbps", "ac3", "ac3", "448K", 48000,
         6, "ac3"},
        {"ac3.pf", "AC-3", "ac3-6-48000-512", "5.1, 48000Hz, 512 kbps", "ac3", "ac3", "512K", 48000,
         6, "ac3"},
        {"aiff.pf", "AIFF", "aiff-2-48000", "stereo, 48000Hz", "aif", "pcm_s16be", "", 48000, 2,
         "pcm_s16be"},
        {"aiff.pf", "AIFF", "aiff-2-44100", "stereo, 44100Hz", "aif", "pcm_s16be", "", 44100, 2,
         "pcm_s16be"},
        {"aiff.pf", "AIFF", "aiff-2-32000", "stereo, 32000Hz", "aif", "pcm_s16be", "", 32000, 2,
         "pcm_s16be"},
        {"alac.pf", "ALAC", "apple loseless-2-48000", "stereo, 48000Hz", "m4a", "alac", "", 48000,
         2, "alac"},
        {"alac.pf", "ALAC", "apple loseless-2-44100", "stereo, 44100Hz", "m4a", "alac", "", 44100,
         2, "alac"},
        {"alac.pf", "ALAC", "apple loseless-2-32000", "stereo, 32000Hz", "m4a", "alac", "", 32000,
         2, "alac"},
        {"flac.pf", "FLAC", "flac-2-48000", "stereo, 48000Hz", "flac", "flac", "", 48000, 2,
         "flac"},
        {"flac.pf", "FLAC", "flac-2-44100", "stereo, 44100Hz", "flac", "flac", "", 44100, 2,
         "flac"},
        {"flac.pf", "FLAC", "flac-2-32000", "stereo, 32000Hz", "flac", "flac", "", 32000, 2,
         "flac"},
        {"mp3.pf", "MP3", "mp3-2-44100-320", "stereo, 44100Hz, 320kbps", "mp3", "libmp3lame",
         "320K", 44100, 2, "mp3"},
        {"mp3.pf", "MP3", "mp3-2-44100-224", "stereo, 44100Hz, 224kbps", "mp3", "libmp3lame",
         "224K", 44100, 2, "mp3"},
        {"mp3.pf", "MP3", "mp3-2-44100-192", "stereo, 44100Hz, 192kbps", "mp3", "libmp3lame",
         "192K", 44100, 2, "mp3"},
        {"mp3.pf", "MP3", "mp3-2-44100-128", "stereo, 44100Hz, 128kbps", "mp3", "libmp3lame",
         "128K", 44100, 2, "mp3"},
        {"mp3.pf", "MP3", "mp3-2-44100-96", "stereo, 44100Hz, 96kbps", "mp3", "libmp3lame", "96K",
         44100, 2, "mp3"},
        {"mp3.pf", "MP3", "mp3-2-44100-64", "stereo, 44100Hz, 64kbps", "mp3", "libmp3lame", "64K",
         44100, 2, "mp3"},
        {"ogg.pf", "OGG", "ogg-2-44100-320", "stereo, 44100Hz, 320kbps", "ogg", "libvorbis", "320K",
         44100, 2, "vorbis"},
        {"ogg.pf", "OGG", "ogg-2-44100-224", "stereo, 44100Hz, 224kbps", "ogg", "libvorbis", "224K",
         44100, 2, "vorbis"},
        {"ogg.pf", "OGG", "ogg-2-44100-192", "stereo, 44100Hz, 192kbps", "ogg", "libvorbis", "192K",
         44100, 2, "vorbis"},
        {"ogg.pf", "OGG", "ogg-2-44100-128", "stereo, 44100Hz, 128kbps", "ogg", "libvorbis", "128K",
         44100, 2, "vorbis"},
        {"ogg.pf", "OGG", "ogg-2-44100-96", "stereo, 44100Hz, 96kbps", "ogg", "libvorbis", "96K",
         44100, 2, "vorbis"},
        {"ogg.pf", "OGG", "ogg-2-44100-64", "stereo, 44100Hz, 64kbps", "ogg", "libvorbis", "64K",
         44100, 2, "vorbis"},
        {"wav.pf", "WAV", "wav-2-48000", "stereo, 48000Hz", "wav", "pcm_s16le", "", 48000, 2,
         "pcm_s16le"},
        {"wav.pf", "WAV", "wav-2-44100", "stereo, 44100Hz", "wav", "pcm_s16le", "", 44100, 2,
         "pcm_s16le"},
        {"wav.pf", "WAV", "wav-2-32000", "stereo, 32000Hz", "wav", "pcm_s16le", "", 32000, 2,
         "pcm_s16le"},
        {"wma.pf", "WMA", "wma-2-44100-64", "stereo, 44100Hz, 64kbps", "wma", "wmav2", "64K", 44100,
         2, "wmav2"},
        {"wma.pf", "WMA", "wma-2-44100-96", "stereo, 44100Hz, 96kbps", "wma", "wmav2", "96K", 44100,
         2, "wmav2"},
        {"wma.pf", "WMA", "wma-2-44100-128", "stereo, 44100Hz, 128kbps", "wma", "wmav2", "128K",
         44100, 2, "wmav2"},
        {"wma.pf", "WMA", "wma-2-44100-192", "stereo, 44100Hz, 192kbps", "wma", "wmav2", "192K",
         44100, 2, "wmav2"},
        {"wma.pf", "WMA", "wma-2-44100-256", "stereo, 44100Hz, 256kbps", "wma", "wmav2", "256K",
         44100, 2, "wmav2"},
        {"wma.pf", "WMA", "wma-2-44100-320", "stereo, 44100Hz, 320kbps", "wma", "wmav2", "320K",
         44100, 2, "wmav2"},
    };
    return profiles;
}

// The ids of the built-in profiles of one device (of all of them for an empty one), in the
// order the profile model reads them.
inline QStringList builtinIds(const QString& device = QString())
{
    QStringList lst;
    for (const BuiltinProfile& profile : builtinProfiles()) {
        // A null and an empty device both count as empty, so the default argument returns all 40
        // ids. Otherwise the match is exact and case-sensitive: MP3 gives six ids, from
        // mp3-2-44100-320 to mp3-2-44100-64, and mp3 gives none.
        if (device.isEmpty() || device == QLatin1String(profile.device))
            lst << QString::fromUtf8(profile.id);
    }
    // Empty for a device that no row has, so a test looping over the result would check nothing.
    return lst;
}

} // namespace testkit

#endif // BUILTINPROFILES_H
