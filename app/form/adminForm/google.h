// Requests and replies of the console's search-console tools (/admin/google/...). Every call acts
// for the caller's Google authorisation in the caller's shop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/sitemap_google.h"
#include "app/form/common.h"
#include "app/model/entity/mall_seo_google.h"
#include "utility/record/record.h"

namespace adminForm {

// Carries the Google authorisation and the calls that need it: list and add sites, submit a
// sitemap, read url indexes and search figures. The replies that hold data also have room for an
// authorisation address; the user opens it, and Google then sends the browser back to the callback
// with a code. Empty parts are left out of the replies, so clients tell the two outcomes apart by
// whether oauth_url is there.
struct GoogleOauthCallbackReq {
    static constexpr rec::Route route{"/google/oauth/callback", "GET", "google", "谷歌授权回调"};
    // Google adds the code when the user consents. After a refusal the redirect carries an error
    // instead, so the required rule ends the call there.
    std::string code;
    std::string state;
    std::string scope;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &GoogleOauthCallbackReq::code, "required#授权码不能为空", "授权码"},
        rec::Field{"state", &GoogleOauthCallbackReq::state, "", "授权状态"},
        rec::Field{"scope", &GoogleOauthCallbackReq::scope, "", "授权范围"},
    };
};

struct GoogleListReq {
    static constexpr rec::Route route{"/google/list", "POST", "google", "获取谷歌站点列表"};
    static constexpr auto fields = std::tuple{};
};

struct GoogleListRes {
    // The optional keeps "no list was fetched" apart from a fetched list without sites, and
    // OmitEmpty then drops the key when there is no value.
    std::optional<dao::SitemapGoogleList> SiteList;
    std::string OauthUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"site_list", &GoogleListRes::SiteList, "", "站点列表"}.OmitEmpty(),
        rec::Field{"oauth_url", &GoogleListRes::OauthUrl, "", "授权地址"}.OmitEmpty(),
    };
};

struct GoogleAddReq {
    static constexpr rec::Route route{"/google/add", "POST", "google", "添加域名"};
    std::string site_url;
    static constexpr auto fields =
        std::tuple{rec::Field{"site_url", &GoogleAddReq::site_url, "", "站点地址"}};
};

// The reply of add and submit: the authorisation address when the caller has not authorised.
struct GoogleOauthUrlRes {
    std::string OauthUrl;
    static constexpr auto fields =
        std::tuple{rec::Field{"oauth_url", &GoogleOauthUrlRes::OauthUrl, "", "授权地址"}.OmitEmpty()};
};

struct GoogleSubmitReq {
    static constexpr rec::Route route{"/google/submit", "POST", "google", "提交网站地图"};
    std::string site_url;
    static constexpr auto fields =
        std::tuple{rec::Field{"site_url", &GoogleSubmitReq::site_url, "", "站点地址"}};
};

struct GoogleUrlIndexReq {
    static constexpr rec::Route route{"/google/urlindex", "POST", "google", "获取网址索引"};
    std::string site_url;
    std::string language;
    form::PageReq Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"site_url", &GoogleUrlIndexReq::site_url, "", "站点地址"},
        rec::Field{"language", &GoogleUrlIndexReq::language, "", "语言"},
        rec::Embed{&GoogleUrlIndexReq::Page},
    };
};

struct GoogleUrlIndexRes {
    std::vector<entity::MallSeoGoogle> InspectUrlIndex;
    // The paging values are optionals and not an embedded form::PageRes, so that a reply with just
    // the authorisation address can leave them out and does not show a misleading total of 0.
    std::optional<int64_t> TotalCount;
    std::optional<int> Page;
    std::optional<int> Limit;
    std::string OauthUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"inspect_url_index", &GoogleUrlIndexRes::InspectUrlIndex, "", "网址索引"}.OmitEmpty(),
        rec::Field{"total_count", &GoogleUrlIndexRes::TotalCount, "", "总数"}.OmitEmpty(),
        rec::Field{"page", &GoogleUrlIndexRes::Page, "", "页码"}.OmitEmpty(),
        rec::Field{"limit", &GoogleUrlIndexRes::Limit, "", "每页数量"}.OmitEmpty(),
        rec::Field{"oauth_url", &GoogleUrlIndexRes::OauthUrl, "", "授权地址"}.OmitEmpty(),
    };
};

struct GoogleSearchReq {
    static constexpr rec::Route route{"/google/search", "POST", "google", "获取网站搜索分析数据"};
    std::string site_url;
    // A count of days back from now and not a timestamp or a calendar date: 7 means seven days.
    int64_t date = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"site_url", &GoogleSearchReq::site_url, "", "站点地址"},
        rec::Field{"date", &GoogleSearchReq::date, "required#日期不能为空", "往前天数"},
    };
};

struct GoogleSearchRes {
    // An empty result also drops its key, so a missing "search_analytics" does not by itself mean
    // that authorisation is needed; oauth_url tells that.
    std::vector<dao::SearchAnalyticsQueryResponse> SearchAnalytics;
    std::string OauthUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"search_analytics", &GoogleSearchRes::SearchAnalytics, "", "搜索分析"}.OmitEmpty(),
        rec::Field{"oauth_url", &GoogleSearchRes::OauthUrl, "", "授权地址"}.OmitEmpty(),
    };
};

}  // namespace adminForm
