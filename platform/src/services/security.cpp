// The process token and SIDs (win32/security.h). The token's user and
// groups are the stand-in's own state, which tests set; a token handle
// holds a copy taken when it was opened. SIDs are kept as their bytes.
#include "win32/security.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "vast/handles.h"
#include "vast/platform_testing_shell.h"
#include "win32/memory.h"

namespace vast::platform {
namespace {

using SidBytes = std::vector<BYTE>;

struct Group {
    SidBytes sid;
    DWORD attributes;
};
struct TokenState {
    SidBytes user;
    std::vector<Group> groups;
};

// "S-1-<authority>-<sub>...": authority and sub-authorities in decimal
// (the authority also as 0x and 12 hex digits); empty when it does not parse.
SidBytes ParseSid(std::u16string_view s) {
    // Takes the leading decimal digits off the front of `s` into `v`; false when there are none or
    // the value passes `limit`. Testing after each digit keeps `v` from wrapping: the largest
    // limit used has 48 bits, so ten times it plus 9 still fits in 64.
    auto number = [&](uint64_t limit, uint64_t& v) {
        v = 0;
        size_t n = 0;
        while (n < s.size() && s[n] >= u'0' && s[n] <= u'9') {
            v = v * 10 + (s[n] - u'0');
            if (v > limit) {
                return false;
            }
            ++n;
        }
        s.remove_prefix(n);
        return n > 0;
    };
    uint64_t revision = 0, authority = 0;
    if (s.substr(0, 2) != u"S-") {
        return {};
    }
    s.remove_prefix(2);
    // The dash is required here, so "S-1" without an authority is refused.
    if (!number(255, revision) || revision != SID_REVISION || s.substr(0, 1) != u"-") {
        return {};
    }
    s.remove_prefix(1);
    // The authority has six bytes in a SID, hence the 48-bit limit.
    if (!number(0xFFFFFFFFFFFFull, authority)) {
        return {};
    }
    std::vector<DWORD> subs;
    // Each round needs a dash and then digits, so a trailing dash or stray text empties the
    // result. No round at all is fine: "S-1-5" gives a SID of 8 bytes with a count of 0.
    while (!s.empty()) {
        uint64_t v = 0;
        if (s[0] != u'-' || subs.size() == SID_MAX_SUB_AUTHORITIES) {
            return {};
        }
        s.remove_prefix(1);
        if (!number(0xFFFFFFFFull, v)) {
            return {};
        }
        subs.push_back(static_cast<DWORD>(v));
    }
    // Revision, count, six authority bytes, then four bytes for each sub-authority. S-1-5-32-545
    // has two of them and takes 16 bytes: 01 02, 00 00 00 00 00 05, 20 00 00 00, 21 02 00 00.
    SidBytes b(8 + 4 * subs.size());
    b[0] = SID_REVISION;
    b[1] = static_cast<BYTE>(subs.size());
    for (int i = 0; i < 6; ++i) {
        b[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i))); // big-endian
    }
    // Unlike the authority, the sub-authorities keep the host's byte order, which SidLength and
    // the byte comparisons never need to look into.
    std::memcpy(b.data() + 8, subs.data(), 4 * subs.size());
    return b;
}

TokenState DefaultToken() {
    TokenState t;
    t.user = ParseSid(u"S-1-5-21-1004336348-1177238915-682003330-1000");
    for (const char16_t* s : {u"S-1-1-0", u"S-1-5-32-545", u"S-1-5-4", u"S-1-5-11"}) {
        t.groups.push_back({ParseSid(s), SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT |
                                             SE_GROUP_ENABLED});
    }
    return t;
}

// Guards Current(). Opened tokens carry their own copy and are read without it.
std::mutex g_lock;
TokenState& Current() {
    static auto* t = new TokenState(DefaultToken());
    return *t;
}
const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(g_lock);
    Current() = DefaultToken();
});

// The state is filled in before the handle is inserted and not changed afterwards, so later
// changes by tests or a reset do not reach a token already open.
struct Token : handles::Object {
    TokenState state;
};
handles::Kind TokenKind() {
    static const handles::Kind k = handles::RegisterKind("token", handles::kKernelObject);
    return k;
}

// Looks at the first two bytes only. The memory behind `p` must still hold the full length that
// the count byte implies, since callers go on to read that much.
bool ValidSid(PSID p) {
    const auto* b = static_cast<const BYTE*>(p);
    return b && b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}
// `p` must not be null. The count byte alone decides the length: 5 sub-authorities give 28 bytes.
size_t SidLength(PSID p) {
    return 8 + 4 * size_t(static_cast<const BYTE*>(p)[1]);
}
// `b` must have passed ValidSid. Lengths are compared first, so memcmp stays within both SIDs.
bool Same(const SidBytes& a, PSID b) {
    return a.size() == SidLength(b) && std::memcmp(a.data(), b, a.size()) == 0;
}

// Writes a SID_AND_ATTRIBUTES at `entry` whose SID is copied to `sidAt`.
void PutEntry(BYTE* base, size_t entry, size_t sidAt, const SidBytes& sid, DWORD attributes) {
    // The entry points into the caller's own buffer, so it holds only while that buffer stays
    // where it is. It is built aside and copied in, which asks no alignment of `base`.
    std::memcpy(base + sidAt, sid.data(), sid.size());
    SID_AND_ATTRIBUTES sa{base + sidAt, attributes};
    std::memcpy(base + entry, &sa, sizeof sa);
}
// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
size_t Align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

// Text that does not parse leaves the user as it was.
BOOL SetTokenUser(const std::u16string& sid) {
    vp::SidBytes b = vp::ParseSid(sid);
    if (b.empty()) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(vp::g_lock);
    vp::Current().user = std::move(b);
    return TRUE;
}

// All or nothing: one bad SID refuses the whole list and keeps the old groups. An empty list
// removes them all.
BOOL SetTokenGroups(const std::vector<TokenGroup>& groups) {
    std::vector<vp::Group> parsed;
    for (const TokenGroup& group : groups) {
        vp::SidBytes b = vp::ParseSid(group.sid);
        if (b.empty()) {
            return FALSE;
        }
        parsed.push_back({std::move(b), group.attributes});
    }
    std::lock_guard<std::mutex> g(vp::g_lock);
    vp::Current().groups = std::move(parsed);
    return TRUE;
}

} // namespace vast::testing

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = nullptr;
    if (ProcessHandle != reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Other rights may be asked for as well, but without TOKEN_QUERY the call is refused.
    if (!(DesiredAccess & TOKEN_QUERY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto token = std::make_shared<vp::Token>();
    {
        std::lock_guard<std::mutex> g(vp::g_lock);
        token->state = vp::Current();
    }
    HANDLE h = vast::handles::Insert(vp::TokenKind(), token);
    if (!h) {
        return FALSE;
    }
    *TokenHandle = h;
    return TRUE;
}

// Usually called twice: once with no buffer to learn the size, then with one that large.
// `ReturnLength` is set on both calls, so it may not be null.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength,
                                PDWORD ReturnLength) {
    auto token = vast::handles::Get<vp::Token>(TokenHandle, vp::TokenKind());
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!ReturnLength ||
        (TokenInformationClass != TokenUser && TokenInformationClass != TokenGroups)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const vp::TokenState& t = token->state;
    size_t need = 0;
    if (TokenInformationClass == TokenUser) {
        // The structure, then the SID right behind it. With 8-byte pointers the default user takes
        // 16 + 28 = 44 bytes.
        need = sizeof(TOKEN_USER) + t.user.size();
    } else {
        // The count and the entries come first, then the SIDs, each starting on a multiple of 4.
        // With 8-byte pointers the four default groups take 8 + 4 * 16 = 72, and their SIDs of 12,
        // 16, 12 and 12 bytes bring it to 124.
        need = offsetof(TOKEN_GROUPS, Groups) + t.groups.size() * sizeof(SID_AND_ATTRIBUTES);
        // With no groups the entries end before a whole TOKEN_GROUPS does; the caller is still
        // asked for the full structure.
        need = std::max(need, sizeof(TOKEN_GROUPS));
        for (const vp::Group& group : t.groups) {
            need = vp::Align4(need) + group.sid.size();
        }
    }
    *ReturnLength = static_cast<DWORD>(need);
    if (!TokenInformation || TokenInformationLength < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* base = static_cast<BYTE*>(TokenInformation);
    if (TokenInformationClass == TokenUser) {
        vp::PutEntry(base, 0, sizeof(TOKEN_USER), t.user, 0);
        return TRUE;
    }
    const auto count = static_cast<DWORD>(t.groups.size());
    std::memcpy(base, &count, sizeof count);
    // Must follow the same steps as the size computed above, since the buffer was checked against
    // that size alone.
    size_t at = std::max(offsetof(TOKEN_GROUPS, Groups) + count * sizeof(SID_AND_ATTRIBUTES),
                         sizeof(TOKEN_GROUPS));
    for (DWORD i = 0; i < count; ++i) {
        at = vp::Align4(at);
        vp::PutEntry(base, offsetof(TOKEN_GROUPS, Groups) + i * sizeof(SID_AND_ATTRIBUTES), at,
                     t.groups[i].sid, t.groups[i].attributes);
        at += t.groups[i].sid.size();
    }
    return TRUE;
}

// Answers for the current state, not for a token opened earlier, and only when the handle is null.
BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
    if (!IsMember || !vp::ValidSid(SidToCheck)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *IsMember = FALSE;
    // Any handle given fails the call: a token from OpenProcessToken is a primary one, not an
    // impersonation token.
    if (TokenHandle) {
        bool ours = vast::handles::Get<vp::Token>(TokenHandle, vp::TokenKind()) != nullptr;
        SetLastError(ours ? ERROR_NO_IMPERSONATION_TOKEN : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(vp::g_lock);
    const vp::TokenState& t = vp::Current();
    // The user's own SID counts without regard to attributes; a group counts only while enabled
    // and not marked deny-only.
    bool member = vp::Same(t.user, SidToCheck);
    for (const vp::Group& group : t.groups) {
        if (vp::Same(group.sid, SidToCheck) && (group.attributes & SE_GROUP_ENABLED) &&
            !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
            member = true;
        }
    }
    *IsMember = member ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                     BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                     DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4,
                                     DWORD nSubAuthority5, DWORD nSubAuthority6,
                                     DWORD nSubAuthority7, PSID* pSid) {
    if (!pSid || !pIdentifierAuthority || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pSid = nullptr;
    const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                           nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // The caller releases it with FreeSid, which hands it to LocalFree.
    auto* b = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, 8 + 4 * size_t(nSubAuthorityCount)));
    if (!b) {
        return FALSE;
    }
    b[0] = SID_REVISION;
    b[1] = nSubAuthorityCount;
    // Value already holds the authority in big-endian order, so it is copied as it stands.
    std::memcpy(b + 2, pIdentifierAuthority->Value, 6);
    std::memcpy(b + 8, subs, 4 * size_t(nSubAuthorityCount));
    *pSid = b;
    return TRUE;
}

// Null is accepted, and the answer is null either way.
PVOID WINAPI FreeSid(PSID pSid) {
    if (pSid) {
        LocalFree(pSid);
    }
    return nullptr;
}

BOOL WINAPI IsValidSid(PSID pSid) {
    return vp::ValidSid(pSid) ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) {
    return pSid ? static_cast<DWORD>(vp::SidLength(pSid)) : 0;
}

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
    if (!vp::ValidSid(pSid1) || !vp::ValidSid(pSid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // Cleared so that a FALSE for two different SIDs can be told from the ERROR_INVALID_SID
    // failure above.
    SetLastError(ERROR_SUCCESS);
    return vp::SidLength(pSid1) == vp::SidLength(pSid2) &&
                   std::memcmp(pSid1, pSid2, vp::SidLength(pSid1)) == 0
               ? TRUE
               : FALSE;
}

// The unnamed domain SID is not used: every entry in the table is a complete SID. A type outside
// the table fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID, PSID pSid,
                               DWORD* cbSid) {
    struct Known {
        WELL_KNOWN_SID_TYPE type;
        const char16_t* sid;
    };
    static constexpr Known kKnown[] = {
        {WinWorldSid, u"S-1-1-0"},
        {WinInteractiveSid, u"S-1-5-4"},
        {WinAuthenticatedUserSid, u"S-1-5-11"},
        {WinLocalSystemSid, u"S-1-5-18"},
        {WinBuiltinDomainSid, u"S-1-5-32"},
        {WinBuiltinAdministratorsSid, u"S-1-5-32-544"},
        {WinBuiltinUsersSid, u"S-1-5-32-545"},
        {WinBuiltinGuestsSid, u"S-1-5-32-546"},
        {WinBuiltinPowerUsersSid, u"S-1-5-32-547"},
    };
    if (!cbSid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const Known& k : kKnown) {
        if (k.type != WellKnownSidType) {
            continue;
        }
        const vp::SidBytes b = vp::ParseSid(k.sid);
        const DWORD need = static_cast<DWORD>(b.size());
        // A null `pSid` counts as too small, so it serves to ask for the size: 16 for the
        // administrators, 12 for the world SID.
        if (!pSid || *cbSid < need) {
            *cbSid = need;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(pSid, b.data(), need);
        *cbSid = need;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
