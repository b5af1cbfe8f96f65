// The typed business settings kept as JSON texts in admin_configs (member names as stored).
// Fields marked Secret() are stored encrypted and masked for display.
#pragma once

#include <string>
#include <vector>

#include "utility/record/record.h"

namespace adminForm {

// Describes the JSON of each business setting, one top-level struct per setting and smaller
// structs for the accounts inside them. The tuples give only a stored key and a member, without
// rules or labels, so nothing here checks a value. The quoted keys have to match texts that are
// already stored: renaming one cuts its member off from the saved value, while renaming the C++
// member alone is harmless to the data. Credentials are marked one by one where the field is
// listed, so a new credential needs its own mark.
struct SysLang {
    std::string Code;
    std::string Name;
    std::string Cname;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &SysLang::Code},
        rec::Field{"name", &SysLang::Name},
        rec::Field{"cname", &SysLang::Cname},
    };
};

// "lang": the default language and every language the system offers.
struct SysAllLang {
    // Nothing in the type ties this text to an entry of All; code that looks the default up has to
    // cope with finding no match.
    std::string Default;
    std::vector<SysLang> All;
    static constexpr auto fields = std::tuple{
        rec::Field{"default", &SysAllLang::Default},
        rec::Field{"all", &SysAllLang::All},
    };
};

struct InsureAccount {
    // All twelve are plain text, phone and postcode included, so leading zeros survive. Only Pwd
    // is marked as a secret.
    std::string Url, SoapAction, UserId, Pwd, Trade, CertificateNo, Name, ContackName, Phone,
        ProposerLinkmanEmail, ProposerAddress, ProposerPostcode;
    static constexpr auto fields = std::tuple{
        rec::Field{"url", &InsureAccount::Url},
        rec::Field{"soap_action", &InsureAccount::SoapAction},
        rec::Field{"user_id", &InsureAccount::UserId},
        rec::Field{"pwd", &InsureAccount::Pwd}.Secret(),
        rec::Field{"trade", &InsureAccount::Trade},
        rec::Field{"certificate_no", &InsureAccount::CertificateNo},
        rec::Field{"name", &InsureAccount::Name},
        rec::Field{"contack_name", &InsureAccount::ContackName},
        rec::Field{"phone", &InsureAccount::Phone},
        rec::Field{"proposer_linkman_email", &InsureAccount::ProposerLinkmanEmail},
        rec::Field{"proposer_address", &InsureAccount::ProposerAddress},
        rec::Field{"proposer_postcode", &InsureAccount::ProposerPostcode},
    };
};

// "insure": the cargo-insurance service account.
struct SysInsureConfig {
    // Starts false, so a default-built setting has the service switched off whatever the account
    // holds.
    bool Enable = false;
    // Stored as a nested object: the password sits at "insure_1", then "pwd". The mark on it is
    // made in InsureAccount, so it need not be repeated at this level.
    InsureAccount Insure1;
    static constexpr auto fields = std::tuple{
        rec::Field{"enable", &SysInsureConfig::Enable},
        rec::Field{"insure_1", &SysInsureConfig::Insure1},
    };
};

// Of the two parts of the key pair only AccessKeySecret is marked; AccessKeyId stays readable.
struct AliOSS {
    std::string Endpoint, Bucket, AccessKeyId, AccessKeySecret;
    static constexpr auto fields = std::tuple{
        rec::Field{"endpoint", &AliOSS::Endpoint},
        rec::Field{"bucket", &AliOSS::Bucket},
        rec::Field{"access_key_id", &AliOSS::AccessKeyId},
        rec::Field{"access_key_secret", &AliOSS::AccessKeySecret}.Secret(),
    };
};

// As in AliOSS, the id of the pair stays readable and the key is marked; the two stores use
// different key names, so they have separate structs.
struct TencentOSS {
    std::string AppId, BucketName, CosRegion, SecretId, SecretKey, ReturnUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"app_id", &TencentOSS::AppId},
        rec::Field{"bucket_name", &TencentOSS::BucketName},
        rec::Field{"cos_region", &TencentOSS::CosRegion},
        rec::Field{"secret_id", &TencentOSS::SecretId},
        rec::Field{"secret_key", &TencentOSS::SecretKey}.Secret(),
        rec::Field{"return_url", &TencentOSS::ReturnUrl},
    };
};

// "oss": where uploads go.
struct SysOssConfig {
    // Names the store in use, while both accounts are kept side by side; changing the choice does
    // not require dropping the other account's data. The type does not list the permitted values.
    std::string OSSType;
    AliOSS AliOss;
    TencentOSS TencentOss;
    static constexpr auto fields = std::tuple{
        rec::Field{"oss_type", &SysOssConfig::OSSType},
        rec::Field{"ali_oss", &SysOssConfig::AliOss},
        rec::Field{"tencent_oss", &SysOssConfig::TencentOss},
    };
};

// "register": who may register.
struct SysRegisterConfig {
    // Both switches start false, so registration is closed until the setting opens it.
    bool MallRegister = false;
    bool SellerRegister = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"mall_register", &SysRegisterConfig::MallRegister},
        rec::Field{"seller_register", &SysRegisterConfig::SellerRegister},
    };
};

// "currency": currencies accepted for payment and offered for display.
struct SysCurrencyConfig {
    // Independent of View: a currency can be offered for display without being accepted for
    // payment. With "pay" ["USD"] and "view" ["USD","EUR"], prices may be shown in EUR but EUR is
    // not a payment currency.
    std::vector<std::string> Pay;
    // The list that ShopViewAddReq's currency is held against. It starts empty; the fallback to
    // USD for an unset setting is not made here, so code that reads the setting has to supply it.
    std::vector<std::string> View;
    static constexpr auto fields = std::tuple{
        rec::Field{"pay", &SysCurrencyConfig::Pay},
        rec::Field{"view", &SysCurrencyConfig::View},
    };
};

// "pay": the account at the payment gateway.
struct SysPayConfig {
    // Only AppSecret is marked; the two ids are stored and shown as they are.
    std::string CorvelMchId, AppId, AppSecret;
    static constexpr auto fields = std::tuple{
        rec::Field{"corvel_mch_id", &SysPayConfig::CorvelMchId},
        rec::Field{"app_id", &SysPayConfig::AppId},
        rec::Field{"app_secret", &SysPayConfig::AppSecret}.Secret(),
    };
};

// One shape for the four providers that use client_id and client_secret; each has its own switch
// and starts disabled.
struct OauthProvider {
    bool Enable = false;
    std::string ClientId, ClientSecret, RedirectUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"enable", &OauthProvider::Enable},
        rec::Field{"client_id", &OauthProvider::ClientId},
        rec::Field{"client_secret", &OauthProvider::ClientSecret}.Secret(),
        rec::Field{"redirect_url", &OauthProvider::RedirectUrl},
    };
};

// Separate from OauthProvider because its stored keys are app_id and app_secret; the switch and
// the redirect address work alike.
struct OauthWechat {
    bool Enable = false;
    std::string AppId, AppSecret, RedirectUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"enable", &OauthWechat::Enable},
        rec::Field{"app_id", &OauthWechat::AppId},
        rec::Field{"app_secret", &OauthWechat::AppSecret}.Secret(),
        rec::Field{"redirect_url", &OauthWechat::RedirectUrl},
    };
};

// "oauth": the identity providers.
struct SysOauthConfig {
    // Four members of one type, so only the key in the tuple tells them apart: each key must stay
    // paired with the member of its own name.
    OauthProvider Google, Facebook, Twitter, Microsoft;
    OauthWechat Wechat;
    static constexpr auto fields = std::tuple{
        rec::Field{"google", &SysOauthConfig::Google},
        rec::Field{"facebook", &SysOauthConfig::Facebook},
        rec::Field{"twitter", &SysOauthConfig::Twitter},
        rec::Field{"microsoft", &SysOauthConfig::Microsoft},
        rec::Field{"wechat", &SysOauthConfig::Wechat},
    };
};

// A struct for a single key, which lets "exchange_rate" be an object that can gain fields without
// changing the stored layout.
struct ExchangeRateConfig {
    std::string ApiKey;
    static constexpr auto fields = std::tuple{rec::Field{"api_key", &ExchangeRateConfig::ApiKey}.Secret()};
};

// "exchange": the exchange-rate source.
struct SysExchangeConfig {
    // Says which source is used; ExchangeRate holds the credentials for one such source.
    std::string Type;
    ExchangeRateConfig ExchangeRate;
    static constexpr auto fields = std::tuple{
        rec::Field{"type", &SysExchangeConfig::Type},
        rec::Field{"exchange_rate", &SysExchangeConfig::ExchangeRate},
    };
};

// Three parts are needed to address this engine, of which only ApiKey is marked as a secret.
struct AzureAiConfig {
    std::string Engine, EndPoint, ApiKey;
    static constexpr auto fields = std::tuple{
        rec::Field{"engine", &AzureAiConfig::Engine},
        rec::Field{"end_point", &AzureAiConfig::EndPoint},
        rec::Field{"api_key", &AzureAiConfig::ApiKey}.Secret(),
    };
};

// Needs just a token, with no address or engine name among its fields.
struct OfficialAiConfig {
    std::string AuthToken;
    static constexpr auto fields = std::tuple{rec::Field{"auth_token", &OfficialAiConfig::AuthToken}.Secret()};
};

// "ai": the translation engine.
struct SysAiConfig {
    // Picks the engine, while the settings of both are kept, as with the two stores in
    // SysOssConfig.
    std::string Use;
    AzureAiConfig Azure;
    OfficialAiConfig Official;
    static constexpr auto fields = std::tuple{
        rec::Field{"use", &SysAiConfig::Use},
        rec::Field{"azure", &SysAiConfig::Azure},
        rec::Field{"official", &SysAiConfig::Official},
    };
};

}  // namespace adminForm
