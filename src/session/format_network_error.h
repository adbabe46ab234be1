#pragma once

#include <QString>

// The one user-facing text of a service request that failed: the action,
// "失败", the fixed hint lines and the technical detail.
QString FormatNetworkError(const QString& action, const QString& detail);
