/*
 * Binds this table's query to the context and leaves the recording to a shared helper.
 */
#include "app/dao/admin_trans.h"

#include "app/dao/phrase.h"

namespace dao {

void AdminTransDao::Add(model::Context& ctx, const std::string& name, const std::string& value,
                        const std::string& lang) const {
    AddPhrase(Ctx(ctx), name, value, lang);
}

}  // namespace dao
