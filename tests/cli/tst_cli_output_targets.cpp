// What chopmark-render does with every kind of thing that -o can name: the
// file it leaves, the message, the exit status, and what is left on disk.

#include "test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#ifndef CHOPMARK_RENDER_PROGRAM
#error "CHOPMARK_RENDER_PROGRAM must name the built chopmark-render"
#endif

namespace {

// None of the eight bytes is zero, so building the array from a C string takes them all. The
// letter P is no hex digit and ends the \x89 escape.
const QByteArray kPngMagic("\x89PNG\r\n\x1a\n");
// It does not begin like a PNG, so an older file that survived and one that was replaced cannot be
// confused. It is also well below the 1000 bytes of the SizeLimit case.
const QByteArray kOld("an older file that must survive");
// Serves as both the user and the group number in run().
constexpr uid_t kNobody = 65534;
// Mode 0640. Qt reports the owner's rights a second time as those of the current user, so both
// sets are needed for the equality check in targets(). Under the usual umask a newly made file
// would get 0644, so a mode that was lost shows.
constexpr QFileDevice::Permissions kOldMode
    = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::ReadGroup;

// What targets() prepares before the program runs. Its second switch goes by the same value to
// check what is left.
enum class Setup {
    Nothing,
    OldFile,  // "a.png" holding kOld
    ReadOnlyFile,  // "a.png" holding kOld, mode 0444
    ReadOnlyFolder,  // "ro/", mode 0555
    Folder,  // "张三/", which the pattern %t names
    Fifo,  // "fifo", with a reader
    Link,  // "link.png" -> "a.png" holding kOld
    DanglingLink,  // "link.png" -> "made.png", which does not exist
    FullDisk,  // "full/" a 16 KiB file system holding "full/a.png" with kOld
    SizeLimit,  // "a.png" holding kOld, the program limited to 1000-byte files
};

// status stays -1 when the program did not start, ran too long or crashed; no row expects -1, so
// the comparison fails. out stays raw because it may be a PNG.
struct Run {
    int status = -1;
    QByteArray out;
    QString err;
};

// The program in folder; as the user nobody when asked and we are root,
// since root may write anywhere and permissions would show nothing.
Run run(const QStringList& args, const QString& folder, bool asNobody, rlim_t fileSizeLimit)
{
    QProcess process;
    process.setProgram(QStringLiteral(CHOPMARK_RENDER_PROGRAM));
    process.setArguments(args);
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In a build with AddressSanitizer a leak report at exit would change stderr and the exit
    // status, and both are compared exactly.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so the limit and the change of user bind the
    // program and not the test. Only plain system calls belong here.
    process.setChildProcessModifier([asNobody, fileSizeLimit] {
        if (fileSizeLimit != RLIM_INFINITY) {
            // The default action of SIGXFSZ would end the process. An ignored signal, unlike a
            // handler, stays ignored across exec.
            std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The group goes first, since after setuid has given up root, setgid would be refused. If
        // either fails the child leaves with 125, which no row expects, so no permission row can
        // pass with root's rights.
        if (asNobody && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(125);
    });
    process.start();
    Run result;
    // waitForFinished is false for a failed start as well as after two minutes. A program still
    // running is killed when process is destroyed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

using chopmark::test::readFile;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// False without root or when a step fails, and the callers then skip. After true the caller has to
// unmount folder before its temporary directory is removed.
bool mountSmallFileSystem(const QString& folder)
{
    return geteuid() == 0 && QDir().mkpath(folder)
        && QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16k", "tmpfs", folder}) == 0;
}

// Takes every free byte of the file system folder is on, so that no seal,
// however well it compresses, fits beside what is there.
void fillFileSystem(const QString& folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    // Unbuffered, so the count each write returns is what the file system took and not what Qt put
    // aside.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(512, 'x');
    // With 700 bytes free, one block goes in whole and the next write brings at most 188 bytes,
    // which ends this loop. What is left then goes byte by byte below.
    while (filler.write(block) == block.size()) {
    }
    while (filler.write(block.left(1)) == 1) {
    }
}

// Names in folder and below that look like a temporary file of ours.
QStringList leftovers(const QString& folder)
{
    QStringList found;
    // Hidden must be asked for, or names with a leading dot would be passed over; System adds
    // FIFOs, devices and broken links.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QLatin1Char('.')))
            found << name;
    }
    return found;
}

}  // namespace

class TestCliOutputTargets : public QObject {
    Q_OBJECT

private slots:
    void targets_data();
    void targets();
    void fullDiskInABatch();
};

void TestCliOutputTargets::targets_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("output");  // -o
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");  // after "无法保存图章文件 “output”："; empty for none
    QTest::addColumn<QString>("sealAt");  // the file that must now hold the seal; empty for none

    // 304 characters with the extension, past the 255 bytes that common Linux file systems allow
    // for one name.
    const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".png");
    QTest::newRow("a new file") << Setup::Nothing << "a.png" << 0 << "" << "a.png";
    QTest::newRow("an older file") << Setup::OldFile << "a.png" << 0 << "" << "a.png";
    QTest::newRow("a missing folder") << Setup::Nothing << "missing/a.png" << 1 << "文件夹不存在" << "";
    QTest::newRow("through a file") << Setup::OldFile << "a.png/b.png" << 1 << "路径中有一部分不是文件夹" << "";
    QTest::newRow("a read-only folder") << Setup::ReadOnlyFolder << "ro/a.png" << 1 << "没有写入权限" << "";
    // targets() leaves the folder itself writable for everyone concerned, so replacing a.png by a
    // rename would succeed. The refusal has to come from the file's own mode.
    QTest::newRow("a read-only file") << Setup::ReadOnlyFile << "a.png" << 1 << "没有写入权限" << "";
    QTest::newRow("a folder") << Setup::Folder << "%t" << 1 << "这是一个文件夹，不是文件" << "";
    QTest::newRow("a name too long") << Setup::Nothing << longName << 1 << "文件名过长" << "";
    // The seal goes through the link into the file it names, and the link stays a link.
    QTest::newRow("a symbolic link") << Setup::Link << "link.png" << 0 << "" << "a.png";
    QTest::newRow("a dangling link") << Setup::DanglingLink << "link.png" << 0 << "" << "made.png";
    QTest::newRow("a full disk") << Setup::FullDisk << "full/a.png" << 1 << "磁盘空间不足" << "";
    QTest::newRow("a file size limit") << Setup::SizeLimit << "a.png" << 1 << "文件超出了允许的大小" << "";
    QTest::newRow("the null device") << Setup::Nothing << "/dev/null" << 0 << "" << "";
    // Every write to /dev/full fails with ENOSPC, so this row shows the message for a full disk
    // without root or a mount.
    QTest::newRow("a device that is full") << Setup::Nothing << "/dev/full" << 1 << "磁盘空间不足" << "";
    QTest::newRow("a FIFO") << Setup::Fifo << "fifo" << 0 << "" << "";
    QTest::newRow("standard output") << Setup::Nothing << "-" << 0 << "" << "";
}

void TestCliOutputTargets::targets()
{
    QFETCH(Setup, setup);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, sealAt);

    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Others need to enter and write as well,
    // for the rows where the program runs as nobody.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString a = dir.filePath(QStringLiteral("a.png"));
    bool asNobody = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    QByteArray fromFifo;
    std::thread fifoReader;
    QString fullFolder;
    switch (setup) {
    case Setup::Nothing:
        break;
    case Setup::OldFile:
        QVERIFY(writeFile(a, kOld));
        QVERIFY(QFile::setPermissions(a, kOldMode));
        break;
    case Setup::ReadOnlyFile:
        QVERIFY(writeFile(a, kOld));
        // Write is missing for the owner as well as for others: started by root, the program runs
        // as nobody and is one of the others; started by a plain user, it is the owner.
        QVERIFY(QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        asNobody = true;
        break;
    case Setup::ReadOnlyFolder:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        asNobody = true;
        break;
    case Setup::Folder:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("张三")));
        break;
    case Setup::Fifo: {
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        // Opening a FIFO waits for the other end, so the reader needs a thread of its own and must
        // exist before the program starts. readAll ends when the program closes its end. The path
        // is copied because it goes out of scope with this case; fromFifo is not to be touched
        // until the join.
        fifoReader = std::thread([fifo, &fromFifo] {
            QFile reader(QString::fromLocal8Bit(fifo));
            if (reader.open(QIODevice::ReadOnly))
                fromFifo = reader.readAll();
        });
        break;
    }
    case Setup::Link:
        QVERIFY(writeFile(a, kOld));
        // A relative target is looked up from the link's own folder, so it holds wherever dir is.
        QVERIFY(QFile::link(QStringLiteral("a.png"), dir.filePath(QStringLiteral("link.png"))));
        break;
    case Setup::DanglingLink:
        QVERIFY(QFile::link(QStringLiteral("made.png"), dir.filePath(QStringLiteral("link.png"))));
        break;
    case Setup::FullDisk:
        fullFolder = dir.filePath(QStringLiteral("full"));
        if (!mountSmallFileSystem(fullFolder))
            QSKIP("a small file system needs root and mount; the file size limit shows the same path");
        QVERIFY(writeFile(fullFolder + QStringLiteral("/a.png"), kOld));
        // The older file has to be in place first; after the filling there is no room for it.
        fillFileSystem(fullFolder);
        break;
    case Setup::SizeLimit:
        QVERIFY(writeFile(a, kOld));
        fileSizeLimit = 1000;
        break;
    }

    const Run r = run({QStringLiteral("-o"), output, QStringLiteral("张三")}, dir.path(), asNobody, fileSizeLimit);
    // Before any check: a failing QCOMPARE returns from the function, and destroying a thread that
    // is still joinable ends the whole test program.
    if (fifoReader.joinable())
        fifoReader.join();
    // A name too long to show is cut, with its length.
    QString target = output == QLatin1String("%t") ? QStringLiteral("张三") : output;
    // The 304 characters of longName become its first 40, an ellipsis and the number 304; a name
    // of exactly 40 stays whole.
    if (target.size() > 40)
        target = target.left(40) + QStringLiteral("…（共 %1 个字符）").arg(target.size());

    QCOMPARE(r.status, status);
    // Equality, so success has to be silent and a failure has to give this one line and no other.
    QCOMPARE(r.err, reason.isEmpty() ? QString()
                                     : QStringLiteral("chopmark-render: 无法保存图章文件 “%1”：%2\n").arg(target, reason));
    if (!sealAt.isEmpty())
        QVERIFY(readFile(dir.filePath(sealAt)).startsWith(kPngMagic));
    QCOMPARE(leftovers(dir.path()), QStringList());

    switch (setup) {
    case Setup::OldFile:
        QCOMPARE(QFileInfo(a).permissions(), kOldMode);  // a replaced file keeps its mode
        break;
    case Setup::ReadOnlyFile:
    case Setup::SizeLimit:
        QCOMPARE(readFile(a), kOld);
        break;
    case Setup::Link:
    case Setup::DanglingLink:
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link.png"))).isSymLink());
        break;
    case Setup::FullDisk:
        QCOMPARE(readFile(fullFolder + QStringLiteral("/a.png")), kOld);
        // The old file and the test's own filler, nothing of the program's.
        QCOMPARE(QDir(fullFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("a.png"), QStringLiteral("filler")}));
        // A mount point cannot be deleted, so the file system has to go before dir removes its
        // tree.
        QProcess::execute(QStringLiteral("umount"), {fullFolder});
        break;
    case Setup::Fifo: {
        QVERIFY(fromFifo.startsWith(kPngMagic));
        // lstat looks at the name itself. Had the program renamed a finished file onto it, a
        // regular file would stand here instead of the FIFO.
        struct stat status {};
        QCOMPARE(lstat(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        break;
    }
    default:
        break;
    }
    // The same question for the devices: as root, a rename would put a plain file in the place of
    // /dev/null.
    if (output == QLatin1String("/dev/null") || output == QLatin1String("/dev/full")) {
        struct stat status {};
        QCOMPARE(stat(QFile::encodeName(output).constData(), &status), 0);
        QVERIFY(S_ISCHR(status.st_mode));
    }
    if (output == QLatin1String("-"))
        QVERIFY(r.out.startsWith(kPngMagic));
    else
        QVERIFY(r.out.isEmpty());
}

void TestCliOutputTargets::fullDiskInABatch()
{
    // Each seal that does not fit is reported; none is left empty or cut short.
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full"));
    if (!mountSmallFileSystem(full))
        QSKIP("a small file system needs root and mount");
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")};
    // The disk is not filled beforehand, so some seals may fit and others not. The loop below
    // accepts either outcome for each name, as long as file and message agree.
    const Run r = run(QStringList{QStringLiteral("-o"), QStringLiteral("full/%t.png")} + names, dir.path(), false,
        RLIM_INFINITY);
    QCOMPARE(r.status, 1);
    int written = 0;
    for (const QString& name : names) {
        const QString path = full + QLatin1Char('/') + name + QStringLiteral(".png");
        const QString message = QStringLiteral("无法保存图章文件 “full/%1.png”：磁盘空间不足").arg(name);
        QImage image;
        if (QFileInfo::exists(path)) {
            QVERIFY2(image.load(path), qPrintable(path));  // whole, or not there at all
            QVERIFY(!r.err.contains(message));
            ++written;
        } else {
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
        }
    }
    // At least one seal must have failed, or the disk was large enough for all and the test showed
    // nothing.
    QVERIFY(written < names.size());
    QCOMPARE(leftovers(full), QStringList());
    QProcess::execute(QStringLiteral("umount"), {full});
}

// The class with Q_OBJECT stands in a .cpp file, so its moc output is included below, after the
// class is complete.
QTEST_MAIN(TestCliOutputTargets)
#include "tst_cli_output_targets.moc"
