#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// A certificate authority of the test's own, made with the openssl program
// in the given folder, and the server certificates the https rows need:
// - "good": signed by the authority for 127.0.0.1 and localhost;
// - "expired": the same, valid only for a day in 2020;
// - "otherhost": signed by the authority for another host name alone;
// - "selfsigned": for 127.0.0.1, signed by its own key.
// Each is <name>.pem with its key <name>.key; the authority is ca.pem.
class TestCertificates
{
public:
    static QString Binary() { return QStandardPaths::findExecutable(QStringLiteral("openssl")); }

    bool Make(const QString& folder)
    {
        m_folder = folder;
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        if (!Run({ "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", Path("ca.key"),
                   "-out", Path("ca.pem"), "-days", "3650", "-subj", "/CN=raridar test authority",
                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign" }))
            return false;
        if (!Run({ "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
                   Path("selfsigned.key"), "-out", Path("selfsigned.pem"), "-days", "3650", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost" }))
            return false;

        // Signed through "openssl ca", the one form that takes dates in the
        // past.
        const QString config = QStringLiteral(
            "[ca]\ndefault_ca = test\n[test]\ndatabase = %1\nserial = %2\nnew_certs_dir = %3\n"
            "default_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
            "[any]\ncommonName = supplied\n")
                                   .arg(Path("index.txt"), Path("serial"), folder);
        if (!Write("ca.cnf", config.toUtf8()) || !Write("index.txt", "") || !Write("serial", "01\n"))
            return false;
        struct Leaf
        {
            const char* name;
            const char* altNames;
            const char* start;
            const char* end;
        };
        const Leaf leaves[] = {
            { "good", "IP:127.0.0.1,DNS:localhost", "20200101000000Z", "20991231000000Z" },
            { "expired", "IP:127.0.0.1,DNS:localhost", "20200101000000Z", "20200102000000Z" },
            { "otherhost", "DNS:otherhost.invalid", "20200101000000Z", "20991231000000Z" },
        };
        for (const Leaf& leaf : leaves) {
            const QString name = QString::fromLatin1(leaf.name);
            if (!Run({ "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", Path(name + ".key"),
                       "-out", Path(name + ".csr"), "-subj", "/CN=" + name, "-addext",
                       QStringLiteral("subjectAltName=%1").arg(QLatin1String(leaf.altNames)) }))
                return false;
            if (!Run({ "ca", "-batch", "-notext", "-config", Path("ca.cnf"), "-cert", Path("ca.pem"),
                       "-keyfile", Path("ca.key"), "-in", Path(name + ".csr"), "-out",
                       Path(name + ".pem"), "-startdate", leaf.start, "-enddate", leaf.end }))
                return false;
        }
        return true;
    }

    QString Path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

private:
    bool Run(const QStringList& arguments) const
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(Binary(), arguments);
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
            || openssl.exitCode() != 0) {
            qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')),
                     openssl.readAll().constData());
            return false;
        }
        return true;
    }

    bool Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    }

    QString m_folder;
};
