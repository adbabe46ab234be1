/*
 * Shows one account record and keeps the avatar in step with it. setUserDetail() brings the record
 * to the widget's thread, where showDetail() fills the labels and then keeps the avatar, restores
 * the fetcher's picture or starts a fetch. A finished fetch and a restore both end in
 * applyAvatar(). The level badge and the round avatar are drawn in the event filter from stored
 * pictures, so changing one of these needs an update() of its widget.
 */
#include "user_detail_widget.h"
#include "ui_user_detail_widget.h"

#include "picture_fetcher.h"
#include "platform/service_config.h"
#include "session.h"
#include "style.h"
#include "browser_link.h"
#include "web_links.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>

namespace {

const char* const kNoAvatar = ":/images/user_no_icon.png";

QString fromUtf8(const std::string& text)
{
    // Up to the first zero byte, as the service's texts are.
    return QString::fromUtf8(text.c_str());
}

} // namespace

UserDetailWidget* UserDetailWidget::instance()
{
    // Built on the first call, which must come from the GUI thread because it creates a widget.
    // With no parent, nothing in Qt's object tree deletes it.
    static UserDetailWidget* widget = new UserDetailWidget(nullptr);
    return widget;
}

UserDetailWidget::UserDetailWidget(QWidget* parent)
    : ToolWidget(parent, 16)
    , ui(new Ui::UserDetailWidget)
    , avatarFetcher(new PictureFetcher(QStringLiteral("user_icon"), this))
{
    ui->setupUi(this);
    Style::setSkin(this, "user_detail_widget");
    initButton();
    ui->wgtVipLevel->installEventFilter(this);
    ui->labUserIcon->installEventFilter(this);
    ui->labUserIcon->setPixmap(QPixmap(kNoAvatar));
    // The avatar arrives decoded at the label's size.
    avatarFetcher->setTarget({ ui->labUserIcon->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation });
    connect(avatarFetcher, &PictureFetcher::sglFetched, this,
        [this](const QString&, const QImage& picture) { applyAvatar(picture); });
}

UserDetailWidget::~UserDetailWidget()
{
    delete ui;
}

void UserDetailWidget::initButton()
{
    // The address is asked for at each click, so it reflects the session at that moment. link is
    // captured by copy because the function object passed in is gone once open() returns.
    const auto open = [this](QAbstractButton* button, const std::function<QString()>& link) {
        connect(button, &QAbstractButton::clicked, this, [this, link] { BrowserLink::open(link(), this); });
    };
    open(ui->btnRecharge, [] { return Session::instance()->getRechargeUrl(); });
    open(ui->btnTicketRender, [] { return Session::instance()->getRenderTicketUrl(); });
    open(ui->btnTicketRecharge, [] { return Session::instance()->getRechargeTicketUrl(); });
    open(ui->btnWeb, [] { return webHostRequestUrl(ServiceConfig::intValue(ServiceConfig::WebPort), "/"); });
    open(ui->btnModifyPasswd, [] { return Session::instance()->getPasswordForgetUrl(); });
    connect(ui->btnLogOut, &QAbstractButton::clicked, this, [this] {
        hide();
        emit sglLogOut();
    });
}

void UserDetailWidget::setUserDetail(const UserDetail& detail)
{
    // The queued lambda carries its own copy of the record, since the caller's may be gone by the
    // time it runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, detail] { showDetail(detail); }, Qt::QueuedConnection);
        return;
    }
    showDetail(detail);
}

void UserDetailWidget::showDetail(const UserDetail& detail)
{
    ui->labNickname->setText(fromUtf8(detail.nickName));
    ui->labBalance->setText(fromUtf8(detail.balanceText));
    ui->labTicketRecharge->setText(QStringLiteral("%1张").arg(detail.payTicketCount));
    ui->labTicketRender->setText(QStringLiteral("%1张").arg(detail.renderTicketCount));
    // A level without a description gets null pixmaps, which also clear the badge and icon left by
    // the record shown before.
    const bool named = !Style::getVipLevelDesc(detail.vipLevel).isEmpty();
    vipBackPixmap = named ? QPixmap(Style::getVipLevelBackIcon(detail.vipLevel))
                                .scaled(ui->wgtVipLevel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                          : QPixmap();
    ui->labVipLevelDesc->setText(Style::getVipLevelDesc(detail.vipLevel));
    ui->labVipLevelIcon->setPixmap(named ? QPixmap(Style::getVipLevelLogo(detail.vipLevel)) : QPixmap());
    ui->wgtVipLevel->update();

    // The same address as the picture shown: nothing to fetch, no flicker.
    const QString avatar = fromUtf8(detail.avatar);
    // avatarUrl is the address last shown, while the fetcher may still hold an earlier picture.
    // With addresses A, empty, A, the empty one resets only the label, so the third call finds A
    // cached and restores it without a download.
    const bool cached = avatarFetcher->loaded() && avatarFetcher->url() == avatar;
    if (cached && avatar == avatarUrl)
        return;
    avatarUrl = avatar;
    ui->labUserIcon->setPixmap(QPixmap(kNoAvatar));
    if (avatar.isEmpty())
        return;
    if (cached)
        applyAvatar(avatarFetcher->picture()); // back to the picture fetched before
    else
        avatarFetcher->setUrl(avatar);
}

void UserDetailWidget::applyAvatar(const QImage& picture)
{
    // An answer that did not decode shows nothing, not the default picture.
    avatarImage = picture;
    // Without this reset, a new picture at an unchanged label size would still be painted from the
    // old scaled copy.
    avatarShown = QImage();
    // The label draws its own pixmap after the filter has painted, so the default picture would
    // cover the avatar if it stayed set.
    ui->labUserIcon->setPixmap(QPixmap());
    ui->labUserIcon->update();
}

bool UserDetailWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the widget's own paint handler, so what is drawn here lies beneath
    // the widget's content.
    if (event->type() == QEvent::Paint) {
        if (watched == ui->wgtVipLevel) {
            QPainter painter(ui->wgtVipLevel);
            painter.drawPixmap(ui->wgtVipLevel->rect(), vipBackPixmap);
        } else if (watched == ui->labUserIcon && !avatarImage.isNull()) {
            paintAvatar();
        }
    }
    return ToolWidget::eventFilter(watched, event);
}

void UserDetailWidget::paintAvatar()
{
    QLabel* label = ui->labUserIcon;
    QPainter painter(label);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(label->rect()));
    // The ellipse fills the label's rectangle, so the avatar is a true circle only while the label
    // is square.
    painter.setClipPath(circle);
    // Scaled once per picture and label size, not at every paint.
    if (avatarShown.isNull() || avatarShownFor != label->size()) {
        avatarShown = avatarImage.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        avatarShownFor = label->size();
    }
    painter.drawImage(label->rect(), avatarShown);
}
