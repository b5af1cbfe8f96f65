// OpenAPI 3.0 documents built from the route table: every route bound from a request record
// (plain request functions are left out) becomes an operation whose parameters or body come
// from the request record's fields and whose reply is the record of its response.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/http/router.h"

namespace openapi {

// Whether a route behind the token guard `guard` ("AdminAuth", "MallAuth") is let through
// without a token (the guard's login-free paths); none: every guarded route needs one.
using LoginFree = std::function<bool(std::string_view guard, const std::string& path)>;

class Document {
public:
    // `published`: the server's own document, with the information block and every reply
    // inside the envelope (code, message, data, timestamp, req_id). Otherwise a bare document:
    // "openapi" "3.0.0" and the operations added, nothing else.
    // Operations behind a token guard name its security scheme unless `loginFree` frees them.
    explicit Document(bool published, LoginFree loginFree = {});
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Adds the operation of a record-bound route at `path`; `method` empty (or "ALL") takes the
    // method the request record declares. Throws std::invalid_argument for a route that has no
    // request record or whose method is not one of OpenAPI's.
    void Add(const http::RouteInfo& route, std::string_view path, std::string_view method = {});
    // The document as JSON text.
    std::string Dump(int indent = -1) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The published document of every record-bound route of the router, in binding order.
std::string Generate(const http::Router& router, LoginFree loginFree = {});

}  // namespace openapi
