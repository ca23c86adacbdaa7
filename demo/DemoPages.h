#pragma once

// The HTML pages of the demo service. Every function returns a complete UTF-8 document;
// every value that came from a request or from the database is escaped here.

#include "DemoDatabase.h"

#include <optional>
#include <string>
#include <vector>

namespace demo {

// The fixed title of the mall listing shown in the client's embedded browser.
inline constexpr const char *kMallListingTitle = "Kestrova 商城返利";

struct MallCategoryView
{
    int kind = 0;
    std::string caption;
    std::vector<MallOffer> offers;
};

std::string homePage(const std::vector<CatalogItem> &items, std::int64_t confirmAfterSeconds);
std::string feedbackPage(const std::vector<FeedbackMessage> &messages, bool justSent, const std::string &error);
std::string giftPage(const std::vector<Gift> &gifts);
// kind empty: all categories. code may be empty (links then carry no code).
std::string mallListingPage(const std::vector<MallCategoryView> &categories, const std::optional<int> &kind,
                            const std::string &code);
std::string searchPage(const std::string &keywords, const std::vector<CatalogItem> &hits, const std::string &code);
// What a rebate link shows: the item (or the mall offer) with a form that confirms the
// purchase by POSTing its fields back to the same path. Showing it records nothing.
std::string buyConfirmPage(const CatalogItem &item, const std::string &code);
std::string mallBuyConfirmPage(const MallOffer &offer, const std::string &code);
std::string purchaseRecordedPage(const Purchase &purchase, bool mall, std::int64_t confirmAfterSeconds);
std::string messagePage(const std::string &title, const std::string &heading, const std::string &text);

} // namespace demo
