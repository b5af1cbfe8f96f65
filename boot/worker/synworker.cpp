/*
 * Decodes a product import message and runs SynMain with its shop id and token. A body that does
 * not decode is logged and thrown before the import starts.
 */
#include <stdexcept>

#include "app/service/syngoods/public/public.h"
#include "app/service/syngoods/syngoods.h"
#include "boot/worker/worker.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace worker {

void ProductsWorker(model::Context& ctx, const std::string& body) {
    utility::Info("SynchronizeProductsWorker_message");
    syngoods::SynchronizeProducts msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error("err:" + r.error);
        throw std::runtime_error(r.error);
    }
    syngoods::SynMain(ctx, msg.shop_id, msg.token);
}

}  // namespace worker
