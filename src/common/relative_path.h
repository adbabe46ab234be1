#pragma once

#include <QString>

// Paths relative to a folder of an unpacking ("Cam01/f0.png"), always with
// "/" between the steps: joined and taken apart.
namespace RelativePath {

inline QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// The folder part; empty for a name alone.
inline QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The last step.
inline QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace RelativePath
