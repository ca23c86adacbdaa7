/*
 * Gathers six PNG sizes, 16 to 128 pixels, into one icon.
 */
#include "platform/AppIcon.h"

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/kestrova.png").arg(size), QSize(size, size));
    return icon;
}
