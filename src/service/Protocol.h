#pragma once
// Every address the client builds. Values marked "encoded" go through Utf8Form and
// UrlEncodeValue; every other value is inserted as it stands.

#include <QList>
#include <QPair>
#include <QString>

using QueryParams = QList<QPair<QString, QString>>;

// serviceBase + "/softconn.aspx?action=" + action + "&key=value" for each parameter in order.
QString ServiceUrl(const QString &serviceBase, const QString &action, const QueryParams &params);

namespace Protocol {

QString regUrl(const QString &base, const QString &code, const QString &userName, const QString &password);
QString loginUrl(const QString &base, const QString &code, const QString &userName, const QString &password);
QString searchUrl(const QString &base, const QString &keywords, const QString &code);
QString shopInfoUrl(const QString &base, const QString &itemAddress, const QString &code);
QString purchaseListUrl(const QString &base, const QString &code, int page);
QString mallPurchaseListUrl(const QString &base, const QString &code, int page);
QString payoutListUrl(const QString &base, const QString &code);
QString payoutRequestUrl(const QString &base, const QString &mail, const QString &code);
QString changePayoutAccountUrl(const QString &base, const QString &mail, const QString &code);
QString noticeUrl(const QString &base);

// Web pages under the service base.
QString mallListingUrl(const QString &base, const QString &kind, const QString &code);
QString sitePageUrl(const QString &base);      // "/"
QString feedbackPageUrl(const QString &base);  // "/ly.aspx"
QString giftPageUrl(const QString &base);      // "/jfgift.aspx"

} // namespace Protocol
