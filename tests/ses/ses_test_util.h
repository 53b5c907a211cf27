#pragma once

// What the tests of the seal data share: files, the openssl and unzip
// programs, and an SM2 maker and owner made by openssl alone.

#include "test_files.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#ifndef OPENSSL
#error "OPENSSL must name the openssl command line program"
#endif
#ifndef UNZIP
#error "UNZIP must name the unzip program"
#endif
#ifndef OFD_SAMPLES
#error "OFD_SAMPLES must name the folder of sample OFD files"
#endif

namespace sestest {

inline constexpr char kDistId[] = "distid:1234567812345678";

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString& program, const QStringList& args, const QString& workingDirectory = {})
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline Run openssl(const QStringList& args, const QString& workingDirectory = {})
{
    return run(QStringLiteral(OPENSSL), args, workingDirectory);
}

// Stops the test (from a test function) when openssl refuses.
#define SESTEST_MUST_OPENSSL(args, dir)                                                                                \
    do {                                                                                                               \
        const sestest::Run must_ = sestest::openssl(args, dir);                                                        \
        QVERIFY2(must_.status == 0, must_.err.constData());                                                            \
    } while (false)

using chopmark::test::readFile;
using chopmark::test::writeFile;

inline QString sample(const QString& name)
{
    return QStringLiteral(OFD_SAMPLES "/") + name;
}

// One entry of a sample package, as unzip gives it.
inline QByteArray unzipped(const QString& package, const QString& entry)
{
    const Run result = run(QStringLiteral(UNZIP), { QStringLiteral("-p"), sample(package), entry });
    return result.status == 0 ? result.out : QByteArray();
}

// Whether openssl finds signature (DER r,s) to be the SM2-with-SM3
// signature of data by the public key of certificate (DER), with the user
// ID everyone uses, or with none when withId is false.
inline bool opensslVerifies(const QString& dir, const QByteArray& certificate, const QByteArray& data,
    const QByteArray& signature, bool withId = true)
{
    writeFile(dir + QStringLiteral("/v-cert.der"), certificate);
    writeFile(dir + QStringLiteral("/v-data.bin"), data);
    writeFile(dir + QStringLiteral("/v-sig.der"), signature);
    if (openssl({ QStringLiteral("x509"), QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                    QStringLiteral("v-cert.der"), QStringLiteral("-pubkey"), QStringLiteral("-noout"),
                    QStringLiteral("-out"), QStringLiteral("v-pub.pem") },
            dir)
            .status
        != 0)
        return false;
    QStringList args { QStringLiteral("dgst"), QStringLiteral("-sm3"), QStringLiteral("-verify"),
        QStringLiteral("v-pub.pem") };
    if (withId)
        args << QStringLiteral("-sigopt") << QString::fromLatin1(kDistId);
    args << QStringLiteral("-signature") << QStringLiteral("v-sig.der") << QStringLiteral("v-data.bin");
    const Run result = openssl(args, dir);
    return result.status == 0 && result.out.contains("Verified OK");
}

// An SM2 maker (self-signed) and an owner it issued, in dir: maker.key,
// maker.crt, owner.key, owner.crt (PEM) and owner.der. Empty when all went
// well, otherwise what openssl said.
inline QString makeSm2Pki(const QString& dir)
{
    const QString id = QString::fromLatin1(kDistId);
    const QList<QStringList> steps {
        { "genpkey", "-algorithm", "SM2", "-out", "maker.key" },
        { "req", "-new", "-x509", "-key", "maker.key", "-sm3", "-sigopt", id, "-subj", "/CN=Seal Maker", "-days", "30",
            "-out", "maker.crt" },
        { "genpkey", "-algorithm", "SM2", "-out", "owner.key" },
        { "req", "-new", "-key", "owner.key", "-sm3", "-sigopt", id, "-subj", "/CN=Seal Owner", "-out", "owner.csr" },
        { "x509", "-req", "-in", "owner.csr", "-CA", "maker.crt", "-CAkey", "maker.key", "-CAcreateserial", "-days",
            "30", "-sm3", "-sigopt", id, "-vfyopt", id, "-out", "owner.crt" },
        { "x509", "-in", "owner.crt", "-outform", "DER", "-out", "owner.der" },
    };
    for (const QStringList& step : steps) {
        const Run result = openssl(step, dir);
        if (result.status != 0)
            return QString::fromUtf8(result.err);
    }
    return {};
}

// The lines of `openssl asn1parse -i` as "depth type value", the offsets
// and lengths left out, so that a structure can be compared with what it
// should be.
inline QStringList asn1Outline(const QString& dir, const QByteArray& der)
{
    writeFile(dir + QStringLiteral("/outline.der"), der);
    const Run result = openssl({ QStringLiteral("asn1parse"), QStringLiteral("-inform"), QStringLiteral("DER"),
                                   QStringLiteral("-in"), QStringLiteral("outline.der") },
        dir);
    if (result.status != 0)
        return {};
    QStringList outline;
    for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "    0:d=0  hl=4 l=17007 cons: SEQUENCE          "
        const qsizetype depthAt = line.indexOf(QStringLiteral("d="));
        const qsizetype kindAt = line.indexOf(QStringLiteral("prim:")) >= 0 ? line.indexOf(QStringLiteral("prim:"))
                                                                            : line.indexOf(QStringLiteral("cons:"));
        if (depthAt < 0 || kindAt < 0)
            continue;
        const QString depth = line.mid(depthAt + 2).section(QLatin1Char(' '), 0, 0);
        QString rest = line.mid(kindAt + 5).trimmed();
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        QString type = (colon >= 0 ? rest.left(colon) : rest).trimmed();
        QString value = colon >= 0 ? rest.mid(colon + 1).trimmed() : QString();
        if (type.endsWith(QStringLiteral("[HEX DUMP]"))) {
            type = type.chopped(10).trimmed();
            value = QStringLiteral("HEX");
        }
        outline << (value.isEmpty() ? QStringLiteral("%1 %2").arg(depth, type)
                                    : QStringLiteral("%1 %2 %3").arg(depth, type, value));
    }
    return outline;
}

} // namespace sestest
