#include "app/dao/checkout.h"

namespace dao {

entity::MallShops CheckoutShop(entity::MallShops shop) {
    shop.CurrencySetter.clear();
    shop.PaymentSetter.clear();
    shop.EmailSetter.clear();
    shop.AuthSecret.clear();
    shop.AuthSerialNo = 0;
    return shop;
}

}  // namespace dao
