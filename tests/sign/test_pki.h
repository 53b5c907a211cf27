#pragma once

// A small test PKI and the loopback servers that publish it, for any test
// program of the signing code. Header only; needs Qt Core and the openssl
// and python3 programs.
//
// In tests/sign/CMakeLists.txt (OPENSSL is found there already):
//     chopmark_add_qtest(tst_mine.cpp chopmark_sign_crypto)
//     target_compile_definitions(tst_mine PRIVATE OPENSSL="${OPENSSL}")
//
// In the test (the servers come first: the certificates name their port):
//     QTemporaryDir dir_;
//     chopmark::test::LoopbackServers servers_;
//     chopmark::test::TestPki pki_;
//     void initTestCase()
//     {
//         QVERIFY(dir_.isValid());
//         QVERIFY2(servers_.start(dir_.path()), qPrintable(servers_.error()));
//         QVERIFY2(pki_.make(dir_.path(), servers_.port(), "pw-signer"), qPrintable(pki_.error()));
//         // servers_.url("/tsa") is a time-stamp authority; pki_.path("signer.p12") a key
//     }
//
// What make() leaves in the folder (RSA 2048 everywhere, 30 days):
//     root.crt/.key       self-signed root CA "Chopmark Test Root"
//     inter.crt/.key      intermediate CA under the root; its CRL distribution
//                         point is http://127.0.0.1:PORT/files/root.crl
//     signer.crt/.key     end entity under the intermediate (digitalSignature,
//                         nonRepudiation), CRL distribution point
//                         http://127.0.0.1:PORT/files/inter.crl
//     signer.p12          signer key, certificate, intermediate and root,
//                         with the password given to make()
//     revoked.crt/.key/.p12  like signer, but revoked in inter.crl
//     chain.pem           intermediate then root (for -CAfile, -certfile)
//     tsa.crt/.key        time-stamping certificate under the root
//                         (extendedKeyUsage critical timeStamping, no CRL)
//     tsa.cnf             the `openssl ts -reply` configuration for it
//     inter.crl           the intermediate's CRL, DER
//     root.crl            the root's CRL, PEM (the fetcher must take both)
//     ca.cnf, *.index ... the `openssl ca` state behind the two CAs
// More certificates: certify(); more revocations: revoke() then publishCrls().
//
// LoopbackServers runs tests/sign/loopback_servers.py (its top comment lists
// every address) serving the folder: /files/NAME is a file of it, /tsa signs
// with tsa.cnf, /ocsp answers for certificates the intermediate signed.
// The server ends with the object, or with the test process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#ifndef OPENSSL
#error "OPENSSL must name the openssl program (find_program in CMake)"
#endif

namespace chopmark::test {

class LoopbackServers {
public:
    LoopbackServers() = default;
    LoopbackServers(const LoopbackServers&) = delete;
    LoopbackServers& operator=(const LoopbackServers&) = delete;
    ~LoopbackServers() { stop(); }

    // Serves folder (see the top of this file); false and error() when the
    // server did not come up within 20 s.
    bool start(const QString& folder)
    {
        stop();
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return fail(QStringLiteral("python3 not found"));
        const QDir dir(folder);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(python,
            { script(), QStringLiteral("--openssl"), QStringLiteral(OPENSSL), QStringLiteral("--files"),
                dir.absolutePath(), QStringLiteral("--tsa-config"), dir.absoluteFilePath(QStringLiteral("tsa.cnf")),
                QStringLiteral("--ocsp-index"), dir.absoluteFilePath(QStringLiteral("inter.index")),
                QStringLiteral("--ocsp-ca"), dir.absoluteFilePath(QStringLiteral("inter.crt")),
                QStringLiteral("--ocsp-key"), dir.absoluteFilePath(QStringLiteral("inter.key")) });
        if (!process_.waitForStarted(20000))
            return fail(QStringLiteral("cannot start %1: %2").arg(script(), process_.errorString()));
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000))
                return fail(QStringLiteral("%1 printed no port").arg(script()));
        }
        bool ok = false;
        port_ = process_.readLine().trimmed().toInt(&ok);
        if (!ok || port_ <= 0)
            return fail(QStringLiteral("%1 printed no port").arg(script()));
        return true;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel(); // the server ends when its input closes
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        port_ = 0;
    }

    [[nodiscard]] int port() const { return port_; }
    // url("/tsa") is "http://127.0.0.1:PORT/tsa".
    [[nodiscard]] QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    [[nodiscard]] QString error() const { return error_; }

    // The server script, beside this header.
    [[nodiscard]] static QString script()
    {
        return QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().filePath(QStringLiteral("loopback_servers.py"));
    }

private:
    bool fail(const QString& why)
    {
        error_ = why;
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }

    QProcess process_;
    int port_ = 0;
    QString error_;
};

class TestPki {
public:
    // Makes everything listed at the top of this file in folder; the CRL
    // addresses name port. False and error() when an openssl step failed.
    bool make(const QString& folder, int port, const QByteArray& p12Password)
    {
        dir_.setPath(folder);
        port_ = port;
        const QString caConfig = QStringLiteral("# Two test CAs for `openssl ca`: signing, revoking, CRLs.\n"
                                                "[root_ca]\n"
                                                "database = root.index\n"
                                                "serial = root.serial\n"
                                                "crlnumber = root.crlnumber\n"
                                                "certificate = root.crt\n"
                                                "private_key = root.key\n"
                                                "new_certs_dir = signed\n"
                                                "default_md = sha256\n"
                                                "default_days = 30\n"
                                                "default_crl_days = 30\n"
                                                "policy = any_name\n"
                                                "unique_subject = no\n"
                                                "[inter_ca]\n"
                                                "database = inter.index\n"
                                                "serial = inter.serial\n"
                                                "crlnumber = inter.crlnumber\n"
                                                "certificate = inter.crt\n"
                                                "private_key = inter.key\n"
                                                "new_certs_dir = signed\n"
                                                "default_md = sha256\n"
                                                "default_days = 30\n"
                                                "default_crl_days = 30\n"
                                                "policy = any_name\n"
                                                "unique_subject = no\n"
                                                "[any_name]\n"
                                                "commonName = supplied\n"
                                                "organizationName = optional\n");
        const QString tsaConfig = QStringLiteral("# `openssl ts -reply -config tsa.cnf`, run in this folder.\n"
                                                 "[tsa]\n"
                                                 "default_tsa = test_tsa\n"
                                                 "[test_tsa]\n"
                                                 "serial = tsa.serial\n"
                                                 "crypto_device = builtin\n"
                                                 "signer_cert = tsa.crt\n"
                                                 "signer_key = tsa.key\n"
                                                 "signer_digest = sha256\n"
                                                 "default_policy = 1.3.6.1.4.1.99999.1\n"
                                                 "other_policies = 1.3.6.1.4.1.99999.2\n"
                                                 "digests = sha256, sha384, sha512\n"
                                                 "accuracy = secs:1\n"
                                                 "ordering = yes\n"
                                                 "tsa_name = yes\n"
                                                 "ess_cert_id_chain = no\n"
                                                 "ess_cert_id_alg = sha256\n");
        if (!dir_.mkpath(QStringLiteral("signed")) || !write(QStringLiteral("ca.cnf"), caConfig.toUtf8())
            || !write(QStringLiteral("tsa.cnf"), tsaConfig.toUtf8()) || !write(QStringLiteral("root.index"), {})
            || !write(QStringLiteral("inter.index"), {}) || !write(QStringLiteral("root.serial"), "1000\n")
            || !write(QStringLiteral("inter.serial"), "2000\n") || !write(QStringLiteral("root.crlnumber"), "01\n")
            || !write(QStringLiteral("inter.crlnumber"), "01\n") || !write(QStringLiteral("tsa.serial"), "01\n"))
            return false;

        if (!openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt",
                "-days", "30", "-subj", "/CN=Chopmark Test Root/O=Chopmark Test", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" }))
            return false;
        if (!certify(QStringLiteral("inter"), QStringLiteral("root"),
                QStringLiteral("/CN=Chopmark Test Intermediate/O=Chopmark Test"),
                { "basicConstraints=critical,CA:TRUE,pathlen:0", "keyUsage=critical,keyCertSign,cRLSign",
                    "crlDistributionPoints=URI:" + fileUrl(QStringLiteral("root.crl")) }))
            return false;
        const QStringList signerExtensions { "basicConstraints=CA:FALSE",
            "keyUsage=critical,digitalSignature,nonRepudiation",
            "crlDistributionPoints=URI:" + fileUrl(QStringLiteral("inter.crl")) };
        if (!certify(QStringLiteral("signer"), QStringLiteral("inter"),
                QStringLiteral("/CN=Chopmark Test Signer/O=Chopmark Test"), signerExtensions)
            || !certify(QStringLiteral("revoked"), QStringLiteral("inter"),
                QStringLiteral("/CN=Chopmark Revoked Signer/O=Chopmark Test"), signerExtensions)
            || !certify(QStringLiteral("tsa"), QStringLiteral("root"),
                QStringLiteral("/CN=Chopmark Test TSA/O=Chopmark Test"),
                { "basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                    "extendedKeyUsage=critical,timeStamping" }))
            return false;
        if (!write(QStringLiteral("chain.pem"), read(QStringLiteral("inter.crt")) + read(QStringLiteral("root.crt"))))
            return false;
        for (const char* name : { "signer", "revoked" }) {
            const QString n = QString::fromLatin1(name);
            if (!openssl({ "pkcs12", "-export", "-inkey", n + ".key", "-in", n + ".crt", "-certfile", "chain.pem",
                             "-out", n + ".p12", "-passout", "env:CHOPMARK_TEST_P12_PASSWORD" },
                    p12Password))
                return false;
        }
        return revoke(QStringLiteral("revoked"), QStringLiteral("inter")) && publishCrls();
    }

    // name.key and name.crt: a new RSA key and its certificate from issuer
    // ("root" or "inter"), with subject ("/CN=...", UTF-8) and the given
    // extension lines of an openssl extension file.
    bool certify(const QString& name, const QString& issuer, const QString& subject, const QStringList& extensions)
    {
        QStringList lines = extensions;
        lines << QStringLiteral("subjectKeyIdentifier=hash") << QStringLiteral("authorityKeyIdentifier=keyid");
        return write(name + ".ext", (lines.join('\n') + '\n').toUtf8())
            && openssl({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                name + ".csr", "-utf8", "-subj", subject })
            && openssl({ "ca", "-batch", "-notext", "-utf8", "-config", "ca.cnf", "-name", issuer + "_ca", "-in",
                name + ".csr", "-out", name + ".crt", "-extfile", name + ".ext" });
    }

    // Marks name.crt revoked in issuer's database; publishCrls() then
    // writes the lists the server gives out.
    bool revoke(const QString& name, const QString& issuer)
    {
        return openssl({ "ca", "-config", "ca.cnf", "-name", issuer + "_ca", "-revoke", name + ".crt" });
    }

    bool publishCrls()
    {
        return openssl({ "ca", "-gencrl", "-config", "ca.cnf", "-name", "inter_ca", "-out", "inter.crl.pem" })
            && openssl({ "crl", "-in", "inter.crl.pem", "-outform", "DER", "-out", "inter.crl" })
            && openssl({ "ca", "-gencrl", "-config", "ca.cnf", "-name", "root_ca", "-out", "root.crl" });
    }

    [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }
    [[nodiscard]] QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A certificate of the folder (PEM there) as DER, empty on failure.
    [[nodiscard]] QByteArray der(const QString& certificate) const
    {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(OPENSSL), { "x509", "-in", certificate, "-outform", "DER" });
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput();
    }
    // http://127.0.0.1:PORT/files/name
    [[nodiscard]] QString fileUrl(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/files/%2").arg(port_).arg(name);
    }
    [[nodiscard]] QString error() const { return error_; }

    // Runs openssl in the folder; a password, when given, is in the environment
    // variable CHOPMARK_TEST_P12_PASSWORD rather than on the command line.
    bool openssl(const QStringList& args, const QByteArray& password = {})
    {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        if (!password.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("CHOPMARK_TEST_P12_PASSWORD"), QString::fromUtf8(password));
            process.setProcessEnvironment(environment);
        }
        process.start(QStringLiteral(OPENSSL), args);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            error_ = QStringLiteral("openssl %1: %2")
                         .arg(args.join(' '), QString::fromUtf8(process.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

private:
    bool write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            return true;
        error_ = QStringLiteral("cannot write %1").arg(path(name));
        return false;
    }

    QDir dir_;
    int port_ = 0;
    QString error_;
};

} // namespace chopmark::test
