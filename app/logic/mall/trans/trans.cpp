/*
 * Forwards a phrase's name, value and language unchanged to the MallTrans DAO, without checking
 * them.
 */
#include "app/logic/mall/trans/trans.h"

#include "app/dao/mall_trans.h"

namespace logic::mall {

void sTrans::Add(model::Context& ctx, const std::string& name, const std::string& value,
                 const std::string& lang) {
    dao::MallTrans.Add(ctx, name, value, lang);
}

}  // namespace logic::mall
