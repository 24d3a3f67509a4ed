// Data protection: a protected blob unprotects to its data and description
// for the same user and entropy only; another user's key, other entropy, a
// flipped byte anywhere or a blob cut anywhere fails; the key file is made
// once, mode 0600, and one others could read is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
namespace vt = vast::testing;

using Protection = SandboxTest;

// Returns a copy of the protected blob and frees the buffer the call allocated. DATA_BLOB has no
// const pointer, hence the casts. A failure is reported with EXPECT, because the ASSERT macros
// cannot be used in a function that returns a value.
std::vector<BYTE> Protect(const std::string& data, const char16_t* description,
                          const std::string* entropy = nullptr) {
    DATA_BLOB in{DWORD(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB extra{};
    // Without entropy the call gets a null pointer, not an empty blob.
    if (entropy) {
        extra = {DWORD(entropy->size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy->data()))};
    }
    DATA_BLOB out{};
    EXPECT_TRUE(CryptProtectData(&in, description, entropy ? &extra : nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &out))
        << GetLastError();
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// The data, or "!<error>".
std::string Unprotect(std::vector<BYTE> blob, std::u16string* description = nullptr,
                      const std::string* entropy = nullptr) {
    DATA_BLOB in{DWORD(blob.size()), blob.data()};
    DATA_BLOB extra{};
    if (entropy) {
        extra = {DWORD(entropy->size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy->data()))};
    }
    DATA_BLOB out{};
    LPWSTR text = nullptr;
    // The description is asked for only when the caller wants it, so both forms of the call get
    // used.
    if (!CryptUnprotectData(&in, description ? &text : nullptr, entropy ? &extra : nullptr,
                            nullptr, nullptr, 0, &out)) {
        // A failed call must leave no output buffer, since nothing on this path would free one.
        EXPECT_EQ(out.pbData, nullptr);
        return "!" + std::to_string(GetLastError());
    }
    std::string data(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    if (description) {
        *description = text ? text : u"";
        // The description is an allocation of its own, separate from the data, and has to be freed
        // as well.
        LocalFree(text);
    }
    return data;
}

// What Unprotect gives for a wrong key, wrong or absent entropy and a damaged blob alike, so a
// caller cannot tell these apart.
const std::string kInvalid = "!" + std::to_string(ERROR_INVALID_DATA);

TEST_F(Protection, RoundTripsForTheSameUserOnly) {
    // The length is given because the text holds a zero byte: 8 characters, the zero and 11 more
    // make 20. Built from the literal alone, the string would end at "pa55word".
    const std::string secret("pa55word\0with a zero", 20), empty;
    std::vector<BYTE> blob = Protect(secret, u"Sign-in password");
    // The fixed parts come to 48 bytes, the 16 characters of the description take 32 and the data
    // 20, so 100 in all. The exact sum leaves no room for padding or for a terminator after the
    // description.
    EXPECT_EQ(blob.size(), 4 + 24 + 16 + 4 + 2 * 16 + secret.size());
    // Nothing of the clear text shows in the blob.
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("pa55"), std::string::npos);
    std::u16string description;
    EXPECT_EQ(Unprotect(blob, &description), secret);
    EXPECT_EQ(description, u"Sign-in password");
    // Empty data and a null description are both valid input. The description comes back as an
    // empty string and replaces the text left from the call before.
    EXPECT_EQ(Unprotect(Protect(empty, nullptr), &description), "");
    EXPECT_EQ(description, u"");
    // Each blob has its own nonce.
    EXPECT_NE(Protect(secret, nullptr), Protect(secret, nullptr));

    const std::string salt = "job 12", other = "job 13";
    std::vector<BYTE> salted = Protect(secret, nullptr, &salt);
    EXPECT_EQ(Unprotect(salted, nullptr, &salt), secret);
    EXPECT_EQ(Unprotect(salted, nullptr, &other), kInvalid);
    // Leaving the entropy out fails just as the wrong entropy does.
    EXPECT_EQ(Unprotect(salted), kInvalid);

    // The user's name selects the key, so the same blob fails under this one.
    vt::SetUserName(u"Mallory");
    EXPECT_EQ(Unprotect(blob), kInvalid);
    vt::SetUserName(u"User");
    // Going back to the first name finds the first key again, which shows that a change of user
    // neither replaces nor loses it.
    EXPECT_EQ(Unprotect(blob), secret);
}

TEST_F(Protection, AlteredOrCutBlobsFail) {
    // With 48 fixed bytes, 2 for the description and 10 of data the blob has 60 bytes, few enough
    // to try every position.
    const std::vector<BYTE> blob = Protect("0123456789", u"d");
    for (size_t i = 0; i < blob.size(); ++i) {
        std::vector<BYTE> flipped = blob;
        // One changed bit must be enough, whichever part of the blob it falls in, and it must give
        // the same error everywhere.
        flipped[i] ^= 0x01;
        EXPECT_EQ(Unprotect(flipped), kInvalid) << i;
    }
    // Starts at 0, so the empty blob is among the cuts that must fail cleanly.
    for (size_t n = 0; n < blob.size(); ++n) {
        EXPECT_EQ(Unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + long(n))), kInvalid) << n;
    }
    // Extra bytes at the end are not ignored: the blob's length has to match exactly.
    std::vector<BYTE> longer = blob;
    longer.push_back(0);
    EXPECT_EQ(Unprotect(longer), kInvalid);
}

TEST_F(Protection, KeyFileIsTheUsersAndPrivate) {
    const std::string path = vt::ProtectionKeyPath();
    struct stat st {};
    // Asking for the path only names the file; it does not create it.
    EXPECT_NE(stat(path.c_str(), &st), 0); // made on first use
    std::vector<BYTE> blob = Protect("x", nullptr);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_NE(path.find("/Application Data/Microsoft/Protect/"), std::string::npos);

    vt::SetUserName(u"Mallory");
    EXPECT_NE(vt::ProtectionKeyPath(), path);
    vt::SetUserName(u"User");

    // A key others could read is not used.
    chmod(path.c_str(), 0644);
    // What the input byte holds does not matter, as the calls that use it are meant to fail.
    DATA_BLOB in{1, blob.data()}, out{};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The error is the key file's and not ERROR_INVALID_DATA, so an unusable key is not mistaken
    // for a damaged blob.
    EXPECT_EQ(Unprotect(blob), "!" + std::to_string(ERROR_ACCESS_DENIED));
    chmod(path.c_str(), 0600);
    // Once the mode is back the old blob opens again, so the refusal neither deleted the key file
    // nor made a new one.
    EXPECT_EQ(Unprotect(blob), "x");

    // Flags the stand-in does not know.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0x10, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A missing input blob is a parameter error, distinct from the unsupported flag above.
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Machine scope: every user of the machine unprotects the blob, under a
// private key file of the machine's own; an altered blob still fails, and
// the user's blobs stay the user's.
TEST_F(Protection, MachineScopeIsReadByEveryUser) {
    const std::string secret = "box 8642";
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    ASSERT_TRUE(CryptProtectData(&in, u"shared", nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        << GetLastError();
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("8642"), std::string::npos);
    // The argument true asks for the machine's key file instead of the current user's.
    const std::string path = vt::ProtectionKeyPath(true);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(path, vt::ProtectionKeyPath());

    std::u16string description;
    // Unprotect passes no flags, so the machine scope has to be recognised without the caller
    // naming it.
    EXPECT_EQ(Unprotect(blob, &description), secret);
    EXPECT_EQ(description, u"shared");
    vt::SetUserName(u"Mallory");
    // The machine's path does not depend on the user's name, and that is why the blob opens under
    // both.
    EXPECT_EQ(vt::ProtectionKeyPath(true), path);
    EXPECT_EQ(Unprotect(blob), secret);
    // Made without the machine flag while the other user is current, so it belongs to that user's
    // key and fails once the name changes back.
    const std::vector<BYTE> mine = Protect(secret, nullptr);
    vt::SetUserName(u"User");
    EXPECT_EQ(Unprotect(mine), kInvalid);
    std::vector<BYTE> altered = blob;
    altered.back() ^= 0x01;
    EXPECT_EQ(Unprotect(altered), kInvalid);
}

} // namespace
