#include "controls.h"
#include "design_document.h"
#include "design_json.h"
#include "seal_actions.h"
#include "uChopmark.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace chopmark;

// The classic window's "在设计器中打开…": the seal goes to the designer as a
// 姓名章 design, through a file and a program started without a shell.
class TestDesignerHandover : public QObject {
    Q_OBJECT

private:
    struct Started {
        QString program;
        QStringList arguments;
    };

    std::unique_ptr<TfrmChopmark> window_;
    QList<Started> started_;
    QStringList errors_;
    bool startWorks_ = true;

    void generate(const QString& text)
    {
        window_->edt_Input->setText(text);
        window_->btn_InputClick();
    }

private slots:
    void init()
    {
        started_.clear();
        errors_.clear();
        startWorks_ = true;
        window_ = std::make_unique<TfrmChopmark>(96);
        window_->sealActions->setErrorBox([this](const QString& message) { errors_ << message; });
        window_->sealActions->setProgramStarter([this](const QString& program, const QStringList& arguments) {
            started_.append({ program, arguments });
            return startWorks_;
        });
    }

    void cleanup() { window_.reset(); }

    void theDesignerOpensTheSealAsANewNameSeal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("four characters") << "张三李四";
        QTest::newRow("eighteen characters") << "一二三四五六七八九十甲乙丙丁戊己庚辛";
    }

    void theDesignerOpensTheSealAsANewNameSeal()
    {
        QFETCH(QString, name);
        QAction* action = window_->sealActions->designerAction;
        QVERIFY(!action->isEnabled()); // no seal yet
        generate(name);
        QVERIFY(action->isEnabled());
        action->trigger();

        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        QCOMPARE(started_.size(), 1);
        // The program built beside the window, named as installed.
        QCOMPARE(QFileInfo(started_[0].program).fileName(), QStringLiteral("chopmark-designer"));
        QVERIFY(QFileInfo(started_[0].program).isExecutable());
        QCOMPARE(started_[0].arguments.size(), 2);
        QCOMPARE(started_[0].arguments[0], QStringLiteral("--new"));
        const QString file = started_[0].arguments[1];

        // The designer's own way in: a new, unnamed 姓名章 of the same characters.
        designer::DesignDocument document;
        QCOMPARE(document.openAsNew(file), QString());
        QCOMPARE(document.design().kind, design::SealKind::Name);
        QCOMPARE(document.design().main.text, name);
        QCOMPARE(document.displayName(), QStringLiteral("未命名"));
        QVERIFY(!document.isModified());
        QFile::remove(file);
    }

    void aProgramThatDoesNotStartIsReported()
    {
        startWorks_ = false;
        generate(QStringLiteral("张三李四"));
        window_->sealActions->designerAction->trigger();
        QCOMPARE(started_.size(), 1);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("chopmark-designer")), qPrintable(errors_[0]));
        // Nothing is left behind for a designer that never came.
        QVERIFY(!QFile::exists(started_[0].arguments.value(1)));
    }
};

QTEST_MAIN(TestDesignerHandover)
#include "tst_designer_handover.moc"
