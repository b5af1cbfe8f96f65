// sTransTask: the translation job producers.
#pragma once

#include "app/service/admin/transtask.h"

namespace logic::admin {

class sTransTask : public service::admin::ITransTask {
public:
    void JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId, const std::string& lang) override;
    void JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId, const std::string& lang) override;
    void JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) override;
    void JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) override;
};

}  // namespace logic::admin
