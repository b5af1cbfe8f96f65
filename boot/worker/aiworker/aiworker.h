// The translation workers: the handlers of the six translation topics. Each takes the raw
// message body; returning means "acknowledge", a throw leaves the message to the broker.
//
// The item workers (goods, article, categories, article categories) turn one item into
// translation tasks for every automatically translated view of the shop, write back texts
// translated before and queue the rest as one words batch per view language. The shop worker
// fans a shop-wide job out into item jobs; the words worker translates a batch and spreads each
// result to every task and view that waits for the same text.
#pragma once

#include <string>

#include "app/model/context.h"

namespace worker::aiworker {

// "trans_good": kfkservice::trans::TaskGoods.
void GoodsWorker(model::Context& ctx, const std::string& body);
// "trans_article": kfkservice::trans::TaskArticle.
void ArticleWorker(model::Context& ctx, const std::string& body);
// "trans_cats": kfkservice::trans::TaskShop.
void CatsWorker(model::Context& ctx, const std::string& body);
// "trans_article_cats": kfkservice::trans::TaskShop.
void ArticleCatsWorker(model::Context& ctx, const std::string& body);
// "trans_shop": kfkservice::trans::TaskShop.
void ShopWorker(model::Context& ctx, const std::string& body);
// "trans_words": adminForm::DataTransTask.
void WordsWorker(model::Context& ctx, const std::string& body);

// Puts the six workers into the worker table under their bare topic names.
void RegisterWorkers();

}  // namespace worker::aiworker
