#pragma once
// Every event handler runs inside this guard: an exception that the handler does not catch
// abandons it (keeping what it already changed) and is shown in the standard error box.
// Qt must never see an exception leave a slot.

#include "base/AppError.h"

#include <QString>
#include <exception>
#include <utility>

// The message with a full stop added, unless it already ends in "." or in a character that
// sorts before ".".
QString StandardErrorText(const QString &message);

// Stop icon, caption "Kestrova", application-wide.
void ShowStandardError(const QString &message);

template<class F>
void Guarded(F &&handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const AppError &e) {
        ShowStandardError(e.message());
    } catch (const std::exception &e) {
        ShowStandardError(QString::fromLocal8Bit(e.what()));
    }
}
