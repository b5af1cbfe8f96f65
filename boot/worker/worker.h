// Queue workers: each handles the body of one message of its topic and throws on failure.
// The workers of the subsystems are put into the table by the composition root
// (internal/inject.cpp) under the bare topic name; a topic without a worker is not consumed.
#pragma once

#include <functional>
#include <string>

#include "app/model/context.h"

namespace worker {

using Worker = std::function<void(model::Context& ctx, const std::string& body)>;

void RegisterWorker(const std::string& bareTopic, Worker worker);
// The worker of a bare topic name; empty when none is registered.
Worker FindWorker(const std::string& bareTopic);

// "send_email": sends a queued mail through its shop's SMTP server and records the outcome in
// the shop's mail log; never throws (the message is always acknowledged).
void SendEmailWorker(model::Context& ctx, const std::string& body);

// "synchronize_products": one product import run for the message's shop; throws only when the
// body is not a SynchronizeProducts message.
void ProductsWorker(model::Context& ctx, const std::string& body);

// "order_flow": carries an order that has just become ORDER_WAIT_SHIP (and still is, read under
// the order's lock) and was paid with pay way 1 through fulfilment: the courier's waybill, the
// parcel waybill, the customs payment declaration, the push to the sourcing platform. Throws
// when the body is not an order-flow JSON object, or when another run holds the order (the
// message comes back later); every other outcome is logged and the message acknowledged.
void OrderFlowWorker(model::Context& ctx, const std::string& body);

}  // namespace worker
