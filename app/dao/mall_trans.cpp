/*
 * Adds storefront phrases by handing this table's query to the phrase writer AddPhrase.
 */
#include "app/dao/mall_trans.h"

#include "app/dao/phrase.h"

namespace dao {

void MallTransDao::Add(model::Context& ctx, const std::string& name, const std::string& value,
                       const std::string& lang) const {
    AddPhrase(Ctx(ctx), name, value, lang);
}

}  // namespace dao
