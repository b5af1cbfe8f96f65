/*
 * Hands one phrase to the data layer unchanged, with no checks of its own.
 */
#include "app/logic/admin/trans/trans.h"

#include "app/dao/admin_trans.h"

namespace logic::admin {

void sTrans::Add(model::Context& ctx, const std::string& name, const std::string& value,
                 const std::string& lang) {
    dao::AdminTrans.Add(ctx, name, value, lang);
}

}  // namespace logic::admin
