/*
 * Signs and checks DKIM signatures with relaxed canonicalisation of both header and body, using
 * OpenSSL for SHA-256 and for the RSA or Ed25519 signature. A body goes through DkimBodyHash::add
 * in slices: DkimRelaxedBody rewrites each slice, and the output is hashed at once.
 * DkimBodyHash::finish then flushes what the canonicaliser held back and gives the digest. A
 * signer comes only from load, which checks the key file, or from fromPem, which parses the key.
 * signatureHeader canonicalises the covered fields, adds its own field with an empty b= and signs
 * the result. dkimVerify rebuilds the same data from a received message and a pasted TXT record.
 */
#include "mime/Dkim.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace qvl {

namespace {

// The largest piece of input that add canonicalises and hashes in one step.
constexpr qsizetype kSlice = 64 * 1024;
// load refuses larger files before reading them, with the same message as a key that cannot be
// parsed.
constexpr qint64 kLongestKeyFile = 64 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Bytes that end a run of ordinary text in the body.
const std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t{};
    // Only these four bytes end a run; every other byte, control bytes included, is copied as
    // text.
    t[' '] = t['\t'] = t['\r'] = t['\n'] = true;
    return t;
}();

struct CtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Fetched once: an implicit fetch on every message costs more than the
// hashing of a short message.
const EVP_MD *sha256Md()
{
    // A static local is initialised once, even with several threads; if the fetch gives null, the
    // built-in SHA-256 is used instead.
    static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

QByteArray sha256(QByteArrayView data)
{
    // A SHA-256 digest is always 32 bytes, so the buffer is sized before the call.
    QByteArray out(32, '\0');
    unsigned int n = 0;
    EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()), &n, sha256Md(),
               nullptr);
    return out;
}

// The header fields of a block, each with its continuation lines and its
// final CR LF.
QList<QByteArrayView> headerFields(QByteArrayView header)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    while (start < header.size()) {
        qsizetype end = header.indexOf("\r\n", start);
        // A last line without CR LF runs to the end of the block.
        end = end < 0 ? header.size() : end + 2;
        const QByteArrayView line = header.sliced(start, end - start);
        // The views are contiguous in `header`, so a continuation just lengthens the previous
        // view; for example "A: 1\r\n b\r\nC: 2\r\n" gives the two fields "A: 1\r\n b\r\n" and "C:
        // 2\r\n". The views point into `header`, which must outlive the list.
        if (!fields.isEmpty() && isBlank(line.front()))
            fields.last() = QByteArrayView(fields.last().constData(), fields.last().size() + line.size());
        else
            fields.append(line);
        start = end;
    }
    return fields;
}

QByteArray fieldName(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    // A line without a colon gets an empty name, which matches no covered name and not
    // "dkim-signature".
    return colon < 0 ? QByteArray() : field.first(colon).trimmed().toByteArray().toLower();
}

// The instance of each name that a signature covers: the last one for the
// first mention, the one above it for a second, and so on.
QByteArray headerData(const QList<QByteArrayView> &fields, const QList<QByteArray> &names)
{
    QByteArray out;
    QHash<QByteArray, qsizetype> used;
    for (const QByteArray &n : names) {
        const QByteArray name = n.trimmed().toLower();
        // How many earlier mentions of this name there were, which is the number of matching
        // fields to pass over from the bottom. With h=From:From and a single From field, the first
        // mention takes it and the second adds nothing.
        qsizetype skip = used[name]++;
        for (qsizetype i = fields.size() - 1; i >= 0; --i) {
            if (fieldName(fields.at(i)) != name)
                continue;
            if (skip-- == 0) {
                out += dkimRelaxedHeader(fields.at(i));
                break;
            }
        }
    }
    return out;
}

// Ed25519 signs the SHA-256 of the data (RFC 8463); RSA hashes it itself.
QByteArray signData(EVP_PKEY *key, DkimSigner::Algorithm a, QByteArrayView data)
{
    MdCtx ctx(EVP_MD_CTX_new());
    const bool ed = a == DkimSigner::Algorithm::Ed25519Sha256;
    // RSA takes the whole data and hashes it with sha256Md; Ed25519 is one-shot with no digest and
    // is given the 32-byte hash instead.
    const QByteArray input = ed ? sha256(data) : data.toByteArray();
    size_t len = 0;
    // The first EVP_DigestSign call, with a null buffer, only reports the largest signature
    // length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, ed ? nullptr : sha256Md(), nullptr, key) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(input.constData()),
                          size_t(input.size()))
               != 1) {
        ERR_clear_error();
        return {};
    }
    QByteArray sig(qsizetype(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()))
        != 1) {
        ERR_clear_error();
        return {};
    }
    // An RSA signature can come out shorter than the reported maximum, so the buffer is cut to the
    // length actually written.
    sig.resize(qsizetype(len));
    return sig;
}

bool verifyData(EVP_PKEY *key, bool ed, QByteArrayView data, const QByteArray &sig)
{
    MdCtx ctx(EVP_MD_CTX_new());
    // The same input rule as signData, so a signature made there verifies here.
    const QByteArray input = ed ? sha256(data) : data.toByteArray();
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, ed ? nullptr : sha256Md(), nullptr, key) == 1
                    && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()),
                                        size_t(sig.size()),
                                        reinterpret_cast<const unsigned char *>(input.constData()),
                                        size_t(input.size()))
                           == 1;
    // Clears the error queue on success and on failure, so a failed check leaves nothing behind
    // for later OpenSSL error reports.
    ERR_clear_error();
    return ok;
}

// A pass phrase is never asked for: a protected key is refused.
int noPassphrase(char *, int, int, void *)
{
    // A negative return from the pass-phrase callback makes PEM_read_bio_PrivateKey fail on an
    // encrypted key instead of prompting.
    return -1;
}

bool isDnsLabelText(const QString &s)
{
    // Accepts ASCII letters and digits, '-', '.' and '_', with no leading or trailing dot:
    // "example.com" passes, while "" and ".com" fail.
    if (s.isEmpty() || s.startsWith(u'.') || s.endsWith(u'.'))
        return false;
    for (const QChar c : s)
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_')))
            return false;
    return true;
}

// "name=value" pairs of a tag list, names in lower case, values trimmed.
QList<QPair<QByteArray, QByteArray>> tagList(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QByteArray &spec : text.split(';')) {
        const qsizetype eq = spec.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray name = spec.left(eq).simplified();
        // What a zone file puts in front ("sel._domainkey IN TXT v=...").
        name = name.mid(name.lastIndexOf(' ') + 1).toLower();
        // Blanks inside a value are kept; for p=, bh=, b= and h= the callers pass it through
        // withoutBlanks.
        out.append({name, spec.mid(eq + 1).trimmed()});
    }
    return out;
}

QByteArray tagValue(const QList<QPair<QByteArray, QByteArray>> &tags, const char *name)
{
    // When a tag is repeated, its first occurrence wins.
    for (const auto &[n, v] : tags)
        if (n == name)
            return v;
    return {};
}

QByteArray withoutBlanks(QByteArray v)
{
    // Base64 values and h= lists may be folded or spaced in records and headers, so these bytes
    // are removed before decoding or comparing.
    v.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    return v;
}

} // namespace

// ------------------------------------------------------- canonicalisation

QByteArray dkimRelaxedHeader(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    // A field without a colon yields nothing, so it adds no bytes to the signed data.
    if (colon < 0)
        return {};
    QByteArray out = field.first(colon).trimmed().toByteArray().toLower();
    out += ':';
    bool blank = false;
    bool started = false;
    // CR and LF are dropped, which unfolds the field. A run of blanks becomes one space, but only
    // between two pieces of text, so leading and trailing blanks vanish. For example, "Subject:
    // Hi \r\n  there\r\n" becomes "subject:Hi there\r\n".
    for (const char c : field.sliced(colon + 1)) {
        if (c == '\r' || c == '\n')
            continue; // unfolded
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && started)
            out += ' ';
        blank = false;
        started = true;
        out += c;
    }
    out += "\r\n";
    return out;
}

void DkimRelaxedBody::lineEnd(QByteArray &out)
{
    // Blanks before a line end are dropped by forgetting them here.
    m_blank = false;
    if (m_lineHasText)
        out += "\r\n";
    else
        ++m_emptyLines;
    m_lineHasText = false;
}

void DkimRelaxedBody::beforeText(QByteArray &out)
{
    // The order matters: a pending CR first closes its line (which may add to the empty count),
    // then the held empty lines are written, then a single space stands for the blanks before this
    // text.
    if (m_pendingCR) {
        m_pendingCR = false;
        lineEnd(out);
    }
    for (; m_emptyLines > 0; --m_emptyLines)
        out += "\r\n";
    if (m_blank)
        out += ' ';
    m_blank = false;
    m_lineHasText = true;
}

void DkimRelaxedBody::feed(QByteArrayView bytes, QByteArray &out)
{
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // A single blank between two characters of text is already in its
        // relaxed form: it stays in the run, so a line of words is copied
        // whole.
        qsizetype j = i;
        // The run goes over bytes that are not special, and over a single space whose next byte is
        // not special. The space is never the first byte of the run, and never the last byte of
        // the piece, since the byte after it is not yet known. For "a b  c\r\n" the run "a b" is
        // copied whole; the two spaces set m_blank, "c" is preceded by one space, and the CR LF
        // ends the line, giving "a b c\r\n".
        while (j < n && (!kSpecial[uchar(d[j])]
                         || (d[j] == ' ' && j > i && j + 1 < n && !kSpecial[uchar(d[j + 1])])))
            ++j;
        if (j > i) {
            beforeText(out);
            out.append(d + i, j - i);
            i = j;
            continue;
        }
        const char c = d[i++];
        if (c == '\r') {
            // A CR that is still pending ends its own line first, so "\r\r" counts as two line
            // ends.
            if (m_pendingCR)
                lineEnd(out);
            m_pendingCR = true;
        } else if (c == '\n') {
            // An LF clears the pending CR, so CR LF counts as one line end.
            m_pendingCR = false;
            lineEnd(out);
        } else {
            // A blank after a lone CR belongs to the next line, so the CR ends the line first.
            if (m_pendingCR) {
                m_pendingCR = false;
                lineEnd(out);
            }
            // Tabs and spaces alike end up as at most one space, written by beforeText only if
            // text follows on the line.
            m_blank = true;
        }
    }
}

void DkimRelaxedBody::finish(QByteArray &out)
{
    // At the end of the body a pending CR closes its line, and a line of text with no line end is
    // given one.
    if (m_pendingCR) {
        m_pendingCR = false;
        lineEnd(out);
    }
    if (m_lineHasText)
        lineEnd(out);
    // Held empty lines are dropped here. Together with lineEnd this returns every member to its
    // initial value.
    m_emptyLines = 0;
    m_blank = false;
}

// Keeps the OpenSSL context type out of the header.
struct DkimBodyHash::Digest
{
    MdCtx ctx{EVP_MD_CTX_new()};
};

DkimBodyHash::DkimBodyHash() : m_digest(std::make_unique<Digest>())
{
    // Each DkimBodyHash hashes one body; finish completes the digest.
    EVP_DigestInit_ex(m_digest->ctx.get(), sha256Md(), nullptr);
}

DkimBodyHash::~DkimBodyHash() = default;

void DkimBodyHash::add(QByteArrayView bytes)
{
    // A slice at a time: an attachment of any size goes through the same
    // small buffer.
    while (!bytes.isEmpty()) {
        const qsizetype take = std::min(bytes.size(), kSlice);
        // The buffer is emptied so that only this slice's canonical output is hashed.
        m_buffer.resize(0);
        m_canon.feed(bytes.first(take), m_buffer);
        EVP_DigestUpdate(m_digest->ctx.get(), m_buffer.constData(), size_t(m_buffer.size()));
        bytes = bytes.sliced(take);
    }
}

QByteArray DkimBodyHash::finish()
{
    m_buffer.resize(0);
    // Flushes what the canonicaliser held back before the digest is finalised.
    m_canon.finish(m_buffer);
    EVP_DigestUpdate(m_digest->ctx.get(), m_buffer.constData(), size_t(m_buffer.size()));
    QByteArray out(32, '\0');
    unsigned int n = 0;
    EVP_DigestFinal_ex(m_digest->ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n);
    return out;
}

// ----------------------------------------------------------------- signer

struct DkimSigner::Key
{
    Pkey pkey;
};

DkimSigner::~DkimSigner() = default;

QList<QByteArray> DkimSigner::signedHeaderNames()
{
    // The order of this list is the order of the names in h= and of the fields in the signed data.
    return {"From",         "To",           "Subject",  "Date",             "Message-ID",
            "MIME-Version", "Content-Type", "Reply-To", "List-Unsubscribe", "List-Unsubscribe-Post"};
}

DkimSigner::Loaded DkimSigner::fromPem(const QString &domain, const QString &selector, QByteArray pem)
{
    Loaded out;
    if (!isDnsLabelText(domain.trimmed()) || !isDnsLabelText(selector.trimmed())) {
        // The PEM text is wiped on this early return, and again after parsing, so the key text
        // does not stay in this buffer.
        OPENSSL_cleanse(pem.data(), size_t(pem.size()));
        out.error = QStringLiteral("エラー：DKIM の署名ドメインとセレクタを正しく指定してください。");
        return out;
    }
    // A memory BIO reads `pem` in place, so the buffer is wiped only after BIO_free.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio, nullptr, noPassphrase, nullptr) : nullptr);
    BIO_free(bio);
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    ERR_clear_error();
    if (!key) {
        out.error = QStringLiteral("エラー：DKIM の秘密鍵を読み込めません。パスフレーズのない PEM 形式の鍵を指定してください。");
        return out;
    }
    // The constructor is private, so make_unique cannot be used here.
    auto signer = std::unique_ptr<DkimSigner>(new DkimSigner);
    const int type = EVP_PKEY_get_base_id(key.get());
    if (type == EVP_PKEY_RSA) {
        if (EVP_PKEY_get_bits(key.get()) < 2048) {
            out.error = QStringLiteral("エラー：DKIM の RSA 鍵は 2048 ビット以上にしてください。");
            return out;
        }
        signer->m_algorithm = Algorithm::RsaSha256;
    } else if (type == EVP_PKEY_ED25519) {
        signer->m_algorithm = Algorithm::Ed25519Sha256;
    } else {
        out.error = QStringLiteral("エラー：DKIM の鍵は RSA（2048 ビット以上）か Ed25519 にしてください。");
        return out;
    }
    signer->m_key = std::make_unique<Key>(Key{std::move(key)});
    // isDnsLabelText has already limited these names to ASCII, so toLatin1 keeps them unchanged.
    signer->m_domain = domain.trimmed().toLatin1();
    signer->m_selector = selector.trimmed().toLatin1();
    out.signer = std::move(signer);
    return out;
}

DkimSigner::Loaded DkimSigner::load(const DkimSettings &settings)
{
    Loaded out;
    if (settings.keyFile.trimmed().isEmpty()) {
        out.error = QStringLiteral("エラー：DKIM の秘密鍵ファイルが指定されていません。");
        return out;
    }
    QFile file(settings.keyFile.trimmed());
    struct stat st{};
    // fstat runs on the handle that was opened, so the checks apply to the file actually read;
    // directories and devices are refused.
    if (!file.open(QIODevice::ReadOnly) || fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("エラー：DKIM の秘密鍵ファイルを開けません。");
        return out;
    }
    // A key others may read is no longer the domain's alone to use.
    if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        out.error = QStringLiteral(
            "エラー：DKIM の秘密鍵ファイルは所有者だけが読み書きできるようにしてください（chmod 600）。");
        return out;
    }
    if (st.st_size > kLongestKeyFile) {
        out.error = QStringLiteral("エラー：DKIM の秘密鍵を読み込めません。パスフレーズのない PEM 形式の鍵を指定してください。");
        return out;
    }
    QByteArray pem = file.readAll();
    file.close();
    return fromPem(settings.domain, settings.selector, std::move(pem));
}

QByteArray DkimSigner::signatureHeader(QByteArrayView header, const QByteArray &bodyHash, qint64 signingTime) const
{
    const QList<QByteArrayView> fields = headerFields(header);
    QList<QByteArray> names;
    // Each present name is listed once, in the order of signedHeaderNames, so headerData signs the
    // bottom-most instance of each.
    for (const QByteArray &n : signedHeaderNames()) {
        const QByteArray lower = n.toLower();
        for (const QByteArrayView f : fields)
            if (fieldName(f) == lower) {
                names << n;
                break;
            }
    }
    QByteArray data = headerData(fields, names);
    // h= folded where a name would pass the line.
    QByteArray h = " h=";
    qsizetype used = h.size();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) {
            h += ':';
            ++used;
            if (used + names.at(i).size() > 76) {
                h += "\r\n ";
                used = 1;
            }
        }
        h += names.at(i);
        used += names.at(i).size();
    }
    const QByteArray algorithm = m_algorithm == Algorithm::Ed25519Sha256 ? "ed25519-sha256" : "rsa-sha256";
    // b= is left empty: the signed data ends with this field as it stands now.
    QByteArray sig = "DKIM-Signature: v=1; a=" + algorithm + "; c=relaxed/relaxed;\r\n d=" + m_domain + "; s="
                     + m_selector + "; t=" + QByteArray::number(signingTime) + ";\r\n" + h + ";\r\n bh="
                     + bodyHash.toBase64() + ";\r\n b=";
    // In its relaxed form the folds disappear and blank runs collapse, so the layout of `sig` does
    // not change the signed bytes. The trailing CR LF is dropped, matching what dkimVerify builds
    // from the received field with the value of b= removed.
    QByteArray own = dkimRelaxedHeader(sig);
    own.chop(2);
    data += own;
    const QByteArray b = signData(m_key->pkey.get(), m_algorithm, data).toBase64();
    if (b.isEmpty())
        return {};
    // The base64 signature goes on lines of 72 characters; dkimVerify removes these folds together
    // with the value.
    for (qsizetype at = 0; at < b.size(); at += 72) {
        if (at > 0)
            sig += "\r\n ";
        sig += b.mid(at, 72);
    }
    return sig + "\r\n";
}

QByteArray DkimSigner::sign(const QByteArray &message, qint64 signingTime) const
{
    const qsizetype end = message.indexOf("\r\n\r\n");
    // A message with no empty line after its header is returned unsigned.
    if (end < 0)
        return message;
    DkimBodyHash body;
    body.add(QByteArrayView(message).sliced(end + 4));
    // The header keeps the CR LF of its last line (end + 2); the body starts after the empty line.
    return signatureHeader(QByteArrayView(message).first(end + 2), body.finish(), signingTime) + message;
}

QByteArray DkimSigner::publicKeyRecord() const
{
    EVP_PKEY *k = m_key->pkey.get();
    QByteArray p;
    if (m_algorithm == Algorithm::Ed25519Sha256) {
        size_t len = 32;
        p.resize(32);
        // For Ed25519, p= carries the raw 32-byte public key.
        EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char *>(p.data()), &len);
        p.resize(qsizetype(len));
    } else {
        // For RSA, p= carries the DER SubjectPublicKeyInfo. The first call only measures it; the
        // second writes it and moves `at` forward.
        const int len = i2d_PUBKEY(k, nullptr);
        p.resize(std::max(len, 0));
        auto *at = reinterpret_cast<unsigned char *>(p.data());
        i2d_PUBKEY(k, &at);
    }
    ERR_clear_error();
    return "v=DKIM1; k=" + QByteArray(m_algorithm == Algorithm::Ed25519Sha256 ? "ed25519" : "rsa") + "; p="
           + p.toBase64();
}

// ------------------------------------------------------------ verification

QString dkimVerify(const QByteArray &message, const QString &txtRecord)
{
    QByteArray record = txtRecord.toUtf8();
    // Removing the quotes and parentheses of a zone file joins a split record: "\"v=DKIM1; p=AB\"
    // \"CD\"" becomes "v=DKIM1; p=AB CD", and withoutBlanks then turns p into "ABCD".
    for (const char c : {'"', '(', ')'})
        record.replace(c, "");
    const auto keyTags = tagList(record);
    const QByteArray p = withoutBlanks(tagValue(keyTags, "p"));
    if (p.isEmpty())
        return QStringLiteral("DNS レコードに公開鍵（p=）がありません。");
    // Without k=, the key is taken as RSA.
    const QByteArray k = tagValue(keyTags, "k").isEmpty() ? QByteArray("rsa") : tagValue(keyTags, "k").toLower();
    const QByteArray der = QByteArray::fromBase64(p);
    Pkey key;
    if (k == "ed25519") {
        key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char *>(der.constData()),
                                              size_t(der.size())));
    } else {
        const auto *at = reinterpret_cast<const unsigned char *>(der.constData());
        // Tries SubjectPublicKeyInfo first, then a bare RSA key. `at` is reset between the two
        // because d2i moves it forward.
        key.reset(d2i_PUBKEY(nullptr, &at, long(der.size())));
        if (!key) {
            at = reinterpret_cast<const unsigned char *>(der.constData());
            key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &at, long(der.size())));
        }
    }
    ERR_clear_error();
    if (!key)
        return QStringLiteral("DNS レコードの公開鍵を読み取れません。");

    const qsizetype end = message.indexOf("\r\n\r\n");
    if (end < 0)
        return QStringLiteral("メッセージに署名がありません。");
    const QList<QByteArrayView> fields = headerFields(QByteArrayView(message).first(end + 2));
    qsizetype at = -1;
    // Only the first DKIM-Signature from the top of the header is checked.
    for (qsizetype i = 0; i < fields.size() && at < 0; ++i)
        if (fieldName(fields.at(i)) == "dkim-signature")
            at = i;
    if (at < 0)
        return QStringLiteral("メッセージに署名がありません。");
    const QByteArrayView field = fields.at(at);
    const QByteArray value = field.sliced(field.indexOf(':') + 1).toByteArray();
    const auto sigTags = tagList(value);
    const QByteArray a = tagValue(sigTags, "a");
    const bool ed = a == "ed25519-sha256";
    // a= must be "ed25519-sha256" with an ed25519 key, or "rsa-sha256" with an rsa key.
    if ((ed && k != "ed25519") || (!ed && (a != "rsa-sha256" || k != "rsa")))
        return QStringLiteral("DNS レコードの鍵の種類（k=）が署名の方式と合いません。");
    if (tagValue(sigTags, "c") != "relaxed/relaxed")
        return QStringLiteral("署名の正規化方式に対応していません。");

    DkimBodyHash body;
    body.add(QByteArrayView(message).sliced(end + 4));
    // The body hash is compared as base64 text, before any header work is done.
    if (body.finish().toBase64() != withoutBlanks(tagValue(sigTags, "bh")))
        return QStringLiteral("本文のハッシュが署名と一致しません。");

    QList<QByteArray> names;
    for (const QByteArray &n : withoutBlanks(tagValue(sigTags, "h")).split(':'))
        names << n;
    QByteArray data = headerData(fields, names);
    // The signature's own field with the value of b= taken out.
    QByteArray own = field.toByteArray();
    qsizetype tagStart = own.indexOf(':') + 1;
    // Tag names are compared whole after trimming, so bh= is passed over and only the value of b=
    // is removed, while "b=" itself stays. For example, "...; bh=xyz; b=ABC\r\n" becomes "...;
    // bh=xyz; b=\r\n".
    while (tagStart < own.size()) {
        qsizetype tagEnd = own.indexOf(';', tagStart);
        if (tagEnd < 0)
            tagEnd = own.endsWith("\r\n") ? own.size() - 2 : own.size();
        const qsizetype eq = own.indexOf('=', tagStart);
        if (eq >= 0 && eq < tagEnd && own.mid(tagStart, eq - tagStart).trimmed() == "b") {
            own.remove(eq + 1, tagEnd - eq - 1);
            break;
        }
        tagStart = tagEnd + 1;
    }
    QByteArray canon = dkimRelaxedHeader(own);
    // Signed without its CR LF, as signatureHeader does.
    canon.chop(2);
    data += canon;
    const QByteArray sig = QByteArray::fromBase64(withoutBlanks(tagValue(sigTags, "b")));
    if (!verifyData(key.get(), ed, data, sig))
        return QStringLiteral("署名が DNS レコードの公開鍵と一致しません。");
    return {};
}

} // namespace qvl
