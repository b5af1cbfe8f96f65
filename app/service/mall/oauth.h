// IGoogle, IMicrosoft and IWechat: the bindings of outside identity-provider accounts to
// storefront members (`mall_oauth_google`, `mall_oauth_microsoft`, `mall_oauth_wechat`).
#pragma once

#include <memory>
#include <string_view>

#include "app/model/context.h"
#include "app/model/entity/mall_oauth_google.h"
#include "app/model/entity/mall_oauth_microsoft.h"
#include "app/model/entity/mall_oauth_wechat.h"

namespace service::mall {

class IGoogle {
public:
    virtual ~IGoogle() = default;
    // The binding of that Google user id; NO_DATA when there is none; database errors mapped.
    virtual entity::MallOauthGoogle ReadByThirdUserid(model::Context& ctx, std::string_view id) = 0;
    // Inserts the row (its id is assigned by the database); database errors mapped.
    virtual void Create(model::Context& ctx, const entity::MallOauthGoogle& row) = 0;
};

class IMicrosoft {
public:
    virtual ~IMicrosoft() = default;
    virtual entity::MallOauthMicrosoft ReadByThirdUserid(model::Context& ctx, std::string_view id) = 0;
    virtual void Create(model::Context& ctx, const entity::MallOauthMicrosoft& row) = 0;
};

class IWechat {
public:
    virtual ~IWechat() = default;
    virtual entity::MallOauthWechat ReadByOpenid(model::Context& ctx, std::string_view openid) = 0;
    // Inserts the row, leaving out empty values.
    virtual void Create(model::Context& ctx, const entity::MallOauthWechat& row) = 0;
};

IGoogle& Google();
void RegisterGoogle(std::shared_ptr<IGoogle> impl);
IMicrosoft& Microsoft();
void RegisterMicrosoft(std::shared_ptr<IMicrosoft> impl);
IWechat& Wechat();
void RegisterWechat(std::shared_ptr<IWechat> impl);

}  // namespace service::mall
