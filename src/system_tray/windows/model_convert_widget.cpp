/*
 * Collects model files in a set and hands them on with the chosen version. Files arrive from the
 * file dialog or from a drop caught by the event filter, and both ways end in addModelFile(),
 * which also brings the page in line with the set. Starting the conversion emits the list and
 * empties the set, so the page is ready for the next choice.
 */
#include "model_convert_widget.h"

#include "elided_label.h"
#include "file_dialogs.h"
#include "ui_model_convert_widget.h"

#include "filepath.h"
#include "settings.h"
#include "style.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QUrl>

namespace {

const char* const kEmptyPicture = ":/images/model_convert_drag_null.png";
const char* const kChosenPicture = ":/images/model_convert_drag_ok.png";

QString rulesText()
{
    const QString blue = QStringLiteral("<span style=\"color:#3fa3ff;\">%1</span>");
    const QStringList paragraphs = {
        QStringLiteral("1.模型转换计费为 ") + blue.arg(QStringLiteral("2R币")) + QStringLiteral("/Gb/次。"),
        QStringLiteral("2.模型大小不足1Gb按1Gb计算。"),
        QStringLiteral("3.转换后的模型结果会为用户保留") + blue.arg(QStringLiteral("3天")) + QStringLiteral("。"),
        QStringLiteral("4.为保证用户隐私，Vantrel将在模型转换完成后，将原模型立 即删除。"),
        QStringLiteral("5.会员可享受不同折扣"),
    };
    QString html = QStringLiteral("<html><body style=\"font-family:'SimSun'; font-size:9pt;\">");
    for (const QString& paragraph : paragraphs)
        html += QStringLiteral("<p style=\"font-family:'Alibaba PuHuiTi 2.0 55 Regular'; font-size:14px;\">%1</p><p></p>")
                    .arg(paragraph);
    return html + QStringLiteral("</body></html>");
}

// A URL that is not a local file gives an empty string here; droppableFiles() sorts those out
// afterwards.
QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    for (const QUrl& url : mime->urls())
        paths << url.toLocalFile();
    return paths;
}

} // namespace

ModelConvertWidget::ModelConvertWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ModelConvertWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "model_convert_widget");
    for (int year = 2010; year <= 2023; ++year)
        ui->comboBox->addItem(QString::number(year));
    ui->comboBox->setView(new QListView(ui->comboBox));
    ui->labStatusLogo->setPixmap(QPixmap(kEmptyPicture));
    // A long file name is cut in its middle, so that its suffix and the count
    // still show; the whole summary is the label's tool tip.
    ui->labFileCount->setElideMode(Qt::ElideMiddle);
    ui->wgtFileCount->hide();
    ui->btnDo->hide();
    // Drag and drop events reach the filter only because this widget accepts drops.
    ui->wgtDragCore->setAcceptDrops(true);
    ui->wgtDragCore->installEventFilter(this);
    ui->labTip1->installEventFilter(this);
    // The set is emptied first; the call with an empty list adds nothing and only refreshes the
    // page.
    connect(ui->btnDelete, &QAbstractButton::clicked, this, [this] {
        chosenFiles.clear();
        addModelFile({});
    });
    connect(ui->btnDo, &QAbstractButton::clicked, this, &ModelConvertWidget::doUpload);
    ui->textEdit->setHtml(rulesText());
    // Disabled, the rules can be neither edited nor selected.
    ui->textEdit->setEnabled(false);
}

ModelConvertWidget::~ModelConvertWidget()
{
    delete ui;
}

// Adds to the earlier choice instead of replacing it. The same path given twice counts once, since
// the set compares the strings. The widgets are then set from the whole set, not from the files
// just passed, which is why an empty list serves as a plain refresh.
void ModelConvertWidget::addModelFile(const QStringList& files)
{
    for (const QString& file : files)
        chosenFiles.insert(file);
    const bool empty = chosenFiles.isEmpty();
    ui->wgtFileCount->setVisible(!empty);
    ui->wgtNullTask->setVisible(empty);
    ui->btnDo->setVisible(!empty);
    ui->labStatusLogo->setPixmap(QPixmap(empty ? kEmptyPicture : kChosenPicture));
    // The set has no fixed order, so the file named here need not be the first one chosen. With
    // one file the count is still shown, as 1.
    if (!empty)
        ui->labFileCount->setText(
            QStringLiteral("%1等%2个文件").arg(Filepath::base(*chosenFiles.cbegin())).arg(chosenFiles.size()));
}

// Copies the set into a list before the signal, and clears it only after the emit. Directly
// connected slots have therefore run by the time the page goes back to its empty state.
void ModelConvertWidget::doUpload()
{
    const QString version = ui->comboBox->currentText();
    const QStringList files(chosenFiles.cbegin(), chosenFiles.cend());
    emit sglNewModelConvert(files, version);
    chosenFiles.clear();
    addModelFile({});
}

QStringList ModelConvertWidget::droppableFiles(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        // The empty test comes first. isFile() follows links, so a link to a regular file is kept,
        // while a missing path is left out.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            files << path;
    }
    return files;
}

bool ModelConvertWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers the drop only if the drag was accepted on entering, so the test on the first URL
    // also decides whether the drop branch below can run.
    if (watched == ui->wgtDragCore && event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QMimeData* mime = drag->mimeData();
        if (mime->hasUrls() && !mime->urls().isEmpty()
            && mime->urls().first().toLocalFile().endsWith(QLatin1String(".max")))
            drag->acceptProposedAction();
    } else if (watched == ui->wgtDragCore && event->type() == QEvent::Drop) {
        addModelFile(droppableFiles(localPaths(static_cast<QDropEvent*>(event)->mimeData())));
    } else if (watched == ui->labTip1 && event->type() == QEvent::MouseButtonPress) {
        // Once the press is over: a modal dialog run inside it would hand the
        // stale press on to the window, which would take it for the start of a
        // drag with no button held.
        QMetaObject::invokeMethod(this, [this] { chooseFiles(); }, Qt::QueuedConnection);
    }
    // The events handled above are passed on as well, so the watched widgets still get them unless
    // the base class filters them out.
    return QWidget::eventFilter(watched, event);
}

void ModelConvertWidget::chooseFiles()
{
    // The file dialog matches its filters in any letter case: SCENE.MAX is listed too.
    const QStringList files = FileDialogs::openFileNames(this, QStringLiteral("请选择3dsMax文件"),
        Settings::instance()->getLastUsePath(), QStringLiteral(".max文件(*.max)"));
    // A cancelled dialog leaves both the remembered folder and the earlier choice as they were.
    if (files.isEmpty())
        return;
    Settings::instance()->setLastUsePath(Filepath::dir(files.first()));
    addModelFile(files);
}
