// The ends of tokens as the database keeps them (table mall_member_token_end): the judge of
// whether a token ended, whatever Redis holds. Redis's marks (see jwt.h) are the fast copy that
// tells every process at once; they may be lost, or come back older after a crash of its host,
// a failover or a restored snapshot. Each process keeps its own copy of the database's ends,
// read again at most every second (only the rows that came in since its last look), so that an
// end reaches every process within about a second, Redis or not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/com/jwt/jwt.h"

namespace jwt {

inline constexpr std::string_view kAppMall = "mall";
inline constexpr std::string_view kAppConsole = "admin";

// How long the copy serves before it is read again (ms), and how long it may go unread when the
// database cannot be reached before a check is answered busy rather than from an old copy.
inline constexpr int64_t kEndsRefreshMs = 1000;
inline constexpr int64_t kEndsStaleMs = 5000;

// Records the end of one token (its MD5) of the account until `exp` (Unix seconds), and takes it
// into this process's copy at once. Throws xerror::SERVICE_BUSY when the database cannot be
// reached (nothing recorded), other data-layer failures as mapped.
void RecordTokenEnd(std::string_view app, int64_t memberId, std::string_view md5, int64_t exp);
// Records the end of every storefront token of the member issued until `endedMs` (Unix
// milliseconds), in every shop (`shopId` 0) or one, kept until `expireAt`; `banned` refuses them
// with the banned code. Throws as RecordTokenEnd.
void RecordMemberEnd(int64_t memberId, int64_t shopId, bool banned, int64_t endedMs, int64_t expireAt);

// Records that the member's token (its MD5), made at `madeMs`, was made after the member's ends
// when one of them fell in the same second (a token tells its issue only to the second), so that
// it is not taken for one they ended. Nothing is written otherwise. Throws as RecordTokenEnd.
void RecordMadeAfterEnds(int64_t memberId, std::string_view md5, int64_t madeMs, int64_t expireAt);

// A member's recorded end in one scope.
struct RecordedEnd {
    int64_t ms = 0;    // Unix millisecond
    bool banned = false;
};

// What the database says of a token: whether it was ended itself, and its member's ends by shop
// (0: every shop). Reads the copy again when it is older than kEndsRefreshMs; throws
// xerror::SERVICE_BUSY when it could not be read for kEndsStaleMs.
struct RecordedEnds {
    bool tokenEnded = false;
    int64_t madeAfterMs = 0;  // the token was recorded as made after the ends at this millisecond
    std::map<int64_t, RecordedEnd> member;
};
RecordedEnds RecordedEndsOf(int64_t memberId, std::string_view md5);

// Ends a console token: its "jwtToken:" entry goes and its end is recorded in the database, so
// that a Redis that comes back with the entry does not open it again; a text that is no console
// token only loses its entry. Throws xerror::SERVICE_BUSY when the database cannot be reached
// (nothing recorded), the cache's error when its entry stays.
void RevokeConsoleToken(std::string_view token);
// Takes into `ends` (what Redis holds) what the database says of the token and its member's ends,
// where Redis's copy lacks them or holds older ones. MallIdentity does it for its own check; the
// storefront guard does it for the shop's ban.
void MergeRecordedEnds(const model::Identity& user, std::string_view token, MallEnds& ends);

// Reads the database's ends into this process's copy now (also the rows older than the last
// look). Throws what the database throws.
void RefreshRecordedEnds();

}  // namespace jwt
