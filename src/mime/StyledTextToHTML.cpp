/*
 * Turns the runs of a StyledText into inner HTML. Each run's text is escaped and wrapped in a font
 * element when its family, size or colour differ from the plain style, and in b, i and u tags for
 * its faces. ToHTML tracks the previous run and whether a font element is open. It closes and
 * reopens the font only when family, size or colour change; otherwise it toggles just the face
 * tags that differ. The helpers format colours as hex, map point sizes to HTML sizes 1 to 7 and
 * replace characters through a fixed table.
 */
#include "mime/StyledTextToHTML.h"

namespace qvl::StyledTextToHTML {

namespace {
// One row of the escape table: a UTF-16 character and the text written in its place.
struct Escape
{
    char16_t ch;
    const char *with;
};

// Applied row by row in this order; "&" first, so the references written by
// later rows stay as they are.
const Escape kEscapes[] = {
    {u'&', "&amp;"},     {u'√', "&#8730;"},   {u'‘', "&#145;"},    {u'’', "&#146;"},
    {u'“', "&#147;"},    {u'”', "&#148;"},    {u'<', "&lt;"},      {u'>', "&gt;"},
    {u'Ä', "&Auml;"},    {u'Å', "&Aring;"},   {u'Á', "&#193;"},    {u'Ç', "&Ccedil;"},
    {u'É', "&Eacute;"},  {u'Ñ', "&Ntilde;"},  {u'Ö', "&Ouml;"},    {u'Ü', "&Uuml;"},
    {u'á', "&aacute;"},  {u'à', "&agrave;"},  {u'â', "&acirc;"},   {u'ä', "&auml;"},
    {u'ã', "&atilde;"},  {u'å', "&aring;"},   {u'ç', "&ccedil;"},  {u'é', "&eacute;"},
    {u'è', "&egrave;"},  {u'ê', "&ecirc;"},   {u'ë', "&euml;"},    {u'í', "&iacute;"},
    {u'ì', "&igrave;"},  {u'î', "&icirc;"},   {u'ï', "&iuml;"},    {u'ñ', "&ntilde;"},
    {u'ó', "&oacute;"},  {u'ò', "&ograve;"},  {u'ô', "&ocirc;"},   {u'ö', "&ouml;"},
    {u'õ', "&otilde;"},  {u'ú', "&uacute;"},  {u'ù', "&ugrave;"},  {u'û', "&ucirc;"},
    {u'ü', "&uuml;"},    {u'†', "&#134;"},    {u'°', "&deg;"},     {u'¢', "&cent;"},
    {u'£', "&pound;"},   {u'§', "&sect;"},    {u'•', "&#149;"},    {u'¶', "&para;"},
    {u'ß', "&szlig;"},   {u'®', "&reg;"},     {u'©', "&copy;"},    {u'™', "&#153;"},
    {u'´', "&acute;"},   {u'¨', "&uml;"},     {u'≠', "<>"},        {u'Æ', "&AElig;"},
    {u'Ø', "&Oslash;"},  {u'±', "&plusmn;"},  {u'≤', "&lt;="},     {u'≥', "&gt;="},
    {u'¥', "&yen;"},     {u'µ', "&micro;"},   {u'ª', "&ordf;"},    {u'º', "&ordm;"},
    {u'æ', "&aelig;"},   {u'ø', "&oslash;"},  {u'¿', "&iquest;"},  {u'¡', "&iexcl;"},
    {u'¬', "&not;"},     {u'«', "&laquo;"},   {u'»', "&raquo;"},   {u'…', "..."},
    {u'\u00A0', "&nbsp;"}, {u'À', "&Agrave;"}, {u'Ã', "&Atilde;"}, {u'Õ', "&Otilde;"},
    {u'Œ', "&#140;"},    {u'œ', "&#156;"},    {u'–', "&#150;"},    {u'—', "&#151;"},
    {u'‘', "'"},         {u'’', "'"},         {u'÷', "&divide;"},  {u'ÿ', "&yuml;"},
    {u'Ÿ', "&#159;"},    {u'€', "&euro;"},    {u'ﬁ', "fi"},        {u'ﬂ', "fl"},
    {u'·', "&middot;"},  {u'Â', "&Acirc;"},   {u'Ë', "&Euml;"},    {u'È', "&#200;"},
    {u'Ê', "&#202;"},    {u'Í', "&Iacute;"},  {u'Î', "&Icirc;"},   {u'Ï', "&Iuml;"},
    {u'Ì', "&Igrave;"},  {u'Ó', "&Oacute;"},  {u'Ô', "&Ocirc;"},   {u'Ò', "&Ograve;"},
    {u'Ú', "&Uacute;"},  {u'Û', "&Ucirc;"},   {u'Ù', "&Ugrave;"},  {u'ƒ', "&#131;"},
    {u'‡', "&#135;"},    {u'‰', "&#137;"},    {u'¯', "&macr;"},
};
// Pins the row count, so adding or losing a row fails to compile.
static_assert(sizeof(kEscapes) / sizeof(kEscapes[0]) == 107);

// A run needs a font element when it names a family, has a size other than 12 or 13, or is not
// black. Size 0 therefore needs one, and PointsToHTMLSize turns it into size='1'.
bool needsFont(const StyleRun &r)
{
    return !r.family.isEmpty() || (r.size != 12 && r.size != 13) || !r.color.isBlack();
}

// Closes prev's faces in reverse of the opening order b, i, u, so the tags nest.
void closeFaces(QString &out, const StyleRun &prev)
{
    if (prev.face & FaceUnderline)
        out += QLatin1String("</u>");
    if (prev.face & FaceItalic)
        out += QLatin1String("</i>");
    if (prev.face & FaceBold)
        out += QLatin1String("</b>");
}
} // namespace

// Clamps to 0–255 before formatting: 10 gives "0A" and 300 gives "FF".
QString hexPad(int value)
{
    return QStringLiteral("%1").arg(qBound(0, value, 255), 2, 16, QLatin1Char('0')).toUpper();
}

QString ColorToString(const RgbColor &c)
{
    return hexPad(c.red) + hexPad(c.green) + hexPad(c.blue);
}

bool ColorsEqual(const RgbColor &a, const RgbColor &b)
{
    return a == b;
}

bool StyleRunsIdentical(const StyleRun &a, const StyleRun &b, bool ignoreFace)
{
    // Family is compared case-insensitively. With ignoreFace true only family, size and colour
    // decide, which is how ToHTML tells whether the font element must change.
    return a.family.compare(b.family, Qt::CaseInsensitive) == 0 && a.size == b.size
           && ColorsEqual(a.color, b.color) && (ignoreFace || a.face == b.face);
}

// Thresholds in points: up to 12 gives 1, 13–15 gives 2, 16–17 gives 3, so 14 gives 2, 20 gives 4,
// and anything above 38 gives 7.
int PointsToHTMLSize(int points)
{
    if (points <= 12)
        return 1;
    if (points <= 15)
        return 2;
    if (points <= 17)
        return 3;
    if (points <= 21)
        return 4;
    if (points <= 26)
        return 5;
    if (points <= 38)
        return 6;
    return 7;
}

QString HTMLescape(const QString &text)
{
    QString s = text;
    for (const Escape &e : kEscapes)
        s.replace(QChar(e.ch), QLatin1String(e.with));
    // CRLF is replaced before single CR and LF, so the pair makes one <br> and not two.
    s.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    s.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    s.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return s;
}

QString ToHTML(const StyledText &styled)
{
    StyledText st = styled;
    // Text without any style data is still text: one run without
    // attributes carries it.
    if (st.runs.isEmpty() && !st.text.isEmpty())
        st.runs.append(StyleRun{0, QString(), 0, 12, {}});
    QString out;
    bool open = false;
    StyleRun prev;
    // prev starts as a plain 12-point run, like the one added above, so the first run opens only
    // the tags it needs.
    prev.size = 12;
    for (int i = 0; i < st.runs.size(); ++i) {
        const StyleRun &run = st.runs[i];
        // With a font open, any change of family, size or colour takes the full path. With none
        // open, only a run needing a font does. For example, plain bold followed by red bold: the
        // first run writes <b>; the second writes </b>, <font color='#FF0000'> and <b> again.
        const bool changed = open ? !StyleRunsIdentical(run, prev, true) : needsFont(run);
        if (changed) {
            // Faces are closed before </font>, so the face tags stay inside the font element.
            closeFaces(out, prev);
            if (open)
                out += QLatin1String("</font>");
            if (needsFont(run)) {
                out += QLatin1String("<font");
                if (!run.family.isEmpty())
                    out += QLatin1String(" face='") + run.family + QLatin1Char('\'');
                if (run.size != 12 && run.size != 13)
                    out += QLatin1String(" size='") + QString::number(PointsToHTMLSize(run.size))
                           + QLatin1Char('\'');
                if (!run.color.isBlack())
                    out += QLatin1String(" color='#") + ColorToString(run.color) + QLatin1Char('\'');
                out += QLatin1Char('>');
                open = true;
            } else {
                open = false;
            }
            if (run.face & FaceBold)
                out += QLatin1String("<b>");
            if (run.face & FaceItalic)
                out += QLatin1String("<i>");
            if (run.face & FaceUnderline)
                out += QLatin1String("<u>");
        } else {
            // Only the faces that differ are touched, with closes written before opens.
            if ((prev.face & FaceUnderline) && !(run.face & FaceUnderline))
                out += QLatin1String("</u>");
            if ((prev.face & FaceItalic) && !(run.face & FaceItalic))
                out += QLatin1String("</i>");
            if ((prev.face & FaceBold) && !(run.face & FaceBold))
                out += QLatin1String("</b>");
            if ((run.face & FaceBold) && !(prev.face & FaceBold))
                out += QLatin1String("<b>");
            if ((run.face & FaceItalic) && !(prev.face & FaceItalic))
                out += QLatin1String("<i>");
            if ((run.face & FaceUnderline) && !(prev.face & FaceUnderline))
                out += QLatin1String("<u>");
        }
        const QString t = st.runText(i);
        out += t.contains(QLatin1Char('<')) ? t : HTMLescape(t);
        prev = run;
    }
    // Closes what the last run left open: its faces first, then the font element.
    if (!st.runs.isEmpty())
        closeFaces(out, prev);
    if (open)
        out += QLatin1String("</font>");
    return out;
}

} // namespace qvl::StyledTextToHTML
