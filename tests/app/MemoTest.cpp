#include "app/TMemo.h"
#include "data/GbkTextFile.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

// The export's text box: shown from the file's bytes, edited in an editor
// from the first change on, with the caret and selection where they were.
class MemoTest : public QObject {
    Q_OBJECT

    static QByteArray gbk(const QString& text)
    {
        QByteArray bytes;
        GbkTextFile::appendLines(text, bytes);
        return bytes;
    }

    // The text box as the export dialog has it, with the keyboard focus.
    std::unique_ptr<TMemo> shown(const QString& text)
    {
        auto memo = std::make_unique<TMemo>();
        memo->resize(406, 193);
        memo->show();
        memo->activateWindow();
        memo->setFocus();
        memo->setPlainText(text);
        return memo;
    }

    QPoint startOfLine(TMemo* memo, int line) const
    {
        const int height = QFontMetrics(memo->font()).lineSpacing();
        return QPoint(2, 2 + line * height + height / 2);
    }

private slots:
    void showsTheBytesAsTheyAreUntilEdited()
    {
        const QByteArray bytes = gbk(QStringLiteral("<root>\n<data_username>张三</data_username>&#x20AC;\n</root>"));
        TMemo memo;
        memo.setExportText(ExportText(bytes));
        QCOMPARE(memo.exportText().fileBytes(), bytes);
        QCOMPARE(memo.toPlainText(), QStringLiteral("<root>\n<data_username>张三</data_username>&#x20AC;\n</root>"));
        QCOMPARE(memo.blockCount(), 3);
        QVERIFY(!memo.editor());

        memo.clear();
        QCOMPARE(memo.toPlainText(), QString());
        QCOMPARE(memo.exportText().fileBytes(), QByteArray());
    }

    void keysAndTheMouseSelectAndCopyWithoutAnEditor()
    {
        auto memo = shown(QStringLiteral("alpha\nbeta\ngamma"));
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo.get(), Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(memo.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta\ngamma"));

        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, startOfLine(memo.get(), 0) + QPoint(8, 0));
        QTest::keyClick(memo.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha"));
        QVERIFY(!memo->editor());
    }

    // The right button's menu before the first change: copy, select all,
    // and paste, which is the first change.
    void contextMenuCopiesSelectsAndPastes()
    {
        auto memo = shown(QStringLiteral("alpha\nbeta"));
        const auto menuAction = [&memo](const QString& text) -> QAction* {
            QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), memo->viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(memo->viewport(), &request);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return nullptr;
            for (QAction* action : menu->actions())
                if (action->text() == QCoreApplication::translate("QWidgetTextControl", text.toUtf8().constData()))
                    return action;
            return nullptr;
        };
        QAction* all = menuAction(QStringLiteral("Select All"));
        QVERIFY(all);
        all->trigger();
        QApplication::activePopupWidget()->close();
        menuAction(QStringLiteral("&Copy"))->trigger();
        QApplication::activePopupWidget()->close();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha\nbeta"));
        QVERIFY(!memo->editor());

        QApplication::clipboard()->setText(QStringLiteral("gamma"));
        QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier);
        menuAction(QStringLiteral("&Paste"))->trigger();
        QApplication::activePopupWidget()->close();
        QVERIFY(memo->editor());
        QCOMPARE(memo->toPlainText(), QStringLiteral("gammaalpha\nbeta"));
    }

    // The first change goes to the editor, applied where the caret and the
    // selection were; later keys and undo go on there.
    void theFirstEditGoesOnInTheEditorWhereTheCaretWas_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line selected and deleted") << "select-line" << "alpha\ngamma";
        QTest::newRow("all selected and typed over") << "select-all" << "x";
        QTest::newRow("clicked and typed") << "click" << "alpha\nbeta\nxgamma";
        QTest::newRow("end of text and Enter") << "enter" << "alpha\nbeta\ngamma\nx";
    }
    void theFirstEditGoesOnInTheEditorWhereTheCaretWas()
    {
        QFETCH(QString, edit);
        QFETCH(QString, expected);
        const QString original = QStringLiteral("alpha\nbeta\ngamma");
        auto memo = shown(original);
        if (edit == "select-line") {
            QTest::keyClick(memo.get(), Qt::Key_Down);
            QTest::keyClick(memo.get(), Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(memo.get(), Qt::Key_Delete);
        } else if (edit == "select-all") {
            QTest::keyClick(memo.get(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(memo.get(), "x");
        } else if (edit == "click") {
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, startOfLine(memo.get(), 2));
            QTest::keyClicks(memo.get(), "x");
        } else {
            QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(memo.get(), Qt::Key_Return);
            QTest::keyClicks(memo.get(), "x");
        }
        QVERIFY(memo->editor());
        QCOMPARE(memo->toPlainText(), expected);
        QCOMPARE(memo->exportText().fileBytes(), gbk(expected));

        while (memo->toPlainText() != original && memo->editor()->document()->isUndoAvailable())
            QTest::keyClick(memo.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo->toPlainText(), original);
    }

    // Tens of thousands of lines: the box scrolls over all of them, and the
    // caret taken to the last line edits that line.
    void aLongTextScrollsToItsEndAndEditsThere()
    {
        QString text;
        for (int i = 0; i < 50000; ++i) text += QStringLiteral("<record><data_id>%1</data_id></record>\n").arg(i);
        text += QStringLiteral("</root>");
        auto memo = shown(text);
        QCOMPARE(memo->blockCount(), 50001);
        QScrollBar* bar = memo->verticalScrollBar();
        QCOMPARE(bar->maximum() + bar->pageStep(), 50001);

        QTest::keyClick(memo.get(), Qt::Key_PageDown);
        QCOMPARE(bar->value(), bar->pageStep());
        QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!memo->editor());

        QTest::keyClick(memo.get(), Qt::Key_Backspace);
        QVERIFY(memo->toPlainText().endsWith(QStringLiteral("</record>\n</root")));
        QCOMPARE(memo->editor()->verticalScrollBar()->value(), memo->editor()->verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
