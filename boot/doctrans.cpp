/*
 * Translates UI strings along two separate paths. TransJob works on a database table: for each
 * target language TransTable walks the source rows page by page, collects those without a
 * translation, and StartTrans sends them to the translator and stores the reply. Trans works on
 * catalogue files: it empties the targets, splits the Chinese catalogue into batches, and NewDoJob
 * requests each batch per target and appends the result. On the table path, failed translations
 * and failed queries inside a pass are logged instead of thrown, so one bad page does not stop the
 * pages or languages after it.
 */
#include "boot/doctrans.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/dao/admin_trans.h"
#include "app/dao/mall_trans.h"
#include "app/logic/admin/translate/translate.h"
#include "app/model/context.h"
#include "app/model/entity/admin_trans.h"
#include "app/model/entity/mall_trans.h"
#include "app/service/admin/translate.h"
#include "boot/uitrans.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace boot {
namespace {

using OJson = nlohmann::ordered_json;

constexpr int64_t kPageSize = 50;
constexpr int64_t kPayingShop = 1;
constexpr size_t kBatchSize = 50;
constexpr const char* kCatalogueModel = "gpt-3.5-turbo";

// Replaces invalid UTF-8 with the replacement character; the default dump() would throw on such a
// string and end the pass over one bad row.
std::string Dump(const OJson& j) { return j.dump(-1, ' ', false, OJson::error_handler_t::replace); }

// A reply word: every member that is there must be a string.
struct Word {
    std::string name, value, platform, filename;
};

// All or nothing: one malformed element throws and discards the whole reply, so nothing of a
// half-readable reply is stored. Text around the array, such as a code fence, already fails in
// parse.
std::vector<Word> ReplyWords(const std::string& text) {
    OJson j = OJson::parse(text);
    if (!j.is_array()) throw std::runtime_error("the reply is no JSON array");
    std::vector<Word> out;
    for (const auto& e : j) {
        if (!e.is_object()) throw std::runtime_error("an element of the reply is no object");
        Word w;
        // Each member name is paired with a pointer to its field, so one check covers all four.
        for (auto [member, field] :
             {std::pair{"name", &w.name}, std::pair{"value", &w.value}, std::pair{"platform", &w.platform},
              std::pair{"filename", &w.filename}}) {
            auto it = e.find(member);
            // An absent or null member leaves the field as an empty string and is not an error.
            if (it == e.end() || it->is_null()) continue;
            if (!it->is_string())
                throw std::runtime_error(std::string("\"") + member + "\" of a word is no string");
            *field = it->get<std::string>();
        }
        out.push_back(std::move(w));
    }
    return out;
}

// One page of missing strings through the translator, the translations stored in the table.
template <class Row>
void StartTrans(model::Context& ctx, const db::Dao& table, const OJson& words, const std::string& code,
                const std::string& kind, const std::string& name) {
    // The rows go out whole, with platform and filename, and the model is told to keep the
    // structure. The reply then carries what an insert needs, and the source row is not read
    // again.
    const std::string prompt = "将以下列表中的value值翻译成" + name +
                               "，这是k,v结构，严格按照原格式返回给我,不需要任何注解。" + Dump(words);
    utility::Info("翻译内容：" + prompt);
    adminForm::TranslateIn in;
    in.ShopId = kPayingShop;
    in.Lang = code;
    in.Words = prompt;
    adminForm::TranslateOut out;
    try {
        out = service::admin::Translate().Translator(ctx, in);
    } catch (const std::exception& e) {
        utility::Error(std::string("翻译任务出错2, err: ") + e.what());
        // The page is given up without a retry. Its strings are still missing from the table, so a
        // later run collects them again.
        return;
    }
    utility::Info("翻译结果：" + out.TranslatedWord);
    utility::Info("翻译结果长度：" + std::to_string(out.TranslatedWord.size()));
    std::vector<Word> reply;
    try {
        reply = ReplyWords(out.TranslatedWord);
    } catch (const std::exception& e) {
        utility::Error(std::string("翻译结果解析失败：") + e.what());
        return;
    }
    utility::Info("翻译结果入库...");
    for (const auto& w : reply) {
        OJson shown = {
            {"name", w.name}, {"value", w.value}, {"platform", w.platform}, {"filename", w.filename}};
        utility::Info("当前翻译语言：" + code + "，已经翻译的内容：" + Dump(shown) + "，当前翻译的key：" +
                      w.name + "，当前翻译的value：" + w.value);
        std::optional<Row> row;
        try {
            // The names come from the reply, so each is looked up again before writing. If a reply
            // holds the same name twice, the first one inserts the row and the second one updates
            // its value.
            row = table.Ctx(ctx).Where("name", w.name).Where("lang", code).template First<Row>();
            if (!row) {
                // For the code "fr", an admin string of platform "server" gets "fr.toml", an admin
                // string of another platform keeps the filename from the reply, and a mall string
                // gets "fr.js".
                const std::string filename =
                    kind == "admin" ? (w.platform == "server" ? code + ".toml" : w.filename) : code + ".js";
                table.Ctx(ctx).Insert(db::Data{{"name", w.name},
                                               {"value", w.value},
                                               {"platform", w.platform},
                                               {"lang", code},
                                               {"status", 1},
                                               {"filename", filename}});
                continue;
            }
        } catch (const std::exception& e) {
            utility::Error(std::string("翻译结果入库出错, err: ") + e.what());
            // A database error ends the page here: words stored before it stay, the remaining ones
            // are not tried.
            return;
        }
        try {
            // Only the value changes; platform, status and filename of an existing row are kept.
            table.Ctx(ctx).Where("name", w.name).Where("lang", code).Update(db::Data{{"value", w.value}});
        } catch (const std::exception& e) {
            utility::Error(std::string("翻译结果更新出错, err: ") + e.what());
            return;
        }
    }
    utility::Info("翻译结果入库完成...");
}

// The table pass for one target language: pages of source rows by id, the missing ones
// translated page by page.
template <class Row>
void TransTable(model::Context& ctx, const db::Dao& table, const std::string& source, const std::string& code,
                const std::string& name, const std::string& kind) {
    // Pages continue from the last id seen, not from an offset. A first page ending at id 70 makes
    // the next query ask for ids above 70. The rows StartTrans inserts carry the target language,
    // so the source filter does not pick them up.
    int64_t last = 0;
    for (;;) {
        std::vector<Row> page;
        try {
            page = table.Ctx(ctx)
                       .Where("lang", source)
                       .WhereGT("id", last)
                       .OrderAsc("id")
                       .Limit(kPageSize)
                       .template All<Row>();
        } catch (const std::exception&) {
            (void)xerror::ormError::Handle(std::current_exception());
            // A failed page read ends the pass for this language only; TransJob goes on with the
            // next one.
            return;
        }
        if (page.empty()) break;
        OJson words = OJson::array();
        for (const auto& r : page) {
            // Starts as true so that a failed lookup counts as translated: the string is left out
            // of this run and not sent on a guess.
            bool present = true;
            try {
                present = table.Ctx(ctx)
                              .Where("name", r.Name)
                              .Where("lang", code)
                              .template First<Row>()
                              .has_value();
            } catch (const std::exception& e) {
                utility::Error("查询翻译失败, 视为已翻译: " + r.Name + ": " + e.what());
            }
            if (!present)
                words.push_back({{"name", r.Name},
                                 {"value", r.Value},
                                 {"platform", r.Platform},
                                 {"filename", r.Filename}});
            // Must advance for every row, translated or not. A page with nothing missing goes
            // straight back to the query, and with an old id it would read the same page forever.
            last = r.Id;
        }
        utility::Info("当前翻译最后一条的id：" + std::to_string(last));
        if (words.empty()) {
            utility::Info("没有需要翻译的数据，跳过翻译...");
            continue;
        }
        utility::Info("调用翻译接口翻译...");
        StartTrans<Row>(ctx, table, words, code, kind, name);
    }
    utility::Info(code + " " + name + " " +
                  (kind == "admin" ? "admin_trans表已经翻译完成" : "mall_trans表已经翻译完成"));
}

// The chat-completion service's key: the setting translate.apiKey, else OPENAI_API_KEY.
std::string ApiKey() {
    std::string key = cfgutil::Get("translate.apiKey");
    if (key.empty()) {
        const char* env = std::getenv("OPENAI_API_KEY");
        // getenv returns null for an unset variable, and a string must not be assigned from null.
        if (env) key = env;
    }
    if (key.empty())
        throw std::runtime_error(
            "translate: no API key of the chat-completion service (set translate.apiKey or OPENAI_API_KEY)");
    return key;
}

// Trailing slashes are cut before the path is added, so a base ending in "/v1/" and one ending in
// "/v1" both give "/v1/chat/completions".
std::string CompletionsUrl() {
    std::string base = cfgutil::Get("ai.officialBaseUrl");
    if (base.empty()) base = "https://api.openai.com/v1";
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/chat/completions";
}

// The path is relative, so the command depends on the working directory it is started in.
std::string TargetFile(const std::string& code) { return "./i18n/" + code + ".toml"; }

// Owns one file descriptor and closes it on destruction. It can be moved but not copied: a move
// leaves -1 behind, which the destructor skips, so a descriptor is closed once even when the
// vector in Trans moves its elements.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void TransJob(model::Context& ctx, const std::string& kind) {
    if (kind != "admin" && kind != "mall")
        throw std::runtime_error("no string table of the kind \"" + kind + "\"");
    const auto lang = uitrans::Languages(ctx);
    utility::Info("defaultLang " + lang.Default);
    for (const auto& l : lang.All) {
        utility::Info("langCode " + l.Code + " ，langName " + l.Name);
        // The default language is the source of the texts, so it is not a target.
        if (l.Code == lang.Default) continue;
        utility::Info("翻译 " + l.Code + " " + l.Name + " 开始");
        if (kind == "admin") {
            utility::Info("翻译admin_trans表");
            TransTable<entity::AdminTrans>(ctx, dao::AdminTrans, lang.Default, l.Code, l.Name, kind);
        } else {
            utility::Info("翻译mall_trans表");
            TransTable<entity::MallTrans>(ctx, dao::MallTrans, lang.Default, l.Code, l.Name, kind);
        }
    }
}

void Trans(model::Context& ctx) {
    const std::vector<CatalogueTarget> targets{{"en", "英语"}, {"fr", "法语"}};
    OJson shown = OJson::object();
    for (const auto& [code, name] : targets) shown[code] = name;
    utility::Info("请选择要翻译成什么语言：" + Dump(shown));
    (void)ApiKey();

    // Every target file must be there before any is emptied.
    std::vector<Fd> files;
    for (const auto& [code, name] : targets) {
        utility::Info("清空之前翻译好的文件：" + code + " " + name);
        // Opened without O_CREAT and O_TRUNC: a missing file is an error, and an existing one
        // keeps its content until all targets have been opened.
        Fd fd(::open(TargetFile(code).c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            const std::string why = TargetFile(code) + ": " + std::strerror(errno);
            uitrans::Print("文件打开错误 " + why);
            throw std::runtime_error("文件打开错误: " + why);
        }
        files.push_back(std::move(fd));
    }
    // files and targets share their order, so index i names the same target in both. NewDoJob
    // later opens the files again by path and appends from the start of the emptied file.
    for (size_t i = 0; i < files.size(); ++i)
        if (::ftruncate(files[i].get(), 0) != 0) {
            const std::string why = TargetFile(targets[i].first) + ": " + std::strerror(errno);
            uitrans::Print("文件打开错误 " + why);
            throw std::runtime_error("文件打开错误: " + why);
        }

    auto source = uitrans::ReadCatalogue("./i18n/zh-CN.toml");
    if (!source) throw std::runtime_error("读取toml文件失败");
    utility::Info("文件内容转成map：" + uitrans::MapJson(*source));
    utility::Info("每50个一组，进行翻译...");

    OJson batch = OJson::object();
    for (const auto& [key, text] : *source) {
        batch[key] = text;
        // Sends a batch as soon as it is full. A catalogue of 120 entries goes out as 50, 50 and,
        // after the loop, 20; with exactly 100 nothing is left over and no extra request is made.
        if (batch.size() < kBatchSize) continue;
        const std::string json = batch.dump();
        utility::Info("要翻译的词：" + json);
        NewDoJob(ctx, json, targets);
        batch = OJson::object();
    }
    if (!batch.empty()) {
        const std::string json = batch.dump();
        utility::Info("最后不足的部分" + json);
        utility::Info("剩余的词开始翻译...");
        NewDoJob(ctx, json, targets);
    }
}

// The two kinds of failure differ in reach. A failed call returns, so if "en" fails, "fr" is not
// requested for this batch. A reply that is empty or cannot be parsed skips only its own target,
// and "fr" is still requested.
void NewDoJob(model::Context&, const std::string& batch, const std::vector<CatalogueTarget>& targets) {
    const std::string key = ApiKey();
    for (const auto& [code, name] : targets) {
        utility::Info("翻译成什么语言：" + code + " " + name);
        logic::admin::translate::Completion reply;
        try {
            reply = logic::admin::translate::ChatCompletion(
                CompletionsUrl(), {{"Authorization", "Bearer " + key}}, kCatalogueModel,
                "将以下json中的value值翻译成" + name + "并返回json，" + batch);
        } catch (const xerror::Error&) {
            return;  // "ChatCompletion error: ..." is printed; the batch is given up
        }
        utility::Info("翻译结果：" + reply.body);
        if (!reply.hasChoice) {
            utility::Error("翻译结果没有内容, 这一组不写入 " + code);
            continue;
        }
        uitrans::Print("0000000000000000000000" + reply.content);
        // The whole reply is checked into this map before the file is touched, so a bad value
        // writes nothing of the batch. The map also sorts the lines of each block by key.
        std::map<std::string, std::string> translated;
        try {
            OJson j = OJson::parse(reply.content);
            if (!j.is_object()) throw std::runtime_error("the reply is no JSON object");
            for (const auto& [k, v] : j.items()) {
                if (!v.is_string()) throw std::runtime_error("the value of \"" + k + "\" is no string");
                translated[k] = v.get<std::string>();
            }
        } catch (const std::exception& e) {
            utility::Error("翻译结果解析失败：" + std::string(e.what()) + ", 这一组不写入 " + code);
            continue;
        }
        utility::Info("map:" + uitrans::MapJson(translated));
        std::string block;
        for (const auto& [k, v] : translated) block += uitrans::TomlLine(k, v);
        // Append mode keeps the blocks of earlier batches; truncating here would leave only the
        // last one.
        std::ofstream out(TargetFile(code), std::ios::binary | std::ios::app);
        if (!out) {
            utility::Error("文件创建失败");
            return;
        }
        out << block;
        // Flushes now so that a failed write shows in the stream state read next, not unnoticed at
        // close.
        out.flush();
        const std::string writeError = out ? "" : std::strerror(errno);
        utility::Info("写入成功 " + code + " " + name + " " + writeError);
    }
}

}  // namespace boot
