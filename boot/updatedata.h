// The `updatedata` command: the catalogue data corrections, run one after another.
#pragma once

namespace model {
class Context;
}

namespace boot {

// Copies each SKU property's and value's shop id from its goods, then deletes the SKUs and
// per-view SKU rows of goods that are gone; stops with the first failing run's error.
void UpdateData(model::Context& ctx);

}  // namespace boot
