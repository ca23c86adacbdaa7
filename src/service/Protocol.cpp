/*
 * Builds the request addresses by joining strings; nothing is sent or checked here. The functions
 * for service actions hand their parameters to ServiceUrl, which fixes the common form, while the
 * web page addresses are appended to the base directly. Only user names and search keywords pass
 * through encoded.
 */
#include "service/Protocol.h"

#include "service/TextUtil.h"

QString ServiceUrl(const QString &serviceBase, const QString &action, const QueryParams &params)
{
    QString url = serviceBase + QStringLiteral("/softconn.aspx?action=") + action;
    for (const auto &p : params)
        url += QLatin1Char('&') + p.first + QLatin1Char('=') + p.second;
    return url;
}

namespace {
// Utf8Form has to run first, so that UrlEncodeValue works on its result and not on the plain text.
QString encoded(const QString &value)
{
    return UrlEncodeValue(Utf8Form(value));
}
} // namespace

namespace Protocol {

QString regUrl(const QString &base, const QString &code, const QString &userName, const QString &password)
{
    return ServiceUrl(base, QStringLiteral("reg"),
                      {{"code", code}, {"username", encoded(userName)}, {"password", password}});
}

QString loginUrl(const QString &base, const QString &code, const QString &userName, const QString &password)
{
    return ServiceUrl(base, QStringLiteral("login"),
                      {{"code", code}, {"username", encoded(userName)}, {"password", password}});
}

QString searchUrl(const QString &base, const QString &keywords, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("ppgetsearchurl"), {{"urlstr", encoded(keywords)}, {"code", code}});
}

// The item address goes in unencoded, unlike the keywords of searchUrl, although both travel as
// "urlstr".
QString shopInfoUrl(const QString &base, const QString &itemAddress, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("ppgetshopinfo"), {{"urlstr", itemAddress}, {"code", code}});
}

QString purchaseListUrl(const QString &base, const QString &code, int page)
{
    return ServiceUrl(base, QStringLiteral("getlist"), {{"code", code}, {"page", QString::number(page)}});
}

QString mallPurchaseListUrl(const QString &base, const QString &code, int page)
{
    return ServiceUrl(base, QStringLiteral("getmalllist"), {{"code", code}, {"page", QString::number(page)}});
}

QString payoutListUrl(const QString &base, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("gettxlist"), {{"code", code}});
}

QString payoutRequestUrl(const QString &base, const QString &mail, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("pptixian"), {{"mail", mail}, {"code", code}});
}

QString changePayoutAccountUrl(const QString &base, const QString &mail, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("editmail"), {{"mail", mail}, {"code", code}});
}

// With no parameters the loop in ServiceUrl adds nothing, and the address ends with the action.
QString noticeUrl(const QString &base)
{
    return ServiceUrl(base, QStringLiteral("checklog"), {});
}

// This page has its own name and takes no action, so ServiceUrl cannot build it.
QString mallListingUrl(const QString &base, const QString &kind, const QString &code)
{
    return base + QStringLiteral("/malllistsoft.aspx?kind=") + kind + QStringLiteral("&code=") + code;
}

QString sitePageUrl(const QString &base) { return base + QStringLiteral("/"); }
QString feedbackPageUrl(const QString &base) { return base + QStringLiteral("/ly.aspx"); }
QString giftPageUrl(const QString &base) { return base + QStringLiteral("/jfgift.aspx"); }

} // namespace Protocol
