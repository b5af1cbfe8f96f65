// ITrans: records the UI phrases the console met without a translation.
#pragma once

#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::admin {

class ITrans {
public:
    virtual ~ITrans() = default;
    // Records (name, lang) with its value and status 1 unless lang is empty or the pair is
    // already there (never changed here). A database error is "sql执行异常: ...".
    virtual void Add(model::Context& ctx, const std::string& name, const std::string& value,
                     const std::string& lang) = 0;
};

ITrans& Trans();
void RegisterTrans(std::shared_ptr<ITrans> impl);

}  // namespace service::admin
