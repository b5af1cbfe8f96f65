/*
 * Ties six topic names to their handlers through RegisterWorker, so each name must equal the topic
 * its messages arrive under.
 */
#include "boot/worker/aiworker/aiworker.h"

#include "boot/worker/worker.h"

namespace worker::aiworker {

void RegisterWorkers() {
    RegisterWorker("trans_good", GoodsWorker);
    RegisterWorker("trans_article", ArticleWorker);
    RegisterWorker("trans_cats", CatsWorker);
    RegisterWorker("trans_article_cats", ArticleCatsWorker);
    RegisterWorker("trans_shop", ShopWorker);
    RegisterWorker("trans_words", WordsWorker);
}

}  // namespace worker::aiworker
