#pragma once

#include "task_book.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace render_standin {

// Packs one picture per camera into a 7z archive with the archiver's console
// program, as the render farm delivers its results; extra files of random
// bytes beside them when asked ("extra_1.bin"...).
class ResultArchiveMaker
{
public:
    explicit ResultArchiveMaker(const QString& archiver, int extraFiles = 0, int extraBytes = 0);

    bool make(const std::vector<CameraShot>& cameras, QByteArray& archive, QString& error) const;
    // The file name of a camera's picture inside the archive.
    static QString pictureName(const QString& camera, int index);

private:
    QString _archiver;
    int _extraFiles;
    int _extraBytes;
};

} // namespace render_standin
