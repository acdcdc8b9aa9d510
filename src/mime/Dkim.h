#pragma once

#include "document/DeliveryExtras.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace qvl {

// The relaxed body canonicalisation of DKIM, fed the body in pieces as it
// goes on the wire: blanks at line ends dropped, runs of blanks made one,
// empty lines at the end dropped, a final line end supplied. A lone CR or LF
// counts as a line end, as the connection writes it. Holds back no more than
// a count of empty lines, so a body of any size passes through it.
class DkimRelaxedBody
{
public:
    // Appends to `out` the canonical form of `bytes` as far as it is known.
    void feed(QByteArrayView bytes, QByteArray &out);
    // Appends what the end of the body settles.
    void finish(QByteArray &out);

private:
    void lineEnd(QByteArray &out);
    void beforeText(QByteArray &out);

    bool m_pendingCR = false;   // a CR whose LF may come with the next piece
    bool m_blank = false;       // blanks since the last text of the line
    bool m_lineHasText = false;
    qint64 m_emptyLines = 0;    // line ends held back until text follows
};

// The SHA-256 of a body's relaxed form, computed piece by piece.
class DkimBodyHash
{
public:
    DkimBodyHash();
    ~DkimBodyHash();
    DkimBodyHash(const DkimBodyHash &) = delete;
    DkimBodyHash &operator=(const DkimBodyHash &) = delete;

    void add(QByteArrayView bytes);
    // The digest (32 bytes).
    [[nodiscard]] QByteArray finish();

private:
    struct Digest;
    std::unique_ptr<Digest> m_digest;
    DkimRelaxedBody m_canon;
    QByteArray m_buffer;
};

// A private key and the identity it signs for. Made when a run starts and
// shared, read-only, by every message of it; the key stays inside OpenSSL
// and is never written anywhere.
class DkimSigner
{
public:
    enum class Algorithm { RsaSha256, Ed25519Sha256 };

    struct Loaded
    {
        std::shared_ptr<const DkimSigner> signer;
        QString error; // for the status line, when there is no signer
    };
    // Reads the key file of `settings`. Refused: a file that others than
    // its owner may read or write, a key that is not RSA of 2048 bits or
    // more or Ed25519, a key protected by a pass phrase, a missing domain or
    // selector.
    [[nodiscard]] static Loaded load(const DkimSettings &settings);
    // The same from the PEM text of a key (no file checks).
    [[nodiscard]] static Loaded fromPem(const QString &domain, const QString &selector, QByteArray pem);

    ~DkimSigner();
    DkimSigner(const DkimSigner &) = delete;
    DkimSigner &operator=(const DkimSigner &) = delete;

    [[nodiscard]] Algorithm algorithm() const { return m_algorithm; }
    // The names the signature covers when the message has them.
    [[nodiscard]] static QList<QByteArray> signedHeaderNames();

    // The "DKIM-Signature:" header, folded and ended by CR LF, for a message
    // whose header block is `header` (every line ended by CR LF, without
    // the empty line) and whose body hashed to `bodyHash`. Empty when
    // OpenSSL fails.
    [[nodiscard]] QByteArray signatureHeader(QByteArrayView header, const QByteArray &bodyHash,
                                             qint64 signingTime) const;
    // A whole message in memory with its signature in front (samples).
    [[nodiscard]] QByteArray sign(const QByteArray &message, qint64 signingTime) const;

    // The TXT record that publishes the public key ("v=DKIM1; k=rsa; p=...").
    [[nodiscard]] QByteArray publicKeyRecord() const;

private:
    DkimSigner() = default;
    struct Key;
    std::unique_ptr<Key> m_key;
    Algorithm m_algorithm = Algorithm::RsaSha256;
    QByteArray m_domain, m_selector;
};

// Checks the first DKIM signature of a message against the text of a DNS
// TXT record as the user pastes it (quotes and blanks of a zone file
// allowed). Empty when the signature holds, else why not.
[[nodiscard]] QString dkimVerify(const QByteArray &message, const QString &txtRecord);

// The relaxed form of one header field, "name:value" + CR LF.
[[nodiscard]] QByteArray dkimRelaxedHeader(QByteArrayView field);

} // namespace qvl
