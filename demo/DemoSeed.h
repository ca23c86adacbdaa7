#pragma once

// The demo catalog: PaiPai items that earn a rebate, partner-mall offers by category, the
// mall categories with their captions, and the gifts that points buy. Inserted into a new
// database once.

#include <cstddef>

namespace demo {

struct SeedItem
{
    const char *id; // 32 lower-case hex digits; the item address is kItemAddressPrefix + id
    const char *name;
    int priceCents;
    int rebatePercent;
};

struct SeedCategory
{
    int kind;
    const char *caption;
};

struct SeedOffer
{
    int kind;
    const char *mall;
    const char *title;
    int priceCents;
    int rebatePercent;
};

struct SeedGift
{
    const char *name;
    int points;
};

inline constexpr const char *kItemAddressPrefix = "http://auction1.paipai.com/";

extern const SeedItem kSeedItems[];
extern const std::size_t kSeedItemCount;
extern const SeedCategory kSeedCategories[];
extern const std::size_t kSeedCategoryCount;
extern const SeedOffer kSeedOffers[];
extern const std::size_t kSeedOfferCount;
extern const SeedGift kSeedGifts[];
extern const std::size_t kSeedGiftCount;

// The caption of a mall category, or nullptr for a number that is no category.
const char *categoryCaption(int kind);

} // namespace demo
