#pragma once

#include "account_detail.h"
#include "tool_widget.h"

#include <QImage>
#include <QPixmap>

namespace Ui {
class UserDetailWidget;
}
class PictureFetcher;

// The account pop-up under the main page's account button: avatar, nickname,
// level badge, balance and voucher counts, and the account links with log-out.
// One for the process.
class UserDetailWidget : public ToolWidget
{
    Q_OBJECT

public:
    // The account data of one snapshot.
    using UserDetail = AccountDetail;

    static UserDetailWidget* instance();

    explicit UserDetailWidget(QWidget* parent);
    ~UserDetailWidget() override;

    // Any thread: the record is shown on the GUI thread.
    void setUserDetail(const UserDetail& detail);
    // The avatar's fetch (for the pool and limits in tests).
    PictureFetcher* avatarPicture() const { return avatarFetcher; }

signals:
    void sglLogOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initButton();
    void showDetail(const UserDetail& detail);
    void applyAvatar(const QImage& picture);
    void paintAvatar();

    Ui::UserDetailWidget* ui;
    PictureFetcher* avatarFetcher;
    QString avatarUrl;
    QPixmap vipBackPixmap;
    QImage avatarImage;
    QImage avatarShown; // avatarImage at the label's size
    QSize avatarShownFor;
};
