#pragma once
// The page the mall view shows in place of one that could not be loaded, the same in the
// browser engine (webengine/EngineModule.cpp) and the program's own view (HtmlView): the
// reason in plain words and "重试", a link that loads the page again.

#include <QString>

inline QString FailurePageHtml(const QString &failedAddress)
{
    const QString retry = failedAddress.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>网络连接失败</title></head>"
                          "<body style=\"font-family:sans-serif;font-size:14px;text-align:center;padding-top:80px\">"
                          "<p>网络连接失败，请检查网络连接是否正常。</p><p><a id=\"retry\" href=\"%1\">重试</a></p>"
                          "</body></html>")
        .arg(retry);
}
