// The boxes and dialogs as a Chinese desktop shows them: run under
// LANG=zh_CN.UTF-8 with Qt's own translations installed as the program
// installs them, the real boxes of the window (none replaced) carry exactly
// the captions set for them and Chinese buttons.

#include "controls.h"
#include "message_box_watch.h"
#include "qt_translations.h"
#include "seal_actions.h"
#include "window_fixture.h"
#include "window_text.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QtTest>

using namespace chopmark;
using namespace chopmark::test;

namespace {

// The label without its keyboard mnemonic: "保存(&S)" reads "保存" on screen.
QString shownText(QString label)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    return label.remove(mnemonic);
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtonsInChinese_data();
    void standardButtonsInChinese();
    void rejectionBoxIsTitledExactlyHint();
    void saveErrorIsTitledAsTheWindow();
    void saveDialogInChinese();
};

void TestCaptions::initTestCase()
{
    QCOMPARE(QLocale().language(), QLocale::Chinese); // the premise: a Chinese desktop
    QVERIFY(installQtTranslations(*QCoreApplication::instance()));
}

void TestCaptions::standardButtonsInChinese_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<QString>("label");
    QTest::newRow("OK") << QMessageBox::Ok << QStringLiteral("确定");
    QTest::newRow("Save") << QMessageBox::Save << QStringLiteral("保存");
    QTest::newRow("Cancel") << QMessageBox::Cancel << QStringLiteral("取消");
}

void TestCaptions::standardButtonsInChinese()
{
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(QString, label);
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("正文"), button);
    QCOMPARE(shownText(box.button(button)->text()), label);
}

void TestCaptions::rejectionBoxIsTitledExactlyHint()
{
    const auto window = showMainWindow();
    window->edt_Input->setText(QStringLiteral("张"));
    const auto seen = std::make_shared<SeenMessageBox>();
    answerNextMessageBox(seen);
    QTest::mouseClick(window->btn_Input, Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(seen->title, QStringLiteral("提示"));
    QCOMPARE(seen->text, QStringLiteral("请输入2-18个之内的汉字！"));
    QCOMPARE(seen->buttonTexts.size(), 1);
    QCOMPARE(shownText(seen->buttonTexts.front()), QStringLiteral("确定"));
    // Qt appends the application's display name to every title on a real
    // desktop unless the title already ends with it; there must be none.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
}

void TestCaptions::saveErrorIsTitledAsTheWindow()
{
    const auto window = showMainWindow();
    QTest::mouseClick(window->btn_Input, Qt::LeftButton);
    QVERIFY(window->sealActions->saveAction->isEnabled());
    const QTemporaryDir folder;
    window->sealActions->setSaveChooser([&folder](const QString&) {
        // A file inside a folder that does not exist cannot be written.
        return std::optional<SealSaveRequest>(
            SealSaveRequest { folder.filePath(QStringLiteral("无此文件夹/张三.png")) });
    });
    const auto seen = std::make_shared<SeenMessageBox>();
    answerNextMessageBox(seen);
    window->sealActions->saveAction->trigger();

    QVERIFY(seen->shown);
    QCOMPARE(seen->title, kWindowCaption);
    QCOMPARE(seen->title, window->windowTitle());
    QVERIFY2(seen->text.contains(QStringLiteral("张三.png")), qPrintable(seen->text));
    QCOMPARE(shownText(seen->buttonTexts.value(0)), QStringLiteral("确定"));
}

void TestCaptions::saveDialogInChinese()
{
    const auto window = showMainWindow();
    QStringList labels;
    bool seenDialog = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        poll.stop();
        seenDialog = true;
        for (const QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>())
            for (const QAbstractButton* button : buttons->buttons())
                labels << shownText(button->text());
        dialog->reject();
    });
    poll.start();
    const auto answer = askWhereToSave(window.get(), QStringLiteral("张三"));

    QVERIFY(seenDialog);
    QVERIFY(!answer.has_value());
    QVERIFY2(labels.contains(QStringLiteral("保存")), qPrintable(labels.join(u',')));
    QVERIFY2(labels.contains(QStringLiteral("取消")), qPrintable(labels.join(u',')));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
