#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hq::server {

// Keeps member passwords encrypted at rest. The service must give a stored password back to its
// owner, so a one-way hash cannot serve; the key lives in a file only the service's user can read.
class SecretBox
{
public:
    SecretBox();
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // Reads the key file, or creates it (mode 0600) when createIfMissing is true.
    bool open(const QString& keyPath, bool createIfMissing, QString* error);

    // nonce || authenticated ciphertext
    QByteArray seal(const QString& secret) const;
    std::optional<QString> unseal(const QByteArray& sealed) const;

    // A random code that people can type: no 0/O, 1/I/L.
    static QString randomCode(int length);
    // Random lowercase hex, for tokens that must not be guessed.
    static QString randomToken(int bytes);
    // Equal-length comparison that does not stop at the first difference.
    static bool equalSecrets(const QString& a, const QString& b);

private:
    unsigned char* m_key = nullptr; // locked, zeroed on release
};

} // namespace hq::server
