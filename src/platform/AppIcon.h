#pragma once
// The program's icon (a shopping bag with a yen sign) in the sizes drawn for it, for the
// windows' title bars and the task switcher. The same pictures are installed into the hicolor
// icon theme for the desktop entry.

#include <QIcon>

QIcon AppIcon();
