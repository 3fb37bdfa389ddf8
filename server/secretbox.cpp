#include "secretbox.h"

#include <QFile>
#include <QFileDevice>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hq::server {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool writeNewKey(const QString& path, const unsigned char* key, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create the key file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ssize_t done = 0;
    while (done < ssize_t(crypto_secretbox_KEYBYTES)) {
        const ssize_t n = ::write(fd, key + done, crypto_secretbox_KEYBYTES - size_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            *error = QStringLiteral("cannot write the key file %1").arg(path);
            return false;
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        *error = QStringLiteral("cannot write the key file %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

SecretBox::SecretBox()
{
    if (sodiumReady()) {
        m_key = static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES));
    }
}

SecretBox::~SecretBox()
{
    if (m_key) {
        sodium_free(m_key);
    }
}

bool SecretBox::open(const QString& keyPath, bool createIfMissing, QString* error)
{
    if (!m_key) {
        *error = QStringLiteral("libsodium could not be initialised");
        return false;
    }
    QFile file(keyPath);
    if (!file.exists()) {
        if (!createIfMissing) {
            *error = QStringLiteral("the key file %1 is missing, so the stored passwords cannot be read; "
                                    "restore it from a backup")
                         .arg(keyPath);
            return false;
        }
        randombytes_buf(m_key, crypto_secretbox_KEYBYTES);
        return writeNewKey(keyPath, m_key, error);
    }
    if (file.permissions() &
        (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *error =
                QStringLiteral("the key file %1 can be read by others and its mode cannot be changed").arg(keyPath);
            return false;
        }
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1: %2").arg(keyPath, file.errorString());
        return false;
    }
    QByteArray bytes = file.read(crypto_secretbox_KEYBYTES + 1);
    if (bytes.size() != qsizetype(crypto_secretbox_KEYBYTES)) {
        sodium_memzero(bytes.data(), size_t(bytes.size()));
        *error = QStringLiteral("the key file %1 is damaged (wrong size)").arg(keyPath);
        return false;
    }
    std::memcpy(m_key, bytes.constData(), crypto_secretbox_KEYBYTES);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return true;
}

QByteArray SecretBox::seal(const QString& secret) const
{
    QByteArray plain = secret.toUtf8();
    QByteArray out(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), quint64(plain.size()), nonce,
                          m_key);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return out;
}

std::optional<QString> SecretBox::unseal(const QByteArray& sealed) const
{
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce, m_key) != 0) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return text;
}

QString SecretBox::randomCode(int length)
{
    static constexpr char Alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    sodiumReady();
    QString code;
    code.reserve(length);
    for (int i = 0; i < length; ++i) {
        code += QLatin1Char(Alphabet[randombytes_uniform(sizeof(Alphabet) - 1)]);
    }
    return code;
}

QString SecretBox::randomToken(int bytes)
{
    sodiumReady();
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

bool SecretBox::equalSecrets(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size()) {
        return false;
    }
    return x.isEmpty() || sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

} // namespace hq::server
