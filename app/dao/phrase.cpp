#include "app/dao/phrase.h"

#include <stdexcept>

#include "db/error.h"
#include "xerror/plain.h"

namespace dao {

void AddPhrase(const db::Model& m, const std::string& name, const std::string& value,
               const std::string& lang) {
    if (lang.empty()) return;
    try {
        if (m.Where("name", name).Where("lang", lang).Count() > 0) return;
        m.Insert(db::Data{{"name", name}, {"value", value}, {"lang", lang}, {"status", 1}});
    } catch (const db::DbError& e) {
        // The unique key (name, lang) settles concurrent makers: the winner's row is the phrase.
        if (e.Number() == 1062) return;
        throw xerror::PlainError("sql执行异常: %s", {e.what()});
    }
}

}  // namespace dao
