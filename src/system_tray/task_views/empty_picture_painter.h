#pragma once

#include <QString>

class QRect;
class QWidget;

// Paints the empty-state look that the task pages share: a rounded card over
// the whole widget, a picture centred in an area and two lines of text in
// 20-pixel bands under it. The dark skin swaps the card, picture and colours.
class EmptyPicturePainter
{
public:
    struct Look
    {
        QString picture; // light skins; the dark skin adds "_dark" before ".png"
        QString title;
        QString hint;
        int pictureTop; // top of the area in which the picture is centred
        int lineGap; // pixels between the two text bands
    };

    static void paint(QWidget* widget, const Look& look);
};
