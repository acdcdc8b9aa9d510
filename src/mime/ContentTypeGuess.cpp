/*
 * Guesses what an attached file is, for its MIME headers: a content type from the file name's
 * extension or else its Mac type code, and a text charset from the file's bytes; it also writes a
 * four-character type code in hex. The extension table is turned once into a lowercase hash, while
 * the type-code table is scanned in order. The charset guess reads the whole file, but for text
 * that is neither ASCII nor UTF-8 it relies on a leading sample.
 */
#include "mime/ContentTypeGuess.h"

#include "platform/Charset.h"
#include "platform/FileAttributes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <utility>

namespace qvl {

namespace {

// MIME type <- extensions, as the classic program's table lists them.
const char *const kExtensionTable[][2] = {
    {"application/envoy", "evy"}, {"application/fractals", "fif"}, {"application/gzip", "gz"},
    {"application/mac-binhex40", "hqx"}, {"application/mac-compactpro", "cpt"},
    {"application/macbinary", "bin"}, {"application/macwriteii", "mw mwii"},
    {"application/mathematica", "ma"}, {"application/msword", "doc dot wiz"},
    {"application/octet-stream", "binary class dms exe lha lzh"}, {"application/oda", "oda"},
    {"application/pdf", "pdf"}, {"application/pgp-keys", "pgp"},
    {"application/postscript", "ai eps epsf ps"}, {"application/powerpoint", "ppt"},
    {"application/rtf", "rtf"}, {"application/sdp", "sdp"}, {"application/smil", "smi smil sml"},
    {"application/vis5d", "v5d"}, {"application/vnd.framemaker", "fm"},
    {"application/vnd.hp-HPGL", "hpg hpgl"},
    {"application/vnd.ms-excel", "dqy iqy xlc xlm xls xlt xlw"},
    {"application/vnd.ms-powerpoint", "pot pps pwz"}, {"application/wordperfect5.1", "w51 wp wp5"},
    {"application/x-bcpio", "bcpio"}, {"application/x-compress", "taz Z"},
    {"application/x-cpio", "cpio"}, {"application/x-csh", "csh"}, {"application/x-director", "dcr dir"},
    {"application/x-dvi", "dvi"}, {"application/x-enterlicense", "lic"},
    {"application/x-framemaker", "mif"}, {"application/x-gtar", "gtar"}, {"application/x-gzip", "tgz"},
    {"application/x-hdf", "hdf"}, {"application/x-icq", "uin"}, {"application/x-install", "inst"},
    {"application/x-inventor", "iv"}, {"application/x-itool", "itl"}, {"application/x-latex", "latex"},
    {"application/x-licensemgr", "licmgr"}, {"application/x-mineset-tar", "exts mtr"},
    {"application/x-netcdf", "cdf nc"}, {"application/x-rtsp", "rts rtsp"},
    {"application/x-rwview", "rwx"}, {"application/x-sfattach", "sf"}, {"application/x-sh", "sh"},
    {"application/x-shar", "shar"}, {"application/x-stuffit", "sit"},
    {"application/x-sv4cpio", "sv4cpio"}, {"application/x-sv4crc", "sv4crc"},
    {"application/x-tar", "tar"}, {"application/x-tcl", "tcl"}, {"application/x-tex", "tex"},
    {"application/x-texinfo", "texi texinfo"}, {"application/x-troff", "roff t tr"},
    {"application/x-troff-man", "man"}, {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"}, {"application/x-ustar", "ustar"},
    {"application/x-wais-source", "src wsrc"}, {"application/x-xdma", "xdm xdma"},
    {"application/zip", "zip"},
    {"audio/aiff", "aif aifc aiff"}, {"audio/basic", "au snd ul ulw"}, {"audio/midi", "kar mid midi smf"},
    {"audio/mp3", "mp3"}, {"audio/mpegurl", "m3u"}, {"audio/scpls", "pls"}, {"audio/vnd.qcelp", "qcp"},
    {"audio/wav", "wav"}, {"audio/x-pn-realaudio", "rm"}, {"audio/x-pn-realaudio-plugin", "rpm"},
    {"audio/x-realaudio", "ra ram"},
    {"chemical/x-chem3d", "c3d"}, {"chemical/x-chemdraw", "chm"}, {"chemical/x-cml", "cml"},
    {"chemical/x-gaussian-input", "gau"}, {"chemical/x-jcamp-dx", "jdx"}, {"chemical/x-kinemage", "kin"},
    {"chemical/x-macromodel", "mmd"}, {"chemical/x-mdl-molfile", "mol"}, {"chemical/x-mdl-rxn", "rxn"},
    {"chemical/x-mdl-sdf", "sdf"}, {"chemical/x-mdl-tgf", "tgf"}, {"chemical/x-mopac-input", "mop"},
    {"chemical/x-pdb", "pdb xyz"},
    {"image/cgm", "cgm"}, {"image/g3fax", "g3f"}, {"image/gif", "gif"}, {"image/ief", "ief"},
    {"image/jpeg", "jpe jpeg jpg"}, {"image/pict", "pct pic pict"}, {"image/png", "png"},
    {"image/svg", "svg svgz"}, {"image/tiff", "jfx tif tiff"}, {"image/x-bmp", "bmp"},
    {"image/x-cmu-rast", "ras"}, {"image/x-fits", "fit"}, {"image/x-macpaint", "mac pnt pntg"},
    {"image/x-pbm", "pbm"}, {"image/x-pgm", "pgm"}, {"image/x-photoshop", "psd"},
    {"image/x-portable-anymap", "pnm"}, {"image/x-ppm", "ppm"}, {"image/x-quicktime", "qti qtif"},
    {"image/x-rgb", "rgb rgba"}, {"image/x-sgi", "sgi"}, {"image/x-targa", "targa tga"},
    {"image/x-xbm", "xbm"}, {"image/x-xpm", "xpm"}, {"image/x-xwd", "x10 x11 xwd"},
    {"message/external-body", "url"}, {"message/rfc822", "mime"},
    {"model/iges", "iges igs"}, {"model/mesh", "mesh msh silo"}, {"model/vrml", "vrml wrl"},
    {"text/css", "css"}, {"text/html", "htm html shtml"}, {"text/plain", "ascii text txt"},
    {"text/richtext", "rtx"}, {"text/sgml", "sgm sgml"}, {"text/tab-separated-values", "tsv"},
    {"text/x-setext", "etx"}, {"text/xml", "dtd xml"},
    {"video/avi", "avi vfw"}, {"video/flc", "flc fli"},
    {"video/mpeg", "m15 m1a m1s m1v m75 mp2 mpa mpe mpeg mpg mpm mpv"},
    {"video/quicktime", "moov mov qt"}, {"video/x-sgi-movie", "movie mv"},
    {"x-world/x-i3d", "3d"}, {"x-world/x-oogl", "oogl"},
};

// Mac type code -> MIME type; the first match counts.
const char *const kTypeTable[][2] = {
    {"BINA", "application/macbinary"}, {"Gzip", "application/gzip"}, {"TEXT", "text/plain"},
    {"MW2D", "application/macwriteii"}, {"W8BN", "application/msword"}, {"PDF ", "application/pdf"},
    {"pgPR", "application/pgp-keys"}, {"EPSF", "application/postscript"}, {"RTF ", "application/rtf"},
    {"XLS8", "application/vnd.ms-excel"}, {"SLD8", "application/vnd.ms-powerpoint"},
    {".WP5", "application/wordperfect5.1"}, {"ZIVU", "application/x-compress"},
    {"FGDM", "application/x-director"}, {"ODVI", "application/x-dvi"}, {"UIN ", "application/x-icq"},
    {"SITD", "application/x-stuffit"}, {"SIT5", "application/x-stuffit"},
    {"SIT!", "application/x-stuffit"}, {"SITx", "application/x-stuffit"}, {"TARF", "application/x-tar"},
    {"ZIP ", "application/zip"}, {"ULAW", "audio/basic"}, {"MPG3", "audio/mp3"}, {"MPG2", "audio/mpeg"},
    {"MP3U", "audio/mpegurl"}, {"PLS ", "audio/scpls"}, {"celp", "audio/vnd.qcelp"},
    {"AIFF", "audio/x-aiff"}, {"PNRM", "audio/x-pn-realaudio"}, {"WAVE", "audio/x-wav"},
    {"GIFf", "image/gif"}, {"IEF ", "image/ief"}, {"JPEG", "image/jpeg"}, {"PNGf", "image/png"},
    {"TIFF", "image/tiff"}, {"FITS", "image/x-fits"}, {"PICT", "image/x-macpict"},
    {"PPGM", "image/x-pbm"}, {".SGI", "image/x-rgb"}, {"XBM ", "image/x-xbm"}, {"XPM ", "image/x-xpm"},
    {"XWDd", "image/x-xwd"}, {"AURL", "message/external-body"}, {".WAV", "video/mpeg"},
    {"MooV", "video/quicktime"}, {"VfW ", "video/x-msvideo"},
};

// Built on first use: each row's space-separated extensions become lowercase keys, so "Z" is
// stored as "z". QHash::insert replaces, so an extension listed twice would keep the type of its
// last row.
const QHash<QString, QString> &extensionMap()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const auto &row : kExtensionTable) {
            const QStringList exts = QString::fromLatin1(row[1]).split(QLatin1Char(' '));
            for (const QString &e : exts)
                m.insert(e.toLower(), QString::fromLatin1(row[0]));
        }
        return m;
    }();
    return map;
}

} // namespace

// The extension is whatever follows the last dot, lowercased: "Report.PDF" gives application/pdf,
// "a.tar.gz" gives application/gzip, and a name ending in a dot has an empty extension that
// matches nothing. With no dot or an unknown extension the type code decides; an empty code is not
// scanned. With no match at all the result is application/octet-stream.
QString Internet_ContentType_Guess(const QString &fileName, const QString &typeCode)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const auto it = extensionMap().constFind(fileName.mid(dot + 1).toLower());
        if (it != extensionMap().constEnd())
            return *it;
    }
    if (!typeCode.isEmpty()) {
        // Type codes are case-sensitive, unlike extensions.
        for (const auto &row : kTypeTable)
            if (typeCode == QLatin1String(row[0]))
                return QString::fromLatin1(row[1]);
    }
    return QStringLiteral("application/octet-stream");
}

QString Internet_ContentType_Guess(const QString &path)
{
    // The type code comes from FileAttributes::type; a known extension still wins over it.
    return Internet_ContentType_Guess(QFileInfo(path).fileName(), FileAttributes::type(path));
}

// Returns an empty array when the file cannot be opened or read, and when the bytes fit none of
// the guesses.
QByteArray Internet_TextCharset_Guess(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // What the detector looks at: enough text to tell the Japanese sets apart.
    constexpr qint64 kSample = 64 * 1024;
    constexpr qint64 kSlice = 1 << 20;
    // peek leaves the read position at the start, so the loop below still reads the whole file.
    const QByteArray sample = f.peek(kSample);
    // A byte order mark settles the answer before any scanning; UTF-16 is returned without telling
    // its two byte orders apart.
    if (sample.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (sample.startsWith("\xFE\xFF") || sample.startsWith("\xFF\xFE"))
        return "UTF-16";
    // The whole file, a slice at a time: a single character late in the file
    // decides between ASCII and UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // ascii stays true until a byte of 0x80 or more appears; while the text is still ASCII,
    // escapes records whether ESC followed by $ or ( was seen, the shifts ISO-2022-JP uses.
    bool ascii = true;
    bool escapes = false;
    // Slices of 1 MiB keep memory bounded; the UTF-8 decoder keeps its state between slices, so a
    // character split across two slices still decodes.
    while (!f.atEnd()) {
        const QByteArray slice = f.read(kSlice);
        if (slice.isEmpty())
            break;
        if (ascii) {
            for (const char c : slice) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    ascii = false;
                    break;
                }
            }
            escapes = escapes || slice.contains("\x1B$") || slice.contains("\x1B(");
        }
        const QString text = utf8.decode(slice); // the decoder works when its result is taken
        // The first invalid sequence ends the scan: such a sequence holds a byte of 0x80 or more,
        // so ascii is already false and the file is neither ASCII nor UTF-8.
        if (utf8.hasError())
            break;
    }
    // A read error, even after part of the file was read, gives no guess.
    if (f.error() != QFileDevice::NoError)
        return {};
    // Pure 7-bit text: ISO-2022-JP when the escapes were seen, otherwise US-ASCII.
    if (ascii)
        return escapes ? "ISO-2022-JP" : "US-ASCII";
    if (!utf8.hasError())
        return "UTF-8";
    // Only the first 64 KiB go to Charset::guessJapanese. A UTF-8 answer from it is dropped,
    // because the full decode above has already failed.
    const QByteArray guessed = Charset::guessJapanese(sample);
    return guessed == "UTF-8" ? QByteArray() : guessed;
}

// Each of the first four Latin-1 bytes becomes two uppercase hex digits, and a missing byte counts
// as zero: "TEXT" gives 54455854 and "ab" gives 61620000. Characters past the fourth are ignored.
QString Internet_MacSignature_Encode(const QString &code)
{
    const QByteArray bytes = code.toLatin1();
    QString out;
    for (int i = 0; i < 4; ++i) {
        const quint8 c = i < bytes.size() ? static_cast<quint8>(bytes.at(i)) : 0;
        out += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace qvl
