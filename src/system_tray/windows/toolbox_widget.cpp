/*
 * Ties six radio buttons to six description pages by index and keeps the open switch in step with
 * the stored setting. The constructor fills the pages once. Each Show event then rereads the
 * entitlement and the setting through checkOpen(), while a click on the switch writes the setting
 * and flips toolboxOpen. The dashed links between the buttons are painted from an event filter on
 * their container.
 */
#include "toolbox_widget.h"
#include "ui_toolbox_widget.h"

#include "plugin_manager.h"
#include "settings.h"
#include "style.h"

#include <QButtonGroup>
#include <QPainter>

namespace {

struct Tool
{
    const char* gif;
    QString desc;
};

// Entry i belongs to button i and page i, so a tool added or moved here needs the same change in
// both of those lists.
QList<Tool> tools()
{
    return {
        { ":/gif/tool_0.gif",
            QStringLiteral("使用该功能，您可在本地一键渲染AO和色彩通道，目前支持VRay和Corona渲染器（不支持部分汉化版VRay），"
                           "本地设置好渲染输出路径即可一键渲染。") },
        { ":/gif/tool_1.gif", QStringLiteral("支持大部分VRay和Corona材质互转，以及标准材质之间的互转，目前暂不兼容汉化版本的渲染器。") },
        { ":/gif/tool_2.gif", QStringLiteral("支持在3DMAX中一键塌陷修改器，十分方便。") },
        { ":/gif/tool_3.gif", QStringLiteral("选择要复制的模型，点击复制即可复制粘贴到其他场景中使用，可选择同时拷贝贴图。") },
        { ":/gif/tool_4.gif",
            QStringLiteral("我们精心为各位设计师准备了5000余套lut预设文件，只需在工具箱内选中需要的lut文件，右键->应用，"
                           "即可在VRay和Corona渲染器帧缓冲窗口内查看效果。") },
        { ":/gif/tool_5.gif",
            QStringLiteral("该功能为您本地设置好ACEScg工作流所有参数，使用前您本地需要正确安装好ACEScg主要文件。"
                           "（具体设置方式：F10->vray->打开vfb窗口->色彩纠正->OCIO，指定本地OCIO文件）") },
    };
}

} // namespace

ToolboxWidget::ToolboxWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ToolboxWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "toolbox_widget");
    initButtonGroup();
    connect(ui->btnOpen, &QAbstractButton::clicked, this, &ToolboxWidget::slotBtnOpen);
    ui->wgtButtonGroup->installEventFilter(this);
}

ToolboxWidget::~ToolboxWidget()
{
    delete ui;
}

QList<QRadioButton*> ToolboxWidget::toolButtons() const
{
    return { ui->btn0, ui->btn1, ui->btn2, ui->btn3, ui->btn4, ui->btn5 };
}

void ToolboxWidget::initButtonGroup()
{
    auto* group = new QButtonGroup(this);
    const QList<QRadioButton*> buttons = toolButtons();
    const QList<ToolDescWidget*> pages = { ui->page_0, ui->page_1, ui->page_2, ui->page_3, ui->page_4, ui->page_5 };
    const QList<Tool> list = tools();
    for (int i = 0; i < buttons.size(); ++i) {
        // The id doubles as the stack index: clicking btn3 emits 3, which setCurrentIndex takes as
        // it is.
        group->addButton(buttons[i], i);
        pages[i]->setDesc(list[i].desc, list[i].gif);
    }
    connect(group, &QButtonGroup::idClicked, ui->stackedWidget,
        &QStackedWidget::setCurrentIndex);
    // setChecked() does not emit idClicked, so the first page has to be selected separately.
    ui->btn0->setChecked(true);
    ui->stackedWidget->setCurrentIndex(0);
}

void ToolboxWidget::checkOpen()
{
    // Closed is the starting state, so both early returns leave the flag and the button text
    // agreeing.
    toolboxOpen = false;
    ui->btnOpen->setText(QStringLiteral("开启工具箱"));
    if (!PluginManager::toolboxEntitled()) {
        ui->btnOpen->setEnabled(false);
        return;
    }
    ui->btnOpen->setEnabled(true);
    if (Settings::instance()->max3DFactoryClosed())
        return;
    toolboxOpen = true;
    ui->btnOpen->setText(QStringLiteral("停止使用"));
}

void ToolboxWidget::slotBtnOpen()
{
    // toolboxOpen still holds the state before the click: if true, closed is stored as true, the
    // status label hides and the button offers to open again. The flip must therefore stay last.
    Settings::instance()->setMax3DFactoryClosed(toolboxOpen);
    ui->labStatus->setVisible(!toolboxOpen);
    ui->btnOpen->setText(toolboxOpen ? QStringLiteral("开启工具箱") : QStringLiteral("停止使用"));
    toolboxOpen = !toolboxOpen;
    update();
}

bool ToolboxWidget::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        checkOpen();
        ui->labStatus->setVisible(toolboxOpen);
    }
    return QWidget::event(e);
}

bool ToolboxWidget::eventFilter(QObject* watched, QEvent* e)
{
    // Qt lets a widget be painted only during its own paint event, which is why the links are
    // drawn from here.
    if (watched == ui->wgtButtonGroup && e->type() == QEvent::Paint)
        paintLinks();
    return QWidget::eventFilter(watched, e);
}

void ToolboxWidget::paintLinks()
{
    QPainter painter(ui->wgtButtonGroup);
    QPen pen(QColor("#676970"));
    pen.setDashPattern({ 4, 4 });
    painter.setPen(pen);
    const QList<QRadioButton*> buttons = toolButtons();
    for (int i = 0; i + 1 < buttons.size(); ++i) {
        // Each link runs from one button's right edge to 4 pixels before the next one's left edge;
        // six buttons give five links. Going through global coordinates works whatever the
        // buttons' parents are.
        const QPoint from = buttons[i]->mapToGlobal(QPoint(buttons[i]->width(), buttons[i]->height() / 2));
        const QPoint to = buttons[i + 1]->mapToGlobal(QPoint(-4, buttons[i + 1]->height() / 2));
        painter.drawLine(ui->wgtButtonGroup->mapFromGlobal(from), ui->wgtButtonGroup->mapFromGlobal(to));
    }
}
