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
                      {{QStringLiteral("code"), code}, {QStringLiteral("username"), encoded(userName)}, {QStringLiteral("password"), password}});
}

QString loginUrl(const QString &base, const QString &code, const QString &userName, const QString &password)
{
    return ServiceUrl(base, QStringLiteral("login"),
                      {{QStringLiteral("code"), code}, {QStringLiteral("username"), encoded(userName)}, {QStringLiteral("password"), password}});
}

QString searchUrl(const QString &base, const QString &keywords, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("ppgetsearchurl"), {{QStringLiteral("urlstr"), encoded(keywords)}, {QStringLiteral("code"), code}});
}

QString shopInfoUrl(const QString &base, const QString &itemAddress, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("ppgetshopinfo"), {{QStringLiteral("urlstr"), itemAddress}, {QStringLiteral("code"), code}});
}

QString purchaseListUrl(const QString &base, const QString &code, int page)
{
    return ServiceUrl(base, QStringLiteral("getlist"), {{QStringLiteral("code"), code}, {QStringLiteral("page"), QString::number(page)}});
}

QString mallPurchaseListUrl(const QString &base, const QString &code, int page)
{
    return ServiceUrl(base, QStringLiteral("getmalllist"), {{QStringLiteral("code"), code}, {QStringLiteral("page"), QString::number(page)}});
}

QString payoutListUrl(const QString &base, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("gettxlist"), {{QStringLiteral("code"), code}});
}

QString payoutRequestUrl(const QString &base, const QString &mail, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("pptixian"), {{QStringLiteral("mail"), mail}, {QStringLiteral("code"), code}});
}

QString changePayoutAccountUrl(const QString &base, const QString &mail, const QString &code)
{
    return ServiceUrl(base, QStringLiteral("editmail"), {{QStringLiteral("mail"), mail}, {QStringLiteral("code"), code}});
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
