#pragma once

#include <QString>

// A folder of the temporary folder that only this user can reach. The wanted
// path is used when it is free or already a plain folder of this user (made
// private again); when someone else holds the name, or it is a link, a fresh
// folder beside it ("<path>_XXXXXX") is made instead. Returns the folder in
// use, empty when none could be made.
namespace PrivateTempFolder {

QString prepare(const QString& wanted);

} // namespace PrivateTempFolder
