#include "app/dao/mall_order.h"

namespace dao {

const db::FilterFields& MallOrderDao::FilterFields() const {
    static const db::FilterFields fields = db::OrderFilterFields(internal::meta::MallOrder);
    return fields;
}

}  // namespace dao
