#pragma once

#include <QStringList>

// The check marks of a task page's entries, kept with its data. Any thread.
class CheckMarks
{
public:
    virtual ~CheckMarks() = default;

    virtual void setChecked(const QStringList& taskIds, bool checked) = 0;
    virtual void uncheckAll() = 0;
};
