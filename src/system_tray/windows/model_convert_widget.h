#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

namespace Ui {
class ModelConvertWidget;
}

// The model conversion page: the user picks 3ds Max scene files with the file
// dialog or by dropping them, chooses the target version and starts the
// conversion, which the page hands on with sglNewModelConvert.
class ModelConvertWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ModelConvertWidget(QWidget* parent);
    ~ModelConvertWidget() override;

    void addModelFile(const QStringList& files);
    void doUpload();

    // The local, existing regular files among dropped paths; folders,
    // devices, remote addresses and empty paths are left out.
    static QStringList droppableFiles(const QStringList& paths);

signals:
    void sglNewModelConvert(QStringList modelFiles, QString targetVer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFiles();

    Ui::ModelConvertWidget* ui;
    QSet<QString> chosenFiles;
};
