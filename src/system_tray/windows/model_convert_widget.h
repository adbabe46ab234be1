#pragma once

#include <QStringList>
#include <QWidget>

// Placeholder of the model conversion page.
class ModelConvertWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ModelConvertWidget(QWidget* parent);

signals:
    void sglNewModelConvert(QStringList modelFiles, QString targetVer);
};
